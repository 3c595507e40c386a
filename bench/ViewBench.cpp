// view_bench <file.pdf>   times the page view against plain MuPDF on one file:
//   first paint: from asking the tab to open the file until the frame that paints page 1 is done,
//                against MuPDF's open + render of page 1 at the same resolution, on the wall clock
//                and in CPU time of the whole process;
//   scroll:      every page brought into view at 100 %, each waited for until painted;
//   the longest stall of the GUI event loop while opening and while scrolling; the peak resident memory;
//   the whole tab:  construction (controller, ribbon, panels, status bar) and its first show, medians
//                of 20, and the resident memory each of 10 open tabs adds;
//   chrome cost: first paint in the whole tab against a bare page view of the same size, taken in turn;
//   drop:        a PDF dropped on a main window (idle, with the tab it keeps ready) until page 1 is
//                painted in the tab it opens, against a bare page view of the tab's view size, in turn.
// view_bench --scroll <file.pdf> [pages]   the scroll alone, through every page or the first ones.
// view_bench --search <file.pdf> [word]   peak resident memory of a whole-document search followed
//                by the scroll through every page; the word "-" scrolls without a search.
// view_bench --pagetext <file.pdf> [rounds]   every page's text as a screen reader reads it, page
//                after page, read afresh each round (5 unless given).
// view_bench --edit [file.pdf]   typing in edit mode: key to repainted area against the engine-only
//                keystroke, and the stall of entering edit mode (default file: the R reference manual).
// VIEW_BENCH_RUNS (more first-paint runs), VIEW_BENCH_FIRST_ONLY (stop after them) and
// VIEW_BENCH_TRACE (the steps of each first paint, each thread's CPU time in it) help comparing
// builds.
// Runs offscreen. Not a test: run it by hand on a quiet machine.

#include "BenchOffline.h"
#include "EngineKeystroke.h"
#include "MuPdfSide.h"
#include "ThreadClock.h"
#include "WaitFor.h"

#include "app/Framework.h"
#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/appConfig.h"

#include "doctab/DocControllerWiring.h"
#include "doctab/DocTabPage.h"
#include "dunmoor/RenderManager.h"
#include "dunmoor/RenderResultParam.h"
#include "dunmoor/RenderUtil.h"
#include "edit/EditCellItem.h"
#include "engine/DocBusinessController.h"
#include "engine/DocTaskParams.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "mainwindow/MainWindow.h"
#include "pages/PdfSearcher.h"
#include "pages/SearchBar.h"
#include "ravelith/Ravelith.h"
#include "view/DocumentView.h"
#include "view/DocumentViewText.h"
#include "view/PageItem.h"

#include <QApplication>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QMimeData>
#include <QMutexLocker>
#include <QPointer>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QTextEdit>
#include <QTextStream>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>
#include <QWindow>

#include <algorithm>

#include <ctime>
#include <sys/resource.h>
#include <unistd.h>

namespace {

QTextStream out(stdout);

double cpuMs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

using ThreadTimesMap = QMap<QString, benchclock::ThreadTimes>;

// VIEW_BENCH_TRACE: the steps of each first paint and each thread's part in it.
bool traceThreads()
{
    static const bool trace = !qEnvironmentVariableIsEmpty("VIEW_BENCH_TRACE");
    return trace;
}

// Longest gap between ticks of a 1 ms timer: how long the GUI thread was busy at a stretch. The
// gap on the wall clock also counts time the system gave to other processes; the GUI thread's own
// CPU time in the gap does not.
class StallMeter final : public QObject {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = std::max(m_longest, m_clock.restart());
            const double cpu = cpuMs(CLOCK_THREAD_CPUTIME_ID);
            m_longestBusy = std::max(m_longestBusy, cpu - m_cpu);
            m_cpu = cpu;
        });
    }
    void start()
    {
        m_longest = 0;
        m_longestBusy = 0;
        m_cpu = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        m_clock.start();
        m_timer.start(1);
    }
    void stop() { m_timer.stop(); }
    qint64 longest() const { return m_longest; }
    double longestBusy() const { return m_longestBusy; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
    double m_cpu = 0;
    double m_longestBusy = 0;
};

// Notes when the viewport paints with the image of the awaited page there. Arrivals are kept from
// the start, so a page drawn ahead of need (before the bench asks for it) counts as soon as a paint
// shows it; an image counts only at the scale last asked for that page.
// Tells when the awaited page's image has been painted: the time is taken when the frame that
// painted it is done (painted and flushed), not when the bench's wait loop gets to look.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(DocumentView* view) : QObject(view), m_viewport(view->viewport())
    {
        m_viewport->installEventFilter(this);
        watchWindow();
    }
    void await(int page)
    {
        m_page = page;
        m_painted = false;
    }
    void onRequest(const RenderTaskParam& task)
    {
        // Asked again (evicted, zoom changed): only the coming image counts.
        if (task.renderKind == 0) {
            m_asked[task.pageIndex] = task.scale;
            m_arrived.remove(task.pageIndex);
        }
    }
    void onRender(const RenderResultParam& result)
    {
        if (result.completeness == 1 && result.image && result.task.renderKind == 0) {
            m_arrived[result.task.pageIndex] = result.task.scale;
            if (result.task.pageIndex == 0)
                m_pixelsPerPoint = result.task.scale * RenderUtil::winDpiScale();
        }
    }
    double pixelsPerPoint() const { return m_pixelsPerPoint; }
    bool painted() const { return m_painted; }
    const ThreadTimesMap& threadsAtPaint() const { return m_threadsAtPaint; }
    // CPU time of the process when the painted frame was done.
    double paintedCpuMs() const { return m_paintedCpuMs; }
    // When the painted frame was done, on `clock`.
    double paintedMs(const QElapsedTimer& clock) const
    {
        return (clock.nsecsElapsed() - m_sincePainted.nsecsElapsed()) / 1e6;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool paint = watched == m_viewport && event->type() == QEvent::Paint && !m_inPaint;
        const bool frame = watched == m_window && event->type() == QEvent::UpdateRequest && !m_inFrame;
        if (!paint && !frame)
            return false;
        // Delivered from here, so that the time can be taken once the event has been handled.
        const bool awaited =
            paint && m_arrived.contains(m_page) && qFuzzyCompare(m_arrived.value(m_page), m_asked.value(m_page));
        (paint ? m_inPaint : m_inFrame) = true;
        QCoreApplication::sendEvent(watched, event);
        (paint ? m_inPaint : m_inFrame) = false;
        if (awaited) {
            m_painted = true;
            m_paintedInFrame = m_inFrame;
            stampPainted();
        } else if (frame && m_paintedInFrame) {
            m_paintedInFrame = false;
            stampPainted();
        }
        if (paint)
            watchWindow();
        return true;
    }

private:
    static double processCpuNowMs()
    {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
    }
    void stampPainted()
    {
        m_sincePainted.start();
        m_paintedCpuMs = processCpuNowMs();
        if (traceThreads())
            m_threadsAtPaint = benchclock::processThreadTimes();
    }
    void watchWindow()
    {
        QWindow* window = m_viewport->window()->windowHandle();
        if (window && window != m_window) {
            m_window = window;
            m_window->installEventFilter(this);
        }
    }

    QWidget* m_viewport;
    QPointer<QWindow> m_window;
    bool m_inPaint = false;
    bool m_inFrame = false;
    bool m_paintedInFrame = false;
    QElapsedTimer m_sincePainted;
    double m_paintedCpuMs = 0;
    int m_page = -1;
    QHash<int, double> m_asked;
    QHash<int, double> m_arrived;
    ThreadTimesMap m_threadsAtPaint;
    bool m_painted = false;
    double m_pixelsPerPoint = 0;
};

using benchwait::waitFor;

// CPU time of every thread of the process: the work behind a first paint, whatever the load.
double processCpuMs()
{
    return cpuMs(CLOCK_PROCESS_CPUTIME_ID);
}

// Lets the work a closed tab left behind finish (up to a few seconds), so that it is not counted
// in the next run of either side.
void settle()
{
    QElapsedTimer clock;
    clock.start();
    double before = processCpuMs();
    while (clock.elapsed() < 3000) {
        QEventLoop idle;
        QTimer::singleShot(50, &idle, &QEventLoop::quit);
        idle.exec();
        const double now = processCpuMs();
        if (now - before < 5)
            return;
        before = now;
    }
}

struct Took {
    double wallMs = 0;
    double cpuMs = 0;
};

// Open + page 1 with plain MuPDF, the whole page at the zoom the view drew it; -1 on failure.
Took mupdfFirstPage(const QString& path, double pixelsPerPoint)
{
    MuPdfSide mupdf;
    mupdf.setScale(float(pixelsPerPoint));
    const double cpuStart = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    QElapsedTimer clock;
    clock.start();
    if (!mupdf.open(path) || !mupdf.renderPage(0))
        return {-1, -1};
    return {clock.nsecsElapsed() / 1e6, cpuMs(CLOCK_THREAD_CPUTIME_ID) - cpuStart};
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Resident memory now, in KiB.
long residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// The whole tab built (and separately built and shown) again and again; then 10 tabs kept open at
// once for the memory they add.
void tabConstruction()
{
    QList<double> built;
    QList<double> shown;
    for (int run = 0; run < 21; ++run) {
        QElapsedTimer clock;
        clock.start();
        auto* page = new DocTabPage;
        const double buildMs = clock.nsecsElapsed() / 1e6;
        page->resize(1200, 900);
        page->show();
        QCoreApplication::sendPostedEvents();
        page->grab();
        const double showMs = clock.nsecsElapsed() / 1e6;
        delete page;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The first build loads styles, icons and fonts once for the process; it is not counted.
        if (run == 0)
            continue;
        built.append(buildMs);
        shown.append(showMs);
    }
    out << QStringLiteral("tab construction       %1 ms, with the first show and paint %2 ms (medians of %3)\n")
               .arg(median(built), 0, 'f', 1)
               .arg(median(shown), 0, 'f', 1)
               .arg(built.size());
    settle();
    const long before = residentKiB();
    QList<DocTabPage*> tabs;
    for (int i = 0; i < 10; ++i) {
        auto* page = new DocTabPage;
        page->resize(1200, 900);
        page->show();
        page->grab();
        tabs.append(page);
    }
    QCoreApplication::sendPostedEvents();
    const long after = residentKiB();
    out << QStringLiteral("memory per empty tab   %1 MiB (10 tabs open)\n").arg((after - before) / 10.0 / 1024.0, 0, 'f', 2);
    qDeleteAll(tabs);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    out.flush();
}

// A page view with its own controller and render manager and nothing around it, laid out as the
// tab lays out a newly opened document.
struct BareView {
    QSharedPointer<DocBusinessController> controller;
    DocumentView* view = nullptr;
    PaintWatch* watch = nullptr;
    ~BareView()
    {
        if (controller) {
            controller->closeDocument();
            controller->renderRoute().bindRenderManager({});
        }
        delete view;
    }
};

BareView* openBareView(const QString& path, const QSize& size, QElapsedTimer& clock)
{
    auto* bare = new BareView;
    installDocControllerServices();
    bare->controller = QSharedPointer<DocBusinessController>::create();
    bare->view = new DocumentView(bare->controller);
    bare->view->resize(size);
    bare->view->show();
    waitFor([bare] { return bare->view->isVisible(); }, 1000);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    bare->controller->renderRoute().bindRenderManager(QSharedPointer<RenderManager>::create(bare->view));
    bare->watch = new PaintWatch(bare->view);
    PaintWatch* watch = bare->watch;
    QObject::connect(&bare->controller->renderRoute(), &DocRenderRoute::renderFinished, watch,
                     [watch](int, RenderResultParam result) { watch->onRender(result); });
    QObject::connect(bare->controller->renderRoute().renderManager().data(), &RenderManager::addRenderTask, watch,
                     [watch](const RenderTaskParam& task) { watch->onRequest(task); });
    DocumentView* view = bare->view;
    auto* controller = bare->controller.data();
    QObject::connect(controller, &DocBusinessController::openFileFinish, view, [view, controller](DocOpenRspParam param) {
        if (param.result != 0)
            return;
        const PreferParam prefs = PDFClientConfig::instance()->preferences->preferParam();
        view->pages()->prepareFirstView(param.document, 0, prefs.PageLay, prefs.ZoomMod, prefs.AdjScale / 100.0);
        view->pages()->createPageItems(param.document);
        emit controller->signalCenter()->sigChangeViewType(prefs.PageLay);
        view->motion()->gotoPage(0, true);
        emit controller->signalCenter()->sigChangeFitViewType(prefs.ZoomMod);
        view->pages()->requestVisibleImages();
    });
    watch->await(0);
    clock.start();
    controller->onOpenFile(path, QString());
    return bare;
}

struct Tab {
    DocTabPage* page;
    DocumentView* view;
    PaintWatch* watch;
    ThreadTimesMap threadsAtOpen;
};

// With VIEW_BENCH_TRACE set, the steps of the first paint are printed with their times.
// The clock is copied: the tab, and with it these connections, outlives the caller's clock.
void traceSteps(DocTabPage* page, QElapsedTimer clock)
{
    if (qEnvironmentVariableIsEmpty("VIEW_BENCH_TRACE"))
        return;
    const auto note = [clock](const char* step) {
        out << QStringLiteral("  %1 ms  %2\n").arg(clock.nsecsElapsed() / 1e6, 7, 'f', 2).arg(QLatin1String(step));
        out.flush();
    };
    auto* controller = page->controller().data();
    // Paints of the page area, to see how long an arrived image waits for its paint.
    class PaintNote final : public QObject {
    public:
        PaintNote(QWidget* viewport, std::function<void()> note) : QObject(viewport), m_note(std::move(note))
        {
            viewport->installEventFilter(this);
        }
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                m_note();
            return false;
        }

    private:
        std::function<void()> m_note;
    };
    new PaintNote(page->documentView()->viewport(), [note] { note("page area painted"); });
    QObject::connect(controller, &DocBusinessController::openFileFinish, page, [note] { note("open finished"); });
    QObject::connect(controller, &DocBusinessController::openFileLayoutFinish, page,
                     [note] { note("layout finished"); });
    QObject::connect(controller->renderRoute().renderManager().data(), &RenderManager::addRenderTask, page,
                     [note](const RenderTaskParam& p) {
                         static const char* const kinds[] = {"view", "?", "thumbnail", "cover"};
                         const char* kind = p.renderKind >= 0 && p.renderKind < 4 ? kinds[p.renderKind] : "?";
                         if (p.pageIndex == 0)
                             note(qPrintable(QStringLiteral("render of page 1 asked (%1, scale %2)")
                                                 .arg(QLatin1String(kind))
                                                 .arg(p.scale, 0, 'f', 3)));
                     });
    QObject::connect(&controller->renderRoute(), &DocRenderRoute::renderFinished, page,
                     [note](int, const RenderResultParam& r) {
                         if (r.task.pageIndex == 0)
                             note(qPrintable(QStringLiteral("render of page 1 %1 (kind %2)")
                                                 .arg(QLatin1String(r.completeness ? "done" : "partial"))
                                                 .arg(r.task.renderKind)));
                     });
}

// With VIEW_BENCH_TRACE set, each thread's CPU time from the open to the frame that painted page 1.
void printThreadTimes(const ThreadTimesMap& before, const ThreadTimesMap& now)
{
    if (!traceThreads())
        return;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        const double cpu = it.value().cpuMs - before.value(it.key()).cpuMs;
        if (cpu < 0.05)
            continue;
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(it.key()));
        const QByteArray name = comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray("?");
        out << QStringLiteral("  thread %1 %2: %3 ms CPU\n").arg(it.key(), QString::fromLatin1(name)).arg(cpu, 0, 'f', 2);
    }
    out.flush();
}

// The stall meter, when given, starts with the clock: the tab's construction and first show come before.
Tab openTab(const QString& path, QElapsedTimer& clock, double& cpuStart, StallMeter* stall = nullptr)
{
    auto* page = new DocTabPage;
    page->resize(1200, 900);
    page->show();
    // The view is on screen and idle before the document is asked for.
    waitFor([page] { return page->isVisible(); }, 1000);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    DocumentView* view = page->documentView().data();
    auto* watch = new PaintWatch(view);
    QObject::connect(&page->controller()->renderRoute(), &DocRenderRoute::renderFinished, watch,
                     [watch](int, RenderResultParam result) { watch->onRender(result); });
    QObject::connect(page->controller()->renderRoute().renderManager().data(), &RenderManager::addRenderTask, watch,
                     [watch](const RenderTaskParam& task) { watch->onRequest(task); });
    watch->await(0);
    const ThreadTimesMap threads = traceThreads() ? benchclock::processThreadTimes() : ThreadTimesMap{};
    cpuStart = processCpuMs();
    if (stall)
        stall->start();
    clock.start();
    traceSteps(page, clock);
    page->openFile(path);
    return {page, view, watch, threads};
}

// Every page's text as a screen reader reads it (the view's text store, read on the task worker),
// page after page, each asked for once the one before is in; the store is emptied before each
// round. Prints the median round, the median page and the engine characters read (both builds
// read the same).
int pageTextRounds(const QString& path, int rounds)
{
    QElapsedTimer clock;
    double cpuStart = 0;
    Tab tab = openTab(path, clock, cpuStart);
    if (!waitFor([&] { return tab.watch->painted(); }, 60000)) {
        out << "page 1 was never painted\n";
        return 1;
    }
    DocumentViewText* store = tab.view->text();
    QList<double> roundMs, pageMs;
    qint64 characters = 0;
    for (int round = 0; round < rounds; ++round) {
        store->forgetAll();
        characters = 0;
        QElapsedTimer roundClock;
        roundClock.start();
        for (int i = 0; i < tab.view->pageCount(); ++i) {
            QElapsedTimer pageClock;
            pageClock.start();
            PageTextPtr text = store->text(i);
            if (!text && !waitFor([&] { return bool(text = store->readText(i)); }, 60000)) {
                out << "page " << i + 1 << "'s text never came\n";
                return 1;
            }
            pageMs << pageClock.nsecsElapsed() / 1e6;
            characters += text->engineIndex.last();
        }
        roundMs << roundClock.nsecsElapsed() / 1e6;
    }
    out << QStringLiteral("pages                  %1\n").arg(tab.view->pageCount());
    out << QStringLiteral("engine characters      %1\n").arg(characters);
    out << QStringLiteral("round (median of %1)    %2 ms\n").arg(rounds).arg(median(roundMs), 0, 'f', 1);
    out << QStringLiteral("page (median)          %1 ms\n").arg(median(pageMs), 0, 'f', 3);
    delete tab.page;
    return 0;
}

// Every page brought to the top of the view at 100 % in the continuous layout, each waited for
// until painted.
void scrollThrough(const Tab& tab, int pages = -1)
{
    DocumentView* view = tab.view;
    view->motion()->setScale(1.0, false);
    StallMeter stall;
    QElapsedTimer clock;
    clock.start();
    stall.start();
    int painted = 0;
    const int count = pages > 0 ? std::min(pages, view->pageCount()) : view->pageCount();
    for (int i = 0; i < count; ++i) {
        tab.watch->await(i);
        view->motion()->gotoPage(i, true);
        // A page already drawn and in view needs no scroll, hence no paint of its own.
        view->viewport()->update();
        painted += waitFor([&] { return tab.watch->painted(); }, 10000) ? 1 : 0;
    }
    stall.stop();
    const double ms = clock.nsecsElapsed() / 1e6;
    out << QStringLiteral("scroll through all     %1 ms, %2 pages painted, %3 time-outs, %4 ms per page\n")
               .arg(ms, 0, 'f', 0)
               .arg(painted)
               .arg(count - painted)
               .arg(ms / std::max(1, painted), 0, 'f', 2);
    out << QStringLiteral("longest stall scroll   %1 ms on the wall clock, %2 ms of GUI-thread CPU time\n")
               .arg(stall.longest())
               .arg(stall.longestBusy(), 0, 'f', 1);
    // What the engine holds for the pages still parsed, against the budget that unloads them.
    const PDFDocument* document = tab.page->controller()->document();
    const auto manager = tab.page->controller()->renderRoute().renderManager();
    out << QStringLiteral("parsed pages after it  %1 pages, %2 MiB held (budget %3 MiB); page images cached %4 MiB; "
                          "peak resident memory %5 MiB\n")
               .arg(document->parsedPageIndexes().size())
               .arg(document->parsedPagesMemory() / 1048576.0, 0, 'f', 1)
               .arg(DocRenderRoute::memoryBudget(0) / 1048576.0, 0, 'f', 0)
               .arg(manager ? manager->cacheCost(0) / 1048576.0 : 0.0, 0, 'f', 0)
               .arg(peakRssKiB() / 1024.0, 0, 'f', 0);
}

// A drop of the file on a fresh main window, timed from the drop until page 1 is painted in the
// new tab; the window is made and shown before the clock starts. Both sides spread by a third
// between runs on a shared two-core machine (the worker and the GUI thread sometimes share a
// core): 40 drops, each followed by a bare view, make the medians settle.
void dropToFirstPaint(const QString& path)
{
    QList<double> dropped;
    qint64 dropStall = 0;
    double dropBusy = 0;
    QList<double> bare;
    QSize viewSize;
    // As the program does: the window gets a tab ready while it is idle after showing.
    MainWindow::setSpareTabDelay(MainWindow::ProgramSpareTabDelayMs);
    for (int run = 0; run < 41; ++run) {
        auto* window = new MainWindow();
        window->show();
        waitFor([window] { return window->isVisible() && window->spareTab(); }, 10000);
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        const QPoint centre(window->width() / 2, window->height() / 2);
        // The drag enters before it is let go; only the drop is timed.
        QDragEnterEvent enter(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QDropEvent drop(QPointF(centre), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // The program's own road: the window hands its spare tab over, built while it was idle.
        StallMeter stall;
        stall.start();
        QElapsedTimer clock;
        clock.start();
        QCoreApplication::sendEvent(window, &drop);
        const double dropHandled = clock.nsecsElapsed() / 1e6;
        const QList<DocTabPage*> tabs = window->tabPages();
        if (tabs.isEmpty()) {
            out << "the drop opened no tab\n";
            delete window;
            return;
        }
        DocTabPage* page = tabs.last();
        traceSteps(page, clock);
        DocumentView* view = page->documentView().data();
        auto* watch = new PaintWatch(view);
        QObject::connect(&page->controller()->renderRoute(), &DocRenderRoute::renderFinished, watch,
                         [watch](int, RenderResultParam result) { watch->onRender(result); });
        QObject::connect(page->controller()->renderRoute().renderManager().data(), &RenderManager::addRenderTask, watch,
                         [watch](const RenderTaskParam& task) { watch->onRequest(task); });
        watch->await(0);
        if (!waitFor([watch] { return watch->painted(); }, 30000)) {
            out << "page 1 was never painted after the drop\n";
            delete window;
            return;
        }
        const double ms = watch->paintedMs(clock);
        stall.stop();
        if (!qEnvironmentVariableIsEmpty("VIEW_BENCH_TRACE"))
            out << QStringLiteral("  drop handled in %1 ms, page 1 painted at %2 ms\n").arg(dropHandled, 0, 'f', 1).arg(ms, 0, 'f', 1);
        viewSize = view->size();
        delete window;
        settle();
        // The first run warms the caches of both sides; it is not counted.
        if (run == 0)
            continue;
        dropped.append(ms);
        dropStall = std::max(dropStall, stall.longest());
        dropBusy = std::max(dropBusy, stall.longestBusy());
        QElapsedTimer bareClock;
        BareView* plain = openBareView(path, viewSize, bareClock);
        if (!waitFor([plain] { return plain->watch->painted(); }, 30000)) {
            out << "page 1 was never painted in the bare view\n";
            return;
        }
        bare.append(plain->watch->paintedMs(bareClock));
        delete plain;
        settle();
    }
    out << QStringLiteral("drop on a main window  %1 ms to page 1 painted, bare page view (%2 x %3) %4 ms, ratio %5 "
                          "(medians of %6)\n")
               .arg(median(dropped), 0, 'f', 1)
               .arg(viewSize.width())
               .arg(viewSize.height())
               .arg(median(bare), 0, 'f', 1)
               .arg(median(dropped) / median(bare), 0, 'f', 2)
               .arg(dropped.size());
    out << QStringLiteral("longest stall, drop    %1 ms on the wall clock, %2 ms of GUI-thread CPU time\n")
               .arg(dropStall)
               .arg(dropBusy, 0, 'f', 1);
    out.flush();
}

} // namespace


// Typing in edit mode on the page with the most characters among the first 200: each key until
// the page area it changed is painted again (insert command, re-layout, the area's render on the
// worker, the paint), beside the engine-only keystroke of the same page in the same run; and the
// longest stall of the GUI thread while edit mode is entered on that page (parsing runs on the
// worker).
void editKeystrokes(const QString& path)
{
    int characters = 0;
    const int pageIndex = enginekeys::pageWithMostCharacters(path, 200, &characters);
    int paragraphCharacters = 0;
    // Half the engine-only keys before the view types, half after, so that a change of the
    // machine's load meets both sides.
    std::vector<double> engine = enginekeys::keystrokes(path, pageIndex, 50, &paragraphCharacters);
    if (pageIndex < 0 || engine.empty()) {
        out << "no page to type on\n";
        return;
    }
    out << QStringLiteral("edit page              %1 (%2 characters, longest paragraph %3)\n")
               .arg(pageIndex + 1)
               .arg(characters)
               .arg(paragraphCharacters);

    QElapsedTimer clock;
    double cpuStart = 0;
    Tab tab = openTab(path, clock, cpuStart);
    if (!waitFor([&] { return tab.watch->painted(); }, 30000)) {
        out << "page 1 was never painted\n";
        return;
    }
    QApplication::setActiveWindow(tab.page);
    DocumentView* view = tab.view;
    view->motion()->setScale(1.0, false);
    tab.watch->await(pageIndex);
    view->motion()->gotoPage(pageIndex, true);
    view->viewport()->update();
    waitFor([&] { return tab.watch->painted(); }, 10000);
    settle();
    // A reader looks at the page a moment before choosing Edit.
    waitFor([] { return false; }, 2000);

    PageItem* item = view->pageItemAt(pageIndex);
    StallMeter stall;
    stall.start();
    QElapsedTimer modeClock;
    modeClock.start();
    tab.page->controller()->modes().changeMode(ModeType::Edit, EditOperate::Edit);
    const double modeCall = modeClock.nsecsElapsed() / 1e6;
    const bool shown = waitFor([item] { return item && !item->cellItems().isEmpty() && item->cellItems().first()->isVisible(); },
                               30000);
    // What the mode starts after the blocks are shown (image analysis, carets) counts too.
    waitFor([] { return false; }, 1000);
    stall.stop();
    if (!shown) {
        out << "edit mode showed no text blocks\n";
        return;
    }
    out << QStringLiteral("entering edit mode     longest stall %1 ms on the wall clock, %2 ms of GUI-thread CPU time; "
                          "the mode request itself %3 ms\n")
               .arg(stall.longest())
               .arg(stall.longestBusy(), 0, 'f', 1)
               .arg(modeCall, 0, 'f', 1);

    // A click in the middle of the longest paragraph places the caret there.
    EditCellItem* block = nullptr;
    for (const auto& cell : item->cellItems())
        if (cell->paragraph() && (!block || cell->paragraph()->charCount() > block->paragraph()->charCount()))
            block = cell.data();
    // The same paragraph as the engine-only keystroke typed in.
    if (block && block->paragraph()->charCount() - 1 != paragraphCharacters)
        out << QStringLiteral("typing in a paragraph of %1 characters, not the engine's of %2\n")
                   .arg(block->paragraph()->charCount() - 1)
                   .arg(paragraphCharacters);
    PDSDK_FloatPoint top{};
    PDSDK_FloatPoint bottom{};
    PDSDK_FloatPoint next{};
    PDSDK_FloatPoint nextBottom{};
    const int middle = (block->paragraph()->charCount() - 1) / 2;
    {
        QMutexLocker lock(&Framework::instance()->engineMutex());
        block->paragraph()->caretLine(middle, top, bottom);
        block->paragraph()->caretLine(middle + 1, next, nextBottom);
    }
    const QPointF onPage = block->pdfPage()->mapPoint(top.x + (next.x - top.x) * 0.25f, (top.y + bottom.y) / 2, false);
    view->centerOn(item->mapToScene(onPage));
    QCoreApplication::processEvents();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(item->mapToScene(onPage)));
    waitFor([] { return false; }, 300);

    // Key sent -> a render of the page asked -> that render back -> the next paint of the viewport.
    bool asked = false;
    bool rendered = false;
    bool painted = false;
    QElapsedTimer keyClock;
    double askedAt = 0;
    double renderedAt = 0;
    double pushedAt = 0;
    const auto onPush = QObject::connect(tab.page->controller()->undoStack().data(), &QUndoStack::indexChanged, view,
                                         [&] { pushedAt = keyClock.nsecsElapsed() / 1e6; });
    const auto onAsk = QObject::connect(tab.page->controller()->renderRoute().renderManager().data(),
                                        &RenderManager::addRenderTask, view, [&](const RenderTaskParam& task) {
                                            if (task.pageIndex == pageIndex && !asked) {
                                                asked = true;
                                                askedAt = keyClock.nsecsElapsed() / 1e6;
                                            }
                                        });
    const auto onRender = QObject::connect(&tab.page->controller()->renderRoute(), &DocRenderRoute::renderFinished,
                                           view, [&](int, const RenderResultParam& result) {
                                               if (asked && !rendered && result.task.pageIndex == pageIndex) {
                                                   rendered = true;
                                                   renderedAt = keyClock.nsecsElapsed() / 1e6;
                                               }
                                           });
    class PaintAfter final : public QObject {
    public:
        PaintAfter(QWidget* viewport, const bool& rendered, bool& painted)
            : QObject(viewport), m_rendered(rendered), m_painted(painted)
        {
            viewport->installEventFilter(this);
        }
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && m_rendered)
                m_painted = true;
            return false;
        }

    private:
        const bool& m_rendered;
        bool& m_painted;
    };
    auto* paintAfter = new PaintAfter(view->viewport(), rendered, painted);
    std::vector<double> keys;
    std::vector<double> handled;
    std::vector<double> askedTimes;
    std::vector<double> renderedTimes;
    std::vector<double> pushedTimes;
    int lost = 0;
    // VIEW_BENCH_KEYS: more keys, e.g. for a profiler.
    const int keyCount = std::max(100, qEnvironmentVariableIntValue("VIEW_BENCH_KEYS"));
    for (int i = 0; i < keyCount; ++i) {
        asked = rendered = painted = false;
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : view->viewport();
        keyClock.start();
        QTest::sendKeyEvent(QTest::KeyAction::Click, target, Qt::Key_X, QStringLiteral("x"), Qt::NoModifier);
        handled.push_back(keyClock.nsecsElapsed() / 1e6);
        if (waitFor([&] { return painted; }, 5000)) {
            keys.push_back(keyClock.nsecsElapsed() / 1e6);
            askedTimes.push_back(askedAt);
            pushedTimes.push_back(pushedAt);
            renderedTimes.push_back(renderedAt);
        } else
            ++lost;
    }
    QObject::disconnect(onPush);
    QObject::disconnect(onAsk);
    QObject::disconnect(onRender);
    delete paintAfter;
    const std::vector<double> later = enginekeys::keystrokes(path, pageIndex, 50);
    engine.insert(engine.end(), later.begin(), later.end());
    const double ours = enginekeys::percentile(keys, 0.5);
    const double theirs = enginekeys::percentile(engine, 0.5);
    const double oursP95 = enginekeys::percentile(keys, 0.95);
    const double theirsP95 = enginekeys::percentile(engine, 0.95);
    out << QStringLiteral("key to repainted area  median %1 ms, 95th percentile %2 ms (%3 keys, %4 never repainted); "
                          "engine-only keystroke median %5 ms, 95th %6 ms\n")
               .arg(ours, 0, 'f', 2)
               .arg(oursP95, 0, 'f', 2)
               .arg(keys.size())
               .arg(lost)
               .arg(theirs, 0, 'f', 2)
               .arg(theirsP95, 0, 'f', 2);
    // The view draws the changed area as soon as the key's edit returns to the event loop; the
    // bus hears of it 10 ms later, which no longer holds the repaint back.
    out << QStringLiteral("  ratio                median %1, 95th percentile %2 (at most 1.5: %3)\n")
               .arg(ours / std::max(theirs, 1e-3), 0, 'f', 2)
               .arg(oursP95 / std::max(theirsP95, 1e-3), 0, 'f', 2)
               .arg(ours <= 1.5 * theirs && oursP95 <= 1.5 * theirsP95 ? QStringLiteral("yes") : QStringLiteral("no"));
    out << QStringLiteral("  of which (medians)   command pushed at %1 ms, key handled %2 ms, area render asked at %3 ms, "
                          "back at %4 ms\n")
               .arg(enginekeys::percentile(pushedTimes, 0.5), 0, 'f', 2)
               .arg(enginekeys::percentile(handled, 0.5), 0, 'f', 2)
               .arg(enginekeys::percentile(askedTimes, 0.5), 0, 'f', 2)
               .arg(enginekeys::percentile(renderedTimes, 0.5), 0, 'f', 2);
    delete tab.page;
}

// The peak memory of a search over every page, then of the scroll through every page after it.
int searchThenScroll(const QString& path, const QString& word)
{
    QElapsedTimer clock;
    double cpuStart = 0;
    Tab tab = openTab(path, clock, cpuStart);
    if (!waitFor([&] { return tab.watch->painted(); }, 30000)) {
        out << "page 1 was never painted\n";
        return 1;
    }
    out << QStringLiteral("pages                  %1\n").arg(tab.view->pageCount());
    out << QStringLiteral("peak resident memory after the first paint %1 MiB\n").arg(peakRssKiB() / 1024.0, 0, 'f', 0);
    SearchBar bar(tab.page->controller());
    bar.setSearchDelay(0);
    bar.resize(260, 800);
    bar.show();
    // "-" for no search: the same scroll's peak without one.
    bool finished = word == QLatin1String("-");
    QObject::connect(bar.searcher().data(), &PdfSearcher::docSearchFinish, [&finished] { finished = true; });
    QElapsedTimer searchClock;
    searchClock.start();
    if (!finished)
        bar.searchEdit()->setText(word);
    if (!waitFor([&finished] { return finished; }, 600000)) {
        out << "the search did not end\n";
        return 1;
    }
    out << QStringLiteral("search for \"%1\"       %2 hits in %3 ms, peak resident memory %4 MiB, now %5 MiB\n")
               .arg(word)
               .arg(bar.resultCount())
               .arg(searchClock.elapsed())
               .arg(peakRssKiB() / 1024.0, 0, 'f', 0)
               .arg(residentKiB() / 1024.0, 0, 'f', 0);
    scrollThrough(tab);
    out << QStringLiteral("peak resident memory after the search and the scroll %1 MiB\n")
               .arg(peakRssKiB() / 1024.0, 0, 'f', 0);
    out.flush();
    delete tab.page;
    return 0;
}

int main(int argc, char** argv)
{
    benchoffline::install();
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    // The program's own look: its style sheet decides what painting the view's frame costs.
    if (QFile qss(QStringLiteral(":/qss/docmarrow.qss")); qss.open(QIODevice::ReadOnly | QIODevice::Text))
        app.setStyleSheet(QString::fromUtf8(qss.readAll()));
    // Each run opens at page 1, not where the previous run's scroll left the file.
    appConfig* preferences = PDFClientConfig::instance()->preferences;
    PreferParam prefs = preferences->preferParam();
    prefs.Restore = false;
    preferences->setPreferParam(prefs);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() >= 3 && args.at(1) == QLatin1String("--search")) {
        if (!Framework::startEngine())
            return 1;
        const int code = searchThenScroll(args.at(2), args.size() > 3 ? args.at(3) : QStringLiteral("the"));
        OVD_UnInit();
        return code;
    }
    if ((args.size() == 3 || args.size() == 4) && args.at(1) == QLatin1String("--pagetext")) {
        if (!Framework::startEngine())
            return 1;
        const int code = pageTextRounds(args.at(2), args.size() == 4 ? args.at(3).toInt() : 5);
        OVD_UnInit();
        return code;
    }
    if ((args.size() == 3 || args.size() == 4) && args.at(1) == QLatin1String("--scroll")) {
        if (!Framework::startEngine())
            return 1;
        QElapsedTimer clock;
        double cpuStart = 0;
        Tab tab = openTab(args.at(2), clock, cpuStart);
        if (!waitFor([&] { return tab.watch->painted(); }, 60000)) {
            out << "page 1 was never painted\n";
            return 1;
        }
        out << QStringLiteral("pages                  %1\n").arg(tab.view->pageCount());
        scrollThrough(tab, args.size() == 4 ? args.at(3).toInt() : -1);
        delete tab.page;
        OVD_UnInit();
        return 0;
    }
    const bool edit = args.size() >= 2 && args.at(1) == QLatin1String("--edit");
    if (edit ? args.size() > 3 : args.size() != 2) {
        out << "usage: view_bench <file.pdf> | view_bench --edit [file.pdf]\n";
        return 2;
    }
    const QString path = edit ? (args.size() == 3 ? args.at(2) : QStringLiteral("/usr/share/R/doc/manual/fullrefman.pdf"))
                              : args.at(1);
    // The engine as the program starts it: its resource cache decides the memory figure.
    if (!Framework::startEngine()) {
        out << "engine did not start\n";
        return 1;
    }
    if (edit) {
        editKeystrokes(path);
        OVD_UnInit();
        return 0;
    }
    QList<double> ours;
    QList<double> oursCpu;
    QList<double> reference;
    QList<double> referenceCpu;
    QList<double> bare;
    QSize viewSize;
    double pixelsPerPoint = 0;
    qint64 openStall = 0;
    double openBusy = 0;
    // VIEW_BENCH_RUNS: more first-paint runs, e.g. for a profiler. MuPDF goes first in each run,
    // while nothing of ours is open, so that load on the machine hits both sides alike. Fifteen
    // at least: on a shared two-core machine single runs spread by a third (where the scheduler
    // puts the worker and the GUI thread), and five left the median as wide.
    const int runs = 1 + std::max(15, qEnvironmentVariableIntValue("VIEW_BENCH_RUNS"));
    Tab tab{};
    for (int run = 0; run < runs; ++run) {
        delete tab.page;
        settle();
        if (run > 0) {
            const Took took = mupdfFirstPage(path, pixelsPerPoint);
            reference.append(took.wallMs);
            referenceCpu.append(took.cpuMs);
            QElapsedTimer bareClock;
            BareView* view = openBareView(path, viewSize, bareClock);
            if (!waitFor([view] { return view->watch->painted(); }, 30000)) {
                out << "page 1 was never painted in the bare view\n";
                return 1;
            }
            bare.append(view->watch->paintedMs(bareClock));
            delete view;
            settle();
        }
        QElapsedTimer clock;
        double cpuStart = 0;
        StallMeter stall;
        tab = openTab(path, clock, cpuStart, &stall);
        if (!waitFor([&] { return tab.watch->painted(); }, 30000)) {
            out << "page 1 was never painted\n";
            return 1;
        }
        // The first run finds the zoom the reference draws at; it is not counted.
        if (run == 0) {
            pixelsPerPoint = tab.watch->pixelsPerPoint();
            viewSize = tab.view->size();
            continue;
        }
        ours.append(tab.watch->paintedMs(clock));
        oursCpu.append(tab.watch->paintedCpuMs() - cpuStart);
        printThreadTimes(tab.threadsAtOpen, tab.watch->threadsAtPaint());
        stall.stop();
        openStall = std::max(openStall, stall.longest());
        openBusy = std::max(openBusy, stall.longestBusy());
    }
    out << QStringLiteral("pages                  %1\n").arg(tab.view->pageCount());
    out << QStringLiteral("first paint            %1 ms, MuPDF open + page 1 at the same zoom (%2 px/pt) %3 ms, "
                          "ratio %4 (medians of %5 runs taken in turn)\n")
               .arg(median(ours), 0, 'f', 1)
               .arg(pixelsPerPoint, 0, 'f', 2)
               .arg(median(reference), 0, 'f', 1)
               .arg(median(ours) / median(reference), 0, 'f', 2)
               .arg(ours.size());
    out << QStringLiteral("first paint, whole tab %1 ms, bare page view (%2 x %3) %4 ms, ratio %5\n")
               .arg(median(ours), 0, 'f', 1)
               .arg(viewSize.width())
               .arg(viewSize.height())
               .arg(median(bare), 0, 'f', 1)
               .arg(median(ours) / median(bare), 0, 'f', 2);
    out << QStringLiteral("first paint, CPU time  %1 ms, MuPDF %2 ms, ratio %3\n")
               .arg(median(oursCpu), 0, 'f', 1)
               .arg(median(referenceCpu), 0, 'f', 1)
               .arg(median(oursCpu) / median(referenceCpu), 0, 'f', 2);
    out << QStringLiteral("longest stall opening  %1 ms on the wall clock, %2 ms of GUI-thread CPU time\n")
               .arg(openStall)
               .arg(openBusy, 0, 'f', 1);
    out << QStringLiteral("peak resident memory after the first paints %1 MiB\n").arg(peakRssKiB() / 1024.0, 0, 'f', 0);
    out.flush();
    // VIEW_BENCH_FIRST_ONLY: the first paints alone, for quick comparisons of two builds.
    if (!qEnvironmentVariableIsEmpty("VIEW_BENCH_FIRST_ONLY")) {
        delete tab.page;
        OVD_UnInit();
        return 0;
    }
    scrollThrough(tab);
    out << QStringLiteral("peak resident memory after the scroll %1 MiB\n").arg(peakRssKiB() / 1024.0, 0, 'f', 0);
    delete tab.page;
    tab.page = nullptr;
    settle();
    tabConstruction();
    dropToFirstPaint(path);
    out << QStringLiteral("peak resident memory   %1 MiB\n").arg(peakRssKiB() / 1024.0, 0, 'f', 0);
    OVD_UnInit();
    return 0;
}
