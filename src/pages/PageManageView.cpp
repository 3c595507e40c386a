#include "pages/PageManageView.h"

#include "engine/DocBusinessController.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "pages/PageManageItem.h"

#include <QGraphicsScene>
#include <QMouseEvent>

namespace {
constexpr double kTileWidth = 120;
constexpr double kGap = 24;
} // namespace

PageManageView::PageManageView(const QSharedPointer<DocBusinessController>& controller, QWidget* parent)
    : QGraphicsView(parent), m_controller(controller)
{
    setScene(new QGraphicsScene(this));
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setBackgroundBrush(QColor(0xf2, 0xf3, 0xf5));
    setDragMode(RubberBandDrag);
    connect(scene(), &QGraphicsScene::selectionChanged, this, &PageManageView::onSceneSelectionChanged);
}

// The scene, a child, would otherwise delete its tiles after this view's members are gone and
// report the selection change to it.
PageManageView::~PageManageView()
{
    disconnect(scene(), nullptr, this, nullptr);
    m_items.clear();
    m_selectionOrder.clear();
    delete scene();
}

QList<PageManageItem*> PageManageView::selectedPageItems() const
{
    return m_selectionOrder;
}

QList<PageManageItem*> PageManageView::pageItems() const
{
    if (m_stale)
        const_cast<PageManageView*>(this)->rebuild();
    return m_items;
}

void PageManageView::requestRebuild()
{
    m_stale = true;
    if (isVisible())
        rebuild();
}

void PageManageView::showEvent(QShowEvent* event)
{
    QGraphicsView::showEvent(event);
    if (m_stale)
        rebuild();
}

void PageManageView::rebuild()
{
    m_stale = false;
    m_selectionOrder.clear();
    m_items.clear();
    m_selecting = true;
    scene()->clear();
    m_selecting = false;
    PDFDocument* document = m_controller ? m_controller->document() : nullptr;
    const int count = document ? document->pageCount() : 0;
    for (int index = 0; index < count; ++index) {
        const PDFPage* page = document->page(index);
        const double ratio = page && page->viewWidth() > 0 ? page->viewHeight() / page->viewWidth() : 1.294;
        auto* item = new PageManageItem(index, QSizeF(kTileWidth, kTileWidth * ratio));
        scene()->addItem(item);
        m_items.append(item);
    }
    layoutTiles();
    emit itemSelectChange(0);
}

void PageManageView::layoutTiles()
{
    const double width = qMax(1, viewport()->width());
    const int columns = qMax(1, int((width - kGap) / (kTileWidth + kGap)));
    double rowTop = kGap;
    double rowHeight = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        if (i > 0 && i % columns == 0) {
            rowTop += rowHeight + kGap;
            rowHeight = 0;
        }
        PageManageItem* item = m_items[i];
        item->setPos(kGap + (i % columns) * (kTileWidth + kGap), rowTop);
        rowHeight = qMax(rowHeight, item->boundingRect().height());
    }
    scene()->setSceneRect(scene()->itemsBoundingRect().adjusted(-kGap, -kGap, kGap, kGap));
}

void PageManageView::onSceneSelectionChanged()
{
    if (m_selecting)
        return;
    QList<PageManageItem*> kept;
    for (PageManageItem* item : std::as_const(m_selectionOrder)) {
        if (item->isSelected())
            kept.append(item);
    }
    for (PageManageItem* item : std::as_const(m_items)) {
        if (item->isSelected() && !kept.contains(item))
            kept.append(item);
    }
    m_selectionOrder = kept;
    emit itemSelectChange(int(m_selectionOrder.size()));
}

void PageManageView::onPageSelectFinished(QList<int> pageIndexes)
{
    if (m_stale)
        rebuild();
    m_selecting = true;
    m_selectionOrder.clear();
    for (PageManageItem* item : std::as_const(m_items))
        item->setSelected(false);
    for (int index : std::as_const(pageIndexes)) {
        if (index < 0 || index >= m_items.size() || m_selectionOrder.contains(m_items[index]))
            continue;
        m_items[index]->setSelected(true);
        m_selectionOrder.append(m_items[index]);
    }
    m_selecting = false;
    emit itemSelectChange(int(m_selectionOrder.size()));
}

// Page deletion and rotation come with page management; until then the grid keeps its pages.
void PageManageView::onDeletePages(bool isFromOption)
{
    qInfo() << "page management: delete pages asked, from option" << isFromOption;
}

void PageManageView::onLeftRotatePages()
{
    qInfo() << "page management: rotate pages left asked";
}

void PageManageView::onRightRotatePages()
{
    qInfo() << "page management: rotate pages right asked";
}

void PageManageView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (auto* item = dynamic_cast<PageManageItem*>(itemAt(event->pos()))) {
        emit sigViewChange(item->pageIndex());
        return;
    }
    QGraphicsView::mouseDoubleClickEvent(event);
}

void PageManageView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    layoutTiles();
}
