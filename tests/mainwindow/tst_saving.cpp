// Saving from a real window on a copy of a real manual: Ctrl+S puts the document's file in place
// at once, and every fault (changed file, full disk, no permission) is told and loses nothing.
// The files are checked from outside with qpdf and pdftotext.
#include "ControllerFixture.h"
#include "EngineFixtures.h"
#include "MainWindowTestUtil.h"
#include "PdfTools.h"
#include "TestPdf.h"
#include "app/FileReplace.h"
#include "app/Framework.h"
#include "app/QuitSignals.h"
#include "app/SignalCenter.h"
#include "app/TempCopyRegistry.h"
#include "doctab/DocTabPage.h"
#include "engine/DocBusinessController.h"
#include "engine/SetPropertiesCommand.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/PrefixFileRecovery.h"
#include "mainwindow/ShutdownSaver.h"
#include "mainwindow/nTabWidget.h"
#include "mainwindow/nTabBar.h"
#include "mainwindow/nTabButton.h"
#include "navigation/BookmarkModel.h"
#include "navigation/BookmarkTreeView.h"
#include "navigation/BookmarkView.h"
#include "navigation/NaviPage.h"
#include "navigation/NavigationView.h"
#include "ravelith/Ravelith.h"
#include "view/DocumentView.h"
#include "widgets/BaseDialog.h"
#include "widgets/DialogMgr.h"
#include "widgets/TextDialogWidget.h"

#include <QCryptographicHash>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kManual = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");

using pdftools::md5Of;

} // namespace

class TestSaving final : public QObject {
    Q_OBJECT

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    QString copyManual(const QString& name) const
    {
        QFile::copy(kManual, path(name));
        QFile::setPermissions(path(name), QFile::ReadOwner | QFile::WriteOwner);
        return path(name);
    }
    DocTabPage* openLoaded(MainWindow& window, const QString& file) { return openLoadedPage(window, file, 0, 20000); }
    // Ctrl+S to the page view, as the user presses it; waits for the save's end.
    bool pressSave(DocTabPage* page)
    {
        QSignalSpy finished(&page->controller()->saveRoute(), &DocSaveRoute::saveFileFinish);
        QTest::keyClick(page->documentView().data(), Qt::Key_S, Qt::ControlModifier);
        return finished.wait(20000) || !finished.isEmpty();
    }
    // Every dialog is answered with the next of `answers` (the last one repeats); texts kept.
    void answerDialogs(QList<int> answers)
    {
        m_messages.clear();
        DialogMgr::setAnswerer([this, answers](AbsDialogWidget* content) {
            if (auto* box = qobject_cast<TextDialogWidget*>(content))
                m_messages << box->textLabel()->text();
            return answers.value(m_messages.size() - 1, answers.last());
        });
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_messages;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        if (!QFile::exists(kManual))
            QSKIP("R-intro.pdf (r-doc-pdf) is not installed");
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        answerDialogs({DialogMgr::BtnClose});
    }
    void cleanup()
    {
        FileReplace::injectFault(FileReplace::Stage::Write, 0);
        deleteAllWindows();
    }

    // Ctrl+S writes the document's own file at once, while the tab stays open: through a link the
    // link stays and its target changes; the mode stays; no working copy is left behind.
    void ctrlSWritesTheFileAtOnce_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::newRow("plain file") << false;
        QTest::newRow("symbolic link") << true;
    }
    void ctrlSWritesTheFileAtOnce()
    {
        QFETCH(bool, throughLink);
        const QString real = copyManual("manual.pdf");
        QVERIFY(QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QString file = real;
        if (throughLink) {
            file = path("link.pdf");
            QVERIFY(QFile::link(real, file));
        }
        const QString firstPage = pdftools::pdftotextPage(real, 1);
        MainWindow window;
        window.show();
        DocTabPage* page = openLoaded(window, file);
        QVERIFY(page);
        editTitle(page, "Saved at once");
        QVERIFY(page->controller()->isModified());
        const QString engineWrote = path("engine-wrote.pdf");
        FileReplace::observeSources([engineWrote](const QString& source) {
            QFile::remove(engineWrote);
            QFile::copy(source, engineWrote);
        });
        // One key press is one save: asked for once, written once.
        QSignalSpy asked(page->controller()->signalCenter().data(), &SignalCenter::saveFile);
        QSignalSpy saves(&page->controller()->saveRoute(), &DocSaveRoute::saveFileFinish);
        QVERIFY(pressSave(page));
        QTRY_VERIFY(!page->controller()->isModified());
        QVERIFY(fixtures::queueIdle(page->controller()));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(saves.size(), 1);
        FileReplace::observeSources({});
        QVERIFY(QFile::exists(engineWrote));
        QCOMPARE(m_messages, QStringList());

        // The tab is still open: the file was written by the save itself.
        QCOMPARE(window.tabTips(), QStringList{file});
        QVERIFY(pdftools::qpdfCheck(real));
        QCOMPARE(pdftools::pdftotextTitle(real), QStringLiteral("Saved at once"));
        QCOMPARE(pdftools::pdftotextPage(real, 1), firstPage);
        QCOMPARE(QFileInfo(file).isSymLink(), throughLink);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(real).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0640));
        QVERIFY(!QFile::exists(tempCopyFilePath(file, WorkingCopyPrefix)));
        // The file is, byte for byte, the working copy the engine wrote for this save.
        QCOMPARE(md5Of(real), md5Of(engineWrote));
        QCOMPARE(QFileInfo(real).size(), QFileInfo(engineWrote).size());

        // The engine still reads the file it opened: the pages stay readable, a second save works.
        editTitle(page, "Saved twice");
        QVERIFY(pressSave(page));
        QTRY_COMPARE(pdftools::pdftotextTitle(real), QStringLiteral("Saved twice"));
        QCOMPARE(pdftools::pdftotextPage(real, 1), firstPage);
        const QByteArray saved = md5Of(real);
        answerDialogs({DialogMgr::BtnNo});
        window.OnCloseTab(window.tabWidget()->currentPageId());
        QTRY_VERIFY(window.tabTips().isEmpty());
        QCOMPARE(md5Of(real), saved);
    }

    // Files other tools write, which qpdf accepts, save with Ctrl+S: qpdf --pages leaves nulls
    // inside object streams.
    void otherWritersFilesSave_data()
    {
        QTest::addColumn<QStringList>("qpdfArgs");
        QTest::newRow("qpdf --pages, object streams")
            << QStringList{kManual, "--object-streams=generate", "--pages", ".", "1-3,50-60", "--"};
        QTest::newRow("qpdf --empty --pages") << QStringList{"--empty", "--pages", kManual, "1-5", "--"};
    }
    void otherWritersFilesSave()
    {
        QFETCH(QStringList, qpdfArgs);
        const QString file = path("made.pdf");
        QProcess qpdf;
        qpdf.start("qpdf", qpdfArgs << file);
        QVERIFY(qpdf.waitForFinished(60000));
        QCOMPARE(qpdf.exitCode(), 0);
        QVERIFY(pdftools::qpdfCheck(file));
        const QString firstPage = pdftools::pdftotextPage(file, 1);
        MainWindow window;
        window.show();
        DocTabPage* page = openLoaded(window, file);
        QVERIFY(page);
        editTitle(page, "Saved by us");
        QVERIFY(pressSave(page));
        QTRY_VERIFY(!page->controller()->isModified());
        QCOMPARE(m_messages, QStringList());
        QString report;
        QVERIFY2(pdftools::qpdfCheck(file, &report), qPrintable(report.left(500)));
        QCOMPARE(pdftools::pdftotextTitle(file), QStringLiteral("Saved by us"));
        QCOMPARE(pdftools::pdftotextPage(file, 1), firstPage);
    }

    // Many writers link an outline by /Next alone. Deleting an item with the bookmark panel's
    // Delete button, then Ctrl+S, keeps every other item in the file, in order.
    // Bookmarks deleted one after the other without a pause, then Ctrl+S at once: the engine
    // still works through the deletes when the key comes, and the saved outline is the one the
    // panel shows.
    void quickOutlineDeletesThenCtrlSAreAllSaved()
    {
        const QString file = copyManual("quick.pdf");
        QStringList before;
        for (const QString& line : pdftools::mutoolOutline(file).split('\n', Qt::SkipEmptyParts)) {
            if (line.section('"', 0, 0).count('\t') == 1) // top-level items
                before << line.section('"', 1, 1);
        }
        QVERIFY(before.size() > 4);
        MainWindow window;
        window.show();
        DocTabPage* page = openLoaded(window, file);
        QVERIFY(page);
        page->navigationView()->selectNaviPage(PdfCommon::NaviBookmark);
        BookmarkView* panel = page->navigationView()->bookmarkView().data();
        BookmarkTreeView* tree = panel->treeView();
        BookmarkModel* model = panel->bookmarkModel();
        QTRY_COMPARE(model->rowCount(), int(before.size()));
        QTRY_VERIFY(tree->isVisible());
        auto* remove = panel->findChild<QPushButton*>(QStringLiteral("deleteBtn"));
        QVERIFY(remove);
        for (int i = 0; i < 3; ++i) {
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(model->index(0, 0)).center());
            QCOMPARE(tree->currentIndex(), model->index(0, 0));
            QTest::mouseClick(remove, Qt::LeftButton);
        }
        QCOMPARE(model->rowCount(), int(before.size()) - 3);
        QVERIFY(pressSave(page));
        QTRY_VERIFY(!page->controller()->isModified());
        QVERIFY(fixtures::queueIdle(page->controller()));
        QCOMPARE(m_messages, QStringList());
        QString report;
        QVERIFY2(pdftools::qpdfCheck(file, &report), qPrintable(report));
        QStringList saved;
        for (const QString& line : pdftools::mutoolOutline(file).split('\n', Qt::SkipEmptyParts)) {
            if (line.section('"', 0, 0).count('\t') == 1) // top-level items
                saved << line.section('"', 1, 1);
        }
        QCOMPARE(saved, before.mid(3));
    }

    void nextOnlyOutlineDeletes_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("middle") << 1 << QStringList{"Alpha", "Gamma"};
        QTest::newRow("last") << 2 << QStringList{"Alpha", "Beta"};
        QTest::newRow("first") << 0 << QStringList{"Beta", "Gamma"};
    }
    void nextOnlyOutlineDeletes()
    {
        QFETCH(int, row);
        QFETCH(QStringList, left);
        TestPdf pdf;
        QStringList titles{"Alpha", "Beta", "Gamma"};
        for (int i = 0; i < 3; ++i) {
            pdf.addPage().addText(72, 700, 24, QStringLiteral("Page %1").arg(i));
            TestPdf::Bookmark mark;
            mark.title = titles.at(i);
            mark.page = i;
            mark.top = 700;
            pdf.addBookmark(mark);
        }
        QByteArray bytes = pdf.build();
        bytes.replace("/Prev", "/Xrev"); // same length: the cross-reference table stays right
        QVERIFY(!bytes.contains("/Prev"));
        const QString file = path("next-only.pdf");
        QVERIFY(fixtures::writeBytes(file, bytes));
        MainWindow window;
        window.show();
        DocTabPage* page = openLoaded(window, file);
        QVERIFY(page);
        page->navigationView()->selectNaviPage(PdfCommon::NaviBookmark);
        BookmarkView* panel = page->navigationView()->bookmarkView().data();
        BookmarkTreeView* tree = panel->treeView();
        QTRY_COMPARE(panel->bookmarkModel()->rowCount(), 3);
        QTRY_VERIFY(tree->isVisible());
        const QModelIndex chosen = panel->bookmarkModel()->index(row, 0);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(chosen).center());
        QTRY_COMPARE(tree->currentIndex(), chosen);
        auto* remove = panel->findChild<QPushButton*>(QStringLiteral("deleteBtn"));
        QVERIFY(remove && remove->isVisible());
        QTest::mouseClick(remove, Qt::LeftButton);
        QTRY_COMPARE(panel->bookmarkModel()->rowCount(), 2);
        QVERIFY(pressSave(page));
        QTRY_VERIFY(!page->controller()->isModified());
        QCOMPARE(m_messages, QStringList());
        QString report;
        QVERIFY2(pdftools::qpdfCheck(file, &report), qPrintable(report));
        QStringList saved;
        for (const QString& line : pdftools::mutoolOutline(file).split('\n', Qt::SkipEmptyParts))
            saved << line.section('"', 1, 1);
        QCOMPARE(saved, left);
    }

    // A file another program put in place of the open one is never overwritten without asking.
    void replacedFileIsNotOverwrittenSilently_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("titleAfter");
        QTest::addColumn<bool>("stillModified");
        QTest::newRow("cancel") << int(DialogMgr::BtnCancel) << "Other program" << true;
        QTest::newRow("overwrite") << 0 << "Mine" << false;
    }
    void replacedFileIsNotOverwrittenSilently()
    {
        QFETCH(int, answer);
        QFETCH(QString, titleAfter);
        QFETCH(bool, stillModified);
        const QString file = copyManual("doc.pdf");
        MainWindow window;
        window.show();
        DocTabPage* page = openLoaded(window, file);
        QVERIFY(page);
        // Another program writes a new file and moves it over the open one (mv new.pdf doc.pdf).
        TestPdf other;
        other.setInfo("Title", "Other program").addPage().addText(72, 720, 14, QStringLiteral("Other"));
        other.write(path("new.pdf"));
        QCOMPARE(::rename(QFile::encodeName(path("new.pdf")).constData(), QFile::encodeName(file).constData()), 0);

        editTitle(page, "Mine");
        answerDialogs({answer});
        QVERIFY(pressSave(page));
        QTRY_COMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages.first().contains("was changed by another program"), qPrintable(m_messages.first()));
        QTRY_COMPARE(pdftools::pdftotextTitle(file), titleAfter);
        QVERIFY(pdftools::qpdfCheck(file));
        QTRY_COMPARE(page->controller()->isModified(), stillModified);
    }

    // The question about a replaced file waits without a loop of its own: the tab or the window
    // closes under it, and an answer given after that writes nothing over the other program's file.
    void replacedFileQuestionOutlivedByItsTab_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("tab close button") << "tab";
        QTest::newRow("window close") << "window";
    }
    void replacedFileQuestionOutlivedByItsTab()
    {
        QFETCH(QString, how);
        const QString file = copyManual("doc.pdf");
        const QPointer<MainWindow> window = new MainWindow();
        window->show();
        DocTabPage* page = openLoaded(*window, file);
        QVERIFY(page);
        const QPointer<DocBusinessController> controller(page->controller().data());
        TestPdf other;
        other.setInfo("Title", "Other program").addPage().addText(72, 720, 14, QStringLiteral("Other"));
        other.write(path("new.pdf"));
        QCOMPARE(::rename(QFile::encodeName(path("new.pdf")).constData(), QFile::encodeName(file).constData()), 0);
        editTitle(page, "Mine");

        // The question stays for the user; any other (keep the changes?) is answered No.
        QPointer<TextDialogWidget> question;
        int others = 0;
        QString kept;
        DialogMgr::setAnswerer([&](AbsDialogWidget* content) {
            auto* box = qobject_cast<TextDialogWidget*>(content);
            if (box && box->textLabel()->text().startsWith("Cannot save file " + file + ". Your changes are kept in ")) {
                kept = box->textLabel()->text();
                return int(DialogMgr::BtnOk);
            }
            if (box && box->textLabel()->text().contains("was changed by another program")) {
                question = box;
                return -1;
            }
            ++others;
            return int(DialogMgr::BtnNo);
        });
        QTest::keyClick(page->documentView().data(), Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(question, 20000);
        const QPointer<BaseDialog> frame = DialogMgr::frameOf(question->dialogId());
        QVERIFY(frame && frame->isVisible());

        if (how == "tab") {
            nTabButton* tab = window->tabWidget()->tabBar()->tabs().value(0);
            QVERIFY(tab && tab->closeButton());
            tab->closeButton()->click();
        } else {
            auto* cross = window->findChild<QAbstractButton*>(QStringLiteral("TitleCloseBtn"));
            QVERIFY(cross);
            cross->click();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!controller, 20000);
        // Overwrite, pressed on the question if it is still up, finds no document to write.
        if (frame) {
            QAbstractButton* overwrite = nullptr;
            for (auto* button : frame->findChildren<QAbstractButton*>())
                overwrite = button->text() == QStringLiteral("Overwrite") ? button : overwrite;
            QVERIFY(overwrite);
            overwrite->click();
        }
        QTRY_VERIFY(!frame);
        QCOMPARE(pdftools::pdftotextTitle(file), QStringLiteral("Other program"));
        QVERIFY(pdftools::qpdfCheck(file));
        QVERIFY(others <= 1);
        if (window && how == "tab")
            delete window.data();
        QTRY_VERIFY(!window);
        // The close asked the same about the file it could not put in place; that question goes
        // with the window, and its answer keeps the changes in a copy and says where. Its end
        // is waited for here: it comes once the window is gone, and would be the next test's.
        QTRY_VERIFY_WITH_TIMEOUT(!kept.isEmpty(), 20000);
        QVERIFY2(kept.endsWith("\nThe file was changed by another program."), qPrintable(kept));
        QCOMPARE(pdftools::pdftotextTitle(file), QStringLiteral("Other program"));
        DialogMgr::setAnswerer({});
    }

    // A save whose file cannot be written says why, keeps the file as it was and the document
    // modified; the next save, once the fault is gone, writes it.
    void failedSaveSaysWhyAndKeepsTheFile_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("cause");
        QTest::newRow("full disk") << int(FileReplace::Stage::Write) << ENOSPC << "The disk is full.";
        QTest::newRow("read-only folder") << -1 << EACCES << "You have no permission to write to this folder.";
        QTest::newRow("rename refused") << int(FileReplace::Stage::Rename) << EROFS
                                        << "You have no permission to write to this folder.";
    }
    void failedSaveSaysWhyAndKeepsTheFile()
    {
        QFETCH(int, stage);
        QFETCH(int, error);
        QFETCH(QString, cause);
        const QString file = copyManual("doc.pdf");
        const QByteArray before = md5Of(file);
        MainWindow window;
        window.show();
        DocTabPage* page = openLoaded(window, file);
        QVERIFY(page);
        const QString folder = m_dir->path();
        const auto restore = qScopeGuard(
            [folder] { QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
        if (stage >= 0) {
            FileReplace::injectFault(FileReplace::Stage(stage), error);
        } else if (::geteuid() == 0) {
            // The super-user writes into any folder: the refusal comes from the write layer.
            FileReplace::injectFault(FileReplace::Stage::CreateTemporary, error);
        } else {
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        }
        editTitle(page, "Not yet");
        QVERIFY(pressSave(page));
        QTRY_VERIFY2(m_messages.size() == 1, qPrintable(m_messages.join(" | ")));
        QVERIFY2(m_messages.first().startsWith("Cannot save file. It may be read-only or occupied by other programs"),
                 qPrintable(m_messages.first()));
        QVERIFY2(m_messages.first().endsWith(cause), qPrintable(m_messages.first()));
        QVERIFY(page->controller()->isModified());
        QCOMPARE(md5Of(file), before);
        const QStringList leftovers = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(leftovers, QStringList{"doc.pdf"});

        FileReplace::injectFault(FileReplace::Stage::Write, 0);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        answerDialogs({DialogMgr::BtnClose});
        QVERIFY(pressSave(page));
        QTRY_VERIFY(!page->controller()->isModified());
        QCOMPARE(m_messages, QStringList());
        QCOMPARE(pdftools::pdftotextTitle(file), QStringLiteral("Not yet"));
        QVERIFY(pdftools::qpdfCheck(file));
    }

    // The same failures offer a way out: the message's Save As writes the edits to a file the user
    // picks in the file dialog (here on a disk that has room), and the tab goes on with that file.
    void failedSaveOffersSaveAs_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<int>("error");
        QTest::newRow("full disk") << int(FileReplace::Stage::Write) << ENOSPC;
        QTest::newRow("read-only folder") << -1 << EACCES;
    }
    void failedSaveOffersSaveAs()
    {
        QFETCH(int, stage);
        QFETCH(int, error);
        const QString file = copyManual("doc.pdf");
        const QByteArray before = md5Of(file);
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath("kept.pdf");
        MainWindow window;
        window.show();
        DocTabPage* page = openLoaded(window, file);
        QVERIFY(page);
        const QString folder = m_dir->path();
        const auto restore = qScopeGuard(
            [folder] { QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
        if (stage >= 0)
            FileReplace::injectFault(FileReplace::Stage(stage), error);
        else if (::geteuid() == 0)
            FileReplace::injectFault(FileReplace::Stage::CreateTemporary, error);
        else
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        editTitle(page, "Kept elsewhere");

        // "Save As" is the message's first button; the other disk has room.
        m_messages.clear();
        QStringList buttons;
        DialogMgr::setAnswerer([this, &buttons](AbsDialogWidget* content) {
            if (auto* box = qobject_cast<TextDialogWidget*>(content))
                m_messages << box->textLabel()->text();
            for (QPushButton* button : content->window()->findChildren<QPushButton*>())
                buttons << button->text();
            FileReplace::injectFault(FileReplace::Stage::Write, 0);
            return 0;
        });
        QString chosen;
        auto* poll = new QTimer(&window);
        connect(poll, &QTimer::timeout, poll, [poll, target, &chosen] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            poll->stop();
            QTimer::singleShot(50, dialog, [dialog, target, &chosen] {
                chosen = dialog->windowTitle();
                dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(target);
                static_cast<QDialog*>(dialog)->accept();
            });
        });
        poll->start(20);

        QVERIFY(pressSave(page));
        QTRY_COMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages.first().startsWith("Cannot save file."), qPrintable(m_messages.first()));
        QVERIFY2(buttons.contains("Save As"), qPrintable(buttons.join(',')));
        QTRY_COMPARE_WITH_TIMEOUT(chosen, QStringLiteral("Save as PDF"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(window.tabWidget()->findTabByPath(target) >= 0, 20000);
        QCOMPARE(pdftools::pdftotextTitle(target), QStringLiteral("Kept elsewhere"));
        QVERIFY(pdftools::qpdfCheck(target));
        // A file the user saves where they chose gets the mode files get there, not the data
        // folder's owner-only one.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        struct stat saved {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &saved), 0);
        QCOMPARE(saved.st_mode & 0777, 0666 & ~mask);
        QCOMPARE(md5Of(file), before);
        QCOMPARE(window.tabWidget()->findTabByPath(file), -1);
        DocTabPage* kept = window.docTabPage(window.tabWidget()->findTabByPath(target));
        QTRY_VERIFY_WITH_TIMEOUT(kept->controller()->document() != nullptr, 20000);
        QVERIFY(!kept->controller()->isModified());
    }

    // SIGTERM (log-out, shut-down) with unsaved edits: the modified document gets an auto-save
    // copy before the quit, its file stays as it was, the close keeps the copy and the next start
    // offers it; an unmodified document gets none.
    void terminateSignalKeepsUnsavedEdits()
    {
        const QString edited = copyManual("edited.pdf");
        const QString untouched = copyManual("untouched.pdf");
        const QByteArray before = md5Of(edited);
        auto* window = new MainWindow;
        window->show();
        DocTabPage* page = openLoaded(*window, edited);
        QVERIFY(page);
        QVERIFY(openLoaded(*window, untouched));
        editTitle(page, "Unsaved");

        QuitSignals quitSignals(10);
        int written = -1;
        connect(&quitSignals, &QuitSignals::quitRequested, this,
                [&written] { ShutdownSaver::saveModifiedDocuments(7000, [&written](int copies) { written = copies; }); });
        QCOMPARE(::raise(SIGTERM), 0);
        QTRY_VERIFY_WITH_TIMEOUT(written >= 0, 10000);
        ::alarm(0); // the grace timer is the program's, not the test's
        QCOMPARE(written, 1);

        // What the program does after its event loop: the tabs close without questions.
        window->closeAllTabs();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete window;
        const QString autoCopy = tempCopyFilePath(edited, AutoSaveCopyPrefix);
        QVERIFY(pdftools::qpdfCheck(autoCopy));
        QCOMPARE(pdftools::pdftotextTitle(autoCopy), QStringLiteral("Unsaved"));
        QVERIFY(!QFile::exists(tempCopyFilePath(untouched, AutoSaveCopyPrefix)));
        QCOMPARE(md5Of(edited), before);
        QCOMPARE(PrefixFileRecovery::recover({edited, untouched}, {}), QStringList{autoCopy});
        QFile::remove(autoCopy);
    }
};

QTEST_MAIN(TestSaving)
#include "tst_saving.moc"
