/*
 * Gives a frameless top-level widget the behaviour of a normal window frame: moving by the title
 * bar, resizing at the borders, matching cursors and maximising on double click. After setup, an
 * event filter on the widget watches for its native window, and a second filter on that window
 * sees mouse events before the child widgets do. Each position is sorted into an area by a hit
 * test on the current layout. Moves and resizes are handed to the window system first; if it
 * declines, the agent drags the window itself from the geometry saved at the press.
 */
#include "qwk/WidgetWindowAgent.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace QWK {

namespace {

bool isLeftPress(const QMouseEvent* event)
{
    return event->button() == Qt::LeftButton;
}

// Corners combine two edges, and areas that are not borders give none. Both the system resize and
// the agent's own resize rely on this mapping.
Qt::Edges edgesOf(WidgetWindowAgent::HitArea area)
{
    switch (area) {
    case WidgetWindowAgent::Left: return Qt::LeftEdge;
    case WidgetWindowAgent::Right: return Qt::RightEdge;
    case WidgetWindowAgent::Top: return Qt::TopEdge;
    case WidgetWindowAgent::Bottom: return Qt::BottomEdge;
    case WidgetWindowAgent::TopLeft: return Qt::TopEdge | Qt::LeftEdge;
    case WidgetWindowAgent::TopRight: return Qt::TopEdge | Qt::RightEdge;
    case WidgetWindowAgent::BottomLeft: return Qt::BottomEdge | Qt::LeftEdge;
    case WidgetWindowAgent::BottomRight: return Qt::BottomEdge | Qt::RightEdge;
    default: return {};
    }
}

Qt::CursorShape cursorOf(WidgetWindowAgent::HitArea area)
{
    switch (area) {
    case WidgetWindowAgent::Left:
    case WidgetWindowAgent::Right: return Qt::SizeHorCursor;
    case WidgetWindowAgent::Top:
    case WidgetWindowAgent::Bottom: return Qt::SizeVerCursor;
    case WidgetWindowAgent::TopLeft:
    case WidgetWindowAgent::BottomRight: return Qt::SizeFDiagCursor;
    case WidgetWindowAgent::TopRight:
    case WidgetWindowAgent::BottomLeft: return Qt::SizeBDiagCursor;
    default: return Qt::ArrowCursor;
    }
}

// Corners are tested first and reach twice the border width along each side, which makes them
// easier to grab. With a border of 8, the point (10, 3) lies in the top strip and within 16 of the
// left side, so it is TopLeft; (20, 3) is plain Top.
WidgetWindowAgent::HitArea edgeArea(const WidgetWindowAgent::HitTestInput& in, const QPoint& pos)
{
    const int b = in.borderWidth;
    const int corner = 2 * b;
    const int w = in.windowSize.width();
    const int h = in.windowSize.height();
    const bool left = pos.x() < b;
    const bool right = pos.x() >= w - b;
    const bool top = pos.y() < b;
    const bool bottom = pos.y() >= h - b;
    const bool nearLeft = pos.x() < corner;
    const bool nearRight = pos.x() >= w - corner;
    const bool nearTop = pos.y() < corner;
    const bool nearBottom = pos.y() >= h - corner;
    if ((top && nearLeft) || (left && nearTop))
        return WidgetWindowAgent::TopLeft;
    if ((top && nearRight) || (right && nearTop))
        return WidgetWindowAgent::TopRight;
    if ((bottom && nearLeft) || (left && nearBottom))
        return WidgetWindowAgent::BottomLeft;
    if ((bottom && nearRight) || (right && nearBottom))
        return WidgetWindowAgent::BottomRight;
    if (left)
        return WidgetWindowAgent::Left;
    if (right)
        return WidgetWindowAgent::Right;
    if (top)
        return WidgetWindowAgent::Top;
    if (bottom)
        return WidgetWindowAgent::Bottom;
    return WidgetWindowAgent::Client;
}

// mapTo needs host to be an ancestor of w, so title bars, buttons and clickable widgets must live
// inside the host window.
QRect rectIn(const QWidget* w, const QWidget* host)
{
    return QRect(w->mapTo(host, QPoint(0, 0)), w->size());
}

} // namespace

// The order sets the priority: borders win over clickable widgets, and these win over the title
// bar. The outside check must come first, since edgeArea would take a negative x for the left
// border.
WidgetWindowAgent::HitArea WidgetWindowAgent::hitTest(const HitTestInput& input, const QPoint& pos)
{
    if (!QRect(QPoint(0, 0), input.windowSize).contains(pos))
        return Client;
    if (input.resizable && input.borderWidth > 0) {
        const HitArea edge = edgeArea(input, pos);
        if (edge != Client)
            return edge;
    }
    for (const QRect& r : input.clickable) {
        if (r.contains(pos))
            return Client;
    }
    return input.titleBar.contains(pos) ? Caption : Client;
}

WidgetWindowAgent::WidgetWindowAgent(QObject* parent) : QObject(parent) {}

WidgetWindowAgent::~WidgetWindowAgent()
{
    if (m_window)
        m_window->removeEventFilter(this);
    if (m_host)
        m_host->removeEventFilter(this);
}

// Works once per agent and only for a top-level widget; other calls return false and change
// nothing. Changing window flags hides a visible widget, so the caller has to show it afterwards.
bool WidgetWindowAgent::setup(QWidget* w)
{
    if (!w || m_host || !w->isWindow())
        return false;
    m_host = w;
    // The window draws its own title bar, so it asks for no decoration hints at all: Qt drops
    // FramelessWindowHint again from a window that keeps CustomizeWindowHint with button hints,
    // and the window manager then adds a second title bar.
    constexpr Qt::WindowFlags decorationHints = Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                                                Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint;
    w->setWindowFlags((w->windowFlags() & ~decorationHints) | Qt::FramelessWindowHint);
    w->setAttribute(Qt::WA_Hover, true);
    w->installEventFilter(this);
    // There may be no native window yet. In that case the filter on the widget attaches it later,
    // on Show or WinIdChange.
    attachWindow();
    return true;
}

QWidget* WidgetWindowAgent::hostWidget() const
{
    return m_host;
}

QWidget* WidgetWindowAgent::titleBar() const
{
    return m_titleBar;
}

void WidgetWindowAgent::setTitleBar(QWidget* w)
{
    m_titleBar = w;
}

QWidget* WidgetWindowAgent::systemButton(SystemButton button) const
{
    return m_systemButtons.value(button);
}

// Registering a button again replaces the earlier widget. A visible system button counts as client
// area, so presses reach it instead of starting a move.
void WidgetWindowAgent::setSystemButton(SystemButton button, QWidget* w)
{
    if (button == Unknown)
        return;
    m_systemButtons.insert(button, w);
}

bool WidgetWindowAgent::isHitTestVisible(const QWidget* w) const
{
    return w && m_hitTestVisible.contains(w);
}

void WidgetWindowAgent::setHitTestVisible(const QWidget* w, bool visible)
{
    if (!w)
        return;
    // Removing first keeps the widget from being listed twice on repeated calls; null entries are
    // cleared out on the same occasion.
    m_hitTestVisible.removeAll(w);
    m_hitTestVisible.removeAll(nullptr);
    if (visible)
        m_hitTestVisible.append(w);
}

int WidgetWindowAgent::borderWidth() const
{
    return m_borderWidth;
}

// Negative widths become 0, and 0 turns the resize borders off in hitTest.
void WidgetWindowAgent::setBorderWidth(int width)
{
    m_borderWidth = qMax(0, width);
}

// Built afresh for each hit test, so layout changes, hidden widgets and window state count at once
// without any notification.
WidgetWindowAgent::HitTestInput WidgetWindowAgent::currentInput() const
{
    HitTestInput in;
    if (!m_host)
        return in;
    in.windowSize = m_host->size();
    in.borderWidth = m_borderWidth;
    const bool fixed = m_host->minimumSize() == m_host->maximumSize();
    const Qt::WindowStates state = m_host->windowState();
    // Without borders in these states, the outermost pixels of a maximised window still belong to
    // the title bar and its buttons.
    in.resizable = !fixed && !(state & (Qt::WindowMaximized | Qt::WindowFullScreen));
    if (m_titleBar && m_titleBar->isVisibleTo(m_host))
        in.titleBar = rectIn(m_titleBar, m_host);
    for (const auto& w : m_hitTestVisible) {
        if (w && w->isVisibleTo(m_host))
            in.clickable.append(rectIn(w, m_host));
    }
    for (const auto& w : m_systemButtons) {
        if (w && w->isVisibleTo(m_host))
            in.clickable.append(rectIn(w, m_host));
    }
    return in;
}

WidgetWindowAgent::HitArea WidgetWindowAgent::hitTestAt(const QPoint& pos) const
{
    return hitTest(currentInput(), pos);
}

// Moves the filter to the widget's current native window, which Qt may create late or replace.
// When nothing changed it returns early.
void WidgetWindowAgent::attachWindow()
{
    QWindow* window = m_host ? m_host->windowHandle() : nullptr;
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
}

bool WidgetWindowAgent::eventFilter(QObject* watched, QEvent* event)
{
    // Events of the widget are only observed, never consumed.
    if (watched == m_host) {
        if (event->type() == QEvent::WinIdChange || event->type() == QEvent::Show)
            attachWindow();
        return false;
    }
    if (watched != m_window || !m_host)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: return onMousePress(static_cast<QMouseEvent*>(event));
    case QEvent::MouseMove: return onMouseMove(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease: return onMouseRelease(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonDblClick: return onDoubleClick(static_cast<QMouseEvent*>(event));
    case QEvent::Leave:
        // During a drag of our own the pointer may leave the window, and the resize cursor should
        // stay.
        if (m_drag == Drag::None)
            updateCursor(Client);
        return false;
    default: return false;
    }
}

// Returning true keeps the press from the widgets below. m_drag is set only when the window system
// declines the move or resize; otherwise the later move and release handlers have no drag to carry
// on.
bool WidgetWindowAgent::onMousePress(QMouseEvent* event)
{
    if (!isLeftPress(event))
        return false;
    const HitArea area = hitTestAt(event->position().toPoint());
    if (area == Client)
        return false;
    if (area == Caption) {
        if (!m_window->startSystemMove())
            m_drag = Drag::Move;
    } else if (!m_window->startSystemResize(edgesOf(area))) {
        m_drag = Drag::Resize;
    }
    m_dragArea = area;
    // Starting point for dragTo and resizedRect, which always work from the press and not from the
    // previous move.
    m_pressGlobal = event->globalPosition().toPoint();
    m_pressGeometry = m_host->geometry();
    return true;
}

bool WidgetWindowAgent::onMouseMove(QMouseEvent* event)
{
    if (m_drag != Drag::None) {
        if (event->buttons() & Qt::LeftButton) {
            dragTo(event->globalPosition().toPoint());
            return true;
        }
        m_drag = Drag::None; // the release went elsewhere
    }
    // The cursor follows the area only while no button is held. The event is passed on, so widgets
    // keep their own hover effects.
    if (event->buttons() == Qt::NoButton) {
        const HitArea area = hitTestAt(event->position().toPoint());
        updateCursor(area == Caption ? Client : area);
    }
    return false;
}

bool WidgetWindowAgent::onMouseRelease(QMouseEvent* event)
{
    if (m_drag == Drag::None || event->button() != Qt::LeftButton)
        return false;
    // The last position is applied before the drag is cleared, because dragTo does nothing once
    // m_drag is None.
    dragTo(event->globalPosition().toPoint());
    m_drag = Drag::None;
    return true;
}

bool WidgetWindowAgent::onDoubleClick(QMouseEvent* event)
{
    if (!isLeftPress(event) || hitTestAt(event->position().toPoint()) != Caption)
        return false;
    // The press before may have begun a drag of our own; left active, the next move or release
    // would put the old geometry onto the window just maximised or restored.
    m_drag = Drag::None;
    const bool fixed = m_host->minimumSize() == m_host->maximumSize();
    if (fixed)
        return true;
    if (m_host->isMaximized())
        m_host->showNormal();
    else
        m_host->showMaximized();
    return true;
}

// m_cursorSet records that the resize cursor is ours, so unsetCursor runs only to take back a
// cursor set here.
void WidgetWindowAgent::updateCursor(HitArea area)
{
    if (area == Client || area == Caption) {
        if (m_cursorSet)
            m_window->unsetCursor();
        m_cursorSet = false;
        return;
    }
    m_window->setCursor(cursorOf(area));
    m_cursorSet = true;
}

void WidgetWindowAgent::dragTo(const QPoint& globalPos)
{
    const QPoint delta = globalPos - m_pressGlobal;
    if (m_drag == Drag::Move)
        m_host->move(m_pressGeometry.topLeft() + delta);
    else if (m_drag == Drag::Resize)
        m_host->setGeometry(resizedRect(delta));
}

// Clamps the size first and then derives the moving edge from it, so the opposite edge stays put
// when a limit is reached. The lower limit is at least 1 by 1, as a widget's default minimum is 0.
QRect WidgetWindowAgent::resizedRect(const QPoint& delta) const
{
    const Qt::Edges edges = edgesOf(m_dragArea);
    const QSize minSize = m_host->minimumSize().expandedTo(QSize(1, 1));
    const QSize maxSize = m_host->maximumSize();
    QRect r = m_pressGeometry;
    if (edges & Qt::LeftEdge) {
        const int w = qBound(minSize.width(), r.width() - delta.x(), maxSize.width());
        // QRect's right is left + width - 1, hence the + 1. With left 100, width 400 and a minimum
        // of 200, dragging by +350 asks for 50, gets 200, and left becomes 499 - 200 + 1 = 300.
        r.setLeft(r.right() - w + 1);
    } else if (edges & Qt::RightEdge) {
        r.setWidth(qBound(minSize.width(), r.width() + delta.x(), maxSize.width()));
    }
    if (edges & Qt::TopEdge) {
        const int h = qBound(minSize.height(), r.height() - delta.y(), maxSize.height());
        r.setTop(r.bottom() - h + 1);
    } else if (edges & Qt::BottomEdge) {
        r.setHeight(qBound(minSize.height(), r.height() + delta.y(), maxSize.height()));
    }
    return r;
}

} // namespace QWK
