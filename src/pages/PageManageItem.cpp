/*
 * Draws one page tile from background to badge and reports selection changes and double clicks as
 * signals. The constructor sets the geometry in unscaled tile coordinates; paint then draws the
 * background, the thumbnail with its border and the page number, with colours that follow the
 * selection and hover state.
 */
#include "pages/PageManageItem.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

PageManageItem::PageManageItem(int pageIndex, PageOprView* view) : PageOprItem(pageIndex, view)
{
    m_tileRect = QRectF(0, 0, 152, 222);
    m_labelRect = QRectF(0, 196, 152, 22);
    // The image ends at y = 192 and the badge row runs from 196 to 218, which leaves 4 between
    // them and 4 below the row.
    m_imageArea = QRectF(12, 12, 128, 180);
}

QRectF PageManageItem::badgeRect(double textAdvance, int textLength) const
{
    const QRectF label = labelRect();
    // A single character gets 20 of padding and longer numbers 12, which keeps short badges from
    // getting too narrow. A digit 8 wide gives a badge of 28, starting at x = 62 in a row 152
    // wide.
    const double width = textAdvance + (textLength == 1 ? 20 : 12);
    return {label.x() + (label.width() - width) / 2, label.y(), width, label.height()};
}

void PageManageItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* /*widget*/)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->fillRect(option->rect, QColor(QStringLiteral("#FFFFFF")));
    if (option->state & QStyle::State_Selected) {
        painter->setBrush(QColor(QStringLiteral("#ECEEF0")));
        painter->drawRoundedRect(option->rect, 4, 4);
    } else if (option->state & QStyle::State_MouseOver) {
        painter->setBrush(QColor(QStringLiteral("#F4F5F7")));
        painter->drawRoundedRect(option->rect, 4, 4);
    }
    const QPixmap image = thumbnailImage();
    // While there is no thumbnail, the border drawn below still marks the page's place.
    if (!image.isNull())
        painter->drawPixmap(m_imageRect, image, QRectF(image.rect()));
    const bool selected = isSelected();
    painter->setPen(selected ? QColor(0, 173, 111) : QColor(219, 220, 224));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(m_imageRect);

    const QString number = QString::number(m_pageIndex + 1);
    const QRectF badge = badgeRect(painter->fontMetrics().horizontalAdvance(number), int(number.size()));
    if (selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(QStringLiteral("#00AD6F")));
        painter->drawRoundedRect(badge, 4, 4);
        painter->setPen(Qt::white);
    } else {
        painter->setPen(QColor(32, 32, 32));
    }
    painter->drawText(badge, Qt::AlignCenter, number);
    painter->restore();
}

void PageManageItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    PageOprItem::mouseDoubleClickEvent(event);
    emit itemDoubleClick(m_pageIndex);
}

QVariant PageManageItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // This change is reported after the state has switched, so a receiver that calls isSelected()
    // gets the new value.
    if (change == ItemSelectedHasChanged)
        emit itemSelectChange();
    return PageOprItem::itemChange(change, value);
}
