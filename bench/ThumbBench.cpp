// thumb_bench <file.pdf>   times the navigation pane's thumbnail strip:
//   first screen: from showing the strip of an open document until every tile of its first
//                 screen has its page image, against `mutool draw -r 20 -o /dev/null` of the same
//                 pages (process start and file open included on both sides);
//   scrolling:    the strip scrolled to its end a step at a time; the longest stall of the GUI
//                 event loop meanwhile.
// Runs offscreen. Not a test: run it by hand on a quiet machine.

#include "WaitFor.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "doctab/DocTabPage.h"
#include "engine/DocBusinessController.h"
#include "navigation/NaviPage.h"
#include "navigation/NavigationView.h"
#include "navigation/ThumbnailView.h"
#include "ravelith/Ravelith.h"
#include "view/PageOprItem.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QScrollBar>
#include <QSet>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace {

QTextStream out(stdout);

using benchwait::waitFor;

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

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

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        out << "usage: thumb_bench <file.pdf>\n";
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    QStandardPaths::setTestModeEnabled(true);
    OVD_Init();
    appConfig* preferences = PDFClientConfig::instance()->preferences;
    PreferParam prefs = preferences->preferParam();
    prefs.Restore = false;
    prefs.Navigation = 0;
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
    ThumbGraphics* strip = tab.navigationView()->thumbnailView()->graphics();
    waitFor([strip] { return strip->tileCount() > 0; }, 60000);

    // Every tile says once that its image landed; the first screen is done when all of its
    // tiles have.
    QSet<int> landed;
    for (int i = 0; i < strip->tileCount(); ++i) {
        PageOprItem* tile = strip->tileAt(i);
        QObject::connect(tile, &PageOprItem::uiUpdate, [&landed, tile] { landed.insert(tile->pageIndex()); });
    }
    QElapsedTimer clock;
    clock.start();
    const qint64 startNs = monotonicNs();
    tab.navigationView()->selectNaviPage(PdfCommon::NaviThumbnail);
    QPair<int, int> range;
    const bool painted = waitFor(
        [&] {
            range = strip->visiblePageRange();
            if (range.first < 0)
                return false;
            for (int page = range.first; page <= range.second; ++page) {
                if (!landed.contains(page))
                    return false;
            }
            return true;
        },
        60000);
    QCoreApplication::processEvents();
    const qint64 stripMs = clock.elapsed();
    const qint64 endNs = monotonicNs();

    QElapsedTimer mutoolClock;
    mutoolClock.start();
    QProcess mutool;
    mutool.start(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-r"), QStringLiteral("20"),
                                            QStringLiteral("-o"), QStringLiteral("/dev/null"), file,
                                            QStringLiteral("%1-%2").arg(range.first + 1).arg(range.second + 1)});
    mutool.waitForFinished(60000);
    const qint64 mutoolMs = mutoolClock.elapsed();

    out << QStringLiteral("pages                  %1, first screen pages %2-%3%4\n")
               .arg(strip->tileCount())
               .arg(range.first + 1)
               .arg(range.second + 1)
               .arg(painted ? QString() : QStringLiteral(" (not all landed)"));
    out << QStringLiteral("first screen of tiles  %1 ms (CLOCK_MONOTONIC %2.%3 to %4.%5 s, for a profiler)\n")
               .arg(stripMs)
               .arg(startNs / 1000000000)
               .arg(startNs % 1000000000, 9, 10, QLatin1Char('0'))
               .arg(endNs / 1000000000)
               .arg(endNs % 1000000000, 9, 10, QLatin1Char('0'));
    out << QStringLiteral("mutool draw -r 20      %1 ms\n").arg(mutoolMs);
    out << QStringLiteral("ratio                  %1\n").arg(double(stripMs) / std::max<qint64>(mutoolMs, 1), 0, 'f', 2);

    StallMeter stall;
    stall.start();
    QScrollBar* bar = strip->verticalScrollBar();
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
    tab.close();
    return 0;
}
