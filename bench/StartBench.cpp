// start_bench [file.pdf]   times the start page with a history of 1000 documents (hard links to
// one copy of the file, half of them with a cover picture):
//   first show:  from creating a main window until its recent list has painted its rows, on the
//                GUI thread, against the bare work under it in the same run (reading
//                historyFiles.json and one stat per path), with their ratio;
//   scroll:      200 rows scrolled through one step at a time, each frame painted, with covers
//                against the same rows without covers, in list and in card mode.
// Runs offscreen in a folder of its own. Not a test: run it by hand on a quiet machine.

#include "BenchOffline.h"
#include "app/HistoryConfig.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "mainwindow/FileListViews.h"
#include "mainwindow/HomePage.h"
#include "mainwindow/HomeTabPage.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/RecentStackedView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QPainter>
#include <QPixmapCache>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <unistd.h>

namespace {

QTextStream out(stdout);
constexpr int kRecords = 1000;
constexpr int kRounds = 5;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Links (or, across file systems, copies) of one file under 1000 names; every second one gets a
// cover picture of its own.
bool makeHistory(const QString& source, const QString& root, QStringList* paths)
{
    QDir().mkpath(root + "/docs");
    QDir().mkpath(root + "/covers");
    const QString base = root + "/docs/base.pdf";
    if (!QFile::copy(source, base))
        return false;
    QJsonObject entries;
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < kRecords; ++i) {
        const QString path = root + QStringLiteral("/docs/doc%1.pdf").arg(i, 4, 10, QLatin1Char('0'));
        if (::link(base.toLocal8Bit().constData(), path.toLocal8Bit().constData()) != 0 && !QFile::copy(base, path))
            return false;
        QJsonObject record{{"OpenDt", now.addSecs(-60 * i).toString(Qt::ISODateWithMs)}, {"fileFlags", 1}};
        if (i % 2 == 0) {
            const QString cover = root + QStringLiteral("/covers/c%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
            QImage image(150, 200, QImage::Format_RGB32);
            image.fill(QColor::fromHsv((i * 7) % 360, 60, 240));
            QPainter painter(&image);
            painter.drawText(image.rect(), Qt::AlignCenter, QString::number(i));
            painter.end();
            image.save(cover, "JPG");
            record.insert("ImagePath", cover);
        }
        entries.insert(path, record);
        paths->append(path);
    }
    const QString store = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/config";
    QDir().mkpath(store);
    QFile file(store + "/historyFiles.json");
    return file.open(QIODevice::WriteOnly) &&
           file.write(QJsonDocument(QJsonObject{{"History", entries}}).toJson()) > 0;
}

// What the start page cannot avoid: the history file read and parsed, one stat per path.
double bareWork()
{
    QElapsedTimer timer;
    timer.start();
    QFile file(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/config/historyFiles.json");
    file.open(QIODevice::ReadOnly);
    const QJsonObject history = QJsonDocument::fromJson(file.readAll()).object().value("History").toObject();
    qint64 bytes = 0;
    for (auto it = history.begin(); it != history.end(); ++it)
        bytes += QFileInfo(it.key()).size();
    Q_UNUSED(bytes);
    return timer.nsecsElapsed() / 1e6;
}

// A new main window until its recent list has painted rows.
double firstShow()
{
    QElapsedTimer timer;
    timer.start();
    auto* window = new MainWindow;
    window->resize(1400, 900);
    window->show();
    QListView* list = window->homeTabPage()->homePage()->recentView()->listView();
    while (!(list->isVisible() && list->model()->rowCount() > 0))
        QCoreApplication::processEvents();
    list->viewport()->repaint();
    const double ms = timer.nsecsElapsed() / 1e6;
    delete window;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return ms;
}

// Mean ms per frame over a scroll through the rows, each step painted at once.
double scrollFrames(RecentListView* view, const QList<CloudFilePropInfo>& rows, bool cards)
{
    view->listModel()->setItems(rows);
    view->setViewMode(cards ? QListView::IconMode : QListView::ListMode);
    view->setFlow(cards ? QListView::LeftToRight : QListView::TopToBottom);
    view->setSpacing(cards ? 20 : 0);
    view->doItemsLayout();
    QCoreApplication::processEvents();
    QPixmapCache::clear();
    QScrollBar* bar = view->verticalScrollBar();
    bar->setValue(0);
    view->viewport()->repaint();
    const int step = 40;
    int frames = 0;
    QElapsedTimer timer;
    timer.start();
    for (int value = 0; value <= bar->maximum(); value += step) {
        bar->setValue(value);
        view->viewport()->repaint();
        ++frames;
    }
    return frames ? timer.nsecsElapsed() / 1e6 / frames : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir root;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, (root.path() + "/" + name).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // No update check: its request would land inside the timed first show.
    benchoffline::install();
    QApplication app(argc, argv);
    QFile qss(":/qss/docmarrow.qss");
    if (qss.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(qss.readAll()));
    const QString source = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf");
    QStringList paths;
    if (!QFileInfo::exists(source) || !makeHistory(source, root.path() + "/work", &paths)) {
        out << "cannot prepare the history from " << source << "\n";
        return 1;
    }
    appConfig* prefs = PDFClientConfig::instance()->preferences;
    PreferParam param = prefs->preferParam();
    param.Recent = kRecords;
    param.DefaultCheck.CheckEnable = false;
    prefs->setPreferParam(param);
    const int records = int(PDFClientConfig::instance()->history->historyList().size());
    out << "history: " << records << " records of " << QFileInfo(source).fileName() << ", half with covers\n";

    QList<double> shows;
    QList<double> bares;
    for (int round = 0; round < kRounds; ++round) {
        bares << bareWork();
        shows << firstShow();
    }
    out << QString("first show: first %1 ms, median %2 ms; bare work median %3 ms; ratio %4\n")
               .arg(shows.first(), 0, 'f', 1)
               .arg(median(shows), 0, 'f', 1)
               .arg(median(bares), 0, 'f', 1)
               .arg(median(shows) / std::max(0.001, median(bares)), 0, 'f', 1);

    QList<CloudFilePropInfo> withCovers;
    for (int i = 0; i < 400 && withCovers.size() < 200; i += 2)
        withCovers << HomePage::fileInfoFromHistory(PDFClientConfig::instance()->history->history(paths.at(i)));
    QList<CloudFilePropInfo> without = withCovers;
    for (CloudFilePropInfo& row : without)
        row.coverPath.clear();
    RecentListView view;
    view.resize(1100, 700);
    view.show();
    for (bool cards : {false, true}) {
        QList<double> covered;
        QList<double> plain;
        for (int round = 0; round < kRounds; ++round) {
            covered << scrollFrames(&view, withCovers, cards);
            plain << scrollFrames(&view, without, cards);
        }
        out << QString("scroll %1: %2 ms/frame with covers, %3 without; ratio %4\n")
                   .arg(cards ? "cards" : "list ")
                   .arg(median(covered), 0, 'f', 2)
                   .arg(median(plain), 0, 'f', 2)
                   .arg(median(covered) / std::max(0.001, median(plain)), 0, 'f', 2);
    }
    return 0;
}
