/*
 * Exercises page extraction through the extract task alone, through the page grid with its dialog,
 * and through the ribbon clicked as a user would. A grid test opens a generated document with
 * openGrid, selects pages by zero-based index, installs an answerer for modal dialogs and calls
 * onPageExtract. Results come back as the controller's openNewFileWithFlag signal, recorded
 * message texts or files on disk, which are then read with PDF tools. Task tests skip the
 * interface and use runExtract. The answerer is global state, so it is set before a dialog opens
 * and cleared after each test.
 */
#include "../doctab/RibbonFixture.h"
#include "../navigation/NavigationFixtures.h"
#include "../widgets/FileDialogAnswerer.h"
#include "../widgets/WidgetTestUtil.h"
#include "EngineFixtures.h"
#include "UrlCatcher.h"

#include "app/PDFClientConfig.h"
#include "app/TempCopyRegistry.h"
#include "app/appConfig.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "doctab/DocTabPage.h"
#include "doctab/RibbonPageIndex.h"
#include "engine/DocBusinessController.h"
#include "engine/DocExtractTask.h"
#include "engine/TaskManager.h"
#include "pages/PageExtractWidget.h"
#include "pages/PageManageView.h"
#include "pages/PageManageWidget.h"
#include "widgets/DefaultPaintLineEdit.h"
#include "widgets/MessageDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

using namespace navtest;

namespace {

// Runs the task on the queue and waits for its answer, delivered on this thread.
DocExtractRspParam runExtract(const QSharedPointer<DocExtractReqParam>& request,
                              const QSharedPointer<DocBusinessController>& controller = {})
{
    DocExtractRspParam answer;
    bool done = false;
    // Declared after `answer` and `done`, so it is destroyed before them. That cuts the
    // connection, and an answer arriving after a timeout cannot write into variables that are
    // gone.
    QObject receiver;
    auto* task = new DocExtractTask(request);
    // Connected before the task is queued, because a worker could otherwise finish before anyone
    // listens.
    QObject::connect(
        task, &DocExtractTask::finishTask, &receiver,
        [&](const DocExtractRspParam& rsp) {
            answer = rsp;
            done = true;
        },
        Qt::QueuedConnection);
    // The controller's queue is the usual way. The closed-document case passes no controller and
    // goes through the shared TaskManager instead.
    if (controller)
        controller->addTask(AbstractTask::wrap(task));
    else
        TaskManager::instance()->addTask(AbstractTask::wrap(task));
    // The wait keeps the event loop running, which the queued connection needs to deliver the
    // answer. After 20 seconds the caller gets a default-constructed answer and a warning in the
    // log.
    if (!QTest::qWaitFor([&done] { return done; }, 20000))
        qWarning("task gave no answer in time");
    return answer;
}

// Takes its list by value, so sorting leaves the caller's list alone. It lets a test compare which
// pages are selected without depending on the order in which the grid reports them.
QList<int> sorted(QList<int> pages)
{
    std::sort(pages.begin(), pages.end());
    return pages;
}

} // namespace

// All tests share one temporary directory and reuse names in it: Report.pdf is written with 10
// pages by two tests and with 4 by another. Extractions made without a folder choice land outside
// this directory, so those tests remove their output themselves.
class TstPageExtract : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Writes a labelled document, opens it in a tab and switches that tab to the page grid.
    // Returns null as soon as a step fails, so callers check the result before using it.
    std::unique_ptr<viewtest::OpenTab> openGrid(const QString& name, int pages)
    {
        if (!viewtest::writeBytes(path(name), labelledPages(pages)))
            return nullptr;
        auto open = viewtest::openTab(path(name), QSize(1200, 900));
        if (!open)
            return nullptr;
        // A stacked widget shows only its current page, so without this switch the grid would
        // never become visible and the wait below would run out.
        open->tab->stackedWidget()->setCurrentWidget(open->tab->pageManageWidget().data());
        PageManageView* grid = gridOf(*open);
        // Waits for the full number of tiles, since the tests select pages by index straight after
        // this.
        if (!QTest::qWaitFor([grid, pages] { return grid->isVisible() && grid->tileCount() == pages; }))
            return nullptr;
        return open;
    }

    static PageManageView* gridOf(const viewtest::OpenTab& open)
    {
        return open.tab->pageManageWidget()->pageManageView();
    }

    // Runs the Extract dialog with the options set, answering every message box after it with OK
    // and recording its text.
    static void runDialog(PageManageView* grid, bool separate, bool deleteAfter, QStringList* messages)
    {
        // Captures by value, because the answerer stays installed after this function returns and
        // must also answer boxes raised later, when the extraction ends. Only the pointer to
        // `messages` is copied, so the list has to outlive those boxes.
        BaseModalDialog::setAnswerer([=](BaseModalDialog* dialog) {
            if (auto* extract = qobject_cast<PageExtractWidget*>(dialog)) {
                extract->separateCheckBox()->setChecked(separate);
                extract->deleteCheckBox()->setChecked(deleteAfter);
            } else if (auto* message = qobject_cast<MessageDialog*>(dialog)) {
                messages->append(message->tipLabel()->text());
            }
            // Dialogs of other types are confirmed too, without being recorded.
            return int(BaseModalDialog::Confirmed);
        });
        grid->onPageExtract();
    }

private slots:
    void initTestCase()
    {
        // Comes first so that paths taken from QStandardPaths during the start-up below point to
        // the test locations and not to the user's own settings.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        appConfig* preferences = PDFClientConfig::instance()->preferences;
        // A copy, so switching Restore off takes effect only when it is handed back through
        // setPreferParam.
        PreferParam prefs = preferences->preferParam();
        prefs.Restore = false;
        preferences->setPreferParam(prefs);
    }

    // Runs after each test function, including one that a failed check left early. The answerers
    // hold pointers or references to that test's local variables and must not be called once those
    // are gone.
    void cleanup() { BaseModalDialog::setAnswerer({}); }

    // Pages 2, 5 and 9 of Report.pdf make "Report page 2,5,9.pdf" in the temporary folder with
    // exactly those pages, opened as an extraction tab; deleting them afterwards leaves 7 pages.
    void oneFile()
    {
        auto open = openGrid("Report.pdf", 10);
        QVERIFY(open);
        PageManageView* grid = gridOf(*open);
        // Given out of order on purpose: the file name and its pages are expected in document
        // order, 2,5,9.
        grid->onPageSelectFinished({4, 1, 8});
        QSignalSpy opened(open->controller(), &DocBusinessController::openNewFileWithFlag);
        QStringList messages;
        runDialog(grid, false, true, &messages);
        QVERIFY(opened.wait(20000));
        const QString output = opened.first().at(0).toString();
        QCOMPARE(opened.first().at(1).toInt(), 4);
        QCOMPARE(QFileInfo(output).fileName(), QStringLiteral("Report page 2,5,9.pdf"));
        QVERIFY(pdftools::qpdfCheck(output));
        const QList<int> source = {1, 4, 8};
        QCOMPARE(savedPages(output).size(), 3);
        for (int i = 0; i < 3; ++i) {
            // Compared with the file on disk and not with the open document, which may already
            // have lost these pages.
            QCOMPARE(pdftools::pdftotextPage(output, i), pdftools::pdftotextPage(path("Report.pdf"), source.at(i)));
            // The labels count from zero: index 1 is the second page and carries the text "Page
            // 1".
            QCOMPARE(pdftools::pdftotextPage(output, i).trimmed(), QStringLiteral("Page %1").arg(source.at(i)));
        }
        QVERIFY(messages.isEmpty());
        // The deletion may follow the opening signal, so the count is polled: 10 pages less 3
        // leaves 7.
        QTRY_COMPARE(open->controller()->document()->pageCount(), 7);
        QCOMPARE(grid->tileCount(), 7);
        // The output is not in m_dir, so nothing else here deletes it. Left behind, it would
        // occupy the name, and the next run would get "Report page 2,5,9 (2).pdf" and fail the
        // name check.
        QFile::remove(output);
    }

    // Separate files go to <folder>/Report/, one per page, and the last one is shown in the file
    // manager; a cancelled folder choice writes nothing.
    void separateFiles()
    {
        auto open = openGrid("Report.pdf", 10);
        QVERIFY(open);
        PageManageView* grid = gridOf(*open);
        grid->onPageSelectFinished({1, 4, 8});
        UrlCatcher catcher;
        // Sends file URLs to the catcher, so the test can see what would be opened without
        // starting a program on the desktop.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        QStringList messages;
        {
            // An empty list of answers stands for a cancelled chooser. The block ends this
            // answerer's life before the next one is created.
            FileDialogAnswerer cancel({});
            runDialog(grid, true, false, &messages);
            QTRY_COMPARE(cancel.shown(), 1);
        }
        // Nothing was asked of the worker: no folder of pages anywhere.
        QTest::qWait(50);
        QVERIFY(QDir(m_dir.path()).entryList({QStringLiteral("Report")}, QDir::Dirs).isEmpty());

        // The chosen folder has to exist, while the "Report" folder inside it is left for the
        // extraction to create.
        QVERIFY(QDir().mkpath(path("out")));
        {
            FileDialogAnswerer choose({path("out")});
            runDialog(grid, true, false, &messages);
            QTRY_COMPARE(choose.shown(), 1);
        }
        // Shown once the last file is written; without a file manager on the bus the folder opens.
        QTRY_COMPARE(catcher.opened.size(), 1);
        // Page numbers count from 1 here and labels from 0, so "Report page 5.pdf" holds the text
        // "Page 4".
        for (int page : {2, 5, 9}) {
            const QString file = path("out/Report/Report page %1.pdf").arg(page);
            QCOMPARE(savedPages(file).size(), 1);
            QCOMPARE(pdftools::pdftotextPage(file, 0).trimmed(), QStringLiteral("Page %1").arg(page - 1));
        }
        QCOMPARE(catcher.opened.first().toLocalFile(), path("out/Report"));
        QVERIFY(messages.isEmpty());
        QCOMPARE(open->controller()->document()->pageCount(), 10);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

    // A write that fails keeps the pages, even with "delete after", and says so; nothing opens.
    void failedWriteKeepsPages()
    {
        auto open = openGrid("Report.pdf", 4);
        QVERIFY(open);
        PageManageView* grid = gridOf(*open);
        // A plain file stands where a folder is expected. Nothing can be created beneath it
        // whatever the user's rights, so the failure does not depend on permission bits.
        QVERIFY(viewtest::writeBytes(path("blocker"), "not a folder"));
        QSignalSpy opened(open->controller(), &DocBusinessController::openNewFileWithFlag);
        QStringList messages;
        BaseModalDialog::setAnswerer([&messages](BaseModalDialog* dialog) {
            if (auto* message = qobject_cast<MessageDialog*>(dialog))
                messages.append(message->tipLabel()->text());
            return int(BaseModalDialog::Confirmed);
        });
        // Filled in by hand and passed to startExtraction, which bypasses both the dialog and the
        // folder chooser; a chooser would not offer a plain file as a folder.
        PageExtractParam param;
        param.pageIndexes = {0, 1};
        param.separateFiles = true;
        param.deleteAfter = true;
        param.folder = path("blocker");
        grid->startExtraction(param);
        // Two pages are asked for, but one message is expected for the whole extraction.
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages.first(), QStringLiteral("Failed to extract the pages."));
        QCOMPARE(open->controller()->document()->pageCount(), 4);
        QVERIFY(opened.isEmpty());
    }

    // Extracting every page with "delete after" writes the file, then refuses the deletion.
    void extractAllThenRefuseDelete()
    {
        auto open = openGrid("all.pdf", 3);
        QVERIFY(open);
        PageManageView* grid = gridOf(*open);
        grid->onPageSelectFinished({0, 1, 2});
        QSignalSpy opened(open->controller(), &DocBusinessController::openNewFileWithFlag);
        QStringList messages;
        runDialog(grid, false, true, &messages);
        QVERIFY(opened.wait(20000));
        QCOMPARE(QFileInfo(opened.first().at(0).toString()).fileName(), QStringLiteral("all page 1-3.pdf"));
        // Compared without polling: the refusal has to be on record by the time the wait for the
        // opening signal returns.
        QCOMPARE(messages, QStringList{QStringLiteral("Cannot delete all pages.")});
        QCOMPARE(open->controller()->document()->pageCount(), 3);
        QFile::remove(opened.first().at(0).toString());
    }

    // The dialog's choices drive the grid's selection, and the selection its Extract button.
    void dialogDrivesSelection()
    {
        auto open = openGrid("ten.pdf", 10);
        QVERIFY(open);
        PageManageView* grid = gridOf(*open);
        grid->onPageSelectFinished({0, 1, 2, 4});
        PageExtractWidget* dialog = nullptr;
        // Stores the dialog through the reference and answers -1, which leaves it open to be
        // driven by hand. The answerer stays in place for the second opening further down.
        BaseModalDialog::setAnswerer([&dialog](BaseModalDialog* shown) {
            dialog = qobject_cast<PageExtractWidget*>(shown);
            return -1;
        });
        // Queued before onPageExtract, which does not return while the dialog is open. The lambda
        // therefore runs inside the dialog's own event loop and has to end by closing it.
        QTimer::singleShot(0, [&] {
            QVERIFY(dialog);
            QVERIFY(dialog->customRadio()->isChecked());
            // Indexes 0, 1, 2 and 4 are pages 1, 2, 3 and 5; the first three join into a range.
            QCOMPARE(dialog->rangeEdit()->text(), QStringLiteral("1-3,5"));
            QCOMPARE(dialog->rangeEdit()->defaultText(), QStringLiteral(" \\ 10"));

            struct Typed {
                QString text;
                QString state;
                QList<int> pages;
                QString finished;
            };
            // Each row gives the typed text, the field's state, the indexes selected meanwhile and
            // the text once editing ends. Wrong text still selects what can be read from it: "5-3"
            // is marked as an error, selects pages 3 to 5 and is rewritten as "3-5". Page 12 of 10
            // selects nothing, and the field is emptied.
            const QList<Typed> table = {
                {"5-3", "error", {2, 3, 4}, "3-5"},
                {"2,,4", "error", {1, 3}, "2,4"},
                {"7", "normal", {6}, "7"},
                {"12", "error", {}, ""},
            };
            for (const Typed& typed : table) {
                dialog->rangeEdit()->setText(typed.text);
                QCOMPARE(dialog->rangeEdit()->property("state").toString(), typed.state);
                QCOMPARE(sorted(grid->selectedPageIndexes()), typed.pages);
                // The button follows the selection and not the error state, so "2,,4" leaves it
                // enabled.
                QCOMPARE(dialog->extractButton()->isEnabled(), !typed.pages.isEmpty());
                // Emitted by hand because setText does not send editingFinished.
                emit dialog->rangeEdit()->editingFinished();
                QCOMPARE(dialog->rangeEdit()->text(), typed.finished);
            }

            // Back to the combo: the text goes and the combo's choice applies again.
            dialog->allPageRadio()->click();
            QVERIFY(dialog->rangeEdit()->text().isEmpty());
            QVERIFY(!dialog->rangeEdit()->isEnabled());
            QCOMPARE(grid->selectedPageIndexes().size(), 10);
            // Entry 3 takes the even page numbers, which are the odd indexes; entry 4 takes the
            // odd page numbers.
            dialog->pageCombo()->setCurrentIndex(3);
            QCOMPARE(sorted(grid->selectedPageIndexes()), (QList<int>{1, 3, 5, 7, 9}));
            dialog->pageCombo()->setCurrentIndex(4);
            QCOMPARE(sorted(grid->selectedPageIndexes()), (QList<int>{0, 2, 4, 6, 8}));
            dialog->cancelButton()->click();
        });
        grid->onPageExtract();
        QVERIFY(dialog);
        // Cancel keeps the selection the dialog made.
        QCOMPARE(grid->selectedPageIndexes().size(), 5);

        // Opened with nothing selected: all pages are chosen and selected.
        grid->onPageSelectFinished({});
        // By the time this runs, the answerer has pointed `dialog` at the newly opened one.
        QTimer::singleShot(0, [&] {
            QVERIFY(dialog->allPageRadio()->isChecked());
            QCOMPARE(dialog->pageCombo()->currentIndex(), 0);
            QVERIFY(dialog->extractButton()->isEnabled());
            dialog->cancelButton()->click();
        });
        grid->onPageExtract();
        QCOMPARE(grid->selectedPageIndexes().size(), 10);
    }

    // The range field looks different while its text is wrong, and the hint beside it shows its
    // picture, as the program's style sheet paints them.
    void rangeFieldShowsItsErrorAndHint()
    {
        WidgetTestUtil::applyStyleSheet();
        // The style sheet belongs to the whole application, so it is reset on every way out of
        // this function to keep it from later tests.
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        auto open = openGrid("ten.pdf", 10);
        QVERIFY(open);
        PageManageView* grid = gridOf(*open);
        grid->onPageSelectFinished({});
        PageExtractWidget* dialog = nullptr;
        BaseModalDialog::setAnswerer([&dialog](BaseModalDialog* shown) {
            dialog = qobject_cast<PageExtractWidget*>(shown);
            return -1;
        });
        QImage normal;
        QImage wrong;
        QImage hint;
        QTimer::singleShot(0, [&] {
            QVERIFY(dialog);
            // Clicks near the left edge, where the radio button's indicator is. The default is the
            // centre, which in a wide widget can lie beyond the indicator and text and be ignored.
            QTest::mouseClick(dialog->customRadio(), Qt::LeftButton, {}, QPoint(8, 8));
            DefaultPaintLineEdit* range = dialog->rangeEdit();
            // Typing into a disabled field has no effect, so the click must have enabled it first.
            QTRY_VERIFY(range->isEnabled());
            range->setFocus();
            QTest::keyClicks(range, QStringLiteral("7"));
            normal = range->grab().toImage();
            // One Backspace is enough to remove the single "7" before the wrong range is typed.
            QTest::keyClick(range, Qt::Key_Backspace);
            QTest::keyClicks(range, QStringLiteral("5-3"));
            QCOMPARE(range->property("state").toString(), QStringLiteral("error"));
            wrong = range->grab().toImage();
            hint = dialog->findChild<QLabel*>(QStringLiteral("toolTipLabel"))->grab().toImage();
            dialog->cancelButton()->click();
        });
        grid->onPageExtract();
        // A check that fails inside the timer's lambda leaves only the lambda, so null images here
        // show that it stopped early.
        QVERIFY(!normal.isNull() && !wrong.isNull() && !hint.isNull());
        // The field's top edge: grey while the text is right, red while it is wrong.
        const QColor edge = normal.pixelColor(normal.width() / 2, 0);
        // The middle of the top row keeps clear of the corners, where a rounded border would show
        // the background.
        const QColor error = wrong.pixelColor(wrong.width() / 2, 0);
        QVERIFY2(qAbs(edge.red() - edge.blue()) < 40, qPrintable(edge.name()));
        QVERIFY2(error.red() > error.green() + 80 && error.red() > error.blue() + 80, qPrintable(error.name()));
        // The hint label is a picture, not an empty square of the dialog's ground.
        const QColor ground = hint.pixelColor(0, 0);
        int drawn = 0;
        for (int y = 0; y < hint.height(); ++y)
            for (int x = 0; x < hint.width(); ++x)
                drawn += hint.pixelColor(x, y) != ground ? 1 : 0;
        QVERIFY2(drawn > hint.width() * hint.height() / 8, qPrintable(QString::number(drawn)));
    }

    // From the ribbon as a user does it: the Page tab's Extract, the range "1-3,10" typed into the
    // dialog and Extract clicked. The new tab's file is named after those pages and holds them.
    void ribbonExtractNamesThePagesTaken()
    {
        auto open = viewtest::openCopy(QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf"),
                                       path("cplusplus.pdf"), QSize(1400, 900));
        QVERIFY2(open, "cplusplus.pdf (c++-annotations-pdf) is needed");
        DocPageRibbonTabBar* bar = open->tab->ribbonBar();
        ribbontest::clickTab(bar, ovd::PagePage);
        QTRY_COMPARE(bar->currentPageIndex(), int(ovd::PagePage));
        Qtitan::RibbonButton* extract = ribbontest::buttonWithText(bar, ovd::PagePage, QStringLiteral("Extract"));
        QVERIFY(extract);
        // A click is aimed at the widget's centre, so the button needs its final place and size
        // first.
        QTRY_VERIFY(extract->isVisible() && extract->width() > 0);
        // The dialog as it comes up: the custom range typed, then Extract.
        bool answered = false;
        // The click on Extract opens a modal dialog and may not return until it closes, so a timer
        // started beforehand has to find and fill it in.
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&answered] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                // findChild looks only below a widget, so a dialog that is itself a top-level
                // window needs the cast that follows.
                auto* dialog = top->findChild<PageExtractWidget*>();
                if (!dialog)
                    dialog = qobject_cast<PageExtractWidget*>(top);
                if (answered || !dialog || !dialog->isVisible())
                    continue;
                answered = true;
                // Deferred so that the clicks, which close the dialog, run after the loop over the
                // windows has ended. With the dialog as context, the call is dropped if the dialog
                // is destroyed first.
                QTimer::singleShot(0, dialog, [dialog] {
                    auto* custom = dialog->findChild<QRadioButton*>(QStringLiteral("customRadio"));
                    QTest::mouseClick(custom, Qt::LeftButton, {}, QPoint(8, 8));
                    DefaultPaintLineEdit* range = dialog->rangeEdit();
                    range->setFocus();
                    // The field may already show the current selection as a range; selecting it
                    // makes the typed text replace it.
                    range->selectAll();
                    QTest::keyClicks(range, QStringLiteral("1-3,10"));
                    // Leaving the field ends the edit, so the range is settled before Extract is
                    // clicked.
                    QTest::keyClick(range, Qt::Key_Tab);
                    QTest::mouseClick(dialog->extractButton(), Qt::LeftButton);
                });
            }
        });
        poll.start(20);
        QSignalSpy opened(open->controller(), &DocBusinessController::openNewFileWithFlag);
        QTest::mouseClick(extract, Qt::LeftButton);
        QVERIFY(opened.wait(30000));
        const QString output = opened.first().at(0).toString();
        QCOMPARE(QFileInfo(output).fileName(), QStringLiteral("cplusplus page 1-3,10.pdf"));
        QVERIFY(pdftools::qpdfCheck(output));
        QCOMPARE(savedPages(output).size(), 4);
        const QList<int> taken{0, 1, 2, 9};
        for (int i = 0; i < taken.size(); ++i)
            QCOMPARE(pdftools::pdftotextPage(output, i), pdftools::pdftotextPage(path("cplusplus.pdf"), taken.at(i)));
        QFile::remove(output);
    }

    // The task names the file after the pages and never overwrites: a taken name gets " (2)".
    // Closed before it ran, it writes nothing and says so.
    void taskNamesNeverOverwrite()
    {
        QVERIFY(viewtest::writeBytes(path("report.pdf"), TestPdf::simple(8)));
        const auto controller = fixtures::openController(path("report.pdf"));
        QVERIFY(controller);
        const auto extract = [&controller](const QList<int>& pages) {
            auto request = QSharedPointer<DocExtractReqParam>::create();
            request->document = controller->documentToken();
            request->pageIndexes = pages;
            return runExtract(request, controller);
        };
        // The name lists the pages in ascending order, 3,5,8, while the answer returns the indexes
        // in the order requested.
        const DocExtractRspParam first = extract({2, 7, 4});
        QCOMPARE(first.outputPath, tempCopyFolder() + "report page 3,5,8.pdf");
        QCOMPARE(first.pageIndexes, (QList<int>{2, 7, 4}));
        QCOMPARE(savedPages(first.outputPath).size(), 3);
        // The same pages in another order lead to the same name, which is now taken.
        const QString second = extract({7, 2, 4}).outputPath;
        QVERIFY(second.endsWith("report page 3,5,8 (2).pdf"));
        QCOMPARE(savedPages(first.outputPath).size(), 3);
        QFile::remove(first.outputPath);
        QFile::remove(second);

        auto request = QSharedPointer<DocExtractReqParam>::create();
        request->document = controller->documentToken();
        request->pageIndexes = {0};
        // Closed before the task is queued, so the token in the request refers to a document that
        // is gone. An answer is still expected, with an empty path.
        controller->closeDocument();
        QVERIFY(runExtract(request).outputPath.isEmpty());
        QVERIFY(!QFileInfo::exists(tempCopyFolder() + "report page 1.pdf"));
    }

    // Every other page of a long document: the name keeps the list's start and its last page.
    void longListNameKeepsItsEnds()
    {
        QVERIFY(viewtest::writeBytes(path("long.pdf"), TestPdf::simple(130)));
        const auto controller = fixtures::openController(path("long.pdf"));
        QVERIFY(controller);
        auto request = QSharedPointer<DocExtractReqParam>::create();
        request->document = controller->documentToken();
        // Indexes 0, 2 … 128 are pages 1, 3 … 129: 65 pages with no two adjacent, so nothing folds
        // into a range. Written out, the list would take 204 characters.
        for (int page = 0; page < 130; page += 2)
            request->pageIndexes << page;
        const QString output = runExtract(request, controller).outputPath;
        const QString name = QFileInfo(output).completeBaseName();
        QVERIFY2(name.startsWith(QStringLiteral("long page 1,3,5,7,")) && name.endsWith(QStringLiteral(",\u2026,129")) &&
                     name.size() < 80,
                 qPrintable(name));
        QCOMPARE(savedPages(output).size(), 65);
        QFile::remove(output);
    }

    // A file whose permissions forbid copying yields no unprotected copy of its pages.
    void taskRefusedWithoutCopyPermission()
    {
        QVERIFY(viewtest::writeBytes(path("plain.pdf"), TestPdf::simple(3)));
        QCOMPARE(fixtures::writeEncrypted(path("plain.pdf"), path("restricted.pdf"), -3904, "owner", ""), 1);
        const auto controller = fixtures::openController(path("restricted.pdf"));
        QVERIFY(controller);
        // Comparing the whole folder listing before and after catches a file left under any name.
        const QStringList before = QDir(tempCopyFolder()).entryList(QDir::Files);
        auto request = QSharedPointer<DocExtractReqParam>::create();
        request->document = controller->documentToken();
        request->pageIndexes = {0, 1};
        const DocExtractRspParam answer = runExtract(request, controller);
        QVERIFY(answer.outputPath.isEmpty());
        // A refused request still returns its page indexes.
        QCOMPARE(answer.pageIndexes, request->pageIndexes);
        QCOMPARE(QDir(tempCopyFolder()).entryList(QDir::Files), before);
    }

    void rangeText()
    {
        // Takes zero-based indexes and gives page numbers from 1. Neighbours join even when there
        // are only two, so 7 and 8 become "8-9"; the next case shows that the input need not be
        // sorted.
        QCOMPARE(PageExtractWidget::rangeText({0, 1, 2, 4, 7, 8}), QStringLiteral("1-3,5,8-9"));
        QCOMPARE(PageExtractWidget::rangeText({8, 0}), QStringLiteral("1,9"));
        QCOMPARE(PageExtractWidget::rangeText({3}), QStringLiteral("4"));
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included below it.
QTEST_MAIN(TstPageExtract)
#include "tst_pageextract.moc"
