#include "app/StartupPhase.h"

#include <QEvent>
#include <QTest>
#include <QWidget>

namespace {

// Counts the window's paints as the user would see them come.
struct PaintCount : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// A start that expects a page, and its window shown and watched: its first frame waits for the
// page `waitMs` at most.
struct WatchedStart {
    QWidget window;
    PaintCount count;
    explicit WatchedStart(int waitMs)
    {
        StartupPhase::begin(true);
        window.resize(300, 200);
        window.installEventFilter(&count);
        window.show();
        StartupPhase::watchWindow(&window, waitMs);
    }
    ~WatchedStart() { StartupPhase::end(); }
    Q_DISABLE_COPY_MOVE(WatchedStart)
};

} // namespace

class TestStartupPhase : public QObject {
    Q_OBJECT

private slots:
    // While page 1 is on its way the window's first frame waits; once the page is ready it is
    // drawn, and repaints asked for meanwhile and later still come.
    void firstFrameWaitsForThePage()
    {
        WatchedStart start(60000);
        QWidget& window = start.window;
        PaintCount& count = start.count;
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.update();
        QCoreApplication::processEvents();
        QCOMPARE(count.paints, 0);

        StartupPhase::pageReady();
        QTRY_VERIFY(count.paints > 0);
        const int first = count.paints;
        window.update();
        QTRY_VERIFY(count.paints > first);
    }

    // A page that does not come (a password asked, a failed open) holds the window back only a
    // moment, well before the start gives up waiting.
    void firstFrameGoesWithoutThePage()
    {
        WatchedStart start(50);
        QWidget& window = start.window;
        PaintCount& count = start.count;
        QTRY_VERIFY_WITH_TIMEOUT(count.paints > 0, 2000);
        QVERIFY(StartupPhase::isRunning());
        const int first = count.paints;
        window.update();
        QTRY_VERIFY(count.paints > first);
    }
};

QTEST_MAIN(TestStartupPhase)
#include "tst_startupphase.moc"
