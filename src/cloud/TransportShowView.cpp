/*
 * Builds a list view with its own model and delegate and links them up. The delegate's refreshItem
 * makes the model announce a row again, and its optionItem is passed on to the view's listeners.
 * Mouse moves are handed to the delegate by hand, and two thin strips at the edges follow the
 * view's size.
 */
#include "cloud/TransportShowView.h"

#include "cloud/TransportShowDelegate.h"
#include "cloud/TransportShowModel.h"

#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>

TransportShowView::TransportShowView(QWidget* parent) : QListView(parent)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
    setAutoScroll(false);
    setSpacing(0);
    setViewMode(QListView::ListMode);
    setFlow(QListView::TopToBottom);
    setLayoutMode(QListView::SinglePass);
    setUniformItemSizes(false);
    setFrameShape(QFrame::NoFrame);

    m_model = new TransportShowModel(this);
    m_delegate = new TransportShowDelegate(this);
    setItemDelegate(m_delegate);
    setModel(m_model);
    connect(m_delegate, &TransportShowDelegate::optionItem, this, &TransportShowView::optionItem);
    connect(m_delegate, &TransportShowDelegate::refreshItem, m_model, &TransportShowModel::refreshRow);

    m_topGradient = new QLabel(this);
    m_topGradient->setObjectName(QStringLiteral("topGradient"));
    m_bottomGradient = new QLabel(this);
    m_bottomGradient->setObjectName(QStringLiteral("bottomGradient"));
}

const QList<CloudFilePropInfo>& TransportShowView::rows() const
{
    return m_model->rows();
}

void TransportShowView::setItem(int row, const CloudFilePropInfo& item)
{
    m_model->setItem(row, item);
}

void TransportShowView::mouseMoveEvent(QMouseEvent* event)
{
    // The delegate follows the pointer over the option buttons.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) {
        QStyleOptionViewItem option;
        // The row's rectangle is put in after the view's own values, since optionButtonRect
        // measures the button from a row's edges.
        initViewItemOption(&option);
        option.rect = visualRect(index);
        m_delegate->editorEvent(event, m_model, option, index);
    }
    QListView::mouseMoveEvent(event);
}

void TransportShowView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    scheduleDelayedItemsLayout(); // rows follow the width
    // The strips are children of the view, not of a layout, so they are placed here: in a view 400
    // px high the lower one starts at 396.
    m_topGradient->setGeometry(0, 0, width(), 4);
    m_bottomGradient->setGeometry(0, height() - 4, width(), 4);
}
