// The cloud drive through the main window against the whole local service, as a user meets it:
// signing in through the sign-in window, uploading a real manual, opening it from Cloud Files, and
// the downloads that fail, with what the user is told and what is left on disk.
#include "../widgets/WidgetTestUtil.h"
#include "CloudDrive.h"
#include "LocalService.h"
#include "MainWindowTestUtil.h"
#include "PdfTools.h"
#include "PrivateModes.h"
#include "TestServiceScript.h"
#include "app/Framework.h"
#include "cloud/CloudManager.h"
#include "cloud/CloudPaths.h"
#include "cloud/TransportController.h"
#include "doctab/DocTabPage.h"
#include "engine/DocBusinessController.h"
#include "engine/PDFDocument.h"
#include "keelrun/Keelrun.h"
#include "keelrun/SignInWindow.h"
#include "mainwindow/BaseFileView.h"
#include "mainwindow/CloudListView.h"
#include "mainwindow/CloudStackedView.h"
#include "mainwindow/HomePage.h"
#include "mainwindow/HomeTabPage.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/nTabWidget.h"
#include "net/UpdateCheckDialog.h"
#include "net/UserRightsCenter.h"
#include "ravelith/Ravelith.h"
#include "widgets/DialogMgr.h"
#include "widgets/MessageDialog.h"
#include "widgets/ProcessingWithCancel.h"
#include "widgets/TextDialogWidget.h"

#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

namespace {

const QString kManual = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");

// A shown button of the widget (of any window without one) by object name or "role".
QPushButton* visibleButton(QWidget* root, const QString& name, const QString& role = QString())
{
    QList<QPushButton*> buttons;
    if (root) {
        buttons = root->findChildren<QPushButton*>(name.isEmpty() ? QString() : name);
    } else {
        for (QWidget* widget : QApplication::allWidgets())
            if (auto* button = qobject_cast<QPushButton*>(widget); button && button->objectName() == name)
                buttons << button;
    }
    for (QPushButton* button : buttons)
        if (button->isVisible() && (role.isEmpty() || button->property("role").toString() == role))
            return button;
    return nullptr;
}

// Files below the folder whose names start with "temp_".
QStringList temporaries(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, {QStringLiteral("temp_*")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

// The page count as poppler reads the file.
int pdfinfoPages(const QString& path)
{
    QProcess pdfinfo;
    pdfinfo.start(QStringLiteral("pdfinfo"), {path});
    if (!pdfinfo.waitForFinished(30000))
        return -1;
    const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption);
    return pages.match(QString::fromUtf8(pdfinfo.readAllStandardOutput())).captured(1).toInt();
}

} // namespace

class TestCloudRoad final : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalService> m_service;
    std::unique_ptr<LocalServiceEnvironment> m_environment;
    std::unique_ptr<TestServiceScript> m_script;
    MainWindow* m_window = nullptr;
    QStringList m_messages;
    BaseModalDialog::Result m_modalAnswer = BaseModalDialog::Confirmed;

    CloudStackedView* cloudPage() { return m_window->homeTabPage()->homePage()->cloudView(); }
    QList<CloudFilePropInfo> rows() { return cloudPage()->listView()->rows(); }
    CloudFilePropInfo row(const QString& name)
    {
        for (const CloudFilePropInfo& info : rows())
            if (info.fileName == name)
                return info;
        return {};
    }
    // Shows Cloud Files again (it lists afresh) and waits for the named row.
    bool showCloudFiles(const QString& name)
    {
        m_window->homeTabPage()->homePage()->findChild<QToolButton*>("cloudFiles")->click();
        return QTest::qWaitFor([&] { return !row(name).fileId.isEmpty(); }, 20000);
    }
    // Double-clicks the row as the user opens a file.
    void doubleClickRow(const QString& name)
    {
        CloudListView* view = cloudPage()->listView();
        for (int i = 0; i < view->model()->rowCount(); ++i) {
            const QModelIndex index = view->model()->index(i, 0);
            if (index.data(Qt::DisplayRole).toString() != name && rows().value(i).fileName != name)
                continue;
            view->scrollTo(index);
            const QPoint at = view->visualRect(index).center();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
            return;
        }
        QFAIL(qPrintable(QStringLiteral("no row ") + name));
    }
    bool overlayShown() const
    {
        for (QWidget* widget : QApplication::allWidgets())
            if (qobject_cast<ProcessingWithCancel*>(widget) && widget->isVisible())
                return true;
        return false;
    }
    QString addToDrive(const QString& name, const QByteArray& content)
    {
        return m_script->drive().addFile(QString(), name, content).value("file_id").toString();
    }
    // The names the list shows, top to bottom.
    QStringList shownNames()
    {
        QStringList names;
        const QAbstractItemModel* shown = cloudPage()->listView()->model();
        for (int i = 0; i < shown->rowCount(); ++i)
            names << shown->index(i, 0).data(Qt::UserRole).value<CloudFilePropInfo>().fileName;
        return names;
    }
    // A file or folder record of the drive, listed in the order added.
    void addListedRecord(const QString& folderId, const QString& name, bool folder, qint64 created)
    {
        static int serial = 0;
        ++serial;
        m_script->drive().addRawRecord(QJsonObject{{"id", 900000 + serial},
                                                   {"file_id", QStringLiteral("sorted%1").arg(serial)},
                                                   {"type", folder ? 2 : 1},
                                                   {"file_name", name},
                                                   {"file_dir", "/sorting/"},
                                                   {"parent_id", folderId},
                                                   {"file_size", 100},
                                                   {"file_hash", ""},
                                                   {"star_status", 1},
                                                   {"created_at", created},
                                                   {"updated_at", created},
                                                   {"current_page", 0},
                                                   {"zoom_scale", 1.0},
                                                   {"read_mode", "0"}});
    }
    // Signed out, from Cloud Files' Login button through the sign-in window.
    void signInThroughTheWindow()
    {
        m_window->homeTabPage()->homePage()->findChild<QToolButton*>("cloudFiles")->click();
        QPushButton* login = nullptr;
        QTRY_VERIFY((login = visibleButton(cloudPage(), QStringLiteral("fillBtn"))) != nullptr &&
                    login->text() == QStringLiteral("Login"));
        login->click();
        Keelrun::SignInWindow* signIn = nullptr;
        QTRY_VERIFY((signIn = Keelrun::Keelrun::instance()->signInWindow()) != nullptr);
        signIn->show();
        QTest::keyClicks(signIn->findChild<QLineEdit*>("signInEmail"), QStringLiteral("ann@example.com"));
        QTest::keyClicks(signIn->findChild<QLineEdit*>("signInPassword"), QStringLiteral("secret pass"));
        visibleButton(signIn, QString(), QStringLiteral("signIn"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(UserRightsCenter::instance()->isLogin(), 20000);
        QTRY_VERIFY(!Keelrun::Keelrun::instance()->signInWindow());
        // The account holds the user before the user's details come back; the sign-in is
        // announced (and the title bar shows the user) only then.
        QTRY_VERIFY_WITH_TIMEOUT(m_window->findChild<QAbstractButton*>("TitleLoginOkBtn")->isVisible(), 20000);
    }
    // Signed in, through the user panel's Logout.
    void signOutThroughThePanel()
    {
        m_window->findChild<QAbstractButton*>("TitleLoginOkBtn")->click();
        QPushButton* logout = nullptr;
        QTRY_VERIFY((logout = visibleButton(nullptr, QStringLiteral("userLogoutBtn"))) != nullptr);
        logout->click();
        QTRY_VERIFY_WITH_TIMEOUT(!UserRightsCenter::instance()->isLogin(), 20000);
    }
    static QByteArray manualBytes()
    {
        QFile file(kManual);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        if (!QFile::exists(kManual))
            QSKIP("R-intro.pdf (r-doc-pdf) is not installed");
        WidgetTestUtil::applyStyleSheet();
        m_service = std::make_unique<LocalService>();
        m_environment = std::make_unique<LocalServiceEnvironment>(*m_service);
        m_script = std::make_unique<TestServiceScript>(*m_service, m_environment->root() + "/service");
        QDir().mkpath(m_environment->root() + "/service");
        QVERIFY(m_script->writeDeployIni());
        qputenv("ORVENDEL_DEPLOY_INI", QFile::encodeName(m_script->deployIniPath()));
        QStandardPaths::setTestModeEnabled(false);
        QVERIFY(OVD_Init());
        skipDefaultAppQuestion();
        DialogMgr::setAnswerer([this](AbsDialogWidget* content) {
            if (auto* box = qobject_cast<TextDialogWidget*>(content)) {
                m_messages << box->textLabel()->text();
                return int(DialogMgr::BtnOk);
            }
            return -1;
        });
        // Modal windows (the Transfer Records after an upload) are closed at once; messages are
        // kept to be checked.
        BaseModalDialog::setAnswerer([this](BaseModalDialog* box) {
            if (auto* message = qobject_cast<MessageDialog*>(box)) {
                m_messages << message->tipLabel()->text();
                return int(m_modalAnswer);
            }
            // The update check's busy dialog is left to the test.
            if (qobject_cast<UpdateCheckDialog*>(box))
                return -1;
            return int(BaseModalDialog::Closed);
        });
        m_window = new MainWindow();
        m_window->resize(1280, 800);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }
    void cleanupTestCase()
    {
        CloudManager::setFileChooser({});
        DialogMgr::setAnswerer({});
        BaseModalDialog::setAnswerer({});
        delete m_window;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_script.reset();
        m_environment.reset();
        m_service.reset();
    }
    void init()
    {
        m_script->run(QStringLiteral("clear"));
        m_modalAnswer = BaseModalDialog::Confirmed;
        m_messages.clear();
    }

    // Signed out, Cloud Files asks for a sign-in; the sign-in window signs in; the empty drive's
    // Upload sends the manual, which then opens from the list into a tab with all its pages.
    void signInUploadAndOpenAManual()
    {
        signInThroughTheWindow();

        CloudManager::setFileChooser([] { return QStringList{kManual}; });
        QPushButton* upload = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((upload = visibleButton(cloudPage(), QStringLiteral("fillBtn"))) != nullptr &&
                                     upload->text() == QStringLiteral("Upload"),
                                 20000);
        upload->click();
        QTRY_VERIFY_WITH_TIMEOUT(!row(QStringLiteral("R-intro.pdf")).fileId.isEmpty(), 60000);
        const CloudFilePropInfo uploaded = row(QStringLiteral("R-intro.pdf"));
        QTRY_COMPARE_WITH_TIMEOUT(
            m_script->drive().objectMd5(QStringLiteral("files/%1/R-intro.pdf").arg(uploaded.fileId)),
            QCryptographicHash::hash(manualBytes(), QCryptographicHash::Md5), 60000);

        // A fresh cache: the open downloads what was uploaded.
        CloudPredefine::removeCacheDir(uploaded.fileId);
        doubleClickRow(QStringLiteral("R-intro.pdf"));
        const QString cached = cloudFileCacheDir(uploaded.fileId) + QStringLiteral("R-intro.pdf");
        QTRY_VERIFY_WITH_TIMEOUT(m_window->tabWidget()->findTabByPath(cached) >= 0, 60000);
        DocTabPage* tab = m_window->docTabPage(m_window->tabWidget()->findTabByPath(cached));
        QTRY_VERIFY_WITH_TIMEOUT(tab->controller()->document() != nullptr, 20000);
        QCOMPARE(tab->controller()->document()->pageCount(), pdfinfoPages(kManual));
        QVERIFY(m_messages.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(tab->controller()->pendingTaskIds().isEmpty(), 20000);
        m_window->OnCloseTab(m_window->tabWidget()->findTabByPath(cached));
        QTRY_VERIFY(m_window->tabWidget()->findTabByPath(cached) < 0);
        // The account record, settings, logs, transfer records and the cached copy are the user's
        // alone, though files made elsewhere get the usual mode.
        const QStringList open = privatemodes::readableByOthers(m_environment->root() + QStringLiteral("/data"));
        QVERIFY2(open.isEmpty(), qPrintable(open.join(QStringLiteral(", "))));
    }

    // A download that fails says why, once, and leaves neither an overlay nor a partial file; an
    // http link is never fetched.
    void failedDownloadSaysWhy_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("bad checksum") << "wrong-crc"
                                      << "The file arrived damaged: its checksum does not match.";
        QTest::newRow("link expired") << "expired-links"
                                      << "The file could not be reached on the server.";
        QTest::newRow("cut short") << "truncate"
                                   << "The transfer was interrupted.";
        QTest::newRow("http link") << "http-links"
                                   << "The download link is not secure (https is required).";
    }
    void failedDownloadSaysWhy()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        QVERIFY(UserRightsCenter::instance()->isLogin());
        const QString name = QStringLiteral("broken %1.pdf").arg(fault);
        const QString id = addToDrive(name, manualBytes());
        QVERIFY(showCloudFiles(name));
        QCOMPARE(m_script->run(QStringLiteral("fault ") + fault), QStringLiteral("ok"));
        const int plainConnections = m_service->connectionCount(LocalService::Host::Plain);

        doubleClickRow(name);
        QTRY_COMPARE_WITH_TIMEOUT(m_messages.size(), 1, 60000);
        QCOMPARE(m_messages.first(), QStringLiteral("\"%1\" could not be downloaded. %2").arg(name, reason));
        QTRY_VERIFY(CloudManager::instance()->transportController()->runningCount(false) == 0);
        // The abort's last report comes after the result: it must not bring an overlay back.
        QTest::qWait(300);
        QVERIFY(!overlayShown());
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(!QFile::exists(cloudFileCacheDir(id) + name));
        QCOMPARE(temporaries(cloudUserDir()), QStringList());
        QCOMPARE(m_service->connectionCount(LocalService::Host::Plain), plainConnections);
        QCOMPARE(m_window->tabWidget()->findTabByPath(cloudFileCacheDir(id) + name), -1);
    }

    // A name longer than a file name on disk may be opens under a shortened name that keeps its
    // extension; nothing is left under a temporary name.
    void longNameOpens()
    {
        QVERIFY(UserRightsCenter::instance()->isLogin());
        const QString name = QString(150, QLatin1Char('a')) + QString(75, QChar(0x00e9)) + QStringLiteral(".pdf");
        const QString id = addToDrive(name, manualBytes());
        QVERIFY(showCloudFiles(name));
        doubleClickRow(name);
        const QString local = CloudPredefine::localFileName(name);
        QVERIFY(QFile::encodeName(local).size() <= 255 && QFile::encodeName(local).size() >= 250);
        QVERIFY(local.endsWith(QStringLiteral(".pdf")));
        const QString cached = cloudFileCacheDir(id) + local;
        QTRY_VERIFY_WITH_TIMEOUT(m_window->tabWidget()->findTabByPath(cached) >= 0, 60000);
        QVERIFY(m_messages.isEmpty());
        QCOMPARE(temporaries(cloudUserDir()), QStringList());
        DocTabPage* tab = m_window->docTabPage(m_window->tabWidget()->findTabByPath(cached));
        QTRY_VERIFY_WITH_TIMEOUT(tab->controller()->document() != nullptr, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(tab->controller()->pendingTaskIds().isEmpty(), 20000);
        m_window->OnCloseTab(m_window->tabWidget()->findTabByPath(cached));
        QTRY_VERIFY(m_window->tabWidget()->findTabByPath(cached) < 0);
    }

    // A folder's rows show folders first, then newer first, whatever order the service lists them
    // in; typing in the search field narrows them, a listing that comes while a search stands is
    // narrowed too, and clearing the search brings every row back in order.
    void folderRowsShowSortedAndNarrowedBySearch()
    {
        QVERIFY(UserRightsCenter::instance()->isLogin());
        const QString folderId =
            m_script->drive().addFolder(QString(), QStringLiteral("sorting"))["file_id"].toString();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QStringList listed{"Invoice old.pdf", "report mid.pdf", "inner", "Invoice new.pdf", "report newest.pdf"};
        for (int i = 0; i < listed.size(); ++i)
            addListedRecord(folderId, listed.at(i), listed.at(i) == QLatin1String("inner"), now - 1000 + 10 * i);
        QVERIFY(showCloudFiles(QStringLiteral("sorting")));
        doubleClickRow(QStringLiteral("sorting"));
        const QStringList sorted{"inner", "report newest.pdf", "Invoice new.pdf", "report mid.pdf", "Invoice old.pdf"};
        QTRY_COMPARE_WITH_TIMEOUT(shownNames(), sorted, 20000);

        HomePage* home = m_window->homeTabPage()->homePage();
        auto* search = home->findChild<QLineEdit*>("search_lineEdit");
        search->setFocus();
        QTest::keyClicks(search, QStringLiteral("Invoice"));
        QTRY_COMPARE(shownNames(), (QStringList{"Invoice new.pdf", "Invoice old.pdf"}));
        QTest::keyClick(search, Qt::Key_Backspace);
        QTest::keyClicks(search, QStringLiteral("x"));
        QTRY_COMPARE(shownNames(), QStringList());
        QCOMPARE(cloudPage()->currentPage(), int(CloudStackedView::EmptyFace));
        QTest::keyClick(search, Qt::Key_Backspace);
        QTest::keyClick(search, Qt::Key_Backspace);
        QTest::keyClicks(search, QStringLiteral("ce"));

        addListedRecord(folderId, QStringLiteral("Invoice newer.pdf"), false, now);
        home->findChild<QPushButton*>("refreshDirBtn")->click();
        QTRY_COMPARE_WITH_TIMEOUT(shownNames(),
                                  (QStringList{"Invoice newer.pdf", "Invoice new.pdf", "Invoice old.pdf"}), 20000);
        home->findChild<QPushButton*>("search_clear")->click();
        QCOMPARE(search->text(), QString());
        QTRY_COMPARE(shownNames(), (QStringList{"inner", "Invoice newer.pdf"} + sorted.mid(1)));

        home->findChild<QPushButton*>("previousDirBtn")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!row(QStringLiteral("sorting")).fileId.isEmpty(), 20000);
    }

    // A listing that cannot be had says so, with the reason, instead of calling the folder empty;
    // Retry lists it again once the service answers.
    void failedListingOffersRetry_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not JSON") << "list-error"
                                  << "The service's answer could not be read.";
        QTest::newRow("no answer") << "no-network"
                                   << "The service could not be reached. Please check the network.";
        QTest::newRow("untrusted certificate") << "untrusted"
                                               << "The server's identity could not be verified.";
        QTest::newRow("wrong certificate name") << "wrong-name"
                                                << "The server's identity could not be verified.";
        QTest::newRow("too large") << "big-list=20000"
                                   << "The folder holds more entries than can be shown.";
    }
    void failedListingOffersRetry()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        QVERIFY(UserRightsCenter::instance()->isLogin());
        const QString name = QStringLiteral("listed.pdf");
        if (row(name).fileId.isEmpty())
            addToDrive(name, "%PDF-1.4\n");
        QVERIFY(showCloudFiles(name));
        if (fault.startsWith(QLatin1String("big-list")))
            QSettings(m_script->deployIniPath(), QSettings::IniFormat).setValue("Cloud/MaxListingMiB", 1);
        QCOMPARE(m_script->run(QStringLiteral("fault ") + fault), QStringLiteral("ok"));

        m_window->homeTabPage()->homePage()->findChild<QPushButton*>("refreshDirBtn")->click();
        QTRY_COMPARE_WITH_TIMEOUT(cloudPage()->currentPage(), int(CloudStackedView::LoadFailedFace), 30000);
        QWidget* face = cloudPage()->findChild<QStackedWidget*>()->currentWidget();
        QCOMPARE(face->findChild<QLabel*>("tipsBoldLabel")->text(),
                 QStringLiteral("The file list could not be loaded."));
        QCOMPARE(face->findChild<QLabel*>("tipsNormalLabel")->text(), reason);

        m_script->run(QStringLiteral("clear"));
        QSettings(m_script->deployIniPath(), QSettings::IniFormat).remove("Cloud/MaxListingMiB");
        QPushButton* retry = visibleButton(face, QStringLiteral("fillBtn"));
        QVERIFY(retry);
        QCOMPARE(retry->text(), QStringLiteral("Retry"));
        retry->click();
        QTRY_COMPARE_WITH_TIMEOUT(cloudPage()->currentPage(), int(CloudStackedView::ListFace), 30000);
        QVERIFY(!row(name).fileId.isEmpty());
    }

    // An upload to a server whose certificate does not hold says so, not "Network not connected".
    void uploadToAnUntrustedServerSaysWhy()
    {
        QVERIFY(UserRightsCenter::instance()->isLogin());
        const QString folder = QStringLiteral("empty folder");
        m_script->run(QStringLiteral("folder ") + folder);
        QVERIFY(showCloudFiles(folder));
        doubleClickRow(folder);
        QPushButton* upload = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((upload = visibleButton(cloudPage(), QStringLiteral("fillBtn"))) != nullptr &&
                                     upload->text() == QStringLiteral("Upload"),
                                 20000);
        CloudManager::setFileChooser([] { return QStringList{kManual}; });
        QCOMPARE(m_script->run(QStringLiteral("fault untrusted")), QStringLiteral("ok"));
        m_modalAnswer = BaseModalDialog::Cancelled; // no Retry while the certificate stays wrong
        upload->click();
        QTRY_VERIFY_WITH_TIMEOUT(!m_messages.isEmpty(), 30000);
        m_modalAnswer = BaseModalDialog::Confirmed;
        QCOMPARE(m_messages.size(), 1);
        // Back to the top folder, where the next test looks.
        m_script->run(QStringLiteral("clear"));
        m_window->homeTabPage()->homePage()->findChild<QPushButton*>("previousDirBtn")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!row(QStringLiteral("listed.pdf")).fileId.isEmpty(), 20000);
        QCOMPARE(m_messages.first(),
                 QStringLiteral(
                     "The server's identity could not be verified, so nothing was sent. Please try again later."));
    }

    // "Check for Update" shows that it works while the service keeps quiet, and Cancel ends it
    // without a message; an offer that is not signed is refused with the reason, before any download.
    void updateCheckShowsItsWorkAndCanBeCancelled()
    {
        // The title bar's help menu has no parent.
        QMenu* menu = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QStringLiteral("RightTitleMenu"))
                menu = qobject_cast<QMenu*>(widget);
        QVERIFY(menu);
        QAction* check = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("Check for Update"))
                check = action;
        QVERIFY(check);
        const auto shownDialog = [] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<UpdateCheckDialog*>(widget); dialog && dialog->isVisible())
                    return dialog;
            return static_cast<UpdateCheckDialog*>(nullptr);
        };

        m_script->run(QStringLiteral("fault update-silent"));
        // The dialog runs its own loop: it is watched and cancelled from inside it.
        QString status;
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, this, [&] {
            UpdateCheckDialog* dialog = shownDialog();
            if (!dialog || m_service->heldCount() != 1)
                return;
            watch.stop();
            status = dialog->findChild<QLabel*>("updateCheckStatus")->text();
            dialog->cancelButton()->click();
        });
        watch.start();
        QTimer::singleShot(0, check, &QAction::trigger);
        QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), 20000);
        QCOMPARE(status, QStringLiteral("Checking for updates..."));
        QTRY_VERIFY(!shownDialog());
        QTest::qWait(300); // a late answer must not bring a message
        QVERIFY(m_messages.isEmpty());
        m_service->releaseHeld();

        m_script->run(QStringLiteral("clear"));
        QCOMPARE(m_script->run(QStringLiteral("fault update-unsigned")), QStringLiteral("ok"));
        QTimer::singleShot(0, check, &QAction::trigger);
        QTRY_COMPARE_WITH_TIMEOUT(m_messages.size(), 1, 20000);
        QCOMPARE(m_messages.first(), QStringLiteral("An update was offered, but it could not be verified as "
                                                    "coming from Orvendel PDF. Nothing was downloaded."));
        QVERIFY(!shownDialog());
        QVERIFY(m_service->calls("GET", "/obj/upgrade.7z").isEmpty());
    }

    // Cached documents an older build left readable to everyone are closed at the next sign-in.
    void signInClosesAnOlderCache()
    {
        QVERIFY(UserRightsCenter::instance()->isLogin());
        const QString userDir = cloudUserDir();
        const QString folder = userDir + QStringLiteral("olderbuild1");
        QVERIFY(QDir().mkpath(folder));
        // An unfinished download: the sign-out keeps it.
        QFile record(folder + QStringLiteral("/downloadConfig.ini"));
        QVERIFY(record.open(QIODevice::WriteOnly));
        record.close();
        QFile document(folder + QStringLiteral("/old.pdf"));
        QVERIFY(document.open(QIODevice::WriteOnly));
        document.write("%PDF-1.4\n");
        document.close();
        const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser |
                                        QFile::ReadGroup | QFile::ReadOther;
        const QFile::Permissions openFolder =
            open | QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
        for (const QString& path : {document.fileName(), record.fileName()})
            QVERIFY(QFile::setPermissions(path, open));
        for (const QString& path : {folder, userDir, CloudManager::cloudCacheFolder()})
            QVERIFY(QFile::setPermissions(path, openFolder));

        signOutThroughThePanel();
        QVERIFY(document.exists());
        signInThroughTheWindow();
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::WriteOther | QFile::ExeOther;
        for (const QString& path :
             {document.fileName(), record.fileName(), folder, userDir, CloudManager::cloudCacheFolder()}) {
            QVERIFY2((QFile::permissions(path) & others) == QFile::Permissions(), qPrintable(path));
            QVERIFY(QFile::permissions(path) & QFile::ReadOwner);
        }
        QVERIFY(QDir(folder).removeRecursively());
    }

    // A cloud file open in a tab is deleted from the row menu: the service's file goes, the
    // tab keeps its document and says so (with Save As), nothing is uploaded for it any more,
    // and the copy goes only once the tab has closed.
    void deletingAnOpenFileKeepsItsCopyUntilTheTabCloses()
    {
        QVERIFY(UserRightsCenter::instance()->isLogin());
        const QString name = QStringLiteral("open while deleted.pdf");
        const QString id = addToDrive(name, manualBytes());
        QVERIFY(showCloudFiles(name));
        doubleClickRow(name);
        const QString cached = cloudFileCacheDir(id) + name;
        QTRY_VERIFY_WITH_TIMEOUT(m_window->tabWidget()->findTabByPath(cached) >= 0, 60000);
        DocTabPage* tab = m_window->docTabPage(m_window->tabWidget()->findTabByPath(cached));
        QTRY_VERIFY_WITH_TIMEOUT(tab->controller()->document() != nullptr, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(tab->controller()->pendingTaskIds().isEmpty(), 20000);
        QCOMPARE(tab->controller()->fileRecords().cloudFileId(), id);

        // Back to Cloud Files through the logo, then right-click the row and choose Delete.
        QTest::mouseClick(m_window->findChild<QAbstractButton*>("TitleLogoBtn"), Qt::LeftButton);
        CloudListView* view = cloudPage()->listView();
        QTRY_VERIFY(view->isVisible());
        int at = -1;
        for (int i = 0; i < view->model()->rowCount(); ++i)
            if (view->model()->index(i, 0).data(Qt::UserRole).value<CloudFilePropInfo>().fileId == id)
                at = i;
        QVERIFY(at >= 0);
        const QModelIndex index = view->model()->index(at, 0);
        view->scrollTo(index);
        const QPoint point = view->visualRect(index).center();
        bool picked = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&picked, &watch] {
            QMenu* menu = WidgetTestUtil::shownMenu();
            if (!menu)
                return;
            for (QAction* action : menu->actions())
                if (action->text() == QLatin1String("Delete")) {
                    watch.stop();
                    picked = true;
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                    return;
                }
        });
        watch.start(10);
        QTest::mousePress(view->viewport(), Qt::RightButton, {}, point);
        QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, point);
        QTRY_VERIFY(picked);

        const QString told = QStringLiteral("\"open while deleted.pdf\" was deleted from the cloud. Its tab keeps the "
                                            "document open until you close it; to keep the document, save it elsewhere "
                                            "with Save As.");
        QTRY_VERIFY_WITH_TIMEOUT(m_messages.contains(told), 20000);
        QVERIFY(m_messages.contains(QStringLiteral("Are you sure you want to delete the file? It cannot be restored "
                                                   "after deletion.")));
        QVERIFY(!m_script->drive().contains(id));
        QTRY_VERIFY(row(name).fileId.isEmpty());
        // The tab still shows the document from its copy, no longer bound to the cloud file.
        QCOMPARE(m_window->tabWidget()->findTabByPath(cached) >= 0, true);
        QVERIFY(tab->controller()->document() != nullptr);
        QVERIFY(tab->controller()->fileRecords().cloudFileId().isEmpty());
        QCOMPARE(pdftools::md5Of(cached), QCryptographicHash::hash(manualBytes(), QCryptographicHash::Md5).toHex());

        m_window->OnCloseTab(m_window->tabWidget()->findTabByPath(cached));
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(cloudFileCacheDir(id)), 20000);
    }

    // Signing out through the user panel removes the user's cached documents; a download still
    // to be finished keeps its folder for the next sign-in.
    void signOutRemovesTheCachedDocuments()
    {
        QVERIFY(UserRightsCenter::instance()->isLogin());
        const QString name = QStringLiteral("kept private.pdf");
        const QString id = addToDrive(name, manualBytes());
        QVERIFY(showCloudFiles(name));
        doubleClickRow(name);
        const QString cached = cloudFileCacheDir(id) + name;
        QTRY_VERIFY_WITH_TIMEOUT(m_window->tabWidget()->findTabByPath(cached) >= 0, 60000);
        QCOMPARE(QFile::permissions(cached) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
        DocTabPage* tab = m_window->docTabPage(m_window->tabWidget()->findTabByPath(cached));
        QTRY_VERIFY_WITH_TIMEOUT(tab->controller()->document() != nullptr, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(tab->controller()->pendingTaskIds().isEmpty(), 20000);
        m_window->OnCloseTab(m_window->tabWidget()->findTabByPath(cached));
        QTRY_VERIFY(m_window->tabWidget()->findTabByPath(cached) < 0);
        const QString userDir = cloudUserDir();
        const QString unfinished = userDir + QStringLiteral("unfinished1");
        QVERIFY(QDir().mkpath(unfinished));
        QFile record(unfinished + QStringLiteral("/downloadConfig.ini"));
        QVERIFY(record.open(QIODevice::WriteOnly));
        record.close();

        signOutThroughThePanel();
        QTRY_VERIFY(!QFile::exists(cached));
        QVERIFY(QFile::exists(record.fileName()));
    }

    // The account service signs the user in, but the user's data cannot be had: the user reads
    // why, and is left plainly signed out (the title bar says Login), not half signed in.
    void signInThatCannotFinishSaysWhy_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("untrusted certificate")
            << "untrusted"
            << "You could not be signed in: the server's identity could not be verified.";
        QTest::newRow("user data error") << "user-info-error"
                                         << "You could not be signed in: the account service answered with an error. "
                                            "Please try again later.";
    }
    void signInThatCannotFinishSaysWhy()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        QVERIFY(!UserRightsCenter::instance()->isLogin());
        QCOMPARE(m_script->run(QStringLiteral("fault ") + fault), QStringLiteral("ok"));
        m_window->homeTabPage()->homePage()->findChild<QToolButton*>("cloudFiles")->click();
        QPushButton* login = nullptr;
        QTRY_VERIFY((login = visibleButton(cloudPage(), QStringLiteral("fillBtn"))) != nullptr &&
                    login->text() == QStringLiteral("Login"));
        login->click();
        Keelrun::SignInWindow* signIn = nullptr;
        QTRY_VERIFY((signIn = Keelrun::Keelrun::instance()->signInWindow()) != nullptr);
        signIn->show();
        QTest::keyClicks(signIn->findChild<QLineEdit*>("signInEmail"), QStringLiteral("ann@example.com"));
        QTest::keyClicks(signIn->findChild<QLineEdit*>("signInPassword"), QStringLiteral("secret pass"));
        visibleButton(signIn, QString(), QStringLiteral("signIn"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!m_messages.isEmpty(), 30000);
        QCOMPARE(m_messages, QStringList{reason});
        QVERIFY(!UserRightsCenter::instance()->isLogin());
        QVERIFY(m_window->findChild<QAbstractButton*>("TitleLoginBtn")->isVisible());
        QVERIFY(!m_window->findChild<QAbstractButton*>("TitleLoginOkBtn")->isVisible());
        QTRY_COMPARE(cloudPage()->currentPage(), int(CloudStackedView::SignInFace));
    }
};

QTEST_MAIN(TestCloudRoad)
#include "tst_cloudroad.moc"
