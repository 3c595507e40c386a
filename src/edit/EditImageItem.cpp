// Minimal form of the editable image item until page content editing is built.
#include "edit/EditImageItem.h"

#include "view/DocumentView.h"
#include "view/PageItem.h"

#include "ravelith/IPage.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

EditImageItem::EditImageItem(IPageObject* object, PageItem* pageItem, QGraphicsItem* parent)
    : QGraphicsObject(parent), m_object(object), m_pageItem(pageItem)
{
}

EditImageItem::~EditImageItem() = default;

QRectF EditImageItem::boundingRect() const
{
    return QRectF(QPointF(0, 0), m_rect.size());
}

void EditImageItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!m_editable || !m_checked)
        return;
    QPen pen(QColor(QStringLiteral("#2FBDF7")));
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(boundingRect());
}

void EditImageItem::setItemRect(const QPointF& topLeft, const QPointF& bottomRight)
{
    prepareGeometryChange();
    m_rect = QRectF(topLeft, bottomRight).normalized();
    setPos(m_rect.topLeft());
    update();
}

void EditImageItem::setObjectIndex(int key)
{
    m_key = key;
    if (m_object)
        m_object->setKey(key);
}

void EditImageItem::setEditable(bool editable)
{
    m_editable = editable;
    if (!editable)
        m_checked = false;
    update();
}

void EditImageItem::setChecked(bool checked)
{
    m_checked = checked;
    update();
}

void EditImageItem::hideItem()
{
    setVisible(false);
}

void EditImageItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (!m_editable || (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)) {
        event->ignore();
        return;
    }
    event->accept();
    DocumentView* view = m_pageItem ? m_pageItem->view() : nullptr;
    if (!view)
        return;
    const QPoint viewportPos = view->mapFromScene(event->scenePos());
    QMouseEvent mapped(QEvent::MouseButtonPress, viewportPos, view->viewport()->mapToGlobal(viewportPos),
                       event->button(), event->buttons(), event->modifiers());
    view->itemMousePressEvent(this, false, m_pageItem, &mapped);
}
