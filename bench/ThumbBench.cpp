// thumb_bench [--runs N] <file.pdf>   times the navigation pane's thumbnail strip:
//   first screen: from showing the strip of a freshly opened document (page 1 already in the
//                 view) until every tile of its first screen has its page image, against plain
//                 MuPDF in the same process drawing the same pages at the tiles' own pixel size
//                 (document open and its first page drawn for the view beforehand, as the tab
//                 had it; page contents and annotations into 32-bit pixels, as the tiles get).
//                 The sides take turns, a different one first in each run; medians of N runs
//                 (7 by default, at least 5) and the median of the runs' ratios;
//   scrolling:    the strip scrolled to its end a step at a time; the longest stall of the GUI
//                 event loop meanwhile.
// Runs offscreen. Not a test: run it by hand on a quiet machine.

#include "BenchOffline.h"
#include "MuPdfSide.h"
#include "WaitFor.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "doctab/DocTabPage.h"
#include "engine/DocBusinessController.h"
#include "navigation/NaviPage.h"
#include "navigation/NavigationView.h"
#include "navigation/ThumbnailView.h"
#include "dunmoor/RenderManager.h"
#include "dunmoor/RenderResultParam.h"
#include "dunmoor/RenderUtil.h"
#include "engine/DocRenderRoute.h"
#include "ravelith/Ravelith.h"
#include "view/PageOprItem.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QEventLoop>
#include <QScrollBar>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

QTextStream out(stdout);

using benchwait::waitFor;

// Longest gap between ticks of a 1 ms timer while it runs.
class StallMeter final : public QObject {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { m_longest = std::max(m_longest, m_clock.restart()); });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_timer.start(1);
    }
    void stop() { m_timer.stop(); }
    qint64 longest() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// A freshly opened document in a tab of its own, page 1 in the view, the strip's tiles made but
// the strip not shown yet.
struct OpenTab {
    DocTabPage* tab = nullptr;
    ThumbGraphics* strip = nullptr;
    // Pixels per point of page 1 in the view, as the reference draws it beforehand.
    double viewScale = 0;
};

OpenTab openTab(const QString& file)
{
    OpenTab open;
    open.tab = new DocTabPage;
    open.tab->resize(1400, 900);
    open.tab->show();
    bool shown = false;
    QObject::connect(open.tab, &DocTabPage::documentShown, [&shown] { shown = true; });
    const auto firstPage = QObject::connect(
        &open.tab->controller()->renderRoute(), &DocRenderRoute::renderFinished, open.tab,
        [&open](int, const RenderResultParam& result) {
            if (result.task.renderKind == 0 && result.task.pageIndex == 0 && result.image &&
                result.task.pageSize.width() > 0)
                open.viewScale = result.image->width() / (result.task.pageSize.width() / RenderUtil::winDpiScale());
        });
    open.tab->openFile(file);
    const bool ready = waitFor([&] { return shown && open.viewScale > 0; }, 60000);
    QObject::disconnect(firstPage);
    if (!ready)
        return open;
    open.strip = open.tab->navigationView()->thumbnailView()->graphics();
    waitFor([&open] { return open.strip->tileCount() > 0; }, 60000);
    // What the open set going (the rest of the first view, the page list) is done.
    waitFor([] { return false; }, 500);
    return open;
}

struct StripRun {
    bool complete = false;
    double ms = 0;
    QPair<int, int> range;
    // Pixels per point of each tile's image, by page.
    QHash<int, double> scales;
};

// Shows the strip and waits until every tile of its first screen has its image.
StripRun firstScreen(OpenTab& open)
{
    StripRun run;
    ThumbGraphics* strip = open.strip;
    // Every tile says once that its image landed; the first screen is done when all of its
    // tiles have.
    QSet<int> landed;
    for (int i = 0; i < strip->tileCount(); ++i) {
        PageOprItem* tile = strip->tileAt(i);
        QObject::connect(tile, &PageOprItem::uiUpdate, [&landed, tile] { landed.insert(tile->pageIndex()); });
    }
    const auto scales = QObject::connect(&open.tab->controller()->renderRoute(), &DocRenderRoute::renderFinished,
                                         open.tab, [&run](int, const RenderResultParam& result) {
                                             if (result.task.renderKind == 2 && result.image &&
                                                 result.task.pageSize.width() > 0)
                                                 run.scales[result.task.pageIndex] =
                                                     result.image->width() /
                                                     (result.task.pageSize.width() / RenderUtil::winDpiScale());
                                         });
    QElapsedTimer clock;
    clock.start();
    open.tab->navigationView()->selectNaviPage(PdfCommon::NaviThumbnail);
    run.complete = waitFor(
        [&] {
            run.range = strip->visiblePageRange();
            if (run.range.first < 0)
                return false;
            for (int page = run.range.first; page <= run.range.second; ++page) {
                if (!landed.contains(page))
                    return false;
            }
            return true;
        },
        60000);
    QCoreApplication::processEvents();
    run.ms = clock.nsecsElapsed() / 1e6;
    QObject::disconnect(scales);
    for (int i = 0; i < strip->tileCount(); ++i)
        QObject::disconnect(strip->tileAt(i), &PageOprItem::uiUpdate, nullptr, nullptr);
    return run;
}

// The same pages with plain MuPDF: the file opened and page 1 drawn at the view's scale first, as
// the tab had done before its strip was shown; then each page of the range at its tile's scale.
double mupdfFirstScreen(const QString& file, const StripRun& strip, double viewScale)
{
    MuPdfSide mupdf;
    if (!mupdf.open(file))
        return -1;
    mupdf.setScale(float(viewScale));
    mupdf.renderPage(0);
    QElapsedTimer clock;
    clock.start();
    for (int page = strip.range.first; page <= strip.range.second; ++page) {
        mupdf.setScale(float(strip.scales.value(page, strip.scales.value(strip.range.first))));
        if (!mupdf.renderPage(page))
            return -1;
    }
    return clock.nsecsElapsed() / 1e6;
}

// Lets the work a closed tab left behind finish, so that it is not counted in the next run.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    waitFor([] { return false; }, 300);
}

} // namespace

int main(int argc, char** argv)
{
    benchoffline::install();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int runs = 7;
    if (const qsizetype at = args.indexOf(QStringLiteral("--runs")); at >= 0 && at + 1 < args.size()) {
        runs = std::max(5, args.at(at + 1).toInt());
        args.remove(at, 2);
    }
    if (args.size() != 1) {
        out << "usage: thumb_bench [--runs N] <file.pdf>\n";
        return 2;
    }
    const QString file = args.first();
    QStandardPaths::setTestModeEnabled(true);
    OVD_Init();
    appConfig* preferences = PDFClientConfig::instance()->preferences;
    PreferParam prefs = preferences->preferParam();
    prefs.Restore = false;
    prefs.Navigation = 0;
    preferences->setPreferParam(prefs);

    std::vector<double> ours, theirs, ratios;
    StripRun last;
    int incomplete = 0;
    // One run of each side first, not counted: it reads the file and fonts into the caches.
    for (int run = -1; run < runs; ++run) {
        OpenTab open = openTab(file);
        if (!open.strip) {
            out << "the document did not open\n";
            return 1;
        }
        double mupdfMs = 0;
        const bool mupdfFirst = run >= 0 && run % 2 == 1;
        StripRun strip;
        if (mupdfFirst) {
            // The range is known from the uncounted run on.
            mupdfMs = mupdfFirstScreen(file, last, open.viewScale);
            strip = firstScreen(open);
        } else {
            strip = firstScreen(open);
            mupdfMs = mupdfFirstScreen(file, strip, open.viewScale);
        }
        last = strip;
        incomplete += strip.complete ? 0 : 1;
        if (run >= 0 && mupdfMs > 0) {
            ours.push_back(strip.ms);
            theirs.push_back(mupdfMs);
            ratios.push_back(strip.ms / mupdfMs);
        }
        if (run + 1 < runs) {
            delete open.tab;
            settle();
            continue;
        }

        out << QStringLiteral("pages                  %1, first screen pages %2-%3 at %4 px/pt%5\n")
                   .arg(open.strip->tileCount())
                   .arg(strip.range.first + 1)
                   .arg(strip.range.second + 1)
                   .arg(strip.scales.value(strip.range.first), 0, 'f', 3)
                   .arg(incomplete ? QStringLiteral(" (%1 runs not all landed)").arg(incomplete) : QString());
        out << QStringLiteral("first screen of tiles  %1 ms, MuPDF the same pages %2 ms, ratio %3 (median of %4 "
                              "runs' ratios, sides in turn)\n")
                   .arg(median(ours), 0, 'f', 1)
                   .arg(median(theirs), 0, 'f', 1)
                   .arg(median(ratios), 0, 'f', 2)
                   .arg(ratios.size());
        out.flush();

        StallMeter stall;
        stall.start();
        QScrollBar* bar = open.strip->verticalScrollBar();
        const int steps = 300;
        const int step = std::max(1, (bar->maximum() - bar->minimum()) / steps);
        while (bar->value() < bar->maximum()) {
            bar->setValue(bar->value() + step);
            QElapsedTimer frame;
            frame.start();
            while (frame.elapsed() < 16)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        }
        stall.stop();
        out << QStringLiteral("longest stall scroll   %1 ms over %2 steps\n").arg(stall.longest()).arg(steps);
        out.flush();
        delete open.tab;
    }
    return 0;
}

