/*
 * Exercises the window agent at two levels: the static hit test as pure geometry, with no window
 * shown, and real top-level windows driven by synthetic mouse input. The interactive tests share
 * one path: build() lays out and shows a window, then drag() or a QTest click feeds events to its
 * QWindow, and the test compares the resulting geometry or state. Each test makes its own window,
 * so nothing carries over between them. Results that depend on the window system are mostly
 * awaited with the QTRY macros, since a move or resize may only land once events are processed.
 */
#include "qwk/WidgetWindowAgent.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

using Agent = QWK::WidgetWindowAgent;

class TestWindowAgent : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this with hitTest() through the _data suffix and runs that test once per row
    // added here.
    void hitTest_data();
    void hitTest();
    void setupRefusesChildWidgets();
    void setupDropsDecorationHints();
    void titleBarDragMovesWindow();
    void labelOverTitleBarStillMoves();
    void hitTestVisibleButtonTakesClick();
    void edgeDragResizesWithinMinimum();
    void doubleClickOnTitleMaximises();
    void fixedSizeWindowDoesNotResize();

private:
    // The window is held by value and the widgets are its descendants, so Qt's parent ownership
    // deletes them with it; the widget pointers must not be deleted separately.
    struct Fixture {
        QWidget window;
        QWidget* titleBar = nullptr;
        QLabel* title = nullptr;
        QPushButton* button = nullptr;
        Agent* agent = nullptr;
    };
    static void build(Fixture& f);
    static void drag(QWidget& window, QPoint from, QPoint to);
};

void TestWindowAgent::hitTest_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<bool>("resizable");
    // The hit code travels as int, so the enum needs no metatype declaration to be stored in a
    // column.
    QTest::addColumn<int>("expected");
    // Window 400 x 300, border 6, title bar (0,0 400x40), a clickable button at (300,5 30x30).
    QTest::newRow("centre is client") << QPoint(200, 150) << true << int(Agent::Client);
    QTest::newRow("title bar is caption") << QPoint(100, 20) << true << int(Agent::Caption);
    // The button covers x 300 to 329 and y 5 to 34, inside the title bar, so a clickable rectangle
    // has to win over the caption.
    QTest::newRow("button in title bar is client") << QPoint(310, 20) << true << int(Agent::Client);
    QTest::newRow("top edge wins over title") << QPoint(100, 2) << true << int(Agent::Top);
    QTest::newRow("left edge") << QPoint(0, 150) << true << int(Agent::Left);
    QTest::newRow("right edge") << QPoint(399, 150) << true << int(Agent::Right);
    QTest::newRow("bottom edge") << QPoint(200, 296) << true << int(Agent::Bottom);
    QTest::newRow("top-left corner") << QPoint(3, 3) << true << int(Agent::TopLeft);
    // y = 10 is past the 6 pixel border, yet a corner is expected: along an edge the corner zone
    // is longer than the border is thick.
    QTest::newRow("corner reaches along the edge") << QPoint(2, 10) << true << int(Agent::TopLeft);
    QTest::newRow("top-right corner") << QPoint(398, 1) << true << int(Agent::TopRight);
    QTest::newRow("bottom-left corner") << QPoint(1, 299) << true << int(Agent::BottomLeft);
    QTest::newRow("bottom-right corner") << QPoint(399, 299) << true << int(Agent::BottomRight);
    // The border covers x 0 to 5, so 6 is the first column that no longer resizes.
    QTest::newRow("just inside the border") << QPoint(6, 150) << true << int(Agent::Client);
    // With resizing off, the edge zones vanish and the point falls through to whatever lies
    // beneath, here the title bar.
    QTest::newRow("edge of a fixed window is title") << QPoint(100, 2) << false << int(Agent::Caption);
    QTest::newRow("edge of a fixed window is client") << QPoint(0, 150) << false << int(Agent::Client);
    // A bare x < 6 comparison would call this the left edge; points outside the window must be
    // ruled out.
    QTest::newRow("outside the window") << QPoint(-5, 20) << true << int(Agent::Client);
}

void TestWindowAgent::hitTest()
{
    QFETCH(QPoint, pos);
    QFETCH(bool, resizable);
    QFETCH(int, expected);
    Agent::HitTestInput in;
    in.windowSize = QSize(400, 300);
    in.titleBar = QRect(0, 0, 400, 40);
    in.clickable = {QRect(300, 5, 30, 30)};
    in.borderWidth = 6;
    in.resizable = resizable;
    QCOMPARE(int(Agent::hitTest(in, pos)), expected);
}

void TestWindowAgent::setupRefusesChildWidgets()
{
    QWidget parent;
    auto* child = new QWidget(&parent);
    Agent agent;
    QVERIFY(!agent.setup(nullptr));
    QVERIFY(!agent.setup(child));
    QVERIFY(agent.setup(&parent));
    // A second setup on the same agent is refused, even for the window it already holds.
    QVERIFY(!agent.setup(&parent));
    QVERIFY(parent.windowFlags() & Qt::FramelessWindowHint);
}

// A dialog frame asks for a title and a close button first; framed by the agent it must still
// reach the window system without decoration, or a window manager draws a second title bar.
void TestWindowAgent::setupDropsDecorationHints()
{
    QWidget frame(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    Agent agent;
    QVERIFY(agent.setup(&frame));
    // The QWindow inspected below exists only once the widget has a native window, which showing
    // it guarantees.
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QVERIFY(frame.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(frame.windowHandle()->flags() & Qt::FramelessWindowHint);
    QVERIFY(!(frame.windowHandle()->flags() & Qt::WindowTitleHint));
}

// Fills a caller's fixture because QWidget cannot be copied and QVERIFY needs a function returning
// void. The layout repeats the numbers used in hitTest(), so both levels test the same geometry.
void TestWindowAgent::build(Fixture& f)
{
    f.window.setGeometry(100, 100, 400, 300);
    f.window.setMinimumSize(200, 150);
    f.titleBar = new QWidget(&f.window);
    f.titleBar->setGeometry(0, 0, 400, 40);
    f.title = new QLabel("Title", f.titleBar);
    f.title->setGeometry(10, 5, 120, 30);
    f.button = new QPushButton("B", f.titleBar);
    f.button->setGeometry(300, 5, 30, 30);
    f.agent = new Agent(&f.window);
    QVERIFY(f.agent->setup(&f.window));
    f.agent->setTitleBar(f.titleBar);
    f.agent->setHitTestVisible(f.button);
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
}

void TestWindowAgent::drag(QWidget& window, QPoint from, QPoint to)
{
    // The pointer ends where `to` was before the window moved; release it there.
    QWindow* w = window.windowHandle();
    // Must be computed before the press, as local coordinates shift once the window follows the
    // pointer. With the window at (100,100), a drag from (200,20) to (260,60) ends at global
    // (360,160); after the move to (160,140) that is local (200,20) again, the point first
    // grabbed.
    const QPoint globalTo = w->mapToGlobal(to);
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    QTest::mouseMove(w, to);
    QTest::mouseRelease(w, Qt::LeftButton, {}, w->mapFromGlobal(globalTo));
}

void TestWindowAgent::titleBarDragMovesWindow()
{
    Fixture f;
    build(f);
    const QPoint start = f.window.pos();
    drag(f.window, QPoint(200, 20), QPoint(260, 60));
    QTRY_COMPARE(f.window.pos(), start + QPoint(60, 40));
    // An unchanged size shows that the drag was taken as a move, not a resize.
    QCOMPARE(f.window.size(), QSize(400, 300));
}

void TestWindowAgent::labelOverTitleBarStillMoves()
{
    Fixture f;
    build(f);
    const QPoint start = f.window.pos();
    drag(f.window, QPoint(50, 20), QPoint(30, 30)); // over the label, which is not hit-test visible
    QTRY_COMPARE(f.window.pos(), start + QPoint(-20, 10));
}

void TestWindowAgent::hitTestVisibleButtonTakesClick()
{
    Fixture f;
    build(f);
    QSignalSpy clicked(f.button, &QPushButton::clicked);
    const QPoint start = f.window.pos();
    // (315,20) is the button's centre; the event goes to the window, so reaching the button
    // depends on normal dispatch to the child.
    QTest::mouseClick(f.window.windowHandle(), Qt::LeftButton, {}, QPoint(315, 20));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(f.window.pos(), start);
}

void TestWindowAgent::edgeDragResizesWithinMinimum()
{
    Fixture f;
    build(f);
    const QRect start = f.window.geometry();
    drag(f.window, QPoint(399, 150), QPoint(449, 150));
    QTRY_COMPARE(f.window.geometry(), QRect(start.topLeft(), QSize(450, 300)));
    // Dragging the left edge far to the right stops at the minimum width; the right edge stays.
    const QRect before = f.window.geometry();
    // Moving 399 pixels right would leave 450 - 399 = 51, below the minimum of 200, so the left
    // edge has to stop after 250.
    drag(f.window, QPoint(1, 150), QPoint(400, 150));
    QTRY_COMPARE(f.window.width(), 200);
    QCOMPARE(f.window.geometry().right(), before.right());
    // Bottom-right corner grows both ways.
    drag(f.window, QPoint(f.window.width() - 1, 299), QPoint(f.window.width() + 29, 319));
    // The width is now 200, so the drag runs from (199,299) to (229,319), adding 30 and 20 to 200
    // x 300.
    QTRY_COMPARE(f.window.size(), QSize(230, 320));
}

void TestWindowAgent::doubleClickOnTitleMaximises()
{
    Fixture f;
    build(f);
    QTest::mouseDClick(f.window.windowHandle(), Qt::LeftButton, {}, QPoint(200, 20));
    QTRY_VERIFY(f.window.isMaximized());
    // The title bar is in no layout and keeps its 400 x 40 geometry when the window grows, so the
    // same point still hits it.
    QTest::mouseDClick(f.window.windowHandle(), Qt::LeftButton, {}, QPoint(200, 20));
    QTRY_VERIFY(!f.window.isMaximized());
}

void TestWindowAgent::fixedSizeWindowDoesNotResize()
{
    Fixture f;
    build(f);
    // Applied after setup, so the agent has to notice size limits that change later; the right
    // edge then counts as client area.
    f.window.setFixedSize(400, 300);
    QCOMPARE(int(f.agent->hitTestAt(QPoint(399, 150))), int(Agent::Client));
    drag(f.window, QPoint(399, 150), QPoint(449, 150));
    QCOMPARE(f.window.size(), QSize(400, 300));
    QTest::mouseDClick(f.window.windowHandle(), Qt::LeftButton, {}, QPoint(200, 20));
    QVERIFY(!f.window.isMaximized());
}

// The moc include that follows is needed because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TestWindowAgent)
#include "tst_windowagent.moc"
