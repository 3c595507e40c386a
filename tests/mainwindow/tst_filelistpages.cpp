// The recent and starred pages of the start page acting on real files: delete to the Trash,
// rename on disk and in the history, refusals while a tab holds the file, and the rows the pages
// keep from the history.
#include "LocalService.h"
#include "MainWindowTestUtil.h"
#include "TestPdf.h"
#include "app/Framework.h"
#include "app/HistoryConfig.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "doctab/DocTabPage.h"
#include "engine/DocBusinessController.h"
#include "mainwindow/FileListViews.h"
#include "mainwindow/HomePage.h"
#include "mainwindow/HomeTabPage.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/RecentStackedView.h"
#include "mainwindow/StarredStackedView.h"
#include "mainwindow/nTabWidget.h"
#include "ravelith/Ravelith.h"
#include "widgets/DialogMgr.h"
#include "widgets/MessageDialog.h"
#include "widgets/TextDialogWidget.h"

#include <QLabel>
#include <QtTest>

// Each test starts in init with a new folder, an emptied history and empty list models, then fills
// the history and only after that builds the page under test. Dialogs are answered by the two
// handlers set in initTestCase, so a refusal is checked through the text left in m_messages, and
// the page's handlers are called directly rather than through mouse clicks.
class TestFileListPages final : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalService> m_service;
    // Built from the service above, and declared after it so that it is destroyed first.
    std::unique_ptr<LocalServiceEnvironment> m_environment;
    // Replaced in init; dropping the old QTemporaryDir also deletes the files the previous test
    // wrote.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Texts of the dialogs answered since init, in order, so last() is what the user was told most
    // recently.
    QStringList m_messages;

    HistoryConfig* history() const { return PDFClientConfig::instance()->history; }
    // Writes a one-page PDF into the current test's folder, so it can run only after init, and a
    // repeated name lands on the same path.
    QString writeDoc(const QString& name)
    {
        TestPdf pdf;
        pdf.addPage().addText(72, 720, 14, QStringLiteral("Body"));
        const QString path = m_dir->filePath(name);
        pdf.write(path);
        return path;
    }
    // A larger minutesAgo makes an older row: 10 gives an open time 600 seconds back. In the
    // flags, bit 0x01 puts the file in the recent list and 0x02 in the starred one, so 0x03 means
    // both.
    void addHistory(const QString& path, int minutesAgo, int flags)
    {
        PdfConfigPtr record = history()->history(path);
        record->openTime = QDateTime::currentDateTime().addSecs(-60 * minutesAgo);
        record->fileFlags = flags;
        // The mask names the two fields set just above; a field added to this helper needs its own
        // bit here.
        record->writeMask = PdfHistoryConfig::OpenTimeMask | PdfHistoryConfig::FileFlagsMask;
        history()->saveHistory(record);
    }
    // Gives -1 for a path with no record, which none of the flag values used here equals, so one
    // comparison can tell "record dropped" from "flag cleared".
    int storedFlags(const QString& path) const { return history()->contains(path) ? history()->history(path)->fileFlags : -1; }
    // A shown start page whose lists hold the history.
    std::unique_ptr<HomePage> showHomePage()
    {
        auto page = std::make_unique<HomePage>();
        page->resize(1000, 600);
        page->show();
        return page;
    }
    // Keeps the order of the rows, so comparing the result checks the sorting as well as the
    // contents.
    static QStringList names(const FileListPage* page)
    {
        QStringList found;
        for (const CloudFilePropInfo& row : page->rows())
            found << row.fileName;
        return found;
    }

private slots:
    void initTestCase()
    {
        m_service = std::make_unique<LocalService>();
        m_environment = std::make_unique<LocalServiceEnvironment>(*m_service);
        QVERIFY(OVD_Init());
        skipDefaultAppQuestion();
        // The text is kept before the dialog is confirmed. Dialogs of another class are confirmed
        // too, but leave no text. Without an answer from here a test would wait for a user.
        BaseModalDialog::setAnswerer([this](BaseModalDialog* dialog) {
            if (auto* box = qobject_cast<MessageDialog*>(dialog))
                m_messages << box->tipLabel()->text();
            return int(BaseModalDialog::Confirmed);
        });
        // The same for dialogs that DialogMgr shows, which have an answer handler of their own.
        DialogMgr::setAnswerer([this](AbsDialogWidget* content) {
            if (auto* box = qobject_cast<TextDialogWidget*>(content))
                m_messages << box->textLabel()->text();
            return int(DialogMgr::BtnOk);
        });
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_messages.clear();
        for (const PdfConfigPtr& record : history()->historyList())
            history()->removeHistory(record);
        // The models are shared by the whole process, so rows of the previous test would otherwise
        // turn up in the next page.
        RecentListModel::shared()->clear();
        StarredListModel::shared()->clear();
    }
    void cleanup()
    {
        for (MainWindow* window : Framework::instance()->mainWindows())
            delete window;
        // Objects released with deleteLater go now, instead of living on into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A gone.pdf left from an earlier run would satisfy the check in deleteToTrash. The second
        // call covers a Trash that is a plain file, which the directory call does not handle.
        QDir(qEnvironmentVariable("XDG_DATA_HOME") + "/Trash").removeRecursively();
        QFile::remove(qEnvironmentVariable("XDG_DATA_HOME") + "/Trash");
    }

    // The history rows: at most "Recent" in the recent list, newest first; every starred row.
    void rowsFromHistory()
    {
        appConfig* prefs = PDFClientConfig::instance()->preferences;
        PreferParam param = prefs->preferParam();
        const int recent = param.Recent;
        param.Recent = 3;
        prefs->setPreferParam(param);
        // r0 is the newest and r4 the oldest, four minutes back. With a limit of 3 the recent list
        // ends at r2, while r4, flagged 0x03, must still reach the starred list.
        for (int i = 0; i < 5; ++i)
            addHistory(writeDoc(QStringLiteral("r%1.pdf").arg(i)), i, i == 4 ? 0x03 : 0x01);
        addHistory(writeDoc("starred-only.pdf"), 10, 0x02);
        auto page = showHomePage();
        // Put back before the comparisons, because a failing QCOMPARE returns at once and would
        // leave the limit at 3 for later tests. The page is expected to keep the three rows it
        // already took.
        param.Recent = recent;
        prefs->setPreferParam(param);
        QCOMPARE(names(page->recentView()), (QStringList{"r0.pdf", "r1.pdf", "r2.pdf"}));
        QCOMPARE(names(page->starredView()), (QStringList{"r4.pdf", "starred-only.pdf"}));
        // Stack page 1 is the one with rows; removeFromRecentKeepsStarred expects 0 once the list
        // is empty.
        QCOMPARE(page->recentView()->currentStackPage(), 1);
    }

    // A starred file removed from the recent list keeps its record and its starred row; an
    // unstarred one loses both.
    void removeFromRecentKeepsStarred()
    {
        const QString starred = writeDoc("s.pdf");
        const QString plain = writeDoc("p.pdf");
        addHistory(starred, 1, 0x03);
        addHistory(plain, 2, 0x01);
        auto page = showHomePage();
        RecentStackedView* recent = page->recentView();
        // The position is looked up anew for each removal, since taking out one row shifts those
        // below it. The lookup needs the record, so it must come before the record is dropped.
        recent->onRemoveRecentRecord(recent->rows().at(recent->rowOf(HomePage::fileInfoFromHistory(history()->history(starred)))));
        recent->onRemoveRecentRecord(recent->rows().at(recent->rowOf(HomePage::fileInfoFromHistory(history()->history(plain)))));
        QCOMPARE(names(recent), QStringList());
        QCOMPARE(names(page->starredView()), QStringList{"s.pdf"});
        // Only the recent bit goes: 0x03 becomes 0x02. The plain file had 0x01 alone, so nothing
        // is left to keep its record for.
        QCOMPARE(storedFlags(starred), 0x02);
        QCOMPARE(storedFlags(plain), -1);
        QCOMPARE(recent->currentStackPage(), 0);
    }

    // Delete moves the file to the Trash and drops its record and rows.
    void deleteToTrash()
    {
        const QString file = writeDoc("gone.pdf");
        addHistory(file, 1, 0x03);
        const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash";
        auto page = showHomePage();
        RecentStackedView* recent = page->recentView();
        QCOMPARE(recent->rows().size(), 1);
        recent->onDeleteFile(recent->rows().first());
        QTRY_VERIFY(!QFile::exists(file));
        QVERIFY(QFile::exists(trash + "/files/gone.pdf"));
        QCOMPARE(storedFlags(file), -1);
        // The history file is read from disk, so a record dropped only in memory would not pass.
        QFile stored(PDFClientConfig::instance()->history->filePath());
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QVERIFY(!stored.readAll().contains("gone.pdf"));
        QCOMPARE(names(recent), QStringList());
        QCOMPARE(names(page->starredView()), QStringList());
    }

    // Rename changes the file and its record; the row follows.
    void renameOnDiskAndInHistory()
    {
        const QString file = writeDoc("my.report.pdf");
        // 0x05 is the recent bit plus 0x04, the pinned one; the value must move to the new path
        // unchanged.
        addHistory(file, 1, 0x05);
        auto page = showHomePage();
        RecentStackedView* recent = page->recentView();
        recent->onRenameItem({recent->rows().first(), QStringLiteral("final.pdf")});
        const QString renamed = m_dir->filePath("final.pdf");
        QVERIFY(QFile::exists(renamed));
        QVERIFY(!QFile::exists(file));
        QCOMPARE(storedFlags(renamed), 0x05);
        QCOMPARE(storedFlags(file), -1);
        QCOMPARE(recent->rows().first().localPath, renamed);
        QCOMPARE(recent->rows().first().fileName, QStringLiteral("final.pdf"));

        // A clash leaves everything as it was.
        writeDoc("other.pdf");
        // The row is fetched again because it now describes final.pdf; a copy taken before the
        // first rename would name a file that is gone.
        recent->onRenameItem({recent->rows().first(), QStringLiteral("other.pdf")});
        QCOMPARE(m_messages.last(),
                 QStringLiteral("Rename failed. A file with the same name already exists in the directory."));
        QVERIFY(QFile::exists(renamed));
    }

    // A file a tab holds is neither renamed nor deleted: the tab writes it back when it closes.
    void refusedWhileOpenInTab()
    {
        const QString file = writeDoc("held.pdf");
        addHistory(file, 1, 0x01);
        auto* window = new MainWindow;
        window->show();
        window->OnOpenFileWithTag(file, {});
        DocTabPage* tab = window->docTabPage(window->tabWidget()->findTabByPath(file));
        QVERIFY(tab);
        // Loading goes on after the open call returns, so the test waits until the tab really has
        // its document.
        QTRY_VERIFY_WITH_TIMEOUT(tab->controller()->document() != nullptr, 10000);
        RecentStackedView* recent = window->homeTabPage()->homePage()->recentView();
        QTRY_VERIFY(recent->rowOf(HomePage::fileInfoFromHistory(history()->history(file))) >= 0);
        // A copy, so that it stays usable for both refusals whatever happens to the list in
        // between.
        const CloudFilePropInfo row = recent->rows().at(recent->rowOf(HomePage::fileInfoFromHistory(history()->history(file))));

        recent->onRenameItem({row, QStringLiteral("moved.pdf")});
        QCOMPARE(m_messages.last(), QStringLiteral("Rename failed. The file is already open."));
        QVERIFY(QFile::exists(file));
        QVERIFY(!QFile::exists(m_dir->filePath("moved.pdf")));

        // Calls doDeleteFile itself, where deleteToTrash goes through onDeleteFile; the open-tab
        // check must hold at this level too.
        recent->doDeleteFile(row);
        QCOMPARE(m_messages.last(), QStringLiteral("Delete failed. The file is already open."));
        QVERIFY(QFile::exists(file));
        QVERIFY(history()->contains(file));
    }

    // Opening a row whose file is gone offers to drop it; OK drops the record (recent) or the
    // star (starred).
    void missingFileOffersRemoval()
    {
        const QString file = writeDoc("lost.pdf");
        addHistory(file, 1, 0x03);
        auto page = showHomePage();
        // Removed only after the page was built, so both lists already hold a row for the file.
        QFile::remove(file);
        QSignalSpy opens(page.get(), &HomePage::openFile);
        // The starred page goes first: it clears just the star, 0x03 to 0x01, which leaves the
        // recent row for the second half. The other way round the record would be gone, and the
        // starred row with it.
        page->starredView()->onOpenFile(page->starredView()->rows().first());
        QCOMPARE(m_messages.last(), QStringLiteral("File does not exist. Remove record"));
        QTRY_COMPARE(storedFlags(file), 0x01);
        QCOMPARE(names(page->starredView()), QStringList());
        page->recentView()->onOpenFile(page->recentView()->rows().first());
        QCOMPARE(m_messages.last(), QStringLiteral("The file does not exist. Remove the record."));
        QTRY_COMPARE(storedFlags(file), -1);
        QCOMPARE(names(page->recentView()), QStringList());
        // Neither page may ask for the missing file to be opened.
        QCOMPARE(opens.size(), 0);
    }
};

// The moc output is included below because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestFileListPages)
#include "tst_filelistpages.moc"
