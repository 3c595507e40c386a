// Working and auto-save copies left by an unclean end: put back in place of their documents with
// checks, and offered for reopening once per process at the first showing of a start page.
#include "LocalService.h"
#include "MainWindowTestUtil.h"
#include "PdfTools.h"
#include "TestPdf.h"
#include "app/Framework.h"
#include "app/HistoryConfig.h"
#include "app/PDFClientConfig.h"
#include "app/TempCopyRegistry.h"
#include "app/appConfig.h"
#include "doctab/DocTabPage.h"
#include "engine/DocBusinessController.h"
#include "mainwindow/HomePage.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/PrefixFileRecovery.h"
#include "mainwindow/nTabButton.h"
#include "mainwindow/nTabWidget.h"
#include "ravelith/Ravelith.h"
#include "view/DocumentView.h"
#include "widgets/BaseDialog.h"
#include "widgets/DialogMgr.h"
#include "widgets/TextDialogWidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QLabel>
#include <QtTest>

namespace {

// A file that cannot be opened gives an empty array, not the 16-byte MD5 of empty content. A
// missing copy hashed before and after a step therefore compares equal, which the "no copy" row
// relies on.
QByteArray fileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5);
}

// The text is the document's identity in these tests: after a copy has moved, pdftotext on the
// first page tells whether "Old", "Other" or "Saved" ended up in the file.
QByteArray pdfWith(const QString& text)
{
    TestPdf pdf;
    pdf.addPage().addText(72, 720, 14, text);
    return pdf.build();
}

// Creates the parent folder, writes the bytes and then backdates the file, since recovery decides
// by modification times. False means that any of these steps after the folder failed, so callers
// wrap it in QVERIFY.
bool writeFile(const QString& path, const QByteArray& data, const QDateTime& modified)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return false;
    // Closing flushes the buffered bytes first; a flush after the time is set would move the
    // modification time back to the present.
    file.close();
    // setFileTime needs an open file. ReadWrite opens it without truncating, whereas WriteOnly
    // alone would empty what was just written.
    return file.open(QIODevice::ReadWrite) && file.setFileTime(modified, QFileDevice::FileModificationTime);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, all in one process, so the start
// page test must stay the first one that shows a window. The tests share one dialog answerer: it
// records question texts in m_questions and replies with m_answer, so a test that changes the
// answer has to put it back.
class TestRecovery final : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalService> m_service;
    // Built from *m_service and declared after it, so it is destroyed before the service it was
    // given.
    std::unique_ptr<LocalServiceEnvironment> m_environment;
    // Replaced before each test, which deletes the previous test's documents. Working and
    // auto-save copies lie under tempCopyFolder() instead, so tests remove those by hand.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Not cleared between tests: a test that counts questions from zero clears it first.
    QStringList m_questions;
    // The reply to every dialog: a DialogMgr button constant, or 0 or 1 for a choice in the
    // kept-copy question. The value -1 leaves the question on screen.
    int m_answer = DialogMgr::BtnOk;

private slots:
    void initTestCase()
    {
        m_service = std::make_unique<LocalService>();
        m_environment = std::make_unique<LocalServiceEnvironment>(*m_service);
        QVERIFY(OVD_Init());
        skipDefaultAppQuestion();
        // The answerer captures this, so cleanupTestCase has to take it out again before the test
        // object goes. It stands in for the user's click: dialogs other than text questions get
        // the same answer but are not recorded.
        DialogMgr::setAnswerer([this](AbsDialogWidget* content) {
            if (auto* box = qobject_cast<TextDialogWidget*>(content))
                m_questions << box->textLabel()->text();
            return m_answer;
        });
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QDir().mkpath(tempCopyFolder());
    }
    void cleanupTestCase()
    {
        // The first test leaves its two windows open on purpose; they are deleted here.
        for (MainWindow* window : Framework::instance()->mainWindows())
            delete window;
        // Objects handed to deleteLater wait for an event loop, and none runs at this point, so
        // their deletion is forced while the answerer is still installed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DialogMgr::setAnswerer({});
    }

    // The whole road, first (it runs once per process): the working copy replaces the document,
    // the question comes, OK opens the auto-save copy as a tab marked "(AutoSave)", and a second
    // window asks nothing.
    void firstStartPageRecoversAndAsks()
    {
        const QDateTime now = QDateTime::currentDateTime();
        const QString document = m_dir->filePath("report.pdf");
        // Ages set the order: the document is 600 s old, the working copy 60 s and the auto-save
        // copy 30 s. The working copy is thus newer than the document, and the auto-save copy
        // newer than both, so it is still worth offering.
        QVERIFY(writeFile(document, pdfWith("Old"), now.addSecs(-600)));
        const QString working = registerTempCopy(document, WorkingCopyPrefix);
        const QString autoSave = registerTempCopy(document, AutoSaveCopyPrefix);
        QVERIFY(writeFile(working, pdfWith("Saved"), now.addSecs(-60)));
        QVERIFY(writeFile(autoSave, pdfWith("Auto"), now.addSecs(-30)));
        // Taken now because the working copy is gone once it has been put back.
        const QByteArray workingHash = fileHash(working);
        HistoryConfig* history = PDFClientConfig::instance()->history;
        // The document needs a history record marked as recent, as the start page looks for copies
        // of the documents in the history. The write mask names the two fields to be saved.
        PdfConfigPtr record = history->history(document);
        record->fileFlags = PdfHistoryConfig::Recent;
        record->writeMask = PdfHistoryConfig::OpenTimeMask | PdfHistoryConfig::FileFlagsMask;
        history->saveHistory(record);
        // Guards the order of the tests: had a start page been shown earlier in this process, the
        // check would already be spent and nothing below could happen.
        QVERIFY(!HomePage::prefixFilesChecked());

        auto* window = new MainWindow;
        window->show();
        // The next two checks do not wait, so the flag may turn true only after the working copy
        // has been put back.
        QTRY_VERIFY(HomePage::prefixFilesChecked());
        QCOMPARE(fileHash(document), workingHash);
        QVERIFY(!QFile::exists(working));
        QTRY_COMPARE_WITH_TIMEOUT(m_questions.size(), 1, 5000);
        QCOMPARE(m_questions.first(), QStringLiteral("Would you like to reopen all files that were closed last time?"));
        QTRY_COMPARE_WITH_TIMEOUT(window->tabWidget()->count(), 1, 10000);
        // The tab is counted before its title is necessarily final. The lambda is called inside
        // the macro's expression, so the search runs again on each poll.
        QTRY_VERIFY_WITH_TIMEOUT(
            [window] {
                for (nTabButton* tab : window->findChildren<nTabButton*>()) {
                    if (tab->text() == QStringLiteral("report.pdf(AutoSave)"))
                        return true;
                }
                return false;
            }(),
            10000);

        auto* second = new MainWindow;
        second->show();
        QVERIFY(QTest::qWaitForWindowExposed(second));
        // Its start page has looked at the history while it was shown: a question of its own
        // would come before a timer of the same delay started now.
        QVERIFY(second->findChild<HomePage*>()->isVisible());
        QTimer questionTime;
        questionTime.setSingleShot(true);
        // A coarse timer may fire a few percent early, which could end the wait before a late
        // question had its chance.
        questionTime.setTimerType(Qt::PreciseTimer);
        QSignalSpy passed(&questionTime, &QTimer::timeout);
        questionTime.start(HomePage::kReopenQuestionDelayMs);
        // The 60 s are only an upper limit; the wait ends when the timer fires.
        QVERIFY(passed.wait(60000));
        QCOMPARE(m_questions.size(), 1);
    }

    void workingCopyPutBack_data()
    {
        QTest::addColumn<QString>("copyKind");    // "whole", "damaged", "none"
        QTest::addColumn<int>("documentAgeSecs"); // -1: no document
        QTest::addColumn<bool>("documentIsFolder"); // a folder stands where the document was
        QTest::addColumn<int>("outcome");
        // The copy is always 60 s old, so a document of 600 s is older and gets replaced, while
        // one of 10 s is 50 s newer and is kept.
        QTest::newRow("document older") << "whole" << 600 << false << int(PrefixFileRecovery::Outcome::Restored);
        QTest::newRow("document gone") << "whole" << -1 << false << int(PrefixFileRecovery::Outcome::Restored);
        QTest::newRow("document newer") << "whole" << 10 << false << int(PrefixFileRecovery::Outcome::DocumentNewer);
        QTest::newRow("copy cut short") << "damaged" << 600 << false << int(PrefixFileRecovery::Outcome::Damaged);
        QTest::newRow("no copy") << "none" << 600 << false << int(PrefixFileRecovery::Outcome::NoCopy);
        // The age plays no part in this row: the folder is created in place of a file, and no
        // document is written.
        QTest::newRow("folder in the way") << "whole" << 600 << true << int(PrefixFileRecovery::Outcome::Failed);
    }
    // The document takes the copy only when the copy is whole and not older; otherwise both stay
    // as they were.
    void workingCopyPutBack()
    {
        QFETCH(QString, copyKind);
        QFETCH(int, documentAgeSecs);
        QFETCH(bool, documentIsFolder);
        QFETCH(int, outcome);
        const QDateTime now = QDateTime::currentDateTime();
        const QString folder = m_dir->filePath("docs");
        QDir().mkpath(folder);
        const QString document = folder + "/doc.pdf";
        if (documentIsFolder)
            QVERIFY(QDir().mkpath(document));
        else if (documentAgeSecs >= 0)
            QVERIFY(writeFile(document, pdfWith("Old"), now.addSecs(-documentAgeSecs)));
        // Only computes the path, without registering the copy. restoreWorkingCopy is given just
        // the document and has to arrive at the same place.
        const QString working = tempCopyFilePath(document, WorkingCopyPrefix);
        QFile::remove(working);
        if (copyKind != "none") {
            QByteArray copy = pdfWith("Saved");
            // Cuts from 200 bytes before the last %%EOF to the end. With 1000 bytes and the marker
            // at 994, chop removes 6 + 200 = 206 bytes and leaves 794, so the end of the PDF
            // structure is missing.
            if (copyKind == "damaged")
                copy.chop(copy.size() - copy.lastIndexOf("%%EOF") + 200);
            QVERIFY(writeFile(working, copy, now.addSecs(-60)));
        }
        const QByteArray documentBefore = fileHash(document);
        const QByteArray copyBefore = fileHash(working);

        const auto result = PrefixFileRecovery::restoreWorkingCopy(document);
        QCOMPARE(int(result), outcome);
        if (result == PrefixFileRecovery::Outcome::Restored) {
            QCOMPARE(fileHash(document), copyBefore);
            QVERIFY(!QFile::exists(working));
            // Hidden files are listed too, so that a temporary file left beside the document by
            // the replacement would show up.
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"doc.pdf"});
        } else {
            QCOMPARE(fileHash(document), documentBefore);
            QCOMPARE(fileHash(working), copyBefore);
        }
        QFile::remove(working);
    }

    // Opening a document whose working copy was left on disk: a newer whole copy goes in place
    // without a word; otherwise the user chooses the kept copy or the file, and cancelling opens
    // nothing and keeps both.
    void openingSettlesAKeptWorkingCopy_data()
    {
        QTest::addColumn<int>("documentAgeSecs");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("openedTitle"); // empty: no tab
        QTest::addColumn<bool>("copyKept");
        QTest::addColumn<QString>("documentText");
        // Cancel is a tripwire here: no question is expected, and if one came, this answer would
        // open no tab and the row would fail.
        QTest::newRow("copy newer: put in place") << 600 << int(DialogMgr::BtnCancel) << "doc.pdf" << false << "Saved";
        // Answer 0 opens the kept copy and 1 discards it. The text column is what the document
        // holds right after opening, before this row goes on to save the copy over it.
        QTest::newRow("document newer: open the copy") << 10 << 0 << "doc.pdf(AutoSave)" << true << "Other";
        QTest::newRow("document newer: discard") << 10 << 1 << "doc.pdf" << false << "Other";
        QTest::newRow("document newer: cancel") << 10 << int(DialogMgr::BtnCancel) << QString() << true << "Other";
    }
    void openingSettlesAKeptWorkingCopy()
    {
        QFETCH(int, documentAgeSecs);
        QFETCH(int, answer);
        QFETCH(QString, openedTitle);
        QFETCH(bool, copyKept);
        QFETCH(QString, documentText);
        const QDateTime now = QDateTime::currentDateTime();
        const QString document = m_dir->filePath("doc.pdf");
        QVERIFY(writeFile(document, pdfWith("Other"), now.addSecs(-documentAgeSecs)));
        const QString working = registerTempCopy(document, WorkingCopyPrefix);
        QVERIFY(writeFile(working, pdfWith("Saved"), now.addSecs(-60)));
        m_questions.clear();
        m_answer = answer;
        // A failing QVERIFY returns from the function at once; the guard still resets the shared
        // answer and removes the copy. The window is declared later, so it is destroyed before the
        // guard runs.
        const auto restore = qScopeGuard([this, working] {
            m_answer = DialogMgr::BtnOk;
            QFile::remove(working);
        });

        MainWindow window;
        window.show();
        window.openFile(document);
        // The copy is 60 s old, so a smaller document age means that the document is newer and the
        // user must be asked.
        if (documentAgeSecs < 60) {
            // The question waits without a loop; the answer opens what was chosen.
            QTRY_COMPARE(m_questions.size(), 1);
            QVERIFY2(m_questions.first().contains("are kept in a copy"), qPrintable(m_questions.first()));
            QTRY_VERIFY(!DialogMgr::hasShownDialog());
        } else {
            QCOMPARE(m_questions.size(), 0);
        }
        QCOMPARE(QFile::exists(working), copyKept);
        QVERIFY(pdftools::pdftotextPage(document, 0).contains(documentText));
        if (openedTitle.isEmpty()) {
            QCOMPARE(window.tabWidget()->count(), 0);
            return;
        }
        QCOMPARE(window.tabWidget()->count(), 1);
        const auto titleShown = [&window, &openedTitle] {
            for (nTabButton* tab : window.findChildren<nTabButton*>()) {
                if (tab->text() == openedTitle)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(titleShown(), 10000);
        // Only the "open the copy" row gets past this point: cancelling returned above for want of
        // a tab, and the other two rows no longer have a copy.
        if (!copyKept)
            return;
        // Ctrl+S in the kept copy's tab writes it over its document, without a question.
        DocTabPage* page = window.docTabPage(window.tabWidget()->currentPageId());
        QVERIFY(page);
        // The key must not arrive while the document is still loading or tasks are pending.
        QTRY_VERIFY_WITH_TIMEOUT(page->controller()->document() && page->controller()->pendingTaskIds().isEmpty(),
                                 10000);
        QSignalSpy saved(&page->controller()->saveRoute(), &DocSaveRoute::saveFileFinish);
        QTest::keyClick(page->documentView().data(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(saved.wait(10000));
        // The one question is still that from opening; saving added none.
        QVERIFY2(m_questions.size() == 1, qPrintable(m_questions.join(" | ")));
        QVERIFY(pdftools::qpdfCheck(document));
        // The same page read "Other" before the save, so the copy's content has now reached the
        // document itself.
        QVERIFY(pdftools::pdftotextPage(document, 0).contains("Saved"));
    }

    // The kept-copy question waits without a loop of its own: the window closes under it and
    // opens nothing; the copy and the document stay as they were, also when the question is
    // answered after that.
    void keptCopyQuestionOutlivedByItsWindow()
    {
        const QDateTime now = QDateTime::currentDateTime();
        const QString document = m_dir->filePath("kept.pdf");
        QVERIFY(writeFile(document, pdfWith("Other"), now.addSecs(-10)));
        const QString working = registerTempCopy(document, WorkingCopyPrefix);
        QVERIFY(writeFile(working, pdfWith("Saved"), now.addSecs(-60)));
        const QByteArray documentBefore = fileHash(document);
        const QByteArray copyBefore = fileHash(working);
        m_questions.clear();
        m_answer = -1;
        const auto restore = qScopeGuard([this, working] {
            m_answer = DialogMgr::BtnOk;
            QFile::remove(working);
        });
        // Finds the open question among the top-level widgets. The cast on the last line gives
        // both returns the same type, which the lambda's deduced return type requires.
        const auto questionFrame = [] {
            for (QWidget* shown : QApplication::topLevelWidgets()) {
                auto* frame = qobject_cast<BaseDialog*>(shown);
                if (frame && frame->isVisible() && frame->findChild<TextDialogWidget*>())
                    return frame;
            }
            return static_cast<BaseDialog*>(nullptr);
        };

        // The window is deleted as a result of being closed, and the QPointer turns null at that
        // moment; a plain pointer would dangle.
        const QPointer<MainWindow> window = new MainWindow();
        window->show();
        window->openFile(document);
        QTRY_COMPARE(m_questions.size(), 1);
        QVERIFY2(m_questions.first().contains("are kept in a copy"), qPrintable(m_questions.first()));
        const QPointer<BaseDialog> frame = questionFrame();
        QVERIFY(frame);
        auto* cross = window->findChild<QAbstractButton*>(QStringLiteral("TitleCloseBtn"));
        QVERIFY(cross);
        cross->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window, 20000);
        // The question may go with its window or outlive it, and both are accepted. If it is still
        // there, its "Open Kept Copy" button is pressed to show that a late answer does no harm.
        if (frame) {
            QAbstractButton* open = nullptr;
            for (auto* button : frame->findChildren<QAbstractButton*>())
                open = button->text() == QStringLiteral("Open Kept Copy") ? button : open;
            QVERIFY(open);
            open->click();
            QTRY_VERIFY(!frame);
        }
        // Windows left by the first test are still open, so a late answer could have opened a tab
        // in one of them. Both paths are looked up, and -1 means no such tab.
        for (MainWindow* other : Framework::instance()->mainWindows()) {
            QCOMPARE(other->tabWidget()->findTabByPath(document), -1);
            QCOMPARE(other->tabWidget()->findTabByPath(working), -1);
        }
        QCOMPARE(fileHash(document), documentBefore);
        QCOMPARE(fileHash(working), copyBefore);
    }

    // An auto-save copy older than the work saved after it (the working copy or the document's
    // file) has nothing to offer: it goes without a question; a newer one is offered.
    void onlyNewerAutoSaveCopiesAreOffered_data()
    {
        QTest::addColumn<int>("documentAgeSecs");
        QTest::addColumn<int>("workingAgeSecs"); // -1: no working copy
        QTest::addColumn<int>("autoAgeSecs");
        QTest::addColumn<bool>("offered");
        // Smaller ages are newer: 30 s beats both 300 and 600. In the next row the auto-save copy
        // is 270 s older than the working copy, so it is dropped although it is newer than the
        // document.
        QTest::newRow("newer than both") << 600 << 300 << 30 << true;
        QTest::newRow("older than the working copy") << 600 << 30 << 300 << false;
        QTest::newRow("older than the document") << 30 << -1 << 300 << false;
    }
    void onlyNewerAutoSaveCopiesAreOffered()
    {
        QFETCH(int, documentAgeSecs);
        QFETCH(int, workingAgeSecs);
        QFETCH(int, autoAgeSecs);
        QFETCH(bool, offered);
        const QDateTime now = QDateTime::currentDateTime();
        const QString document = m_dir->filePath("auto.pdf");
        QVERIFY(writeFile(document, pdfWith("Old"), now.addSecs(-documentAgeSecs)));
        const QString working = registerTempCopy(document, WorkingCopyPrefix);
        if (workingAgeSecs >= 0)
            QVERIFY(writeFile(working, pdfWith("Saved"), now.addSecs(-workingAgeSecs)));
        const QString autoCopy = registerTempCopy(document, AutoSaveCopyPrefix);
        QVERIFY(writeFile(autoCopy, pdfWith("Auto"), now.addSecs(-autoAgeSecs)));

        // With no predicate given, no document counts as open in a tab.
        const QStringList found = PrefixFileRecovery::recover({document}, {});
        QCOMPARE(found, offered ? QStringList{tempCopyFilePath(document, AutoSaveCopyPrefix)} : QStringList{});
        QCOMPARE(QFile::exists(autoCopy), offered);
        // The same call also puts the working copy back, whether or not the auto-save copy is
        // offered.
        if (workingAgeSecs >= 0)
            QVERIFY(pdftools::pdftotextPage(document, 0).contains("Saved"));
        QFile::remove(autoCopy);
    }

    // Auto-save copies come back in history order; documents open in a tab are left alone; the
    // scan itself writes nothing into the copy registry.
    void scanFindsAutoSaveCopiesInOrder()
    {
        const QDateTime now = QDateTime::currentDateTime();
        QStringList documents;
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf"}) {
            documents << m_dir->filePath(name);
            QVERIFY(writeFile(documents.last(), pdfWith(name), now.addSecs(-600)));
        }
        // The first document, a.pdf, gets no copy, and d.pdf gets one but is reported as open
        // below, which leaves b.pdf and c.pdf to be found.
        for (int i : {1, 2, 3})
            QVERIFY(writeFile(registerTempCopy(documents.at(i), AutoSaveCopyPrefix), pdfWith("Auto"), now));
        const QString registry = tempCopyFolder() + "hash.json";
        // Read after the copies above were registered, so that only changes made by the scan can
        // show.
        const QByteArray registryBefore = fileHash(registry);
        const QDateTime registryTime = QFileInfo(registry).lastModified();

        const QStringList found = PrefixFileRecovery::recover(
            documents, [&documents](const QString& path) { return path == documents.at(3); });
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(found, (QStringList{tempCopyFilePath(documents.at(1), AutoSaveCopyPrefix),
                                     tempCopyFilePath(documents.at(2), AutoSaveCopyPrefix)}));
        QCOMPARE(fileHash(registry), registryBefore);
        // The time is compared as well, because rewriting the registry with identical content
        // would leave the hash unchanged.
        QCOMPARE(QFileInfo(registry).lastModified(), registryTime);
    }
};

QTEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
