// Mouse and hover events of PageItem, its text blocks, image items and placement preview.
#include "view/PageItem.h"

#include "annot/ReadModeManager.h"
#include "app/GaDealer.h"
#include "edit/EditCellItem.h"
#include "edit/EditImageItem.h"
#include "edit/EditImagePixmap.h"
#include "edit/OVDEditCommands.h"
#include "edit/ReadImageTiled.h"
#include "engine/PDFPage.h"
#include "engine/PageMapping.h"
#include "view/DocumentView.h"
#include "view/EditModeManager.h"

#include "ravelith/IEditing.h"
#include "ravelith/IPage.h"

#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QMouseEvent>
#include <QUndoStack>

#include <algorithm>
#include <cmath>


// ---- Qt events -----------------------------------------------------------------------------------

void PageItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    AbstractPageItem::mousePressEvent(event);
    m_pressed = true;
    m_dragPoint = QPointF(0, 0);
    m_pressPoint = event->pos();
    m_lastPressPos = event->pos();
    event->accept();
    if (event->button() == Qt::LeftButton) {
        clearCellSelection();
        clearImageSelection();
    }
}

void PageItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    AbstractPageItem::mouseMoveEvent(event);
    if (!m_pressed)
        return;
    m_dragPoint = event->pos();
    if (m_view)
        m_view->pageDragEvent(this, m_pressPoint, m_dragPoint);
    update();
}

void PageItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    m_pressed = false;
    m_pressPoint = QPointF(0, 0);
    m_dragPoint = QPointF(0, 0);
    AbstractPageItem::mouseReleaseEvent(event);
    update();
}

void PageItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    AbstractPageItem::mouseDoubleClickEvent(event);
    event->accept();
    if (event->button() == Qt::LeftButton)
        clearCellSelection();
}

bool PageItem::pagePressLeaveEvent(QMouseEvent* event)
{
    clearCellSelection();
    // A selection of two or more images survives a press on another page.
    if (event->type() != QEvent::MouseButtonDblClick && m_checkedImageItems.size() <= 1)
        clearImageSelection();
    return true;
}

bool PageItem::pageDoubleClickLeaveEvent(QMouseEvent*)
{
    clearCellSelection();
    return true;
}

void PageItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    AbstractPageItem::hoverEnterEvent(event);
    showImagePreview();
}

void PageItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    AbstractPageItem::hoverMoveEvent(event);
    moveImagePreview(event->pos());
}

void PageItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    AbstractPageItem::hoverLeaveEvent(event);
    hideImagePreview();
    auto* read = qobject_cast<ReadModeManager*>(m_view ? m_view->currentModeObject() : nullptr);
    if (read && read->annotHoverTip())
        read->hideAnnotHoverTip();
}

// ---- placement preview ---------------------------------------------------------------------------

void PageItem::showImagePreview()
{
    const auto* edit = qobject_cast<EditModeManager*>(m_view ? m_view->currentModeObject() : nullptr);
    if (!edit || edit->pendingImagePath().isEmpty())
        return;
    const QImage image = readImageTiled(edit->pendingImagePath());
    if (image.isNull())
        return;
    QPixmap pixmap = QPixmap::fromImage(image);
    const double pw = boundingRect().width();
    const double ph = boundingRect().height();
    const float f = std::max(float(pixmap.width() / pw), float(pixmap.height() / ph));
    if (pixmap.width() > pw || pixmap.height() > ph)
        pixmap = pixmap.scaled(int(pixmap.width() / f), int(pixmap.height() / f), Qt::IgnoreAspectRatio,
                               Qt::FastTransformation);
    if (!m_imagePreview)
        m_imagePreview = new EditImagePixmap(this);
    m_imagePreview->setPixmap(pixmap);
    m_imagePreview->show();
    for (const auto& item : std::as_const(m_imageItems))
        item->hideItem();
}

void PageItem::moveImagePreview(const QPointF& point)
{
    if (!m_imagePreview)
        return;
    const bool editing = m_view && qobject_cast<EditModeManager*>(m_view->currentModeObject());
    if (editing && m_imagePreview->isVisible())
        m_imagePreview->setPos(point - m_imagePreview->boundingRect().bottomRight() / 2);
    else
        m_imagePreview->hide();
}

void PageItem::hideImagePreview()
{
    showEditImageItems();
    if (m_imagePreview)
        m_imagePreview->hide();
}

QPoint PageItem::mapToView(const QGraphicsItem* child, const QPointF& point) const
{
    const QPointF onPage = child ? child->mapToItem(this, point) : point;
    return m_view ? m_view->mapFromScene(mapToScene(onPage)) : onPage.toPoint();
}

// ---- text blocks ---------------------------------------------------------------------------------

QSharedPointer<EditCellItem> PageItem::createCellItem(IParagraph* paragraph)
{
    QSharedPointer<EditCellItem> block(new EditCellItem(paragraph, this, this));
    PDSDK_FloatQuad quad;
    PDFPage* page = pdfPage();
    if (paragraph && page && paragraph->bounds(quad)) {
        // Point 4 is the top-left corner, point 3 gives the right edge and point 1 the bottom.
        page->mapQuad(quad);
        block->setContentSize(quad.p[2].x - quad.p[3].x, quad.p[0].y - quad.p[3].y);
        const double m = block->handleMargin();
        block->setPos(quad.p[3].x - m, quad.p[3].y - m - block->rotateZoneHeight());
    }
    return block;
}

void PageItem::createCellItems()
{
    const PDFPage* page = pdfPage();
    if (!page)
        return;
    for (IParagraph* paragraph : page->paragraphs()) {
        if (paragraph)
            m_cellItems.append(createCellItem(paragraph));
    }
}

void PageItem::appendAddedCellItem(const QSharedPointer<EditCellItem>& block)
{
    m_addedCellItems.append(block);
}

void PageItem::commitAddedCellItems()
{
    m_cellItems.append(m_addedCellItems);
    m_addedCellItems.clear();
}

void PageItem::clearCellItems()
{
    m_cellItems.clear();
}

void PageItem::clearAddedCellItems()
{
    m_addedCellItems.clear();
}

void PageItem::setCellsVisible(bool visible)
{
    for (const auto& block : std::as_const(m_cellItems))
        block->setCellVisible(visible);
}

void PageItem::setAddedCellsVisible(bool visible)
{
    for (const auto& block : std::as_const(m_addedCellItems))
        block->setCellVisible(visible);
}

QList<QSharedPointer<EditCellItem>> PageItem::allCellItems() const
{
    return m_cellItems + m_addedCellItems;
}

QList<QSharedPointer<EditCellItem>> PageItem::checkedCellItems() const
{
    QList<QSharedPointer<EditCellItem>> out;
    for (const auto& block : allCellItems()) {
        if (block->isCellSelected())
            out.append(block);
    }
    return out;
}

QList<QSharedPointer<EditCellItem>> PageItem::editingCellItems() const
{
    QList<QSharedPointer<EditCellItem>> out;
    for (const auto& block : allCellItems()) {
        if (block->isTextEditing())
            out.append(block);
    }
    return out;
}

void PageItem::clearCellSelection()
{
    for (const auto& block : allCellItems()) {
        bool changed = false;
        if (block->isTextEditing()) {
            block->setTextEditing(false);
            changed = true;
        }
        if (block->isCellSelected()) {
            block->setBlockState(0);
            block->setCellSelected(false);
            changed = true;
        }
        if (changed)
            block->update();
    }
    if (scene())
        scene()->clearSelection();
}

void PageItem::selectEditingCells()
{
    for (const auto& block : allCellItems()) {
        if (!block->isTextEditing())
            continue;
        block->setBlockState(EditCellItem::kMoveZone);
        block->setCellSelected(true);
    }
}

void PageItem::selectionState(bool& block, bool& image) const
{
    block = std::any_of(m_cellItems.cbegin(), m_cellItems.cend(), [](const auto& b) { return b->isCellSelected(); });
    image = !m_checkedImageItems.isEmpty();
}

void PageItem::onMoveCheckItemCount(int* count)
{
    if (count)
        *count = int(checkedCellItems().size());
}

namespace {

void sendBlockAlignmentEvent()
{
    if (const auto ga = GaDealer::instance())
        ga->sendEventList(QStringLiteral("Edit"), QStringLiteral("EditText"),
                          {QStringLiteral("TextBlock"), QStringLiteral("Alignment")});
}

} // namespace

void PageItem::onEditObjAlignChange(int align)
{
    const auto blocks = checkedCellItems();
    if (blocks.isEmpty() || !undoStack())
        return;
    undoStack()->push(new OVDEdit::EditCellsAlignCommand(blocks, align));
    sendBlockAlignmentEvent();
}

void PageItem::onEditObjDistributeChange(int distribute)
{
    const auto blocks = checkedCellItems();
    if (blocks.isEmpty() || !undoStack())
        return;
    undoStack()->push(new OVDEdit::EditCellsDistributeCommand(blocks, distribute));
    sendBlockAlignmentEvent();
}

void PageItem::onEditObjHFlip()
{
    const auto blocks = checkedCellItems();
    if (!blocks.isEmpty() && undoStack())
        undoStack()->push(new OVDEdit::EditCellsHFlipCommand(blocks));
}

void PageItem::onEditObjVFlip()
{
    const auto blocks = checkedCellItems();
    if (!blocks.isEmpty() && undoStack())
        undoStack()->push(new OVDEdit::EditCellsVFlipCommand(blocks));
}

void PageItem::onEditObjClockwiseRotate()
{
    const auto blocks = checkedCellItems();
    if (!blocks.isEmpty() && undoStack())
        undoStack()->push(new OVDEdit::EditCellsRotateCommand(blocks, 90.0));
}

void PageItem::onEditObjAntiClockwiseRotate()
{
    const auto blocks = checkedCellItems();
    if (!blocks.isEmpty() && undoStack())
        undoStack()->push(new OVDEdit::EditCellsRotateCommand(blocks, -90.0));
}

void PageItem::onGetEditCheckItem(EditCellItem** cellItem)
{
    const auto editing = editingCellItems();
    if (cellItem && !editing.isEmpty())
        *cellItem = editing.first().data();
}

// ---- image items ---------------------------------------------------------------------------------

int PageItem::addEditImageItem(IPageObject* object, int key, bool owned)
{
    IPage* page = enginePage();
    PDSDK_FloatBox box;
    if (!object || !page || !object->box(box) || page->rotation() != 0)
        return -1;
    const QRectF view(QPointF(0, 0), pageSize());
    const std::array<float, 4> r =
        mapPageRectRotated(page, {box.left, box.bottom, box.right, box.top}, false, view, page->rotation());
    const QRectF rect(r[0], r[1], std::abs(r[2] - r[0]), std::abs(r[1] - r[3]));
    QSharedPointer<EditImageItem> item(new EditImageItem(object, owned, this, this));
    item->setItemRect(rect.topLeft(), rect.bottomRight());
    const int itemKey = key == kDefaultImageKey ? m_nextImageKey++ : key;
    item->setObjectIndex(itemKey);
    item->setEditable(m_view && m_view->currentModeNumber() == 2);
    m_checkedImageItems.remove(itemKey);
    m_imageItems.insert(itemKey, item);
    return itemKey;
}

QSharedPointer<EditImageItem> PageItem::editImageItem(int key) const
{
    return m_imageItems.value(key);
}

void PageItem::removeEditImageItem(int key)
{
    if (const auto item = m_imageItems.value(key))
        item->hideItem();
    m_imageItems.remove(key);
    m_checkedImageItems.remove(key);
}

void PageItem::clearEditImageItems()
{
    for (const auto& item : std::as_const(m_imageItems))
        item->hideItem();
    m_imageItems.clear();
    m_checkedImageItems.clear();
}

void PageItem::showEditImageItems()
{
    for (const auto& item : std::as_const(m_imageItems))
        item->setVisible(true);
}

void PageItem::setImagesEditable(bool editable)
{
    for (const auto& item : std::as_const(m_imageItems))
        item->setEditable(editable);
}


