// The first ribbon's sticker preparation, all on the GUI thread: the package's MD5, the sticker
// menu's construction when the unpacked library matches (content and thumbnails built at once)
// and when it does not (old library removed, 7-Zip started), and, not a stall, the time until
// the content of an unpacked package is there. Medians of 9. Run by hand:
//     QT_QPA_PLATFORM=offscreen build/bench/sticker_bench [package.zip]
#include "BenchOffline.h"
#include "doctab/StickerMenu.h"
#include "doctab/StickerMenuWidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRuns = 9;

double medianMs(const std::function<void()>& prepare, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[kRuns / 2];
}

void waitForContent(const StickerMenu& menu)
{
    QElapsedTimer limit;
    limit.start();
    while (!menu.stickerWidget() && limit.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char** argv)
{
    benchoffline::install();
    QApplication app(argc, argv);
    const QString package = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(ORV_STICKER_PACKAGE);
    if (!QFileInfo(package).isFile()) {
        std::fprintf(stderr, "no package: %s\n", qPrintable(package));
        return 1;
    }
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    StickerMenu::setPackagePath(package);
    const QString cksum = StickerMenuWidget::libraryFolder() + QStringLiteral("/cksum");

    const double md5 = medianMs([] {}, [&] { StickerMenu::packageChecksum(package); });

    // A stale library: the stall is the constructor (7-Zip only started); the content follows.
    std::vector<double> stalls;
    std::vector<double> untilContent;
    for (int i = 0; i < kRuns; ++i) {
        QFile::remove(cksum);
        QElapsedTimer timer;
        timer.start();
        StickerMenu menu;
        stalls.push_back(timer.nsecsElapsed() / 1e6);
        waitForContent(menu);
        untilContent.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(stalls.begin(), stalls.end());
    std::sort(untilContent.begin(), untilContent.end());
    const double warm = medianMs([] {}, [] { StickerMenu menu; });

    std::printf("package %s, %lld bytes\n", qPrintable(package), static_cast<long long>(QFileInfo(package).size()));
    std::printf("MD5 of the package                         %8.3f ms\n", md5);
    std::printf("menu, library matches (content built)      %8.3f ms\n", warm);
    std::printf("menu, library stale (7-Zip started)        %8.3f ms\n", stalls[kRuns / 2]);
    std::printf("  then until the content is there          %8.3f ms (7-Zip runs meanwhile, no stall)\n",
                untilContent[kRuns / 2]);
    return 0;
}
