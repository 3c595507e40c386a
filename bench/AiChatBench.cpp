// aichat_bench   the AI panel's chat list and answer reader:
//   scroll:  1,000 chat items of mixed length in the 320-pixel list; the list scrolls top to
//            bottom in 120-pixel steps and each step is painted at once; paint time per frame
//            (median, p95, worst). Target: p95 under 16 ms.
//   stream:  one answer of 5,000 pieces fed to the panel's client and written by the panel's
//            20 ms reader; the longest GUI stall (gap between firings of a 1 ms probe timer) and
//            the resident memory every 1,000 pieces. Target: no stall over 16 ms, flat memory.
//            Every 20th piece ends a paragraph. "--pieces N" shortens it (5,000 pieces take 100 s by design).
// With --shots <folder> it only saves pictures of the panel's sign-in, start and conversation
// pages (mid-answer) and of the consent dialog, as ai-*.png.
// Runs offscreen. Not a test: run it by hand on a quiet machine.

#include "BenchOffline.h"
#include "doctab/AiDataItemModel.h"
#include "doctab/AiDelegate.h"
#include "doctab/AiFrame.h"
#include "doctab/AiPrivacyPolicyDialog.h"
#include "engine/DocBusinessController.h"
#include "net/UserRightsCenter.h"
#include "ravelith/Ravelith.h"
#include "widgets/DialogMgr.h"

#include "TestPdf.h"
#include "doctab/DocControllerWiring.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

// One stream for all results, on standard output.
QTextStream out(stdout);

QString sentence(int i)
{
    static const QStringList words = {QStringLiteral("document"), QStringLiteral("the"),      QStringLiteral("summary"),
                                      QStringLiteral("page"),     QStringLiteral("analysis"), QStringLiteral("of"),
                                      QStringLiteral("contract"), QStringLiteral("表格"),     QStringLiteral("value")};
    QStringList text;
    // Multiples of 11, 0 included, get a long text of 180 words; the rest get 3 to 42. Item 1 has
    // 3 + 13 = 16 words, item 11 has 180.
    const int length = (i * 37) % 11 == 0 ? 180 : 3 + (i * 13) % 40;
    // The step of 7 shares no factor with the nine words, so a text goes through the whole list
    // before a word comes back. Item 1 starts with words 1, 8 and 6: "the value contract".
    for (int w = 0; w < length; ++w)
        text << words.at((i + w * 7) % words.size());
    return text.join(QLatin1Char(' '));
}

// Questions stand at even rows and answers at odd ones. The minute wraps after 59, item 65 showing
// 09:05:00, while the id keeps counting, so times repeat but ids don't.
void fill(AiDataItemModel& model, int count)
{
    for (int i = 0; i < count; ++i) {
        const auto type = i % 2 == 0 ? AiDataItem::Question : AiDataItem::Answer;
        model.appendItem(new AiDataItem(AiDataItem::Running, type, sentence(i),
                                        QStringLiteral("2026/12/17 09:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')),
                                        QStringLiteral("q%1").arg(i)));
    }
}

// Takes the vector by value, so sorting leaves the caller's order alone. It must hold at least one
// entry.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    // The index p * n is cut to a whole number and held at the last entry: four values with p =
    // 0.5 give index 2, the upper middle one, and p = 1.0 gives index 4, held at 3, the maximum.
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// Resident memory in KiB, or -1 when it can't be read.
qint64 residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    // The second field counts resident pages; the factor 4 holds for pages of 4 KiB.
    return fields.size() > 1 ? fields[1].toLongLong() * 4 : -1;
}

void benchScroll()
{
    QListView view;
    AiDataItemModel model;
    AiDelegate delegate(&view);
    view.viewport()->setProperty("initName", QStringLiteral("aiListView"));
    // Per-pixel mode makes the scroll bar count pixels, which the 120-pixel steps below rely on;
    // per-item mode would count rows.
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setItemDelegate(&delegate);
    view.resize(296, 520);
    view.show();
    // The model is filled before the view knows it, so the layout time covers the full list and
    // not 1,000 insertions.
    fill(model, 1000);
    QElapsedTimer layout;
    layout.start();
    view.setModel(&model);
    // Lays the items out now; the view would otherwise put it off to a later event, outside the
    // timer.
    view.doItemsLayout();
    const double layoutMs = layout.nsecsElapsed() / 1e6;
    QApplication::processEvents();
    std::vector<double> frames;
    QScrollBar* bar = view.verticalScrollBar();
    // The first step is at 0, so there is at least one frame for percentile() even if the list
    // needs no scrolling.
    for (int value = 0; value <= bar->maximum(); value += 120) {
        bar->setValue(value);
        QElapsedTimer timer;
        timer.start();
        // repaint() paints before it returns, whereas update() would only queue the paint and the
        // timer would miss it.
        view.viewport()->repaint();
        frames.push_back(timer.nsecsElapsed() / 1e6);
    }
    out << QStringLiteral("scroll  1000 items, layout %1 ms; %2 frames: median %3 ms  p95 %4 ms  worst %5 ms")
               .arg(layoutMs, 0, 'f', 1)
               .arg(frames.size())
               .arg(percentile(frames, 0.5), 0, 'f', 2)
               .arg(percentile(frames, 0.95), 0, 'f', 2)
               .arg(percentile(frames, 1.0), 0, 'f', 2)
        << Qt::endl;
}

// The compact form stays on one line: a newline inside data is written as an escape.
QString frame(const QString& data)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{"code", 0}, {"message", QString()}, {"data", data}}).toJson(QJsonDocument::Compact));
}

void benchStream(int pieces)
{
    installDocControllerServices();
    auto controller = QSharedPointer<DocBusinessController>::create();
    AiFrame panel(controller);
    panel.resize(320, 587);
    panel.show();
    AiManager* client = panel.aiManager();
    // The pieces go in before the clock starts; only the closing DONE waits for the probe. Pieces
    // 19, 39, 59 and so on end in a newline.
    for (int i = 0; i < pieces; ++i)
        client->slotRecvTextMsg(
            frame(QStringLiteral("piece %1 of the answer,%2").arg(i).arg(i % 20 == 19 ? "\n" : " ")));
    // The first paint (fonts, style sheet) is not part of the reading.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    // Read after the first paint, so that what fonts and styles take is not counted as growth.
    const qint64 startKiB = residentKiB();
    QElapsedTimer clock;
    clock.start();
    qint64 lastProbe = clock.nsecsElapsed();
    double worstGapMs = 0;
    double windowGapMs = 0;
    std::vector<double> gaps;
    // A piece every 20 ms means about 20 probe firings; room for 25 keeps the vector from growing,
    // and so stalling the thread, during the run.
    gaps.reserve(size_t(pieces) * 25);
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    // The timer can't fire while the GUI thread is busy, so a 30 ms block shows up as a gap of
    // about 30 ms instead of 1.
    QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
        const qint64 now = clock.nsecsElapsed();
        worstGapMs = std::max(worstGapMs, (now - lastProbe) / 1e6);
        windowGapMs = std::max(windowGapMs, (now - lastProbe) / 1e6);
        gaps.push_back((now - lastProbe) / 1e6);
        lastProbe = now;
    });
    int ticks = 0;
    // Counts one piece per tick. probe is the context object, so the connection goes with it,
    // before the panel and its timer.
    QObject::connect(panel.chunkTimer(), &QTimer::timeout, &probe, [&] {
        ++ticks;
        if (ticks % 1000 == 0) {
            out << QStringLiteral("stream  %1 pieces written, %2 s, rss %3 MiB, longest stall of these 1000 %4 ms")
                       .arg(ticks)
                       .arg(clock.elapsed() / 1000.0, 0, 'f', 1)
                       .arg(residentKiB() / 1024.0, 0, 'f', 1)
                       .arg(windowGapMs, 0, 'f', 1)
                << Qt::endl;
            // Each report covers its own 1,000 ticks; worstGapMs keeps the maximum of the whole
            // run.
            windowGapMs = 0;
        }
    });
    probe.start(1);
    client->slotRecvTextMsg(frame(QStringLiteral("DONE")));
    // The test for no ticks keeps the loop going until the first one, should the timer not be
    // running yet. The 1 ms probe keeps waking the wait, so the stop of the chunk timer is
    // noticed.
    while (panel.chunkTimer()->isActive() || ticks == 0)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    out << QStringLiteral("stream  probe gaps: median %1 ms  p99 %2 ms  p99.9 %3 ms; gaps over 16 ms: %4")
               .arg(percentile(gaps, 0.5), 0, 'f', 2)
               .arg(percentile(gaps, 0.99), 0, 'f', 2)
               .arg(percentile(gaps, 0.999), 0, 'f', 2)
               .arg(std::count_if(gaps.begin(), gaps.end(), [](double gap) { return gap > 16; }))
        << Qt::endl;
    out << QStringLiteral("stream  %1 pieces in %2 s: longest GUI stall %3 ms; rss %4 -> %5 MiB")
               .arg(pieces)
               .arg(clock.elapsed() / 1000.0, 0, 'f', 1)
               .arg(worstGapMs, 0, 'f', 1)
               .arg(startKiB / 1024.0, 0, 'f', 1)
               .arg(residentKiB() / 1024.0, 0, 'f', 1)
        << Qt::endl;
}

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool save(QWidget* widget, const QString& folder, const char* name)
{
    // Lets pending layout and paint events run before the grab.
    settle(150);
    const bool saved = widget->grab().save(folder + QStringLiteral("/ai-%1.png").arg(QLatin1String(name)));
    out << name << (saved ? " saved" : " NOT saved") << Qt::endl;
    return saved;
}

int shots(const QString& folder)
{
    QDir().mkpath(folder);
    OVD_Init();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Annual Report 2026.pdf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(TestPdf::simple(12)) <= 0)
        return 1;
    // Flushes the buffered bytes before the controller opens the file.
    file.close();
    installDocControllerServices();
    auto controller = QSharedPointer<DocBusinessController>::create();
    QSignalSpy opened(controller.data(), &DocBusinessController::openFileFinish);
    controller->onOpenFile(path, QString());
    opened.wait(10000);

    UserRightsCenter::instance()->clearSession();
    AiFrame panel(controller);
    panel.resize(320, 640);
    panel.show();
    save(&panel, folder, "signin");
    UserRightsCenter::instance()->applySignIn(QJsonObject{{"user_id", "u1"}, {"authorization", "t"}});
    // The session is filled before the signal goes out, so a slot that reads it finds the user.
    emit UserRightsCenter::instance()->loginStateChange(true);
    save(&panel, folder, "start");

    panel.findChild<QStackedWidget*>(QStringLiteral("aiStackedWidget"))->setCurrentIndex(AiFrame::ConversationPage);
    AiDataItemModel* model = panel.model();
    model->appendItem(new AiDataItem(AiDataItem::Running, AiDataItem::Answer,
                                     QStringLiteral("This annual report describes the company's results for 2026: "
                                                    "revenue grew by 12 %, driven by the new cloud services, while "
                                                    "costs stayed flat. The outlook for 2027 is cautious."),
                                     QStringLiteral("2026/12/17 09:40:12"), QStringLiteral("0")));
    model->appendItem(new AiDataItem(AiDataItem::Running, AiDataItem::Question,
                                     QStringLiteral("What are the main risks?"), QStringLiteral("2026/12/17 09:41:03"),
                                     QStringLiteral("0")));
    auto* partial = new AiDataItem(AiDataItem::Running, AiDataItem::Answer,
                                   QStringLiteral("The report names three main risks: currency swings in the export "
                                                  "markets, the"),
                                   QStringLiteral("2026/12/17 09:41:05"), QStringLiteral("0"));
    // Set before the append, so the item enters the model already unfinished.
    partial->finished = false;
    model->appendItem(partial);
    panel.findChild<QTextEdit*>(QStringLiteral("aiTextEdit"))->setEnabled(false);
    save(&panel, folder, "conversation");
    // Row 2 is the partial answer, after the first answer and the question.
    model->removeItem(2);
    model->appendItem(new AiDataItem(AiDataItem::Running, AiDataItem::Waiting,
                                     QStringLiteral("I'll think about it again..."), QString(), QStringLiteral("0")));
    save(&panel, folder, "thinking");

    const QSharedPointer<AbsDialogWidget> consent(new AiPrivacyPolicyDialog);
    DialogMgr::show(consent, DialogMgr::BtnClose, {QStringLiteral("Agree"), QStringLiteral("Cancel")});
    // window() is the top-level window around the widget, so the picture is not limited to the
    // widget itself.
    save(consent->window(), folder, "consent");
    DialogMgr::closeWidget(consent);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    benchoffline::install();
    // Qt reads the platform when the application object is made, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int pieces = 5000;
    const QStringList args = QApplication::arguments();
    // Index 0 is the program itself, and a flag with no value after it is ignored.
    if (const qsizetype at = args.indexOf(QStringLiteral("--shots")); at > 0 && at + 1 < args.size())
        return shots(args.at(at + 1));
    // Text that isn't a number gives 0 pieces, so only DONE is sent.
    if (const qsizetype at = args.indexOf(QStringLiteral("--pieces")); at > 0 && at + 1 < args.size())
        pieces = args.at(at + 1).toInt();
    benchScroll();
    benchStream(pieces);
    return 0;
}
