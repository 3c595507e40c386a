// cloudlist_bench   times the cloud list with 5,000 rows shown in two windows' views (one model):
//   sort:    sortCloudList on rows in random order (folders and files, some pinned);
//   search:  a search text that keeps about a tenth of the rows, and clearing it again.
// Each figure is the median and the worst of 21 runs, in milliseconds. Target: under 50 ms.
// Runs offscreen. Not a test: run it by hand on a quiet machine.

#include "mainwindow/CloudListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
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

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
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
    return 0;
}
