#include "app/StartupPhase.h"

#include <QEvent>
#include <QScopeGuard>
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

} // namespace

class TestStartupPhase : public QObject {
    Q_OBJECT

private slots:
    // While page 1 is on its way the window's first frame waits; once the page is ready it is
    // drawn, and repaints asked for meanwhile and later still come.
    void firstFrameWaitsForThePage()
    {
        StartupPhase::begin(true);
        const auto ended = qScopeGuard([] { StartupPhase::end(); });
        QWidget window;
        window.resize(300, 200);
        PaintCount count;
        window.installEventFilter(&count);
        window.show();
        StartupPhase::watchWindow(&window);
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
        StartupPhase::begin(true);
        const auto ended = qScopeGuard([] { StartupPhase::end(); });
        QWidget window;
        window.resize(300, 200);
        PaintCount count;
        window.installEventFilter(&count);
        window.show();
        StartupPhase::watchWindow(&window);
        QTRY_VERIFY_WITH_TIMEOUT(count.paints > 0, 2000);
        QVERIFY(StartupPhase::isRunning());
        const int first = count.paints;
        window.update();
        QTRY_VERIFY(count.paints > first);
    }
};

QTEST_MAIN(TestStartupPhase)
#include "tst_startupphase.moc"
