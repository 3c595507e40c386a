/*
 * Tracks, through an application-wide event filter, whether the user is working by keyboard, and
 * places a QFocusFrame to match. Key presses and focus reasons set m_keyboard, a widget's FocusIn
 * calls frame() with the widget to surround or null, and a mouse press ends keyboard mode and
 * removes the frame. Windows get their own frame at first need, and m_shown points to the one last
 * used. The filter consumes no event. install() needs the QApplication to exist.
 */
#include "widgets/KeyboardFocusFrame.h"

#include "ribbon/OvdPdfStyle.h"
#include "ribbon/RibbonAccessible.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>

namespace {

// The frame reaches 2 pixels outside the widget and its ring is 3 thick, so it overlaps the
// widget's edge by 1: around a 100x20 widget the frame is 104x24 with a 98x18 hole.
constexpr int kMargin = 2;
constexpr int kRing = 3;

KeyboardFocusFrame* g_watcher = nullptr;

// The frame's own style: drawn above the widget (so a widget that fills its parent still shows
// it), masked to a thin ring (so nothing under it is covered or repainted for it).
class FocusFrameStyle final : public QProxyStyle {
public:
    FocusFrameStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_FocusFrameHMargin || metric == PM_FocusFrameVMargin)
            return kMargin;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_FocusFrame_AboveWidget)
            return 1;
        if (hint == SH_FocusFrame_Mask && option) {
            if (auto* mask = qstyleoption_cast<QStyleHintReturnMask*>(returnData)) {
                const QRect outer = option->rect;
                mask->region = QRegion(outer) - QRegion(outer.adjusted(kRing, kRing, -kRing, -kRing));
                return 1;
            }
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element == CE_FocusFrame) {
            Qtitan::OvdPdfStyle::drawFocusFrame(painter, QRectF(option->rect));
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
};

bool wantsFrame(const QWidget* widget)
{
    return widget && !widget->isWindow() && widget->parentWidget() &&
           !widget->property(Qtitan::kDrawsOwnFocusProperty).toBool();
}

bool isNavigationKey(int key)
{
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return true;
    default:
        return false;
    }
}

} // namespace

void KeyboardFocusFrame::install()
{
    if (g_watcher)
        return;
    g_watcher = new KeyboardFocusFrame();
    g_watcher->setParent(qApp);
    qApp->installEventFilter(g_watcher);
}

QWidget* KeyboardFocusFrame::framedWidget()
{
    if (!g_watcher || !g_watcher->m_shown || g_watcher->m_shown->isHidden())
        return nullptr;
    return g_watcher->m_shown->widget();
}

void KeyboardFocusFrame::frame(QWidget* widget)
{
    // Takes the frame off the previous window, since the new one uses its own. Within one window,
    // setWidget() below simply moves it.
    if (m_shown && (!widget || m_shown->window() != widget->window()))
        m_shown->setWidget(nullptr);
    if (!widget)
        return;
    QWidget* window = widget->window();
    // This is a reference into the hash, so nothing may insert into m_frames while it is in use.
    QPointer<QFocusFrame>& frame = m_frames[window];
    if (!frame) {
        // A child of the window, so it goes with the window.
        frame = new QFocusFrame(window);
        auto* style = new FocusFrameStyle();
        // setStyle() takes no ownership; the parent makes the style go with the frame.
        style->setParent(frame);
        frame->setStyle(style);
        // Drops the entry with its window, so a later window at the same address starts afresh.
        // The pointer serves only as a key here.
        connect(window, &QObject::destroyed, this, [this, window] { m_frames.remove(window); });
    }
    frame->setWidget(widget);
    m_shown = frame;
}

bool KeyboardFocusFrame::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        // The filter runs before the widget sees the key, so the flag is already set when an arrow
        // key moves the focus.
        if (isNavigationKey(static_cast<QKeyEvent*>(event)->key()))
            m_keyboard = true;
        break;
    case QEvent::MouseButtonPress:
        if (m_keyboard) {
            m_keyboard = false;
            frame(nullptr);
        }
        break;
    case QEvent::FocusIn: {
        if (!watched->isWidgetType())
            break;
        auto* widget = static_cast<QWidget*>(watched);
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Other reasons, such as window activation, leave the mode as it was, so the frame returns
        // with its window after keyboard use.
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
            m_keyboard = true;
        else if (reason == Qt::MouseFocusReason)
            m_keyboard = false;
        frame(m_keyboard && wantsFrame(widget) ? widget : nullptr);
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
