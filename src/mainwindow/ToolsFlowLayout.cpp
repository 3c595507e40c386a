/*
 * Places items left to right at their size hints and starts a new line when the next one would
 * pass the right edge. place() serves both measuring and moving: heightForWidth() runs it without
 * touching the items, setGeometry() runs it to move them, so the announced height and the final
 * positions agree. Spacings come from the constructor, else from the parent, else from the style
 * of the item's own widget.
 */
#include "mainwindow/ToolsFlowLayout.h"

#include <QWidget>

ToolsFlowLayout::ToolsFlowLayout(QWidget* parent, int margin, int hSpacing, int vSpacing)
    : QLayout(parent), m_hSpacing(hSpacing), m_vSpacing(vSpacing)
{
    setContentsMargins(margin, margin, margin, margin);
}

ToolsFlowLayout::~ToolsFlowLayout()
{
    // takeAt() returns null once the list is empty, which ends the loop. Only the layout items are
    // deleted here; the widgets they wrap belong to their parent widget.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void ToolsFlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

int ToolsFlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem* ToolsFlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* ToolsFlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations ToolsFlowLayout::expandingDirections() const
{
    return {};
}

bool ToolsFlowLayout::hasHeightForWidth() const
{
    return true;
}

int ToolsFlowLayout::heightForWidth(int width) const
{
    return place(QRect(0, 0, width, 0), true);
}

void ToolsFlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    place(rect, false);
}

QSize ToolsFlowLayout::sizeHint() const
{
    return minimumSize();
}

QSize ToolsFlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

int ToolsFlowLayout::horizontalSpacing() const
{
    return m_hSpacing >= 0 ? m_hSpacing : parentSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int ToolsFlowLayout::verticalSpacing() const
{
    return m_vSpacing >= 0 ? m_vSpacing : parentSpacing(QStyle::PM_LayoutVerticalSpacing);
}

int ToolsFlowLayout::parentSpacing(QStyle::PixelMetric metric) const
{
    // -1 tells place() that no spacing is known, and it then asks the style of the item's widget.
    // A parent that is not a widget must be another layout, hence the cast at the end.
    QObject* owner = parent();
    if (!owner)
        return -1;
    if (owner->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(owner);
        return widget->style()->pixelMetric(metric, nullptr, widget);
    }
    return static_cast<QLayout*>(owner)->spacing();
}

int ToolsFlowLayout::place(const QRect& rect, bool testOnly) const
{
    const QMargins margins = contentsMargins();
    const int left = rect.x() + margins.left();
    const int right = rect.right() - margins.right();
    int x = left;
    int y = rect.y() + margins.top();
    int lineHeight = 0;
    for (QLayoutItem* item : m_items) {
        const QWidget* widget = item->widget();
        int spaceX = horizontalSpacing();
        if (spaceX == -1 && widget)
            spaceX = widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal);
        int spaceY = verticalSpacing();
        if (spaceY == -1 && widget)
            spaceY = widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Vertical);
        const QSize hint = item->sizeHint();
        // The lineHeight test keeps the first item of a line where it is even when it is too wide,
        // so no empty line appears. With 299 x 96 items, spacings 18 and 16 and a width of 700,
        // the third item would start at 634 and pass 699, so it goes to x = 0, y = 112.
        if (x + hint.width() > right && lineHeight > 0) {
            x = left;
            y += lineHeight + spaceY;
            lineHeight = 0;
        }
        if (!testOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + spaceX;
        lineHeight = qMax(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y() + margins.bottom();
}
