// The edit feature's side of the page items: text blocks, image items, their undo commands and
// the placing of new pictures.
#include "edit/EditPageParts.h"

#include "app/GaDealer.h"
#include "app/SignalCenter.h"
#include "edit/EditCellItem.h"
#include "edit/EditImageCommands.h"
#include "edit/EditImageEvent.h"
#include "edit/EditImageItem.h"
#include "edit/EditImagePixmap.h"
#include "edit/ImageTasks.h"
#include "edit/OVDEditCommands.h"
#include "edit/ReadImageTiled.h"
#include "engine/DocBusinessController.h"
#include "engine/EngineLock.h"
#include "view/DocumentView.h"
#include "view/EditModeManager.h"
#include "view/PageItem.h"
#include "view/ViewPartFactories.h"

#include <QCoreApplication>
#include <QMutexLocker>

namespace {

// Keeps the blocks that are edit cells, in their given order, and drops the others. The cast
// pointers share ownership with the originals.
QList<QSharedPointer<EditCellItem>> editCells(const QList<QSharedPointer<PageTextBlock>>& blocks)
{
    QList<QSharedPointer<EditCellItem>> cells;
    for (const auto& block : blocks) {
        if (auto cell = block.objectCast<EditCellItem>())
            cells.append(cell);
    }
    return cells;
}

// Sends a committed event to the page. sendEvent delivers before it returns, so the event can live
// on the stack.
void sendImageEvent(PageItem* page, int code, float angle = 0.f, int type = -1)
{
    EditImageEvent event(code, type);
    event.phase = EditImageEvent::Commit;
    event.angle = angle;
    QCoreApplication::sendEvent(page, &event);
}

} // namespace

void installEditViewParts()
{
    // A repeated call keeps the parts already installed.
    auto& parts = ViewPartFactories::instance().editParts;
    if (!parts)
        parts = std::make_shared<EditPageParts>();
}

QSharedPointer<PageTextBlock> EditPageParts::createTextBlock(IParagraph* paragraph, PageItem* page)
{
    return QSharedPointer<EditCellItem>(new EditCellItem(paragraph, page, page));
}

QSharedPointer<PageImageItem> EditPageParts::createImageItem(IPageObject* object, bool owned, PageItem* page)
{
    // The page is passed twice: as the page item the image reports to and as its graphics parent,
    // which puts the item's rectangle in page coordinates.
    return QSharedPointer<EditImageItem>(new EditImageItem(object, owned, page, page));
}

QGraphicsPixmapItem* EditPageParts::createImagePreview(PageItem* page)
{
    // The page, as graphics parent, deletes the preview with itself.
    return new EditImagePixmap(page);
}

QImage EditPageParts::readImage(const QString& path)
{
    return readImageTiled(path);
}

void EditPageParts::removePreparedImage(const QString& path)
{
    AddImageTask::removePrepared(path);
}

// Builds the command but leaves the push to the caller, who must expect null when no block is an
// edit cell. Align and Distribute take `a` cut to an integer, Rotate takes it as it is, Move takes
// both numbers as its offsets, and the flips and Delete ignore both.
QUndoCommand* EditPageParts::blockCommand(BlockCommand command, const QList<QSharedPointer<PageTextBlock>>& blocks,
                                          double a, double b)
{
    const auto cells = editCells(blocks);
    if (cells.isEmpty())
        return nullptr;
    switch (command) {
    case BlockCommand::Align:
        return new OVDEdit::EditCellsAlignCommand(cells, int(a));
    case BlockCommand::Distribute:
        return new OVDEdit::EditCellsDistributeCommand(cells, int(a));
    case BlockCommand::FlipHorizontal:
        return new OVDEdit::EditCellsHFlipCommand(cells);
    case BlockCommand::FlipVertical:
        return new OVDEdit::EditCellsVFlipCommand(cells);
    case BlockCommand::Rotate:
        return new OVDEdit::EditCellsRotateCommand(cells, a);
    case BlockCommand::Delete:
        return new OVDEdit::ParagraphDeleteCommand(cells);
    case BlockCommand::Move:
        return new OVDEdit::ParagraphMoveCommand(cells, float(a), float(b));
    }
    return nullptr;
}

EditCellItem* EditPageParts::editCell(PageTextBlock* block)
{
    return qobject_cast<EditCellItem*>(block);
}

// `value` depends on the command: an angle for Rotate, a choice for Align and Distribute, ignored
// by the flips.
void EditPageParts::sendImageCommand(PageItem* page, ImageCommand command, int value)
{
    switch (command) {
    case ImageCommand::Rotate:
        sendImageEvent(page, EditImageEvent::Rotate, float(value));
        break;
    case ImageCommand::FlipHorizontal:
        sendImageEvent(page, EditImageEvent::FlipHorizontal);
        break;
    case ImageCommand::FlipVertical:
        sendImageEvent(page, EditImageEvent::FlipVertical);
        break;
    case ImageCommand::Align:
        // Choices 0 to 8 are added to AlignFirst, so 3 sends AlignFirst + 3. Another value, such
        // as 9, sends None, for which imageEvent previews nothing and pushes no command.
        sendImageEvent(page, value >= 0 && value <= 8 ? EditImageEvent::AlignFirst + value : EditImageEvent::None, 0.f,
                       1000);
        break;
    case ImageCommand::Distribute: {
        const int code = value == 0   ? EditImageEvent::DistributeHorizontal
                         : value == 1 ? EditImageEvent::DistributeVertical
                                      : EditImageEvent::None;
        sendImageEvent(page, code, 0.f, 1000);
        break;
    }
    }
}

// Runs an image gesture over the checked images: a preview in each phase, then on Commit the
// change itself and one undo command for the whole selection. Events of other types are ignored.
void EditPageParts::imageEvent(PageItem* page, QEvent* event)
{
    auto* image = dynamic_cast<EditImageEvent*>(event);
    if (!image)
        return;
    // Taken before the first item is touched, so preview, change and undo push all run under one
    // lock.
    EngineLock lock;
    const int code = image->code;
    const bool reading = page->view() && page->view()->currentModeNumber() == ModeType::Read;
    if (code != EditImageEvent::None) {
        const auto checked = page->checkedImageItems();
        for (auto it = checked.cbegin(); it != checked.cend(); ++it)
            it.value()->previewEditEvent(it.key(), image);
    }
    if (image->phase == EditImageEvent::Commit) {
        // In reading mode a Replace acts on the image that sent it alone, so the selection is
        // narrowed to that image first.
        if (code == EditImageEvent::Replace && reading && image->item)
            page->selectOnlyImage(image->item->objectIndex());
        // Asked for again instead of reusing the earlier list, because the line above may have
        // changed the selection.
        const auto selected = page->checkedImageItems();
        for (const auto& item : selected)
            item->applyEditEvent(image);
        // The items are already changed when the command is built. At most one branch matches; the
        // range tests need the resize codes and the align codes to stay contiguous in the
        // enumeration.
        if (code == EditImageEvent::Move)
            page->pushUndoCommand(new edit_image::MoveUndoCommand(selected));
        else if (code >= EditImageEvent::ResizeTopLeft && code <= EditImageEvent::ResizeBottom)
            page->pushUndoCommand(new edit_image::ResizeUndoCommand(selected));
        else if (code == EditImageEvent::Rotate) {
            // The angle is announced in whole degrees, cut towards zero: 44.6 is sent as 44.
            if (const auto hub = page->signalCenter())
                emit hub->editImageAngle(int(image->angle));
            page->pushUndoCommand(new edit_image::RotateUndoCommand(selected));
        } else if (code == EditImageEvent::FlipHorizontal || code == EditImageEvent::FlipVertical)
            page->pushUndoCommand(
                new edit_image::FlipUndoCommand(page, selected, code == EditImageEvent::FlipHorizontal ? 0 : 1));
        else if (code == EditImageEvent::Replace)
            page->pushUndoCommand(new edit_image::RelpaceUndoCommand(page, selected, image->imagePath));
        else if (code == EditImageEvent::BringForward || code == EditImageEvent::SendBackward)
            page->pushUndoCommand(
                new edit_image::FrontOrBackUndoCommand(page, selected, code == EditImageEvent::BringForward ? 0 : 1));
        else if (code >= EditImageEvent::AlignFirst && code <= EditImageEvent::AlignLast)
            page->pushUndoCommand(new edit_image::AlignUndoCommand(selected, code));
        else if (code == EditImageEvent::DistributeHorizontal || code == EditImageEvent::DistributeVertical)
            page->pushUndoCommand(new edit_image::DistributeUndoCommand(selected, code));
    } else if (image->phase == EditImageEvent::Delete) {
        // Delete applies nothing to the items here; the command receives the selection, narrowed
        // in reading mode as for Replace.
        if (reading && image->item)
            page->selectOnlyImage(image->item->objectIndex());
        page->pushUndoCommand(new edit_image::DeleteUndoCommand(page, page->checkedImageItems()));
    }
}

// Turns the picture being placed into an image object. The preview supplies position and size, a
// task creates the engine object, and the handler below wraps it in an item once the task
// finishes.
void EditPageParts::createEditImage(PageItem* page, const QString& path, const QPointF&)
{
    EditImagePixmap* shown = page->imagePreview();
    // Hiding leaves the preview's position and bounds intact, so they can still be read below.
    if (shown)
        shown->hide();
    DocumentView* view = page->view();
    const auto controller = view ? view->controller() : QSharedPointer<DocBusinessController>();
    if (!controller)
        return;
    auto request = QSharedPointer<CreateEditImageItemRequestParam>::create();
    request->pageItem = page;
    request->path = path;
    request->position = shown ? shown->pos() : QPointF();
    const QRectF preview = shown ? shown->boundingRect() : QRectF();
    // Fractions are cut: a width of 120.9 becomes 120. Without a preview the size is 0 by 0.
    request->size = QSize(int(preview.width()), int(preview.height()));
    request->pageRect = page->boundingRect();
    // The prepared picture goes with the request, which removes it once the engine has it.
    if (auto* edit = qobject_cast<EditModeManager*>(view->modeObject(ModeType::Edit)))
        request->removeFile = edit->takePendingImagePath() == path;
    auto* task = new CreateEditImageTask(request);
    // With the page as context, Qt drops the connection when the page is destroyed, so the
    // captured pointer is not used after that.
    QObject::connect(task, &CreateEditImageTask::finishTask, page, [page](CreateEditImageItemResponseParam param) {
        // No object means creation failed: no item, command or mode switch follows.
        if (!param.object)
            return;
        GaDealer::instance()->sendEvent(QStringLiteral("Edit"), QStringLiteral("AddImage"),
                                        QStringLiteral("AddFinish"));
        // The handler runs after createEditImage has queued the task, so it takes its own lock.
        EngineLock lock;
        // `true` makes the item the owner of the engine object, which it releases when done.
        QSharedPointer<EditImageItem> item(new EditImageItem(param.object, true, page, page));
        item->setItemRect(param.position, param.position + QPointF(param.size.width(), param.size.height()));
        // Filing the item in the page yields its key, which is then stored in the item and in the
        // engine object.
        item->setObjectIndex(page->fileImageItem(item));
        DocumentView* view = page->view();
        // The area is in page coordinates, 4 units wider on each side: an item at (100, 100) sized
        // 50 by 40 asks for (96, 96) sized 58 by 48.
        if (view)
            view->notices()->requestRenderRect(page->pageIndex(),
                                               item->mapRectToParent(item->boundingRect()).adjusted(-4, -4, 4, 4));
        item->setEditable(view && view->currentModeNumber() == ModeType::Edit);
        // Pushed once the item has its rectangle and key, so the command starts from a complete
        // item.
        page->pushUndoCommand(new CreateEditImageUndoCommand(item));
        item->setFocus(Qt::OtherFocusReason);
        if (const auto c = view ? view->controller() : QSharedPointer<DocBusinessController>())
            c->modes().switchMode(ModeType::Edit, EditOperate::ImageAdded);
        page->showEditImageItems();
    });
    // Queued last, after the handler is connected, so the finish signal cannot be missed.
    controller->addTask(AbstractTask::wrap(task));
}
