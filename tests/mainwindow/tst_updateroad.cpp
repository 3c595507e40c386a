// The update as the user meets it, on an installation made as the README makes it (into a
// DESTDIR): ☰ → Check for Update → Update Now against the test service, and the real upgrader
// replacing the program in the installed application folder, beside a stranger's file and other
// programs.
#include "../widgets/WidgetTestUtil.h"
#include "LocalService.h"
#include "MainWindowTestUtil.h"
#include "PrivateModes.h"
#include "TestServiceScript.h"
#include "UpdatePackage.h"
#include "app/Framework.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/MainWindowDocuments.h"
#include "net/CheckUpdate.h"
#include "net/DocumentWindows.h"
#include "net/UpdateWidget.h"
#include "ravelith/Ravelith.h"
#include "widgets/BaseModalDialog.h"
#include "widgets/DialogMgr.h"
#include "widgets/MessageDialog.h"
#include "widgets/TextDialogWidget.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

QByteArray sha256Of(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (file.open(QIODevice::ReadOnly))
        hash.addData(&file);
    return hash.result().toHex();
}

// Every entry below `root`: links with their target, files with their SHA-256.
QMap<QString, QString> tree(const QString& root)
{
    QMap<QString, QString> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString name = QDir(root).relativeFilePath(info.filePath());
        if (info.isSymLink())
            entries.insert(name, QStringLiteral("-> ") + info.symLinkTarget());
        else if (info.isFile())
            entries.insert(name, QString::fromLatin1(sha256Of(info.filePath())));
        else
            entries.insert(name, QStringLiteral("folder"));
    }
    return entries;
}

} // namespace

class TestUpdateRoad final : public QObject {
    Q_OBJECT

    QString prefix() const { return m_root.path() + QStringLiteral("/usr/local"); }
    QString appFolder() const { return prefix() + QStringLiteral("/lib/orvendel"); }
    QString serviceFolder() const { return m_environment->root() + QStringLiteral("/service"); }
    QString ranMarker() const { return serviceFolder() + QStringLiteral("/updated-program-ran"); }

    // ☰ clicked, "Check for Update" clicked in its menu, "Update Now" clicked in the offer.
    // The menu, the check and the offer run loops of their own: a watch answers them from
    // inside. Its clicks are posted, so that the loop a click opens does not hold the watch.
    void updateThroughTheMenu()
    {
        QPushButton* menuButton = nullptr;
        for (auto* button : m_window->findChildren<QPushButton*>())
            if (button->menu() && button->menu()->objectName() == QStringLiteral("RightTitleMenu"))
                menuButton = button;
        QVERIFY(menuButton);
        QMenu* menu = menuButton->menu();
        QAction* check = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("Check for Update"))
                check = action;
        QVERIFY(check);
        struct Road {
            bool clickPending = false;
            bool offerClicked = false;
        };
        const auto road = std::make_shared<Road>();
        const auto post = [road](QWidget* target, QPoint at, const char* step, bool last = false) {
            qInfo() << "update road:" << step;
            road->clickPending = true;
            QTimer::singleShot(0, target, [road, target, at, last] {
                road->clickPending = false;
                QTest::mouseClick(target, Qt::LeftButton, {}, at);
                if (last)
                    road->offerClicked = true;
            });
        };
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (road->clickPending)
                return;
            // Chosen from only once the window system shows it: Qt marks a window visible at
            // once and the offscreen platform activates it later, and a choice made in between
            // is followed by the closed window's activation.
            if (menu->isVisible()) {
                if (WidgetTestUtil::shownMenu() == menu)
                    post(menu, menu->actionGeometry(check).center(), "menu shown, Check for Update clicked");
                return;
            }
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* offer = qobject_cast<UpdateWidget*>(widget);
                if (!offer || !offer->isVisible() || !offer->windowHandle() || !offer->windowHandle()->isExposed() ||
                    QGuiApplication::focusWindow() != offer->windowHandle())
                    continue;
                for (auto* button : offer->findChildren<QPushButton*>())
                    if (button->text() == QStringLiteral("Update Now")) {
                        watch.stop();
                        post(button, button->rect().center(), "offer shown, Update Now clicked", true);
                        return;
                    }
            }
        });
        watch.start();
        post(menuButton, menuButton->rect().center(), "menu button clicked");
        QTRY_VERIFY_WITH_TIMEOUT(road->offerClicked, 30000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // The waits of a test cannot time out while the road is inside one of its own loops: a
        // road stopped there is logged with what it shows, and that is closed, so that the
        // waits end and fail instead of hanging.
        m_guard.setInterval(100);
        connect(&m_guard, &QTimer::timeout, this, [this] {
            if (m_guardClock.elapsed() < kStoppedMs)
                return;
            m_guard.stop();
            QStringList shown;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->isVisible())
                    shown << QString::fromLatin1(widget->metaObject()->className());
            qWarning() << "the update road stopped; shown:" << shown << "popup:" << QApplication::activePopupWidget()
                       << "modal:" << QApplication::activeModalWidget();
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->hide();
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<BaseModalDialog*>(widget); dialog && dialog->isVisible())
                    emit dialog->closeDialog(BaseModalDialog::Closed);
        });
        // The README's install, into a DESTDIR.
        QProcess install;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DESTDIR"), m_root.path());
        install.setProcessEnvironment(env);
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(ORV_CMAKE),
                      {QStringLiteral("--install"), QStringLiteral(ORV_BUILD_DIR), QStringLiteral("--prefix"),
                       QStringLiteral("/usr/local"), QStringLiteral("--component"), QStringLiteral("Unspecified")});
        QVERIFY(install.waitForFinished(300000));
        QVERIFY2(install.exitCode() == 0, install.readAll().constData());
        QVERIFY(QFileInfo(appFolder() + QStringLiteral("/orvendel")).isExecutable());
        // A stranger's file beside the program, and another program beside the link.
        QFile notes(appFolder() + QStringLiteral("/notes-of-the-admin.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("not Orvendel's\n");
        notes.close();
        QFile other(prefix() + QStringLiteral("/bin/other-tool"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("#!/bin/sh\nexit 0\n");
        other.close();
        other.setPermissions(other.permissions() | QFile::ExeOwner);

        WidgetTestUtil::applyStyleSheet();
        m_service = std::make_unique<LocalService>();
        m_environment = std::make_unique<LocalServiceEnvironment>(*m_service);
        QDir().mkpath(serviceFolder());
        m_script = std::make_unique<TestServiceScript>(*m_service, serviceFolder());
        QVERIFY(m_script->writeDeployIni());
        // The upgrader, a child of this process, reads the test key from the same file.
        qputenv("ORVENDEL_DEPLOY_INI", QFile::encodeName(m_script->deployIniPath()));
        QStandardPaths::setTestModeEnabled(false);
        QVERIFY(OVD_Init());
        skipDefaultAppQuestion();
        BaseModalDialog::setAnswerer([this](BaseModalDialog* box) {
            if (auto* message = qobject_cast<MessageDialog*>(box)) {
                m_messages << message->tipLabel()->text();
                return m_messages.last().contains(QStringLiteral("ready to install")) ? m_restartAnswer
                                                                                       : int(BaseModalDialog::Closed);
            }
            return -1; // the offer is clicked, the download dialog closes by itself
        });
        // The save prompts of the closing tabs.
        DialogMgr::setAnswerer([this](AbsDialogWidget* content) {
            if (auto* box = qobject_cast<TextDialogWidget*>(content))
                m_prompts << box->textLabel()->text();
            return m_saveAnswer;
        });
        // As the program does: the hand-off closes the documents through the open windows.
        DocumentWindows::install(std::make_unique<MainWindowDocuments>());
        CheckUpdate::instance()->setInstallFolder(appFolder());
        CheckUpdate::instance()->setQuitHandler([this] { ++m_quits; });
        m_window = new MainWindow();
        m_window->resize(1280, 800);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        QCOMPARE(m_script->run(QStringLiteral("fault update-offer")), QStringLiteral("ok"));
    }

    void init()
    {
        m_guardClock.start();
        m_guard.start();
    }

    void cleanup() { m_guard.stop(); }

    void cleanupTestCase()
    {
        BaseModalDialog::setAnswerer({});
        DialogMgr::setAnswerer({});
        delete m_window;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_script.reset();
        m_environment.reset();
        m_service.reset();
    }

    // The package that arrives is not the one the signed manifest names: "Upgrade failed." and
    // not one file of the installation changes.
    void packageFailingItsCheckChangesNothing()
    {
        const QString package = serviceFolder() + QStringLiteral("/update/upgrade.7z");
        // The service's MD5 follows the file; only the signed SHA-256 tells.
        QVERIFY(updatepkg::flipByte(package));
        const QMap<QString, QString> before = tree(m_root.path());
        updateThroughTheMenu();
        QTRY_COMPARE_WITH_TIMEOUT(m_messages, QStringList{QStringLiteral("Upgrade failed.")}, 60000);
        QCOMPARE(m_quits, 0);
        QCOMPARE(tree(m_root.path()), before);
        QVERIFY(updatepkg::flipByte(package));
        m_messages.clear();
    }

    // Once the package is ready the user reads that the program closes, installs and starts
    // again; "Later" keeps everything as it was, and so does Cancel at the save prompt of an
    // edited document (the update then says it failed). Nothing of the installation changes.
    void updateSaysItClosesAndAsksAboutUnsavedWork()
    {
        QVERIFY(QFile::copy(QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf"), m_documents.filePath("notes.pdf")));
        QFile::setPermissions(m_documents.filePath("notes.pdf"), QFile::ReadOwner | QFile::WriteOwner);
        DocTabPage* page = openLoadedPage(*m_window, m_documents.filePath("notes.pdf"), 0, 20000);
        QVERIFY(page);
        editTitle(page, QStringLiteral("Not saved yet"));
        QTRY_VERIFY(page->controller()->isModified());
        const QMap<QString, QString> before = tree(m_root.path());
        const QString restart = QStringLiteral("Version 99.0.0 is ready to install. Orvendel PDF will close, asking "
                                               "first about documents with unsaved changes, then install it and "
                                               "start again.");
        QSignalSpy started(CheckUpdate::instance(), &CheckUpdate::upgraderStarted);

        m_restartAnswer = BaseModalDialog::Cancelled;
        updateThroughTheMenu();
        QTRY_COMPARE_WITH_TIMEOUT(m_messages, QStringList{restart}, 60000);
        QVERIFY(m_prompts.isEmpty());

        m_restartAnswer = BaseModalDialog::Confirmed;
        m_saveAnswer = DialogMgr::BtnCancel;
        m_messages.clear();
        updateThroughTheMenu();
        QTRY_COMPARE_WITH_TIMEOUT(m_messages, (QStringList{restart, QStringLiteral("Upgrade failed.")}), 60000);
        QCOMPARE(m_prompts, QStringList{QStringLiteral("Do you want to save changes to \"notes.pdf\" before closing?")});

        QCOMPARE(m_quits, 0);
        QCOMPARE(started.size(), 0);
        QCOMPARE(m_window->tabWidget()->findTabByPath(m_documents.filePath("notes.pdf")) >= 0, true);
        QVERIFY(page->controller()->isModified());
        QCOMPARE(tree(m_root.path()), before);
        m_messages.clear();
        m_prompts.clear();
    }

    // The program's own file is the package's; the stranger's file, the other program, the
    // workers the package does not hold and the link in bin are as they were.
    void updateReplacesOnlyThePackagesFiles()
    {
        QMap<QString, QString> expected = tree(m_root.path());
        QCOMPARE(expected.value(QStringLiteral("usr/local/bin/orvendel")),
                 QStringLiteral("-> ") + appFolder() + QStringLiteral("/orvendel"));
        const QString released = serviceFolder() + QStringLiteral("/update/release/orvendel");
        expected.insert(QStringLiteral("usr/local/lib/orvendel/orvendel"), QString::fromLatin1(sha256Of(released)));
        QSignalSpy started(CheckUpdate::instance(), &CheckUpdate::upgraderStarted);
        m_saveAnswer = DialogMgr::BtnNo;
        updateThroughTheMenu();
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 60000);
        QCOMPARE(m_quits, 1);
        // The new program ran, started by the upgrader from the installed folder.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(ranMarker()), 60000);
        // The upgrader's journal and work folders go once it is done.
        QTRY_COMPARE_WITH_TIMEOUT(tree(m_root.path()), expected, 60000);
        // The edited document was asked about (No: not saved) before the program went.
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages.first().contains(QStringLiteral("ready to install")));
        QCOMPARE(m_prompts, QStringList{QStringLiteral("Do you want to save changes to \"notes.pdf\" before closing?")});
        QCOMPARE(m_window->tabWidget()->findTabByPath(m_documents.filePath("notes.pdf")), -1);
        QFile notes(appFolder() + QStringLiteral("/notes-of-the-admin.txt"));
        QVERIFY(notes.open(QIODevice::ReadOnly));
        QCOMPARE(notes.readAll(), QByteArray("not Orvendel's\n"));
        // The package, its manifest and signature, the download record and the upgrader's copy
        // go once installed; what stays in the data folder (the upgrader's log, the lock, the
        // settings) is the user's alone.
        const QString data = m_environment->root() + QStringLiteral("/data");
        const auto leftovers = [&data] {
            QStringList found;
            QDirIterator it(data, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString name = QFileInfo(it.next()).fileName();
                if (name.startsWith(QStringLiteral("upgrade")) && name != QStringLiteral("upgrader.log"))
                    found << QDir(data).relativeFilePath(it.filePath());
            }
            return found;
        };
        // The upgrader removes them after it started the new program.
        QTRY_COMPARE_WITH_TIMEOUT(leftovers(), QStringList(), 60000);
        QVERIFY(QFileInfo::exists(data + QStringLiteral("/orvendel/upgrader.log")));
        const QStringList open = privatemodes::readableByOthers(data);
        QVERIFY2(open.isEmpty(), qPrintable(open.join(QStringLiteral(", "))));
    }

private:
    static constexpr int kStoppedMs = 120000;
    QTimer m_guard;
    QElapsedTimer m_guardClock;
    QTemporaryDir m_root;
    std::unique_ptr<LocalService> m_service;
    std::unique_ptr<LocalServiceEnvironment> m_environment;
    std::unique_ptr<TestServiceScript> m_script;
    MainWindow* m_window = nullptr;
    QTemporaryDir m_documents;
    QStringList m_messages;
    QStringList m_prompts;
    int m_restartAnswer = BaseModalDialog::Confirmed;
    int m_saveAnswer = DialogMgr::BtnNo;
    int m_quits = 0;
};

QTEST_MAIN(TestUpdateRoad)
#include "tst_updateroad.moc"
