/*
 * Turns mouse events into moves and resizes. While nothing is pressed, mouse moves update m_region
 * and the cursor; a left press then starts a resize if a region is set, or a move if the pointer
 * is on a move handle, and later moves apply it until the release clears the state. m_region is
 * not recomputed while m_pressed is true, so a drag keeps the edge it began with. Hovering needs
 * mouse tracking, which eventFilter() turns on only if the window is installed as an event filter
 * on itself.
 */
#pragma once

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QList>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

// Move and resize logic of a window without native frame: presses on the move handles move it,
// its edges and corners resize it (when resizeable), and a double click in the title band
// toggles maximised and normal (when enabled).
template <class Base = QWidget>
class FramelessWindow : public Base {
public:
    // None is 8, not 0, so compare with it rather than testing a region as a boolean.
    enum Region { Top = 0, Bottom, Left, Right, TopLeft, BottomLeft, BottomRight, TopRight, None };

    explicit FramelessWindow(QWidget* parent = nullptr) : Base(parent) {}

    int resizeRegion() const { return m_region; }
    bool isPressed() const { return m_pressed; }
    int borderWidth() const { return m_borderWidth; }
    int titleBandHeight() const { return m_titleBandHeight; }
    bool isResizeable() const { return m_resizeable; }

    // Sets the region and the cursor for a point in the window's own mapping (parent
    // coordinates for a child window, global ones for a top-level window).
    void updateResizeRegion(const QPoint& p)
    {
        if (!m_resizeable)
            return;
        const QRect c = mappedContentsRect();
        const int L = c.left(), T = c.top(), R = c.right(), B = c.bottom();
        // Corners reach twice as far as edges and are tested first, or the edge strips would claim
        // part of them. With a border of 2 and a rectangle from 0,0 to 399,299, the point 3,3 is
        // TopLeft, 1,100 is Left and 3,100 is None.
        const int b = m_borderWidth, k = 2 * m_borderWidth;
        const int x = p.x(), y = p.y();
        if (L <= x && x <= L + k && T <= y && y <= T + k)
            setRegion(TopLeft, Qt::SizeFDiagCursor);
        else if (R - k <= x && x <= R && B - k <= y && y <= B)
            setRegion(BottomRight, Qt::SizeFDiagCursor);
        else if (L <= x && x <= L + k && B - k <= y && y <= B)
            setRegion(BottomLeft, Qt::SizeBDiagCursor);
        else if (R - k <= x && x <= R && T <= y && y <= T + k)
            setRegion(TopRight, Qt::SizeBDiagCursor);
        else if (L <= x && x <= L + b)
            setRegion(Left, Qt::SizeHorCursor);
        else if (R - b <= x && x <= R)
            setRegion(Right, Qt::SizeHorCursor);
        else if (T <= y && y <= T + b)
            setRegion(Top, Qt::SizeVerCursor);
        else if (B - b <= y && y <= B)
            setRegion(Bottom, Qt::SizeVerCursor);
        else {
            m_region = None;
            if (this->cursor().shape() != Qt::ArrowCursor)
                this->setCursor(Qt::ArrowCursor);
        }
    }

    // Without tracking, Qt sends moves only while a button is held, so the cursor could not change
    // on hover. Calling itself on direct children takes it through the whole widget tree.
    static void setMouseTrackingRecursive(QWidget* widget)
    {
        if (!widget)
            return;
        widget->setMouseTracking(true);
        for (QWidget* child : widget->template findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            setMouseTrackingRecursive(child);
    }

protected:
    virtual void onResizeBegin() {}
    virtual void onResizeEnd() {}
    virtual void showMax() { this->showMaximized(); }
    virtual void showNor() { this->showNormal(); }

    bool m_pressed = false;
    bool m_resizeable = false;
    bool m_maximised = false;
    bool m_titleDoubleClick = false;
    int m_region = None;
    int m_borderWidth = 2;
    // Pointer position minus the frame's top left, taken at the press. Subtracting it from later
    // positions keeps the grabbed point under the pointer.
    QPoint m_pressOffset;
    // Guarded pointers: a deleted handle becomes null and matches nothing.
    QList<QPointer<QWidget>> m_moveWidgets;
    int m_titleBandHeight = 30;
    bool m_movable = true;
    QCursor m_cursor{Qt::ArrowCursor};

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton) {
            this->setFocus(Qt::OtherFocusReason);
            // A resize region wins over a move handle, so a handle that reaches the edge does not
            // block resizing.
            if (m_region != None && this->cursor().shape() != Qt::ArrowCursor) {
                m_pressed = true;
                onResizeBegin();
            } else if (isMoveHandle(event->position().toPoint())) {
                m_pressed = true;
                // For a child window the frame is in parent coordinates and the pointer in global
                // ones; the constant difference cancels out when mouseMoveEvent() subtracts this.
                m_pressOffset = event->globalPosition().toPoint() - this->frameGeometry().topLeft();
            }
        }
        Base::mousePressEvent(event);
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (this->isMaximized() || this->isFullScreen()) {
            Base::mouseMoveEvent(event);
            return;
        }
        m_cursor = QCursor(Qt::ArrowCursor);
        const QPoint p = this->isWindow() ? event->globalPosition().toPoint()
                                          : this->mapToParent(event->position().toPoint());
        if (!m_pressed) {
            updateResizeRegion(p);
            Base::mouseMoveEvent(event);
            return;
        }
        // A top-level window stays put while the pointer is outside the available area of every
        // screen, for instance over a task bar. For a child window p is in parent coordinates, so
        // the test would mean nothing.
        if (this->isWindow() && !onAnyScreen(p)) {
            event->ignore();
            return;
        }
        if (m_region == None) {
            if (m_movable) {
                this->move(event->globalPosition().toPoint() - m_pressOffset);
                event->accept();
            }
        } else {
            this->setGeometry(resizedRect(p));
        }
        Base::mouseMoveEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        m_pressed = false;
        if (m_region != None) {
            m_region = None;
            this->setCursor(Qt::ArrowCursor);
            onResizeEnd();
        }
        Base::mouseReleaseEvent(event);
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        // QWidget's double-click handler calls mousePressEvent(), which can set m_pressed again
        // after this line. The delayed reset runs once that is over, and is dropped if the window
        // is destroyed first.
        QTimer::singleShot(10, this, [this] { m_pressed = false; });
        if (m_titleDoubleClick && QRect(0, 0, this->width(), m_titleBandHeight).contains(event->position().toPoint())) {
            if (m_maximised || this->isMaximized())
                showNor();
            else
                showMax();
        }
        Base::mouseDoubleClickEvent(event);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == this) {
            // Repeated at each paint, so children added later get tracking too.
            if (event->type() == QEvent::Paint)
                setMouseTrackingRecursive(this);
            else if (event->type() == QEvent::WindowStateChange)
                m_maximised = this->isMaximized();
        }
        return Base::eventFilter(watched, event);
    }

    void closeEvent(QCloseEvent* event) override { event->accept(); }

private:
    void setRegion(int region, Qt::CursorShape shape)
    {
        m_region = region;
        this->setCursor(shape);
    }

    QRect mappedContentsRect() const
    {
        const QRect c = this->contentsRect();
        if (this->isWindow())
            return QRect(this->mapToGlobal(c.topLeft()), this->mapToGlobal(c.bottomRight()));
        return QRect(this->mapToParent(c.topLeft()), this->mapToParent(c.bottomRight()));
    }

    bool isMoveHandle(const QPoint& pos) const
    {
        // childAt() returns the deepest child, so a label inside a handle has to be listed itself
        // to work as one. Where there is no child, the window itself has to be listed.
        QWidget* under = this->childAt(pos);
        const QWidget* target = under ? under : this;
        for (const auto& w : m_moveWidgets) {
            if (w == target)
                return true;
        }
        return false;
    }

    static bool onAnyScreen(const QPoint& p)
    {
        for (const QScreen* screen : QGuiApplication::screens()) {
            if (screen->availableGeometry().contains(p))
                return true;
        }
        return false;
    }

    QRect resizedRect(const QPoint& p) const
    {
        QRect r = this->geometry();
        const auto top = [&] {
            // The minimum is checked here because setGeometry() would enforce it by keeping the
            // top left, and the window would slide along. With the bottom at 299 and a minimum
            // height of 100, y 199 is taken (101 > 100) and y 200 is not.
            if (r.bottom() - p.y() + 1 > this->minimumHeight())
                r.setTop(p.y());
        };
        const auto left = [&] {
            if (r.right() - p.x() + 1 > this->minimumWidth())
                r.setLeft(p.x());
        };
        // Right and bottom leave the top left alone, so the minimum size that setGeometry()
        // enforces is enough for them.
        const auto bottom = [&] { r.setHeight(p.y() - r.top()); };
        const auto right = [&] { r.setWidth(p.x() - r.left()); };
        switch (m_region) {
        case Top: top(); break;
        case Bottom: bottom(); break;
        case Left: left(); break;
        case Right: right(); break;
        case TopLeft: left(); top(); break;
        case BottomLeft: left(); bottom(); break;
        case BottomRight: right(); bottom(); break;
        case TopRight: right(); top(); break;
        default: break;
        }
        return r;
    }
};
