#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

class QMouseEvent;
class QWidget;
class QWindow;

namespace QWK {

// Gives a frameless top-level widget its window behaviour: it moves by its title bar, maximises
// on a double click there and resizes from its edges. The native move/resize of the window
// system is asked first; where the platform refuses, the agent moves and resizes by hand.
class WidgetWindowAgent final : public QObject {
    Q_OBJECT
public:
    enum SystemButton { Unknown = 0, WindowIcon = 1, Help = 2, Minimize = 3, Maximize = 4, Close = 5 };
    Q_ENUM(SystemButton)

    enum HitArea { Client, Caption, Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };
    Q_ENUM(HitArea)

    // Everything the hit test looks at, in host coordinates.
    struct HitTestInput {
        QSize windowSize;
        QRect titleBar;            // empty: no title bar
        QList<QRect> clickable;    // hit-test visible widgets and system buttons
        int borderWidth = 6;       // resize band inside the window's edge
        bool resizable = true;     // false for fixed-size, maximised or full-screen windows
    };
    // Pure: where a point of the window lies for moving and resizing.
    static HitArea hitTest(const HitTestInput& input, const QPoint& pos);

    explicit WidgetWindowAgent(QObject* parent = nullptr);
    ~WidgetWindowAgent() override;

    // Makes the widget frameless and starts handling its window's mouse input. False when the
    // widget is none or not a top-level window, or when the agent already has a host.
    bool setup(QWidget* w);
    QWidget* hostWidget() const;

    QWidget* titleBar() const;
    void setTitleBar(QWidget* w);
    QWidget* systemButton(SystemButton button) const;
    void setSystemButton(SystemButton button, QWidget* w);
    bool isHitTestVisible(const QWidget* w) const;
    // A hit-test visible widget inside the title bar takes its own clicks instead of moving.
    void setHitTestVisible(const QWidget* w, bool visible = true);

    int borderWidth() const;
    void setBorderWidth(int width);

    // The hit test for the host as it stands now (pos in host coordinates).
    HitArea hitTestAt(const QPoint& pos) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Drag { None, Move, Resize };

    void attachWindow();
    HitTestInput currentInput() const;
    bool onMousePress(QMouseEvent* event);
    bool onMouseMove(QMouseEvent* event);
    bool onMouseRelease(QMouseEvent* event);
    bool onDoubleClick(QMouseEvent* event);
    void updateCursor(HitArea area);
    void dragTo(const QPoint& globalPos);
    QRect resizedRect(const QPoint& delta) const;

    QPointer<QWidget> m_host;
    QPointer<QWindow> m_window;
    QPointer<QWidget> m_titleBar;
    QHash<int, QPointer<QWidget>> m_systemButtons;
    QList<QPointer<const QWidget>> m_hitTestVisible;
    int m_borderWidth = 6;

    Drag m_drag = Drag::None;
    HitArea m_dragArea = Client;
    QPoint m_pressGlobal;
    QRect m_pressGeometry;
    bool m_cursorSet = false;
};

} // namespace QWK
