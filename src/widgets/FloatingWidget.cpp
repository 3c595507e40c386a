/*
 * Builds a translucent popup whose content area is an inner panel, inset on all sides to leave
 * room for its drop shadow. The widget filters its own events: when an activation change leaves
 * another window active, the filter calls closePanel(), which closes the widget, and closeEvent()
 * then emits releaseFinished(). Content belongs in visiblePanel(), which starts shadowMargin()
 * pixels inside the window's corner.
 */
#include "widgets/FloatingWidget.h"

#include "widgets/Compositor.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QVBoxLayout>

FloatingWidget::FloatingWidget(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    setAttribute(Qt::WA_Hover);
    setWindowFlags(windowFlags() | Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    Compositor::setTranslucentBackground(this);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(m_shadowMargin, m_shadowMargin, m_shadowMargin, m_shadowMargin);
    m_visiblePanel = new QWidget(this);
    m_visiblePanel->setObjectName("visiblePanel");
    m_visiblePanel->setAttribute(Qt::WA_StyledBackground);
    layout->addWidget(m_visiblePanel);

    auto* shadow = new QGraphicsDropShadowEffect(m_visiblePanel);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 20));
    shadow->setBlurRadius(16);
    m_visiblePanel->setGraphicsEffect(shadow);
    installEventFilter(this);
}

void FloatingWidget::setCloseOnDeactivate(bool close)
{
    m_closeOnDeactivate = close;
}

bool FloatingWidget::closeOnDeactivate() const
{
    return m_closeOnDeactivate;
}

QWidget* FloatingWidget::visiblePanel() const
{
    return m_visiblePanel;
}

int FloatingWidget::shadowMargin() const
{
    return m_shadowMargin;
}

void FloatingWidget::closePanel()
{
    close();
}

bool FloatingWidget::eventFilter(QObject* watched, QEvent* event)
{
    // ActivationChange arrives on gaining activation as well as on losing it, so the active window
    // is checked too. closePanel() is virtual: a subclass can change what deactivation does.
    if (watched == this && event->type() == QEvent::ActivationChange && m_closeOnDeactivate &&
        QApplication::activeWindow() != this)
        closePanel();
    return QWidget::eventFilter(watched, event);
}

void FloatingWidget::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    emit releaseFinished();
}
