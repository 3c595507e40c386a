// search_bench <file.pdf> [word]   times the search panel on a whole document:
//   total:      from typing the word until every hit is in the list, against the plain MuPDF
//               loop of ravelith_bench (load page, structured text, search) over every page;
//   first hit:  from typing until the list shows its first row;
//   stall:      the longest stall of the GUI event loop while the hits stream into the list;
//   pointer:    the same search while the pointer moves over the page every few milliseconds:
//               the longest time one move took on the GUI thread, and the longest stall;
//   cold:       the first search after the open, before any page was read;
//   side by side: the panel's search and the MuPDF loop at the same time, on threads of their own.
// The panel's typing delay is set to 0, so the figures are the search's own. Runs offscreen,
// sides alternated, medians of 5. Not a test: run it by hand on a quiet machine.
// search_bench <file.pdf> <word> --shot <file.png>   instead searches through the document tab's
// own right-hand panel and saves a picture of the tab (on the display when there is one).

#include "BenchOffline.h"
#include "WaitFor.h"
#include "MuPdfSide.h"
#include "ThreadClock.h"

#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/appConfig.h"
#include "doctab/DocTabPage.h"
#include "engine/DocBusinessController.h"
#include "pages/PdfSearcher.h"
#include "pages/SearchBar.h"
#include "pages/SearchResultModel.h"
#include "pages/SearchTreeView.h"
#include "ravelith/Ravelith.h"
#include "view/DocumentView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <malloc.h>
#include <functional>
#include <thread>

namespace {

using benchclock::threadCpuMs;
using benchclock::threadQueueMs;

QTextStream out(stdout);
// SEARCH_BENCH_RUNS=N shortens the timed runs on very long files.
const int Runs =
    std::max(1, qEnvironmentVariableIsSet("SEARCH_BENCH_RUNS") ? qEnvironmentVariableIntValue("SEARCH_BENCH_RUNS") : 5);

using benchwait::waitFor;

// Longest gap between ticks of a 1 ms timer while it runs.
class StallMeter final : public QObject {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }
    void start()
    {
        m_longest = 0;
        m_longestCpu = 0;
        m_longestQueue = 0;
        m_clock.start();
        m_cpu = threadCpuMs();
        m_queue = threadQueueMs();
        m_timer.start(1);
    }
    void stop() { m_timer.stop(); }
    qint64 longest() const { return m_longest; }
    // The GUI thread's CPU time within the longest stall: well below it, the thread waited or
    // was not scheduled (a busy machine) rather than worked.
    double longestCpuMs() const { return m_longestCpu; }
    // Within the longest stall: the time the thread was runnable but had no core (load), and
    // the rest, when it neither ran nor could (asleep: a lock, I/O, or the 1 ms timer's own wait).
    double longestQueueMs() const { return m_longestQueue; }
    double longestBlockedMs() const { return std::max(0.0, double(m_longest) - m_longestCpu - m_longestQueue); }

private:
    void tick()
    {
        const qint64 gap = m_clock.restart();
        const double cpu = threadCpuMs();
        const double queue = threadQueueMs();
        if (gap > m_longest) {
            m_longest = gap;
            m_longestCpu = cpu - m_cpu;
            m_longestQueue = queue - m_queue;
        }
        m_cpu = cpu;
        m_queue = queue;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
    double m_cpu = 0;
    double m_queue = 0;
    double m_longestCpu = 0;
    double m_longestQueue = 0;
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

struct PanelRun {
    double totalMs = 0;
    double firstHitMs = 0;
    double stallMs = 0;
    double stallCpuMs = 0;
    double stallQueueMs = 0;
    double stallBlockedMs = 0;
    double longestMoveMs = 0;
    double guiCpuMs = 0;
    // The busiest other thread (the search's worker): its CPU time and its wait for a core.
    double workerCpuMs = 0;
    double workerQueueMs = 0;
    int hits = 0;
};

// Moves the pointer over the page view every 3 ms, timing how long each move holds the GUI thread.
class PointerMover final : public QObject {
public:
    explicit PointerMover(QWidget* viewport) : m_viewport(viewport)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { move(); });
    }
    void start()
    {
        m_longest = 0;
        m_timer.start(3);
    }
    void stop() { m_timer.stop(); }
    double longestMs() const { return m_longest; }

private:
    void move()
    {
        const QRect area = m_viewport->rect().adjusted(20, 20, -20, -20);
        const QPointF at(area.left() + (m_step * 37) % std::max(area.width(), 1),
                         area.top() + (m_step * 53) % std::max(area.height(), 1));
        ++m_step;
        QMouseEvent event(QEvent::MouseMove, at, m_viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QElapsedTimer clock;
        clock.start();
        QApplication::sendEvent(m_viewport, &event);
        m_longest = std::max(m_longest, clock.nsecsElapsed() / 1e6);
    }

    QWidget* m_viewport;
    QTimer m_timer;
    int m_step = 0;
    double m_longest = 0;
};

PanelRun runPanel(SearchBar& bar, const QString& word, PointerMover* pointer = nullptr)
{
    PanelRun run;
    bar.searchEdit()->clear();
    QCoreApplication::processEvents();
    bool finished = false;
    const auto connection =
        QObject::connect(bar.searcher().data(), &PdfSearcher::docSearchFinish, [&finished] { finished = true; });
    StallMeter stall;
    QElapsedTimer clock;
    clock.start();
    stall.start();
    const double cpuAtStart = threadCpuMs();
    const QMap<QString, benchclock::ThreadTimes> threadsAtStart = benchclock::processThreadTimes();
    if (pointer)
        pointer->start();
    bar.searchEdit()->setText(word);
    waitFor([&] { return bar.resultModel()->rowCount() > 0 || finished; }, 600000);
    run.firstHitMs = clock.nsecsElapsed() / 1e6;
    waitFor([&] { return finished; }, 600000);
    run.totalMs = clock.nsecsElapsed() / 1e6;
    run.guiCpuMs = threadCpuMs() - cpuAtStart;
    const QString gui = QString::number(gettid());
    const QMap<QString, benchclock::ThreadTimes> threadsAtEnd = benchclock::processThreadTimes();
    for (auto it = threadsAtEnd.cbegin(); it != threadsAtEnd.cend(); ++it) {
        const benchclock::ThreadTimes before = threadsAtStart.value(it.key());
        if (it.key() != gui && it->cpuMs - before.cpuMs > run.workerCpuMs) {
            run.workerCpuMs = it->cpuMs - before.cpuMs;
            run.workerQueueMs = it->queueMs - before.queueMs;
        }
    }
    stall.stop();
    if (pointer) {
        pointer->stop();
        run.longestMoveMs = pointer->longestMs();
    }
    run.stallMs = double(stall.longest());
    run.stallCpuMs = stall.longestCpuMs();
    run.stallQueueMs = stall.longestQueueMs();
    run.stallBlockedMs = stall.longestBlockedMs();
    run.hits = bar.resultModel()->rowCount();
    QObject::disconnect(connection);
    return run;
}

// A field of /proc/self/status in MiB ("VmRSS", "VmHWM").
double statusMiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

// Wall ms of the loop; `cpuMs`, when given, gets the loop's CPU time on its thread.
double runMuPdf(MuPdfSide& side, const QString& word, qint64& hits, double* cpuMs = nullptr)
{
    QElapsedTimer clock;
    clock.start();
    const double cpuAtStart = threadCpuMs();
    hits = 0;
    for (int i = 0; i < side.pageCount(); ++i)
        hits += side.pageHits(i, word);
    if (cpuMs)
        *cpuMs = threadCpuMs() - cpuAtStart;
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int shoot(DocTabPage& tab, const QString& word, const QString& png)
{
    emit tab.controller()->signalCenter()->searchBarShow();
    auto* bar = tab.findChild<SearchBar*>();
    if (!bar)
        return 1;
    bool finished = false;
    QObject::connect(bar->searcher().data(), &PdfSearcher::docSearchFinish, [&finished] { finished = true; });
    bar->searchEdit()->setText(word);
    waitFor([&finished] { return finished; }, 600000);
    waitFor([] { return false; }, 1500); // the pages draw
    return tab.window()->grab().save(png) ? 0 : 1;
}

int main(int argc, char** argv)
{
    benchoffline::install();
    const bool shot = argc > 4 && QByteArray(argv[3]) == "--shot";
    if (!shot || qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        out << "usage: search_bench <file.pdf> [word]\n";
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const QString word = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("the");
    QStandardPaths::setTestModeEnabled(true);
    OVD_Init();
    appConfig* preferences = PDFClientConfig::instance()->preferences;
    PreferParam prefs = preferences->preferParam();
    prefs.Restore = false;
    preferences->setPreferParam(prefs);

    DocTabPage tab;
    tab.resize(1400, 900);
    tab.show();
    bool shown = false;
    QObject::connect(&tab, &DocTabPage::documentShown, [&shown] { shown = true; });
    tab.openFile(file);
    if (!waitFor([&shown] { return shown; }, 60000)) {
        out << "the document did not open\n";
        return 1;
    }
    // Let the first renders settle, so they do not queue in front of the search.
    waitFor([] { return false; }, 2000);
    if (shot)
        return shoot(tab, word, QString::fromLocal8Bit(argv[4]));
    SearchBar bar(tab.controller());
    bar.setSearchDelay(0);
    bar.resize(260, 800);
    bar.show();

    MuPdfSide mupdf;
    if (!mupdf.open(file)) {
        out << "MuPDF could not open the file\n";
        return 1;
    }
    // The first search reads every page for the first time: once, before the timed runs.
    qint64 mupdfHits = 0;
    const double coldMuPdf = runMuPdf(mupdf, word, mupdfHits);
    const PanelRun cold = runPanel(bar, word);
    QList<double> panelTotal, guiCpu, workerCpu, workerQueue, firstHit, stalls, stallCpu, mupdfTotal, mupdfCpu,
        cpuRatios, pointerMoves, pointerStalls, pointerStallCpu, pointerStallQueue, pointerStallBlocked;
    int panelHits = 0;
    PointerMover pointer(tab.documentView()->viewport());
    for (int i = 0; i < Runs; ++i) {
        const PanelRun run = runPanel(bar, word);
        panelTotal << run.totalMs;
        guiCpu << run.guiCpuMs;
        workerCpu << run.workerCpuMs;
        workerQueue << run.workerQueueMs;
        firstHit << run.firstHitMs;
        stalls << run.stallMs;
        stallCpu << run.stallCpuMs;
        panelHits = run.hits;
        double loopCpu = 0;
        mupdfTotal << runMuPdf(mupdf, word, mupdfHits, &loopCpu);
        mupdfCpu << loopCpu;
        cpuRatios << (run.workerCpuMs + run.guiCpuMs) / std::max(loopCpu, 0.001);
        const PanelRun moved = runPanel(bar, word, &pointer);
        pointerMoves << moved.longestMoveMs;
        pointerStalls << moved.stallMs;
        pointerStallCpu << moved.stallCpuMs;
        pointerStallQueue << moved.stallQueueMs;
        pointerStallBlocked << moved.stallBlockedMs;
    }
    // Side by side: MuPDF's loop on a thread of its own while the panel searches, so that both
    // meet the same machine (on a shared virtual machine the speed of one core drifts by half
    // within a minute, which alternated runs only partly cancel). Needs three free cores.
    QList<double> sideRatios, sidePanel, sideMuPdf;
    for (int i = 0; i < Runs; ++i) {
        double plainMs = 0;
        qint64 sideHits = 0;
        std::thread loop([&] { plainMs = runMuPdf(mupdf, word, sideHits); });
        const PanelRun run = runPanel(bar, word);
        loop.join();
        sidePanel << run.totalMs;
        sideMuPdf << plainMs;
        sideRatios << run.totalMs / std::max(plainMs, 0.001);
    }
    const double panel = median(panelTotal);
    const double plain = median(mupdfTotal);
    out << QStringLiteral("%1: %2 pages, word \"%3\", wall time, median of %4\n")
               .arg(file)
               .arg(mupdf.pageCount())
               .arg(word)
               .arg(Runs);
    out << QStringLiteral("hits                   panel %1, MuPDF %2\n").arg(panelHits).arg(mupdfHits);
    out << QStringLiteral("search, panel          %1 ms\n").arg(panel, 0, 'f', 1);
    out << QStringLiteral("search, MuPDF loop     %1 ms\n").arg(plain, 0, 'f', 1);
    out << QStringLiteral("ratio                  %1\n").arg(panel / std::max(plain, 0.001), 0, 'f', 2);
    out << QStringLiteral("side by side           panel %1 ms, MuPDF loop %2 ms, ratio %3 (median of the runs' ratios)\n")
               .arg(median(sidePanel), 0, 'f', 1)
               .arg(median(sideMuPdf), 0, 'f', 1)
               .arg(median(sideRatios), 0, 'f', 2);
    out << QStringLiteral("GUI thread CPU         %1 ms during the panel's search\n").arg(median(guiCpu), 0, 'f', 1);
    out << QStringLiteral("search thread          %1 ms CPU, %2 ms waiting for a core\n")
               .arg(median(workerCpu), 0, 'f', 1)
               .arg(median(workerQueue), 0, 'f', 1);
    // CPU time does not count the time a loaded machine kept a thread from its core.
    out << QStringLiteral("CPU time               search thread + GUI thread %1 ms, MuPDF loop %2 ms, ratio %3 (median "
                          "of the runs' ratios; search thread alone %4)\n")
               .arg(median(workerCpu) + median(guiCpu), 0, 'f', 1)
               .arg(median(mupdfCpu), 0, 'f', 1)
               .arg(median(cpuRatios), 0, 'f', 2)
               .arg(median(workerCpu) / std::max(median(mupdfCpu), 0.001), 0, 'f', 2);
    out << QStringLiteral("time to first hit      %1 ms\n").arg(median(firstHit), 0, 'f', 1);
    out << QStringLiteral("longest GUI stall      %1 ms, %2 ms of it GUI thread CPU (worst run %3 ms)\n")
               .arg(median(stalls), 0, 'f', 0)
               .arg(median(stallCpu), 0, 'f', 1)
               .arg(*std::max_element(stalls.begin(), stalls.end()), 0, 'f', 0);
    out << QStringLiteral("with pointer moves     longest move %1 ms (worst run %2 ms), longest stall %3 ms, %4 ms "
                          "of it GUI thread CPU\n")
               .arg(median(pointerMoves), 0, 'f', 1)
               .arg(*std::max_element(pointerMoves.begin(), pointerMoves.end()), 0, 'f', 1)
               .arg(median(pointerStalls), 0, 'f', 0)
               .arg(median(pointerStallCpu), 0, 'f', 1);
    out << QStringLiteral("  of the longest stall  %1 ms waiting for a core, %2 ms asleep (lock, I/O, timer)\n")
               .arg(median(pointerStallQueue), 0, 'f', 1)
               .arg(median(pointerStallBlocked), 0, 'f', 1);
    for (int i = 0; i < pointerStalls.size(); ++i) {
        out << QStringLiteral("  run %1                 stall %2 ms = %3 CPU + %4 waiting for a core + %5 asleep\n")
                   .arg(i + 1)
                   .arg(pointerStalls.at(i), 0, 'f', 0)
                   .arg(pointerStallCpu.at(i), 0, 'f', 1)
                   .arg(pointerStallQueue.at(i), 0, 'f', 1)
                   .arg(pointerStallBlocked.at(i), 0, 'f', 1);
    }
    // The memory of one whole-document search: from an empty list (freed memory given back),
    // the peak while it runs and what it holds once every hit is listed.
    bar.searchEdit()->clear();
    QCoreApplication::processEvents();
    malloc_trim(0);
    const double rssBefore = statusMiB("VmRSS");
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5"); // the peak starts again from here
    }
    const PanelRun measured = runPanel(bar, word);
    out << QStringLiteral("memory of one search   peak +%1 MiB, held +%2 MiB with %3 hits listed (RSS before %4 MiB)\n")
               .arg(statusMiB("VmHWM") - rssBefore, 0, 'f', 1)
               .arg(statusMiB("VmRSS") - rssBefore, 0, 'f', 1)
               .arg(measured.hits)
               .arg(rssBefore, 0, 'f', 1);
    out << QStringLiteral("cold search            panel %1 ms, MuPDF loop (opened earlier) %2 ms\n")
               .arg(cold.totalMs, 0, 'f', 1)
               .arg(coldMuPdf, 0, 'f', 1);
    // One layout of the full list in this thread's CPU time: what each batch of hits costs the GUI
    // thread once the list is long, less sensitive to a busy machine than the stall.
    if (auto* list = bar.findChild<SearchTreeView*>()) {
        QList<double> layouts;
        for (int i = 0; i < Runs; ++i) {
            const double from = threadCpuMs();
            list->doItemsLayout();
            layouts << threadCpuMs() - from;
        }
        out << QStringLiteral("relayout of %1 rows   %2 ms CPU\n").arg(list->model()->rowCount()).arg(median(layouts), 0, 'f', 1);
    }
    out.flush();
    mupdf.close();
    bar.close();
    tab.close();
    return 0;
}
