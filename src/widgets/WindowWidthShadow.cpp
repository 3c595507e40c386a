/*
 * Provides a frameless window whose content sits in a central widget, surrounded by a margin in
 * which a drop shadow is painted. Showing it normal or maximised goes through methods that set
 * this margin first, so the layout fits the new state. A separate flag tells a window hidden in
 * place of closing from one that is merely invisible, and the methods that show it again clear
 * that flag.
 */
#include "widgets/WindowWidthShadow.h"

#include "widgets/Compositor.h"

#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>

WindowWidthShadow::WindowWidthShadow(QWidget* parent) : FramelessWindow<QWidget>(parent)
{
    installEventFilter(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // The shadow falls outside the central widget, on the window's own background, which must be
    // translucent for the desktop to show through around it.
    Compositor::setTranslucentBackground(this);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_central = new QWidget(this);
    m_central->setObjectName("centralWidget");
    m_layout->addWidget(m_central);
    setMinimumSize(10, 10);
    // Comes last because it uses both the layout and the central widget.
    setShadowEnabled(true);
}

int WindowWidthShadow::winState() const
{
    return int(windowState());
}

void WindowWidthShadow::setDpi(double dpi)
{
    if (qFuzzyCompare(m_dpi, dpi))
        return;
    m_dpi = dpi;
    emit dpiChanged(dpi);
}

void WindowWidthShadow::setIsHideAsClose(bool hide)
{
    if (m_hideAsClose == hide)
        return;
    m_hideAsClose = hide;
    emit isHideAsCloseChanged(hide);
}

void WindowWidthShadow::setMargins(int margin)
{
    m_layout->setContentsMargins(margin, margin, margin, margin);
}

void WindowWidthShadow::setShadowEnabled(bool on)
{
    if (!m_shadow) {
        m_shadow = new QGraphicsDropShadowEffect(this);
        m_shadow->setColor(QColor(0, 0, 0, 100));
        m_shadow->setBlurRadius(10);
        m_shadow->setOffset(0);
    }
    if (on) {
        // The margin gives the blur room; without it the shadow would be cut off at the window's
        // edge.
        setMargins(m_shadowMargin);
        m_central->setGraphicsEffect(m_shadow);
    } else {
        setMargins(0);
        // setGraphicsEffect(nullptr) deletes the effect; the next call makes a new one.
        m_central->setGraphicsEffect(nullptr);
    }
}

void WindowWidthShadow::setResizeable(bool on)
{
    m_resizeable = on;
}

void WindowWidthShadow::setTitleDoubleClickMaximize(bool on)
{
    m_titleDoubleClick = on;
}

void WindowWidthShadow::setMoveWidgets(const QList<QWidget*>& widgets)
{
    m_moveWidgets.clear();
    for (QWidget* w : widgets)
        m_moveWidgets.append(w);
}

void WindowWidthShadow::setMovable(bool on)
{
    m_movable = on;
}

void WindowWidthShadow::changeTitleBarHeight(int height)
{
    // The given height leaves out the shadow: with a margin of 10, a title bar of 40 makes a band
    // of 50.
    m_titleBandHeight = height + m_shadowMargin;
}

void WindowWidthShadow::showMin()
{
    qDebug() << "WindowWidthShadow::showMin()";
    showMinimized();
}

void WindowWidthShadow::showMax()
{
    qDebug() << "WindowWidthShadow::showMax()";
    // A maximised window has no room for a shadow, so the content is let out to the edges. showNor
    // puts the margin back.
    setMargins(0);
    showMaximized();
}

void WindowWidthShadow::clearHideAsClose()
{
    if (m_hideAsClose) {
        m_hideAsClose = false;
        emit isHideAsCloseChanged(false);
    }
}

void WindowWidthShadow::showNor()
{
    qDebug() << "WindowWidthShadow::showNor()";
    setMargins(m_shadowMargin);
    clearHideAsClose();
    showNormal();
}

void WindowWidthShadow::fullScreen()
{
    showFullScreen();
}

void WindowWidthShadow::winClose()
{
    close();
}

void WindowWidthShadow::winHideAsClose()
{
    // The flag is set before hiding, so code that reacts to the hide can already tell it from an
    // ordinary one.
    setIsHideAsClose(true);
    hide();
}

void WindowWidthShadow::setWinVisible(bool show)
{
    // Hiding through here leaves the flag as it was; showing clears it.
    if (show)
        clearHideAsClose();
    setVisible(show);
}

void WindowWidthShadow::resizeWinSize(int width, int height)
{
    // The size asked for is that of the content: with a margin of 10, 400 x 300 makes a window of
    // 420 x 320.
    resize(width + 2 * m_shadowMargin, height + 2 * m_shadowMargin);
}

void WindowWidthShadow::centerInParent()
{
    // Without a parent the window stays where it is.
    if (const QWidget* parent = parentWidget()) {
        QRect r = geometry();
        r.moveCenter(parent->geometry().center());
        move(r.topLeft());
    }
}

void WindowWidthShadow::setArrowCursor()
{
    setCursor(Qt::ArrowCursor);
}

void WindowWidthShadow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) {
        // Both calls are delayed so that they run after this event has been handled, the repaint a
        // little later than the notice. With this as their context, they are dropped if the window
        // is destroyed first.
        QTimer::singleShot(1, this, &WindowWidthShadow::winStateChanged);
        QTimer::singleShot(30, this, qOverload<>(&QWidget::update));
    }
    FramelessWindow<QWidget>::changeEvent(event);
}
