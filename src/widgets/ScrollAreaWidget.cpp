/*
 * Stacks added widgets from top to bottom in a scrolling area and ties its scroll bars to the
 * mouse. The constructor puts an inner layout on a content widget inside the scroll area;
 * addWidget feeds that inner layout, and event switches the bars on hover.
 */
#include "widgets/ScrollAreaWidget.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

ScrollAreaWidget::ScrollAreaWidget(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName("scrollArea");
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Lets the content follow the viewport's width, which matters because the horizontal bar is
    // never shown.
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->horizontalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    m_scrollArea->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    layout->addWidget(m_scrollArea);

    auto* content = new QWidget(m_scrollArea);
    m_innerLayout = new QVBoxLayout(content);
    m_innerLayout->setSpacing(0);
    m_innerLayout->setContentsMargins(0, 0, 0, 0);
    m_scrollArea->setWidget(content);

    // Without this attribute Qt sends the widget no hover events, and the bars would stay disabled
    // as they are set below.
    setAttribute(Qt::WA_Hover);
    m_scrollArea->horizontalScrollBar()->setEnabled(false);
    m_scrollArea->verticalScrollBar()->setEnabled(false);
}

void ScrollAreaWidget::addWidget(QWidget* widget)
{
    m_innerLayout->addWidget(widget);
}

bool ScrollAreaWidget::event(QEvent* event)
{
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) {
        const bool enable = event->type() == QEvent::HoverEnter;
        m_scrollArea->horizontalScrollBar()->setEnabled(enable);
        m_scrollArea->verticalScrollBar()->setEnabled(enable);
    }
    return QWidget::event(event);
}
