// Mouse and hover events of PageItem, its text blocks, image items and placement preview.
#include "view/PageItem.h"

#include "app/GaDealer.h"
#include "engine/PDFPage.h"
#include "engine/PageMapping.h"
#include "view/DocumentView.h"
#include "view/DocumentViewInput.h"
#include "view/EditModeManager.h"
#include "view/PageEditParts.h"
#include "view/PageImageItem.h"
#include "view/PageTextBlock.h"
#include "view/ViewPartFactories.h"

#include "ravelith/IEditing.h"
#include "ravelith/IPage.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QMouseEvent>
#include <QUndoStack>

#include <algorithm>
#include <cmath>

namespace {

PageEditParts* editParts()
{
    return ViewPartFactories::instance().editParts.get();
}

void sendBlockAlignmentEvent()
{
    if (const auto ga = GaDealer::instance())
        ga->sendEventList(QStringLiteral("Edit"), QStringLiteral("EditText"),
                          {QStringLiteral("TextBlock"), QStringLiteral("Alignment")});
}

} // namespace

// ---- Qt events -----------------------------------------------------------------------------------

void PageItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    AbstractPageItem::mousePressEvent(event);
    m_pressed = true;
    m_dragPoint = QPointF(0, 0);
    // Both positions are in item coordinates. m_pressPoint is reset on release, while
    // m_lastPressPos keeps its value until the next press.
    m_pressPoint = event->pos();
    m_lastPressPos = event->pos();
    event->accept();
    // A press with another button leaves the selection as it is.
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
    // Stored before the call below, so dragPoint() already gives the new position to whatever
    // handles the drag.
    m_dragPoint = event->pos();
    if (m_view)
        m_view->input()->pageDragEvent(this, m_pressPoint, m_dragPoint);
    update();
}

void PageItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    // The press state is reset before the base class handles the release, so code reached from
    // there sees isPressed() as false and both drag points at the origin.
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
    // Text blocks lose their selection in any case. Images depend on the count and the event: one
    // checked image is cleared by a press, two are kept, and a double-click event keeps even one.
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
    // Also brings back the page's own images, which showImagePreview hid when the pointer came in.
    hideImagePreview();
    if (PDFModeBase* mode = m_view ? m_view->currentModeObject() : nullptr)
        mode->pageHoverLeft(this);
}

// ---- placement preview ---------------------------------------------------------------------------

void PageItem::showImagePreview()
{
    // qobject_cast passes null through, so a missing view, a missing mode and any mode but editing
    // all end at the return below.
    const auto* edit = qobject_cast<EditModeManager*>(m_view ? m_view->currentModeObject() : nullptr);
    PageEditParts* parts = editParts();
    if (!edit || !parts || edit->pendingImagePath().isEmpty())
        return;
    // The picture is read again each time the pointer enters the page, so a newly chosen path
    // shows without further notice.
    const QImage image = parts->readImage(edit->pendingImagePath());
    if (image.isNull())
        return;
    QPixmap pixmap = QPixmap::fromImage(image);
    const double pw = boundingRect().width();
    const double ph = boundingRect().height();
    // The larger of the two ratios decides, so both sides fit. A 1200 x 1200 picture on a 600 x
    // 800 page gives 2 and 1.5, so f is 2 and the preview is 600 x 600. Both sides are divided by
    // the same f, which keeps the proportions although the scaling call ignores them. A picture
    // that already fits is left at its size.
    const float f = std::max(float(pixmap.width() / pw), float(pixmap.height() / ph));
    if (pixmap.width() > pw || pixmap.height() > ph)
        pixmap = pixmap.scaled(int(pixmap.width() / f), int(pixmap.height() / f), Qt::IgnoreAspectRatio,
                               Qt::FastTransformation);
    // Made once and then reused with a new pixmap; the factory may still return null, hence the
    // second test.
    if (!m_imagePreview)
        m_imagePreview = parts->createImagePreview(this);
    if (!m_imagePreview)
        return;
    m_imagePreview->setPixmap(pixmap);
    m_imagePreview->show();
    // The page's images stay hidden while the preview is up; hideImagePreview must follow to show
    // them again.
    for (const auto& item : std::as_const(m_imageItems))
        item->hideItem();
}

void PageItem::moveImagePreview(const QPointF& point)
{
    if (!m_imagePreview)
        return;
    const bool editing = m_view && qobject_cast<EditModeManager*>(m_view->currentModeObject());
    // Half the bottom-right corner is taken off to centre the picture on the pointer. With bounds
    // of 200 x 100 starting at the origin and the pointer at (300, 300), the position becomes
    // (200, 250).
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
    // A null child means the point is already in page-item coordinates.
    const QPointF onPage = child ? child->mapToItem(this, point) : point;
    return m_view ? m_view->mapFromScene(mapToScene(onPage)) : onPage.toPoint();
}

// ---- text blocks ---------------------------------------------------------------------------------

QSharedPointer<PageTextBlock> PageItem::createCellItem(IParagraph* paragraph)
{
    PageEditParts* parts = editParts();
    QSharedPointer<PageTextBlock> block = parts ? parts->createTextBlock(paragraph, this) : nullptr;
    if (!block)
        return block;
    PDSDK_FloatQuad quad;
    PDFPage* page = pdfPage();
    // If the bounds cannot be had, the block is still returned, with the size and place its maker
    // gave it.
    if (paragraph && page && paragraph->bounds(quad)) {
        // Point 4 is the top-left corner, point 3 gives the right edge and point 1 the bottom.
        page->mapQuad(quad);
        // The array counts from 0, so point 4 is p[3]. With p[3] at (50, 100), p[2].x at 250 and
        // p[0].y at 130, the content is 200 x 30.
        block->setContentSize(quad.p[2].x - quad.p[3].x, quad.p[0].y - quad.p[3].y);
        // The content's corner, not the item's origin, must land on the paragraph's corner. A
        // content rectangle starting at (5, 5) puts the item at (45, 95) for a corner at (50,
        // 100).
        block->setPos(QPointF(quad.p[3].x, quad.p[3].y) - block->contentRect().topLeft());
    }
    return block;
}

void PageItem::createCellItems()
{
    const PDFPage* page = pdfPage();
    if (!page)
        return;
    // Blocks are appended to those already there, so a second call without clearCellItems first
    // would double them.
    for (IParagraph* paragraph : page->paragraphs()) {
        if (!paragraph)
            continue;
        if (auto block = createCellItem(paragraph))
            m_cellItems.append(block);
    }
}

void PageItem::appendAddedCellItem(const QSharedPointer<PageTextBlock>& block)
{
    m_addedCellItems.append(block);
}

void PageItem::commitAddedCellItems()
{
    // Added blocks are kept apart until this point; from here on clearCellItems and
    // setCellsVisible cover them too.
    m_cellItems.append(m_addedCellItems);
    m_addedCellItems.clear();
}

void PageItem::clearCellItems()
{
    // Drops the page's references only; a block that is still held elsewhere lives on.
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

QList<QSharedPointer<PageTextBlock>> PageItem::allCellItems() const
{
    // Returns a new list, so loops over it are not upset when a call on a block changes either
    // member list.
    return m_cellItems + m_addedCellItems;
}

QList<QSharedPointer<PageTextBlock>> PageItem::checkedTextBlocks() const
{
    QList<QSharedPointer<PageTextBlock>> out;
    for (const auto& block : allCellItems()) {
        if (block->isCellSelected())
            out.append(block);
    }
    return out;
}

QList<QSharedPointer<PageTextBlock>> PageItem::editingTextBlocks() const
{
    QList<QSharedPointer<PageTextBlock>> out;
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
    // scene() is null while the item is in no scene. The call clears Qt's own selection for the
    // whole scene, other pages included.
    if (scene())
        scene()->clearSelection();
}

void PageItem::selectEditingCells()
{
    for (const auto& block : allCellItems()) {
        if (!block->isTextEditing())
            continue;
        // Text editing is not ended here; the block is additionally marked as selected as a whole,
        // so checkedTextBlocks then lists it.
        block->setBlockState(PageTextBlock::kMoveZone);
        block->setCellSelected(true);
    }
}

void PageItem::selectionState(bool& block, bool& image) const
{
    block = std::any_of(m_cellItems.cbegin(), m_cellItems.cend(), [](const auto& b) { return b->isCellSelected(); });
    image = !m_checkedImageItems.isEmpty();
}

int PageItem::selectedBlockCount() const
{
    return int(checkedTextBlocks().size());
}

void PageItem::pushBlockCommand(int command, double a, double b)
{
    const auto blocks = checkedTextBlocks();
    PageEditParts* parts = editParts();
    // Without a selected block, the edit feature or an undo stack, the command is dropped
    // silently.
    if (blocks.isEmpty() || !parts || !undoStack())
        return;
    const auto kind = PageEditParts::BlockCommand(command);
    QUndoCommand* made = parts->blockCommand(kind, blocks, a, b);
    if (!made)
        return;
    // push takes ownership and runs the command's redo() at once, so this line is also what
    // applies the change.
    undoStack()->push(made);
    if (kind == PageEditParts::BlockCommand::Align || kind == PageEditParts::BlockCommand::Distribute)
        sendBlockAlignmentEvent();
}

void PageItem::onEditObjAlignChange(int align)
{
    pushBlockCommand(int(PageEditParts::BlockCommand::Align), align);
}

void PageItem::onEditObjDistributeChange(int distribute)
{
    pushBlockCommand(int(PageEditParts::BlockCommand::Distribute), distribute);
}

void PageItem::onEditObjHFlip()
{
    pushBlockCommand(int(PageEditParts::BlockCommand::FlipHorizontal));
}

void PageItem::onEditObjVFlip()
{
    pushBlockCommand(int(PageEditParts::BlockCommand::FlipVertical));
}

void PageItem::onEditObjClockwiseRotate()
{
    // Both directions share the Rotate command; the sign of the angle tells them apart, positive
    // being clockwise.
    pushBlockCommand(int(PageEditParts::BlockCommand::Rotate), 90.0);
}

void PageItem::onEditObjAntiClockwiseRotate()
{
    pushBlockCommand(int(PageEditParts::BlockCommand::Rotate), -90.0);
}

// ---- image items ---------------------------------------------------------------------------------

int PageItem::addEditImageItem(IPageObject* object, int key, bool owned)
{
    IPage* page = enginePage();
    PDSDK_FloatBox box;
    // -1 means no item was filed: the object, page or box is missing, or the page is rotated. The
    // page test must come before rotation() is called on it.
    if (!object || !page || !object->box(box) || page->rotation() != 0)
        return -1;
    const QRectF view(QPointF(0, 0), pageSize());
    const std::array<float, 4> r =
        mapPageRectRotated(page, {box.left, box.bottom, box.right, box.top}, false, view, page->rotation());
    // The box is now in item coordinates, where y grows downwards, so abs keeps the height
    // positive. A result of {50, 100, 250, 180} gives a 200 x 80 rectangle at (50, 100).
    const QRectF rect(r[0], r[1], std::abs(r[2] - r[0]), std::abs(r[1] - r[3]));
    PageEditParts* parts = editParts();
    const QSharedPointer<PageImageItem> item = parts ? parts->createImageItem(object, owned, this) : nullptr;
    if (!item)
        return -1;
    item->setItemRect(rect.topLeft(), rect.bottomRight());
    // The default key asks for a fresh number. With the counter at 4, the item gets 4 and the
    // counter moves to 5; an explicit key 2 is used as given and leaves the counter at 4.
    const int itemKey = key == kDefaultImageKey ? m_nextImageKey++ : key;
    item->setObjectIndex(itemKey);
    item->setEditable(m_view && m_view->currentModeNumber() == ModeType::Edit);
    // An explicit key may replace an earlier item. Its selection entry must go too, or the checked
    // map would hold an item no longer on file.
    m_checkedImageItems.remove(itemKey);
    m_imageItems.insert(itemKey, item);
    return itemKey;
}

int PageItem::fileImageItem(const QSharedPointer<PageImageItem>& item)
{
    // Shares the counter with addEditImageItem. The item is not told its number here; the caller
    // has it from the return value.
    const int key = m_nextImageKey++;
    m_imageItems.insert(key, item);
    return key;
}

void PageItem::removeEditImageItem(int key)
{
    // Hidden first, because another holder of the shared pointer may keep the item alive after it
    // leaves the maps.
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
    // Checked images are a subset of the filed ones, so both maps are emptied together.
    m_checkedImageItems.clear();
}

void PageItem::showEditImageItems()
{
    for (const auto& item : std::as_const(m_imageItems))
        item->setVisible(true);
}

void PageItem::setImagesEditable(bool editable)
{
    // Reaches only the images filed now; addEditImageItem sets the flag from the current mode for
    // later ones.
    for (const auto& item : std::as_const(m_imageItems))
        item->setEditable(editable);
}
