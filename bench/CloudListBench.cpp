// cloudlist_bench   times the cloud list with 5,000 rows shown in two windows' views (one model):
//   sort:    sortCloudList on rows in random order (folders and files, some pinned);
//   search:  a search text that keeps about a tenth of the rows, and clearing it again.
// Each figure is the median and the worst of 21 runs, in milliseconds. Target: under 50 ms.
//   listing: a folder of 200,000 entries (about 60 MB of JSON) from the local test service shown
//            on the start page's Cloud Files, against the same reply parsed and shown on the GUI
//            thread as it lands; the longest GUI stall and the time until the rows show, medians
//            of 5 runs, the two sides taking turns. Target: no stall over 50 ms.
//   typing:  on that listing, a search typed into the start page's search field and cleared again,
//            against the same search filtered on the GUI thread; the longest GUI stall, medians of 5.
//   memory:  the process's resident size before that listing is shown, once its rows show (and the
//            workers are done), and once the rows are cleared again: what showing the folder costs
//            and how much of it is the rows themselves.
// Runs offscreen. Not a test: run it by hand on a quiet machine.

#include "LocalService.h"
#include "app/BackgroundPool.h"
#include "app/HeapTrim.h"
#include "TestServiceScript.h"
#include "cloud/CloudManager.h"
#include "cloud/CloudNetRequest.h"
#include "mainwindow/CloudListView.h"
#include "mainwindow/CloudStackedView.h"
#include "mainwindow/HomePage.h"
#include "net/RequestResource.h"
#include "net/UserRightsCenter.h"

#include <QDir>
#include <QJsonObject>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThreadPool>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

namespace {

QTextStream out(stdout);

QList<CloudFilePropInfo> makeRows(int count)
{
    QRandomGenerator random(7);
    QList<CloudFilePropInfo> rows;
    const QDateTime base(QDate(2026, 1, 1), QTime(0, 0));
    for (int i = 0; i < count; ++i) {
        CloudFilePropInfo info;
        info.kind = i % 10 == 0 ? 1 : 0;
        info.fileId = QStringLiteral("id%1").arg(i);
        info.fileName = (i % 10 == 3 ? QStringLiteral("Invoice %1.pdf") : QStringLiteral("report %1.pdf")).arg(i);
        info.fileDir = QStringLiteral("/");
        info.pinned = i % 97 == 0;
        info.createdTime = base.addSecs(random.bounded(30 * 24 * 3600));
        rows.append(info);
    }
    std::shuffle(rows.begin(), rows.end(), std::mt19937(11));
    return rows;
}

void report(const char* name, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    out << QStringLiteral("%1  median %2 ms  worst %3 ms")
               .arg(QLatin1String(name), -22)
               .arg(times[times.size() / 2], 0, 'f', 2)
               .arg(times.back(), 0, 'f', 2)
        << Qt::endl;
}

std::vector<double> timeRuns(const std::function<void()>& prepare, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int run = 0; run < 21; ++run) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    return times;
}

// Longest gap between ticks of a 5 ms timer while `done` is false, and the time until it holds.
struct StallFigures {
    double stallMs = 0;
    double totalMs = 0;
};

StallFigures watchUntil(const std::function<void()>& start, const std::function<bool()>& done)
{
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    double worst = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        worst = std::max(worst, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    clock.start();
    sinceTick.start();
    ticker.start();
    QTimer::singleShot(0, start);
    while (!done() && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worst = std::max(worst, sinceTick.nsecsElapsed() / 1e6);
    return {worst, clock.nsecsElapsed() / 1e6};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Resident set size in MB, from /proc.
double residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

void benchListing(const QString& folderPath)
{
    constexpr int kEntries = 200000;
    QDir().mkpath(folderPath);
    LocalService service;
    TestServiceScript script(service, folderPath);
    script.writeDeployIni();
    qputenv("ORVENDEL_DEPLOY_INI", QFile::encodeName(script.deployIniPath()));
    script.run(QStringLiteral("fault big-list=%1").arg(kEntries));
    UserRightsCenter::instance()->applySignIn(
        QJsonObject{{"user_id", "u1"}, {"authorization", QString::fromLatin1(script.token())}});

    HomePage page;
    page.resize(1100, 700);
    page.show();
    CloudListView* list = page.cloudView()->listView();
    // The reply as the service sends it, for the GUI-thread side.
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(service.baseUrl(LocalService::Host::ApiProduction) +
                                 QStringLiteral("/api/v1/cloud/folder/directory/get-directory-children")));
    request.setSslConfiguration(service.ca().clientConfiguration());
    QNetworkReply* reply = manager.get(request);
    while (!reply->isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    out << QStringLiteral("listing of %1 entries, %2 MB").arg(kEntries).arg(body.size() / 1e6, 0, 'f', 1) << Qt::endl;

    {
        list->cloudModel()->setItems({});
        backgroundPool()->waitForDone();
        QCoreApplication::processEvents();
        // What this bench itself freed (the reply read above) is not counted.
        HeapTrim::releaseFreedMemory();
        const double before = residentMb();
        watchUntil([&] { page.findChild<QToolButton*>("cloudFiles")->click(); },
                   [&] { return list->cloudModel()->rowCount() == kEntries; });
        backgroundPool()->waitForDone();
        QCoreApplication::processEvents();
        const double shown = residentMb();
        list->cloudModel()->setItems({});
        QCoreApplication::sendPostedEvents();
        backgroundPool()->waitForDone();
        const double cleared = residentMb();
        out << QStringLiteral("memory: %1 MB before, %2 MB with the rows shown (+%3 MB), %4 MB with them cleared")
                   .arg(before, 0, 'f', 0)
                   .arg(shown, 0, 'f', 0)
                   .arg(shown - before, 0, 'f', 0)
                   .arg(cleared, 0, 'f', 0)
            << Qt::endl;
    }

    std::vector<double> programStall, programTotal, guiStall, guiTotal;
    for (int run = 0; run < 10; ++run) {
        list->cloudModel()->setItems({});
        QCoreApplication::processEvents();
        if (run % 2 == 0) {
            const StallFigures figures = watchUntil([&] { page.findChild<QToolButton*>("cloudFiles")->click(); },
                                                    [&] { return list->cloudModel()->rowCount() == kEntries; });
            programStall.push_back(figures.stallMs);
            programTotal.push_back(figures.totalMs);
        } else {
            bool shown = false;
            const StallFigures figures = watchUntil(
                [&] {
                    QJsonValue payload;
                    CloudNetRequest::replyData(1, body, &payload);
                    list->cloudModel()->setItems(CloudManager::parseRecords(payload, QString()));
                    page.cloudView()->applySearch();
                    shown = true;
                },
                [&] { return shown; });
            guiStall.push_back(figures.stallMs);
            guiTotal.push_back(figures.totalMs);
        }
    }
    out << QStringLiteral("%1  longest stall %2 ms  rows shown after %3 ms")
               .arg(QStringLiteral("program (parse off GUI)"), -26)
               .arg(median(programStall), 0, 'f', 1)
               .arg(median(programTotal), 0, 'f', 1)
        << Qt::endl;
    out << QStringLiteral("%1  longest stall %2 ms  rows shown after %3 ms")
               .arg(QStringLiteral("parsed on the GUI thread"), -26)
               .arg(median(guiStall), 0, 'f', 1)
               .arg(median(guiTotal), 0, 'f', 1)
        << Qt::endl;

    // "listed 1234" is held by 1234, 12340..12349 and 123400..123499.
    auto* search = page.findChild<QLineEdit*>(QStringLiteral("search_lineEdit"));
    std::vector<double> typedStall, syncStall;
    for (int run = 0; run < 10; ++run) {
        double worst = 0;
        for (const auto& [text, rows] :
             {std::pair{QStringLiteral("listed 1234"), 111}, std::pair{QString(), kEntries}}) {
            const StallFigures figures = watchUntil(
                [&, text = text] {
                    if (run % 2 == 0) {
                        search->setText(text);
                        return;
                    }
                    const QSignalBlocker quiet(search);
                    search->setText(text);
                    page.cloudView()->applySearch();
                },
                [&, rows = rows] { return list->cloudModel()->rowCount() == rows; });
            worst = std::max(worst, figures.stallMs);
        }
        (run % 2 == 0 ? typedStall : syncStall).push_back(worst);
    }
    out << QStringLiteral("%1  longest stall %2 ms")
               .arg(QStringLiteral("search typed (pool)"), -26)
               .arg(median(typedStall), 0, 'f', 1)
        << Qt::endl;
    out << QStringLiteral("%1  longest stall %2 ms")
               .arg(QStringLiteral("search on the GUI thread"), -26)
               .arg(median(syncStall), 0, 'f', 1)
        << Qt::endl;
    UserRightsCenter::instance()->clearSession();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The signed-in bench user's settings and cloud folder go to a folder of its own.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    QApplication app(argc, argv);
    const QList<CloudFilePropInfo> rows = makeRows(5000);
    CloudListView first;
    CloudListView second;
    first.resize(900, 700);
    second.resize(900, 700);
    first.show();
    second.show();
    CloudListModel* model = first.cloudModel();

    report("sort 5,000", timeRuns([&] { model->setItems(rows); }, [&] { model->sortCloudList(); }));
    model->setItems(rows);
    report("search (1 in 10 kept)", timeRuns([&] { first.setSearchText(QString()); },
                                             [&] { first.setSearchText(QStringLiteral("Invoice")); }));
    report("search cleared", timeRuns([&] { first.setSearchText(QStringLiteral("Invoice")); },
                                      [&] { first.setSearchText(QString()); }));
    if (!app.arguments().contains(QStringLiteral("--no-listing")))
        benchListing(home.filePath(QStringLiteral("service")));
    return 0;
}
