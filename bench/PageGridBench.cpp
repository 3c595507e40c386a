// Page management on a real manual: extracting the odd pages of the first 1000 into one file
// against `qpdf --empty --pages`, and the GUI stall of one crop Apply over 500 pages. On the R
// reference manual: all pages turned and saved against `qpdf --rotate`, and 1901 pages deleted
// and saved against `qpdf --pages` of the pages left, each with its undo.
// With --shots <folder> it saves pictures of the page grid with its hover bar and of a crop
// frame with its panel and dialog instead. Not a test: run it by hand (taskset -c 0,1).
#include "BenchOffline.h"
#include "app/Framework.h"
#include "doctab/DocTabPage.h"
#include "dunmoor/RenderUtil.h"
#include "engine/DocBusinessController.h"
#include "engine/DocExtractTask.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "pages/CropBtnWidget.h"
#include "pages/CropModeManager.h"
#include "pages/CropPage.h"
#include "pages/PageFloatWidget.h"
#include "pages/PageManageView.h"
#include "pages/PageManageWidget.h"
#include "pages/SelectAjustDlg.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"
#include "view/PageOprItem.h"

#include "ravelith/Ravelith.h"

#include "ThreadClock.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <time.h>

namespace {

using benchclock::threadCpuMs;
using benchclock::threadQueueMs;

const QString kManual = QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf");

QList<int> oddPages()
{
    QList<int> pages;
    for (int i = 0; i < 1000; i += 2)
        pages.append(i);
    return pages;
}

double extractOurs(DocTabPage& tab, QString* output)
{
    auto request = QSharedPointer<DocExtractReqParam>::create();
    request->document = tab.controller()->documentToken();
    request->pageIndexes = oddPages();
    auto* task = new DocExtractTask(request);
    QSignalSpy done(task, &DocExtractTask::finishTask);
    QElapsedTimer timer;
    timer.start();
    tab.controller()->addTask(AbstractTask::wrap(task));
    if (!done.wait(600000))
        return -1;
    const double ms = timer.nsecsElapsed() / 1e6;
    *output = done.first().first().value<DocExtractRspParam>().outputPath;
    return ms;
}

double extractQpdf(const QString& target)
{
    QElapsedTimer timer;
    timer.start();
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--empty"), QStringLiteral("--pages"), kManual,
                                        QStringLiteral("1-1000:odd"), QStringLiteral("--"), target});
    if (!qpdf.waitForFinished(600000))
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

int pageCountOf(const QString& path)
{
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"), path});
    qpdf.waitForFinished(60000);
    return qpdf.readAllStandardOutput().trimmed().toInt();
}

const QString kLongManual = QStringLiteral("/usr/share/R/doc/manual/fullrefman.pdf");

double qpdfRun(const QStringList& arguments)
{
    QElapsedTimer timer;
    timer.start();
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), arguments);
    if (!qpdf.waitForFinished(600000) || qpdf.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

double saveAs(DocTabPage& tab, const QString& path)
{
    QSignalSpy finished(&tab.controller()->saveRoute(), &DocSaveRoute::saveFileFinish);
    QElapsedTimer timer;
    timer.start();
    if (tab.controller()->saveRoute().saveAs(QString(), path, SaveAsFollowUp::None) <= 0 || !finished.wait(600000))
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

double timed(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

struct Stall {
    double wall = 0;  // the longest time between two ticks of a 1 ms timer, ms
    double cpu = 0;   // the GUI thread's CPU time within it
    double queue = 0; // its time within it waiting for a core; the rest it was asleep
};

// The longest the event loop went without running while `work` is called from it and the
// loop runs on for 300 ms (the repaints and layouts the work left behind).
Stall longestStall(const std::function<void()>& work)
{
    Stall longest;
    QElapsedTimer since;
    double cpuSince = threadCpuMs();
    double queueSince = threadQueueMs();
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double gap = since.nsecsElapsed() / 1e6;
        const double cpu = threadCpuMs();
        const double queue = threadQueueMs();
        if (gap > longest.wall)
            longest = {gap, cpu - cpuSince, queue - queueSince};
        since.restart();
        cpuSince = cpu;
        queueSince = queue;
    });
    since.start();
    ticker.start();
    QTimer::singleShot(20, work);
    QTest::qWait(320);
    return longest;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

// Pages 100 to 2000 of the R manual deleted through the grid and put back with undo, five times,
// against qpdf writing the pages left. The stall is what the user meets; qpdf's time is the same
// change made by a tool that has no window to keep painting.
void deleteStalls(PageManageView* grid, QUndoStack* undo, const QString& folder)
{
    QList<int> range;
    for (int i = 99; i < 2000; ++i)
        range.append(i);
    QList<double> deleteWall, deleteCpu, deleteQueue, undoWall, undoCpu, undoQueue, qpdf;
    for (int round = 0; round < 5; ++round) {
        const Stall removed = longestStall([&] { grid->removePages(range); });
        const Stall back = longestStall([&] { undo->undo(); });
        deleteWall.append(removed.wall);
        deleteCpu.append(removed.cpu);
        deleteQueue.append(removed.queue);
        undoWall.append(back.wall);
        undoCpu.append(back.cpu);
        undoQueue.append(back.queue);
        qpdf.append(qpdfRun({QStringLiteral("--empty"), QStringLiteral("--pages"), kLongManual,
                             QStringLiteral("1-99,2001-z"), QStringLiteral("--"), folder + QStringLiteral("/q.pdf")}));
    }
    std::printf("delete pages 100-2000 (%d pages) and undo, median of 5\n", int(range.size()));
    std::printf("  program : longest GUI stall %.1f ms (%.1f ms CPU) delete, %.1f ms (%.1f ms CPU) undo\n",
                median(deleteWall), median(deleteCpu), median(undoWall), median(undoCpu));
    for (int round = 0; round < undoWall.size(); ++round) {
        std::printf("  round %d : delete %.1f ms = %.1f CPU + %.1f waiting for a core + %.1f asleep; undo %.1f ms = "
                    "%.1f CPU + %.1f waiting for a core + %.1f asleep\n",
                    round + 1, deleteWall.at(round), deleteCpu.at(round), deleteQueue.at(round),
                    std::max(0.0, deleteWall.at(round) - deleteCpu.at(round) - deleteQueue.at(round)),
                    undoWall.at(round), undoCpu.at(round), undoQueue.at(round),
                    std::max(0.0, undoWall.at(round) - undoCpu.at(round) - undoQueue.at(round)));
    }
    std::printf("  qpdf    : %.0f ms to write the pages left\n", median(qpdf));
}

// The page commands as the grid pushes them, on the GUI thread; figures in wall-clock ms.
int longManualPageOps(const QString& folder)
{
    DocTabPage tab;
    tab.resize(1400, 950);
    tab.show();
    QSignalSpy shown(&tab, &DocTabPage::documentShown);
    tab.openFile(kLongManual);
    if (!shown.wait(30000)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(kLongManual));
        return 1;
    }
    PageManageView* grid = tab.pageManageWidget()->pageManageView();
    tab.stackedWidget()->setCurrentWidget(tab.pageManageWidget().data());
    const int pages = tab.controller()->document()->pageCount();
    QTest::qWaitFor([&] { return grid->pageItems().size() == pages; }, 30000);
    // As a user reaches the page tools: after the page sizes were read in the background.
    PDFDocument* document = tab.controller()->document();
    QTest::qWaitFor([&] { return document->page(pages - 1)->sizeKnown(); }, 60000);
    deleteStalls(grid, tab.controller()->undoStack().data(), folder);
    QList<int> all;
    for (int i = 0; i < pages; ++i)
        all.append(i);
    const double turn = timed([&] { grid->rotatePages(all, 2); });
    const double turnUndo = timed([&] { tab.controller()->undoStack()->undo(); });
    const double turnRedo = timed([&] { tab.controller()->undoStack()->redo(); });
    const double turnSave = saveAs(tab, folder + QStringLiteral("/turned.pdf"));
    const double qpdfTurn =
        qpdfRun({kLongManual, QStringLiteral("--rotate=+90:1-z"), folder + QStringLiteral("/qturned.pdf")});
    std::printf("turn all %d pages of fullrefman.pdf\n", pages);
    std::printf("  program : turn %.0f ms, undo %.0f ms, redo %.0f ms, save %.0f ms\n", turn, turnUndo, turnRedo,
                turnSave);
    std::printf("  qpdf    : %.0f ms\n", qpdfTurn);
    std::printf("  ratio   : %.2f (turn and save)\n", (turn + turnSave) / std::max(1.0, qpdfTurn));

    QList<int> middle;
    for (int i = 300; i <= 2200; ++i)
        middle.append(i);
    const double remove = timed([&] { grid->removePages(middle); });
    const double removeUndo = timed([&] { tab.controller()->undoStack()->undo(); });
    const double removeRedo = timed([&] { tab.controller()->undoStack()->redo(); });
    const double removeSave = saveAs(tab, folder + QStringLiteral("/shorter.pdf"));
    const double qpdfRemove =
        qpdfRun({QStringLiteral("--empty"), QStringLiteral("--pages"), kLongManual, QStringLiteral("1-300,2202-z"),
                 QStringLiteral("--"), folder + QStringLiteral("/qshorter.pdf")});
    std::printf("delete pages 301-2201 (%d pages)\n", int(middle.size()));
    std::printf("  program : delete %.0f ms, undo %.0f ms, redo %.0f ms, save %.0f ms (%d pages)\n", remove, removeUndo,
                removeRedo, removeSave, pageCountOf(folder + QStringLiteral("/shorter.pdf")));
    std::printf("  qpdf    : %.0f ms (%d pages)\n", qpdfRemove, pageCountOf(folder + QStringLiteral("/qshorter.pdf")));
    std::printf("  ratio   : %.2f (undo and save against qpdf)\n",
                (removeUndo + removeSave) / std::max(1.0, qpdfRemove));
    return 0;
}

CropModeManager* cropMode(DocTabPage& tab)
{
    return tab.controller()->modes().modeManager(ModeType::Crop).objectCast<CropModeManager>().data();
}

// Crop mode over the pages, each with a rectangle 36 pt inside its edges.
void startCrop(DocTabPage& tab, int pages)
{
    tab.slotCropPageFromMenu(true);
    DocumentView* view = tab.documentView().data();
    const double inset = 36 * RenderUtil::winDpiScale();
    view->pages()->cropPageItems().clear();
    for (int i = 0; i < pages; ++i) {
        PageItem* item = view->pageItemAt(i);
        view->pages()->cropPageItems().append(item);
        item->cropItem()->setPageRect(item->boundingRect());
        item->cropItem()->setCropRect(item->boundingRect().adjusted(inset, inset, -inset, -inset), true);
    }
}

int takeShots(DocTabPage& tab, const QString& folder)
{
    QDir().mkpath(folder);
    // The grid with the hover bar over the second tile.
    tab.stackedWidget()->setCurrentWidget(tab.pageManageWidget().data());
    PageManageView* grid = tab.pageManageWidget()->pageManageView();
    QTest::qWait(300);
    grid->onPageSelectFinished({0, 2, 3});
    const QPoint at = grid->mapFromScene(grid->tileAt(1)->sceneBoundingRect().center());
    QMouseEvent move(QEvent::MouseMove, at, grid->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &move);
    QTest::qWait(2500);
    bool ok = tab.screen()->grabWindow(0).save(folder + QStringLiteral("/grid.png"));

    // A crop frame with its panel and the Crop Setting dialog.
    tab.stackedWidget()->setCurrentIndex(0);
    grid->onPageSelectFinished({});
    DocumentView* view = tab.documentView().data();
    view->motion()->gotoPage(20, true);
    QTest::qWait(500);
    tab.slotCropPageFromMenu(true);
    PageItem* item = view->pageItemAt(view->currentPage());
    const QRectF page = item->boundingRect();
    item->cropItem()->setCropRect(page.adjusted(page.width() * 0.1, page.height() * 0.08, -page.width() * 0.15,
                                                -page.height() * 0.3),
                                  true);
    item->setCropState(true);
    CropBtnWidget* panel = cropMode(tab)->cropButtons();
    panel->settingButton()->click();
    QTest::qWait(2500);
    ok = tab.screen()->grabWindow(0).save(folder + QStringLiteral("/crop.png")) && ok;
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    benchoffline::install();
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    OVD_Init();
    DocTabPage tab;
    tab.resize(1400, 950);
    tab.show();
    if (!QTest::qWaitForWindowExposed(&tab))
        return 1;
    QSignalSpy shown(&tab, &DocTabPage::documentShown);
    tab.openFile(kManual);
    if (!shown.wait(30000)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(kManual));
        return 1;
    }
    if (argc > 2 && QByteArray(argv[1]) == "--shots")
        return takeShots(tab, QString::fromLocal8Bit(argv[2]));

    QTemporaryDir dir;
    if (argc > 1 && QByteArray(argv[1]) == "--long")
        return longManualPageOps(dir.path());
    QString ours;
    const double own = extractOurs(tab, &ours);
    const double reference = extractQpdf(dir.filePath(QStringLiteral("qpdf.pdf")));
    std::printf("extract odd pages of the first 1000 of cplusplus.pdf into one file\n");
    std::printf("  program : %.0f ms (%d pages)\n", own, pageCountOf(ours));
    std::printf("  qpdf    : %.0f ms (%d pages)\n", reference, pageCountOf(dir.filePath(QStringLiteral("qpdf.pdf"))));
    std::printf("  ratio   : %.2f\n", own / std::max(1.0, reference));
    QFile::remove(ours);

    startCrop(tab, 500);
    CropBtnWidget* panel = cropMode(tab)->cropButtons();
    panel->setPageItem(tab.documentView()->pageItemAt(0));
    QElapsedTimer timer;
    timer.start();
    panel->applyCrop();
    const double apply = timer.nsecsElapsed() / 1e6;
    timer.restart();
    tab.controller()->undoStack()->undo();
    const double undo = timer.nsecsElapsed() / 1e6;
    std::printf("crop Apply over 500 pages: GUI stall %.0f ms; its undo %.0f ms\n", apply, undo);
    return 0;
}
