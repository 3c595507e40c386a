/*
 * Shows a group's items as a grid and turns mouse input into signals. relayout() reads the group
 * and rebuilds the list of cells; painting, hit testing and tooltips then work from that list
 * alone. It has to run again whenever the group signals a change, the column limit or the labels
 * change, or the widget is resized. Moving the mouse sets the selected item, and a press and
 * release on one item make a click, which also closes the menus the gallery sits in.
 */
#include "ribbon/RibbonGallery.h"

#include "ribbon/RibbonGalleryGroup.h"
#include "ribbon/RibbonGalleryItem.h"

#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace Qtitan {

namespace {
constexpr int kHeadingHeight = 24;
constexpr int kLabelHeight = 16;
} // namespace

RibbonGallery::RibbonGallery(QWidget* parent) : QWidget(parent)
{
    // Without tracking, move events come only while a button is held, and hovering would not
    // select anything.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
}

void RibbonGallery::setGalleryGroup(RibbonGalleryGroup* group)
{
    // Changes in the old group must no longer lay out this gallery. The QPointer reads as null if
    // that group has already been deleted.
    if (m_group)
        disconnect(m_group, nullptr, this, nullptr);
    m_group = group;
    // These point at items of the old group, so they are dropped together, without a
    // currentItemChanged.
    m_selected = m_pressed = m_checked = nullptr;
    if (group)
        connect(group, &RibbonGalleryGroup::changed, this, &RibbonGallery::relayout);
    relayout();
}

RibbonGalleryGroup* RibbonGallery::galleryGroup() const
{
    return m_group;
}

void RibbonGallery::setColumnCount(int count)
{
    // Zero, which negative counts become too, sets no limit: a row takes as many cells as the
    // width allows. sizeHint() then asks for one column.
    m_columns = qMax(0, count);
    relayout();
}

int RibbonGallery::columnCount() const
{
    return m_columns;
}

void RibbonGallery::setLabelsVisible(bool visible)
{
    m_labelsVisible = visible;
    relayout();
}

bool RibbonGallery::isLabelsVisible() const
{
    return m_labelsVisible;
}

void RibbonGallery::setScrollBarPolicy(Qt::ScrollBarPolicy policy)
{
    m_scrollPolicy = policy;
}

Qt::ScrollBarPolicy RibbonGallery::scrollBarPolicy() const
{
    return m_scrollPolicy;
}

void RibbonGallery::setCheckedItem(RibbonGalleryItem* item)
{
    // The mark moves only when a caller sets it; a click does not change it. Null clears it.
    m_checked = item;
    update();
}

RibbonGalleryItem* RibbonGallery::checkedItem() const
{
    return m_checked;
}

RibbonGalleryItem* RibbonGallery::selectedItem() const
{
    return m_selected;
}

void RibbonGallery::relayout()
{
    m_cells.clear();
    m_contentHeight = 0;
    if (!m_group) {
        updateGeometry();
        update();
        return;
    }
    const QSize cell = m_group->size();
    const int cellHeight = cell.height() + (m_labelsVisible ? kLabelHeight : 0);
    // At least one cell wide, so a narrow gallery still lays out one column. With no width yet,
    // the column limit stands in: four columns of 64 give 256.
    const int available = qMax(cell.width(), width() > 0 ? width() : cell.width() * qMax(1, m_columns));
    // The inner qMax guards against dividing by a zero cell width. A width of 300 with cells of 64
    // gives 4 per row, and a limit of 3 columns lowers that to 3.
    int perRow = qMax(1, available / qMax(1, cell.width()));
    if (m_columns > 0)
        perRow = qMin(perRow, m_columns);
    int x = 0;
    int y = 0;
    int inRow = 0;
    for (int i = 0; i < m_group->itemCount(); ++i) {
        RibbonGalleryItem* item = m_group->item(i);
        if (item->isSeparator()) {
            // A heading first closes a row that is partly filled. At the top, or right after
            // another heading, there is none, and no gap is left.
            if (inRow > 0)
                y += cellHeight;
            m_cells.append({item, QRect(0, y, available, kHeadingHeight)});
            y += kHeadingHeight;
            x = inRow = 0;
            continue;
        }
        // The row breaks when the next item needs room, not when the row fills up, so a full last
        // row is not followed by an empty one.
        if (inRow == perRow) {
            y += cellHeight;
            x = inRow = 0;
        }
        m_cells.append({item, QRect(x, y, cell.width(), cellHeight)});
        x += cell.width();
        ++inRow;
    }
    // y is the top of the last row, whose height is still to be added. Five items of 64 by 64 with
    // labels, four per row, end at y = 80 with one in the row, so the height is 160.
    m_contentHeight = y + (inRow > 0 ? cellHeight : 0);
    // The height feeds sizeHint(), so the surrounding layout must ask for it again.
    updateGeometry();
    update();
}

QSize RibbonGallery::sizeHint() const
{
    const int cellWidth = m_group ? m_group->size().width() : 0;
    return QSize(cellWidth * qMax(1, m_columns), m_contentHeight);
}

RibbonGalleryItem* RibbonGallery::itemAt(const QPoint& pos) const
{
    for (const Cell& c : m_cells) {
        // Headings are passed over, so they are never hovered, clicked or given a tooltip.
        // Disabled items are returned, and callers check for them.
        if (!c.item->isSeparator() && c.rect.contains(pos))
            return c.item;
    }
    return nullptr;
}

QRect RibbonGallery::itemRect(const RibbonGalleryItem* item) const
{
    for (const Cell& c : m_cells) {
        if (c.item == item)
            return c.rect;
    }
    // An item that has no cell gives a null rectangle.
    return {};
}

void RibbonGallery::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    for (const Cell& c : m_cells) {
        if (c.item->isSeparator()) {
            QFont f = font();
            f.setBold(true);
            painter.setFont(f);
            painter.setPen(palette().color(QPalette::WindowText));
            painter.drawText(c.rect.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, c.item->caption());
            painter.setFont(font());
            continue;
        }
        // The item draws in the cell without its label strip: a cell 80 high leaves 64 for the
        // item and 16 for the caption below.
        QRect r = c.rect;
        if (m_labelsVisible)
            r.setHeight(r.height() - kLabelHeight);
        // draw() is virtual and may change pen, font or clipping; restoring keeps that from the
        // label and the cells that follow.
        painter.save();
        c.item->draw(&painter, this, r, c.item->isEnabled() && isEnabled(), c.item == m_selected,
                     c.item == m_pressed, c.item == m_checked);
        painter.restore();
        if (m_labelsVisible) {
            painter.setPen(palette().color(QPalette::WindowText));
            painter.drawText(QRect(c.rect.left(), r.bottom() + 1, c.rect.width(), kLabelHeight), Qt::AlignCenter,
                             c.item->caption());
        }
    }
}

void RibbonGallery::setSelected(RibbonGalleryItem* item)
{
    // Moves within one cell arrive in numbers; only a change of item is signalled. The new item is
    // stored before the signal, so a slot calling selectedItem() gets it.
    if (item == m_selected)
        return;
    RibbonGalleryItem* previous = m_selected;
    m_selected = item;
    emit currentItemChanged(item, previous);
    update();
}

bool RibbonGallery::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        RibbonGalleryItem* item = itemAt(help->pos());
        // Passing the cell's rectangle makes the tip go away once the mouse leaves that cell.
        if (item && !item->toolTip().isEmpty())
            QToolTip::showText(help->globalPos(), item->toolTip(), this, itemRect(item));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void RibbonGallery::mouseMoveEvent(QMouseEvent* event)
{
    setSelected(itemAt(event->position().toPoint()));
    QWidget::mouseMoveEvent(event);
}

void RibbonGallery::mousePressEvent(QMouseEvent* event)
{
    RibbonGalleryItem* item = itemAt(event->position().toPoint());
    if (!item || !item->isEnabled()) {
        // Accepted even though nothing is pressed, so the click does not go on to the parent
        // widget.
        event->accept();
        return;
    }
    m_pressed = item;
    update();
    emit itemPressed(item);
    event->accept();
}

void RibbonGallery::mouseReleaseEvent(QMouseEvent* event)
{
    // The press is cleared before any signal goes out. Only a release over the item that was
    // pressed counts as a click, so dragging off it cancels.
    RibbonGalleryItem* pressed = m_pressed;
    m_pressed = nullptr;
    update();
    event->accept();
    if (pressed && pressed == itemAt(event->position().toPoint())) {
        emit itemClicked(pressed);
        closeOwningMenus();
    }
}

void RibbonGallery::closeOwningMenus()
{
    // The walk goes on past the first menu, so outer menus among the parents close too.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* menu = qobject_cast<QMenu*>(w))
            menu->close();
    }
}

void RibbonGallery::leaveEvent(QEvent* event)
{
    // Listeners get a currentItemChanged with a null current item, which lets them end a preview.
    setSelected(nullptr);
    QWidget::leaveEvent(event);
}

void RibbonGallery::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

} // namespace Qtitan
