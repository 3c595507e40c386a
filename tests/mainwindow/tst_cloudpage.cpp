// The start page's cloud page against the local drive: its three faces, folder navigation, new
// folder names, rename with the checks on the cached copy, delete after a confirmation, and
// opening a cloud file into a tab of the main window.
#include "../cloud/CloudFixture.h"
#include "../widgets/WidgetTestUtil.h"
#include "MainWindowTestUtil.h"
#include "TestPdf.h"
#include "app/Framework.h"
#include "cloud/SerializeConfig.h"
#include "doctab/DocTabPage.h"
#include "engine/DocBusinessController.h"
#include "mainwindow/BaseFileView.h"
#include "mainwindow/BaseListDelegate.h"
#include "mainwindow/CloudListView.h"
#include "mainwindow/CloudStackedView.h"
#include "mainwindow/HomePage.h"
#include "mainwindow/HomeTabPage.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/nTabWidget.h"
#include "ravelith/Ravelith.h"
#include "widgets/DialogMgr.h"
#include "widgets/MessageDialog.h"
#include "widgets/PopupFocusReturn.h"
#include "widgets/TextDialogWidget.h"

#include <QDir>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrlQuery>
#include <QtTest>

#include <algorithm>

namespace {

QByteArray api(const char* path)
{
    return QByteArray("/api/v1/cloud") + path;
}

QString queryValue(const ServiceCall& call, const QString& key)
{
    return QUrlQuery(QString::fromLatin1(call.query)).queryItemValue(key, QUrl::FullyDecoded);
}

} // namespace

class TestCloudPage final : public QObject {
    Q_OBJECT

    std::unique_ptr<CloudFixture> m_fixture;
    std::unique_ptr<HomePage> m_page;
    QStringList m_messages;

    CloudDrive& drive() { return *m_fixture->drive; }
    CloudStackedView* cloud() { return m_page->cloudView(); }
    QList<ServiceCall> calls(const char* method, const char* path)
    {
        return m_fixture->service->calls(method, api(path));
    }
    QStringList rowNames()
    {
        QStringList names;
        for (const CloudFilePropInfo& row : cloud()->listView()->rows())
            names << row.fileName;
        names.sort();
        return names;
    }
    CloudFilePropInfo row(const QString& name)
    {
        for (const CloudFilePropInfo& info : cloud()->listView()->rows())
            if (info.fileName == name)
                return info;
        return {};
    }
    // The start page on the cloud tab; waits for the root's rows.
    bool showAtRoot(const QStringList& names)
    {
        m_page = std::make_unique<HomePage>();
        m_page->resize(1100, 640);
        m_page->show();
        m_page->findChild<QToolButton*>("cloudFiles")->click();
        return QTest::qWaitFor([&] { return rowNames() == names; }, 20000);
    }
    QString faceText(const char* name)
    {
        QWidget* face = cloud()->findChild<QStackedWidget*>()->currentWidget();
        auto* label = face->findChild<QLabel*>(name);
        return label ? label->text() : QString();
    }
    void answerMessages(int button)
    {
        DialogMgr::setAnswerer([this, button](AbsDialogWidget* content) {
            if (auto* box = qobject_cast<TextDialogWidget*>(content))
                m_messages << box->textLabel()->text();
            return button;
        });
    }
    void answerConfirm(BaseModalDialog::Result result)
    {
        BaseModalDialog::setAnswerer([this, result](BaseModalDialog* box) {
            auto* message = qobject_cast<MessageDialog*>(box);
            if (!message)
                return -1;
            m_messages << message->tipLabel()->text();
            return int(result);
        });
    }
    QString cachedCopy(const CloudFilePropInfo& info, const QByteArray& content = "copy")
    {
        const QString path = cloudFileCacheDir(info.fileId) + info.fileName;
        QDir().mkpath(cloudFileCacheDir(info.fileId));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(content);
        return path;
    }
    // With ORV_SCREENSHOT_DIR set, the page's faces are saved there to be looked at.
    void shot(const QString& name)
    {
        const QString folder = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            QVERIFY(m_page->grab().save(QDir(folder).filePath(QStringLiteral("cloudpage-%1.png").arg(name))));
    }

private slots:
    void initTestCase()
    {
        WidgetTestUtil::applyStyleSheet();
        m_fixture = std::make_unique<CloudFixture>();
        QStandardPaths::setTestModeEnabled(false);
        QVERIFY(OVD_Init());
        skipDefaultAppQuestion();
        // As every main window does: the focus goes back where it was when a menu closes.
        PopupFocusReturn::install();
        // The Upload buttons ask for files: the choice is cancelled, the button's call is what counts.
        CloudManager::setFileChooser([] { return QStringList(); });
    }
    void cleanupTestCase()
    {
        CloudManager::setFileChooser({});
        m_page.reset();
        m_fixture.reset();
    }
    void init()
    {
        m_fixture->startTest();
        CloudListModel::shared()->clear();
        m_messages.clear();
    }
    void cleanup()
    {
        DialogMgr::setAnswerer({});
        BaseModalDialog::setAnswerer({});
        m_page.reset();
        for (MainWindow* window : Framework::instance()->mainWindows())
            delete window;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Signed out the page invites to sign in; signed in an empty folder says so; rows show the
    // list, a search that matches nothing the empty face, and sign-out the invitation again.
    void threeFaces()
    {
        UserRightsCenter::instance()->clearSession();
        m_page = std::make_unique<HomePage>();
        m_page->resize(1100, 640);
        m_page->show();
        m_page->findChild<QToolButton*>("cloudFiles")->click();
        QCOMPARE(cloud()->currentPage(), int(CloudStackedView::SignInFace));
        QCOMPARE(faceText("tipsBoldLabel"), QStringLiteral("Login to access cloud files."));
        shot("signin");
        QVERIFY(calls("GET", "/folder/directory/get-directory-children").isEmpty());

        CloudFixture::signIn(QStringLiteral("u1"));
        UserRightsCenter::instance()->applyUserData(
            QJsonObject{{"user_id", "u1"}, {"total_flow", 2147483648LL}, {"use_flow", 0}});
        QTRY_COMPARE(cloud()->currentPage(), int(CloudStackedView::EmptyFace));
        QCOMPARE(faceText("tipsBoldLabel"), QStringLiteral("There aren't any files."));
        shot("empty");
        // Upload on the empty face goes to the folder shown.
        CloudManager::instance()->clearCalls();
        cloud()->findChild<QStackedWidget*>()->currentWidget()->findChild<QPushButton*>("fillBtn")->click();
        QCOMPARE(CloudManager::instance()->calls().size(), 1);
        QCOMPARE(CloudManager::instance()->calls().first().name, QStringLiteral("selectAndUploadToFolder"));
        QCOMPARE(CloudManager::instance()->calls().first().record.fileId, cloud()->currentFolder().fileId);

        drive().addFolder(QString(), "Reports");
        drive().addFile(QString(), "annual.pdf", "%PDF-1.4 a");
        drive().addFile(QString(), "budget.pdf", "%PDF-1.4 b");
        m_page->findChild<QPushButton*>("refreshDirBtn")->click();
        QTRY_COMPARE(rowNames(), (QStringList{"Reports", "annual.pdf", "budget.pdf"}));
        QCOMPARE(cloud()->currentPage(), int(CloudStackedView::ListFace));
        shot("list");

        // The list/icon switch reaches the list.
        m_page->findChild<QPushButton*>("listBtn")->click();
        QCOMPARE(cloud()->listView()->viewMode(), QListView::IconMode);
        // The cards are laid out once the view's delayed layout has run.
        QTRY_VERIFY(cloud()->listView()->visualRect(cloud()->listView()->model()->index(2, 0)).isValid());
        shot("icons");
        m_page->findChild<QPushButton*>("listBtn")->click();
        QCOMPARE(cloud()->listView()->viewMode(), QListView::ListMode);

        auto* search = m_page->findChild<QLineEdit*>("search_lineEdit");
        search->setText(QStringLiteral("nothing like it"));
        QTRY_COMPARE(cloud()->currentPage(), int(CloudStackedView::EmptyFace));
        search->clear();
        QTRY_COMPARE(cloud()->currentPage(), int(CloudStackedView::ListFace));
        QCOMPARE(cloud()->listView()->model()->rowCount(), 3);

        UserRightsCenter::instance()->clearSession();
        QTRY_COMPARE(cloud()->currentPage(), int(CloudStackedView::SignInFace));
        QVERIFY(cloud()->listView()->rows().isEmpty());
    }

    // Into a folder and back: each listing asks by id and path, previous returns to the folder
    // above and is disabled at the root, and the picker's listings leave the page alone.
    void navigation()
    {
        const QJsonObject docs = drive().addFolder(QString(), "docs");
        const QJsonObject sub = drive().addFolder(docs["file_id"].toString(), "sub");
        drive().addFile(sub["file_id"].toString(), "deep.pdf", "x");
        drive().addFile(QString(), "top.pdf", "x");
        QVERIFY(showAtRoot({"docs", "top.pdf"}));
        auto* previous = m_page->findChild<QPushButton*>("previousDirBtn");
        QVERIFY(!previous->isEnabled());

        emit cloud()->listView()->intoSubDir(row("docs"));
        QTRY_COMPARE(rowNames(), QStringList{"sub"});
        // The root is listed twice on the first show; its second call may reach the service last.
        const QList<ServiceCall> listings = calls("GET", "/folder/directory/get-directory-children");
        const auto listing = std::find_if(listings.crbegin(), listings.crend(), [](const ServiceCall& call) {
            return queryValue(call, "file_dir") == QLatin1String("/docs/");
        });
        QVERIFY(listing != listings.crend());
        QCOMPARE(queryValue(*listing, "file_id"), docs["file_id"].toString());
        QCOMPARE(m_page->findChild<QLabel*>("cloudPathLabel")->text(), cloudDisplayPath("/docs/", "My Cloud"));
        QVERIFY(previous->isEnabled());

        emit cloud()->listView()->intoSubDir(row("sub"));
        QTRY_COMPARE(rowNames(), QStringList{"deep.pdf"});
        QCOMPARE(cloud()->parentFolder().fileId, docs["file_id"].toString());

        // The picker's listing of another folder changes nothing here.
        QSignalSpy listed(CloudManager::instance().get(), &CloudManager::getCloudList);
        CloudManager::instance()->getDirectoryFile(QString(), QString(), false);
        QTRY_COMPARE(listed.size(), 1);
        QCOMPARE(rowNames(), QStringList{"deep.pdf"});
        QCOMPARE(cloud()->parentFolder().fileId, docs["file_id"].toString());

        previous->click();
        QTRY_COMPARE(rowNames(), QStringList{"sub"});
        QCOMPARE(cloud()->currentFolder().fileId, docs["file_id"].toString());
        QCOMPARE(queryValue(calls("GET", "/folder/directory/get-directory-children").last(), "file_dir"),
                 QStringLiteral("/docs/"));
        QVERIFY(previous->isEnabled());
        previous->click();
        QTRY_COMPARE(rowNames(), (QStringList{"docs", "top.pdf"}));
        QTRY_VERIFY(!previous->isEnabled());
        QCOMPARE(m_page->findChild<QLabel*>("cloudPathLabel")->text(), cloudDisplayPath("/", "My Cloud"));
    }

    // New folders take the first free name among the folder rows; the new row comes first with
    // its name editor open.
    void newFolderNames()
    {
        drive().addFile(QString(), "My Folder(1)", "a file, not a folder");
        QVERIFY(showAtRoot({"My Folder(1)"}));
        auto* newFolder = m_page->findChild<QPushButton*>("newFolderBtn");
        newFolder->click();
        QTRY_VERIFY(newFolder->isEnabled());
        QTRY_COMPARE(rowNames(), (QStringList{"My Folder", "My Folder(1)"}));
        QCOMPARE(cloud()->listView()->rows().first().fileName, QStringLiteral("My Folder"));
        QVERIFY(cloud()->listView()->viewport()->findChild<QLineEdit*>());
        newFolder->click();
        QTRY_VERIFY(newFolder->isEnabled());
        QTRY_COMPARE(rowNames().size(), 3);
        const QList<ServiceCall> made = calls("POST", "/folder/create");
        QCOMPARE(made.size(), 2);
        QCOMPARE(QJsonDocument::fromJson(made.at(0).body)["folder_name"].toString(), QStringLiteral("My Folder"));
        QCOMPARE(QJsonDocument::fromJson(made.at(1).body)["folder_name"].toString(), QStringLiteral("My Folder(1)"));
    }

    // A never downloaded file goes straight to the service and the row changes on its answer;
    // a cached copy moves along and its transfer record takes the name; a name that a file in
    // the copy's folder has already stops with a message and asks nothing.
    void renameChecksTheCachedCopy()
    {
        drive().addFile(QString(), "plain.pdf", "x");
        drive().addFile(QString(), "kept.pdf", "x");
        QVERIFY(showAtRoot({"kept.pdf", "plain.pdf"}));
        answerMessages(DialogMgr::BtnOk);

        emit cloud()->listView()->renameItem({row("plain.pdf"), "renamed.pdf"});
        QVERIFY(rowNames().contains("plain.pdf"));
        QTRY_COMPARE(calls("POST", "/file/rename").size(), 1);
        QTRY_COMPARE(rowNames(), (QStringList{"kept.pdf", "renamed.pdf"}));

        const CloudFilePropInfo kept = row("kept.pdf");
        const QString copy = cachedCopy(kept);
        SerializeConfig::instance()->writeTransDoneFile(kept);
        QFile other(cloudFileCacheDir(kept.fileId) + "taken.pdf");
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        emit cloud()->listView()->renameItem({kept, "taken.pdf"});
        QCOMPARE(m_messages, QStringList{"Rename failed. A file with the same name already exists in the directory."});
        QCOMPARE(calls("POST", "/file/rename").size(), 1);

        emit cloud()->listView()->renameItem({kept, "moved.pdf"});
        QVERIFY(!QFile::exists(copy));
        QVERIFY(QFile::exists(cloudFileCacheDir(kept.fileId) + "moved.pdf"));
        QCOMPARE(SerializeConfig::instance()->readTransDoneFile(kept.fileId).fileName, QStringLiteral("moved.pdf"));
        QTRY_COMPARE(rowNames(), (QStringList{"moved.pdf", "renamed.pdf"}));
        QCOMPARE(m_messages.size(), 1);
    }

    // Rename from the row's menus, as the user picks it: the right-click menu with the mouse or
    // with Down and Return, and the "..." button's menu. The editor opens after the menu has gone
    // and keeps the focus; the name typed reaches the service and the row.
    // A folder of thousands of files: the list shows its scroll bar, and after a click on a
    // row End brings the last row into view, Home the first.
    void aFolderOfThousandsScrollsWithTheBarAndKeys()
    {
        constexpr int count = 3000;
        for (int i = 0; i < count; ++i)
            drive().addFile(QString(), QStringLiteral("scan %1.pdf").arg(i), "x");
        m_page = std::make_unique<HomePage>();
        m_page->resize(1100, 640);
        m_page->show();
        m_page->findChild<QToolButton*>("cloudFiles")->click();
        CloudListView* view = cloud()->listView();
        QTRY_COMPARE_WITH_TIMEOUT(view->model()->rowCount(), count, 60000);
        QTRY_VERIFY(view->isVisible());
        QVERIFY(view->verticalScrollBar()->isVisible());
        QVERIFY(view->verticalScrollBar()->maximum() > 0);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
        QTRY_COMPARE(QApplication::focusWidget(), view);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QCOMPARE(view->currentIndex().row(), count - 1);
        QVERIFY(view->viewport()->rect().contains(view->visualRect(view->currentIndex())));
        QCOMPARE(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        QCOMPARE(view->currentIndex().row(), 0);
        QCOMPARE(view->verticalScrollBar()->value(), 0);
    }

    void renameFromTheRowMenus_data()
    {
        QTest::addColumn<bool>("optionButton");
        QTest::addColumn<bool>("keys");
        QTest::newRow("right-click, mouse") << false << false;
        QTest::newRow("right-click, keys") << false << true;
        QTest::newRow("option button, mouse") << true << false;
        QTest::newRow("option button, keys") << true << true;
    }
    void renameFromTheRowMenus()
    {
        QFETCH(bool, optionButton);
        QFETCH(bool, keys);
        drive().addFile(QString(), "report.pdf", "x");
        QVERIFY(showAtRoot({"report.pdf"}));
        m_page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_page.get()));
        CloudListView* view = cloud()->listView();
        // As after a click on the list: the list has the focus the menu gives back.
        view->setFocus();
        const QRect rect = view->visualRect(view->model()->index(0, 0));

        const QPoint option = BaseListDelegate::listRects(rect, 0).option.center();
        if (optionButton)
            QTest::mouseMove(view->viewport(), option);
        // The menu runs modally from the press or the release: it is answered once it shows.
        bool picked = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&picked, &watch, keys] {
            QMenu* menu = WidgetTestUtil::shownMenu();
            if (!menu)
                return;
            watch.stop();
            QAction* rename = nullptr;
            int position = 0;
            for (QAction* action : menu->actions()) {
                if (action->text() == QLatin1String("Rename"))
                    break;
                ++position;
            }
            rename = menu->actions().value(position);
            QVERIFY(rename);
            if (keys) {
                // Open, Star, Download, Rename: the first Down picks Open.
                for (int i = 0; i <= position; ++i)
                    QTest::keyClick(menu, Qt::Key_Down);
                QCOMPARE(menu->activeAction(), rename);
                QTest::keyClick(menu, Qt::Key_Return);
            } else {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(rename).center());
            }
            picked = true;
        });
        watch.start(10);
        if (optionButton) {
            QTest::mousePress(view->viewport(), Qt::LeftButton, {}, option);
            QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, option);
        } else {
            QTest::mousePress(view->viewport(), Qt::RightButton, {}, rect.center());
            QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, rect.center());
        }
        QTRY_VERIFY(picked);
        QTRY_VERIFY(!QApplication::activePopupWidget());

        QLineEdit* editor = nullptr;
        QTRY_VERIFY((editor = view->viewport()->findChild<QLineEdit*>("dirLineEdit")) && editor->isVisible());
        // The offscreen platform leaves no window active after a pop-up: the window's focus says it.
        QCOMPARE(m_page->focusWidget(), editor);
        QCOMPARE(editor->text(), QStringLiteral("report"));
        // Events still queued from the menu must not close it.
        QCoreApplication::processEvents();
        QVERIFY(editor->isVisible());
        editor->selectAll();
        QTest::keyClicks(editor, "summary");
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(calls("POST", "/file/rename").size(), 1);
        QTRY_COMPARE(rowNames(), QStringList{"summary.pdf"});
    }

    // Star asks the service with the new state; the row follows only its answer.
    void starFollowsTheAnswer()
    {
        drive().addFile(QString(), "s.pdf", "x");
        QVERIFY(showAtRoot({"s.pdf"}));
        emit cloud()->fileView()->starFile(row("s.pdf"));
        QVERIFY(!row("s.pdf").starred);
        QTRY_VERIFY(row("s.pdf").starred);
        const QList<ServiceCall> stars = calls("POST", "/file/update_started");
        QCOMPARE(stars.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(stars.first().body)["stared"].toInt(), 2);
    }

    // Delete asks first and acts only after the box has closed: a cancelled box changes
    // nothing; a confirmed file delete takes its cache folder and transfer record, and the row
    // goes on the service's answer; the last row gone shows the empty face.
    void deleteAfterConfirmation()
    {
        drive().addFolder(QString(), "old");
        drive().addFile(QString(), "gone.pdf", "x");
        QVERIFY(showAtRoot({"gone.pdf", "old"}));
        const CloudFilePropInfo file = row("gone.pdf");
        cachedCopy(file);
        SerializeConfig::instance()->writeTransDoneFile(file);

        answerConfirm(BaseModalDialog::Cancelled);
        emit cloud()->fileView()->deleteFile(file);
        QCoreApplication::processEvents();
        QVERIFY(QFile::exists(cloudFileCacheDir(file.fileId)));
        QVERIFY(calls("POST", "/file/del-files").isEmpty());

        answerConfirm(BaseModalDialog::Confirmed);
        m_messages.clear();
        QSignalSpy deleted(CloudManager::instance().get(), &CloudManager::deleteFileFinish);
        emit cloud()->fileView()->deleteFile(file);
        QCOMPARE(m_messages,
                 QStringList{"Are you sure you want to delete the file? It cannot be restored after deletion."});
        // The action waits for the box to have returned.
        QVERIFY(calls("POST", "/file/del-files").isEmpty());
        QTRY_COMPARE(calls("POST", "/file/del-files").size(), 1);
        QVERIFY(!QFile::exists(cloudFileCacheDir(file.fileId)));
        QVERIFY(QDir(cloudUserDir()).exists());
        QVERIFY(SerializeConfig::instance()->readTransDoneFile(file.fileId).fileId.isEmpty());
        QTRY_COMPARE(rowNames(), QStringList{"old"});

        // An id that is not a plain id names no folder to remove.
        const QString outside = QDir::cleanPath(cloudUserDir() + "/../victim");
        QVERIFY(QDir().mkpath(outside));
        CloudFilePropInfo odd = file;
        odd.fileId = QStringLiteral("../victim");
        emit cloud()->fileView()->deleteFile(odd);
        QTRY_COMPARE(calls("POST", "/file/del-files").size(), 2);
        QVERIFY(QDir(outside).exists());

        m_messages.clear();
        emit cloud()->fileView()->deleteFile(row("old"));
        QCOMPARE(m_messages, QStringList{"Are you sure you want to delete this folder? You cannot restore it after "
                                         "deletion, and all files in the folder will also be deleted."});
        QTRY_COMPARE(calls("POST", "/folder/del-folder").size(), 1);
        QTRY_VERIFY(rowNames().isEmpty());
        QCOMPARE(cloud()->currentPage(), int(CloudStackedView::EmptyFace));
    }

    // Opening a cloud file downloads it into the cache and opens it in a tab; opening it again
    // downloads nothing. While the tab holds the copy a rename offers Retry and, cancelled,
    // asks nothing of the service; with the tab closed the rename goes through.
    void openIntoTabThenRename()
    {
        QTemporaryDir dir;
        TestPdf pdf;
        pdf.addPage().addText(72, 720, 14, QStringLiteral("Cloud body"));
        const QString source = dir.filePath("src.pdf");
        pdf.write(source);
        QFile sourceFile(source);
        QVERIFY(sourceFile.open(QIODevice::ReadOnly));
        drive().addFile(QString(), "cloud.pdf", sourceFile.readAll());

        auto* window = new MainWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        HomePage* home = window->homeTabPage()->homePage();
        home->findChild<QToolButton*>("cloudFiles")->click();
        CloudStackedView* page = home->cloudView();
        QTRY_COMPARE_WITH_TIMEOUT(page->listView()->rows().size(), 1, 20000);
        const CloudFilePropInfo info = page->listView()->rows().first();
        const QString cached = cloudFileCacheDir(info.fileId) + "cloud.pdf";

        emit page->fileView()->openFile(info);
        QTRY_VERIFY_WITH_TIMEOUT(window->tabWidget()->findTabByPath(cached) >= 0, 20000);
        QCOMPARE(calls("GET", "/file/temporary/get-access-link").size(), 1);
        const int pageId = window->tabWidget()->findTabByPath(cached);
        DocTabPage* tab = window->docTabPage(pageId);
        QTRY_VERIFY_WITH_TIMEOUT(tab->controller()->document() != nullptr, 10000);
        const int tabs = window->tabWidget()->count();
        emit page->fileView()->openFile(info);
        QTRY_VERIFY(CloudManager::instance()->transportController()->runningCount(false) == 0);
        QCOMPARE(calls("GET", "/file/temporary/get-access-link").size(), 1);
        QCOMPARE(window->tabWidget()->count(), tabs);

        answerMessages(DialogMgr::BtnCancel);
        emit page->listView()->renameItem({info, "renamed.pdf"});
        QCOMPARE(m_messages, QStringList{"Rename failed. The file is already open."});
        QVERIFY(QFile::exists(cached));
        QVERIFY(calls("POST", "/file/rename").isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(tab->controller()->pendingTaskIds().isEmpty(), 10000);
        answerMessages(DialogMgr::BtnNo);
        window->OnCloseTab(pageId);
        QTRY_VERIFY(window->tabWidget()->findTabByPath(cached) < 0);
        m_messages.clear();
        emit page->listView()->renameItem({info, "renamed.pdf"});
        QVERIFY(m_messages.isEmpty());
        QVERIFY(QFile::exists(cloudFileCacheDir(info.fileId) + "renamed.pdf"));
        QTRY_COMPARE(calls("POST", "/file/rename").size(), 1);
    }
};

QTEST_MAIN(TestCloudPage)
#include "tst_cloudpage.moc"
