#pragma once

#include <QList>
#include <QSharedPointer>

class EditCellItem;
class IPageObject;
class IParagraph;
class PageImageItem;
class PageItem;
class PageTextBlock;
class QEvent;
class QGraphicsPixmapItem;
class QImage;
class QPointF;
class QString;
class QUndoCommand;

// The edit feature's side of a page item's text blocks and image items: it makes them, turns
// block and image operations into its undo commands, and places new pictures. The page item
// keeps and selects the items. GUI thread only.
class PageEditParts {
public:
    enum class BlockCommand { Align, Distribute, FlipHorizontal, FlipVertical, Rotate, Delete, Move };
    enum class ImageCommand { Rotate, FlipHorizontal, FlipVertical, Align, Distribute };

    virtual ~PageEditParts() = default;

    virtual QSharedPointer<PageTextBlock> createTextBlock(IParagraph* paragraph, PageItem* page) = 0;
    // `owned`: the item releases the object.
    virtual QSharedPointer<PageImageItem> createImageItem(IPageObject* object, bool owned, PageItem* page) = 0;
    // The placement preview of a picture about to be added, a child of the page.
    virtual QGraphicsPixmapItem* createImagePreview(PageItem* page) = 0;
    // A picture file as an image, null when unreadable.
    virtual QImage readImage(const QString& path) = 0;
    // Removes a prepared picture nobody placed.
    virtual void removePreparedImage(const QString& path) = 0;

    // The undo command of an operation on blocks selected as wholes: `a` is the alignment,
    // distribution, angle or x offset, `b` the y offset.
    virtual QUndoCommand* blockCommand(BlockCommand command, const QList<QSharedPointer<PageTextBlock>>& blocks,
                                       double a = 0, double b = 0) = 0;
    // The edit feature's own type of a block.
    virtual EditCellItem* editCell(PageTextBlock* block) = 0;

    // Sends an operation on the page's selected images to the page, as their own gestures do.
    virtual void sendImageCommand(PageItem* page, ImageCommand command, int value) = 0;
    // An image gesture event sent to the page: previewed on the selected images, applied and
    // made undoable on commit. Other events are left alone.
    virtual void imageEvent(PageItem* page, QEvent* event) = 0;
    // Places a picture file where the page's preview stands, through an engine task.
    virtual void createEditImage(PageItem* page, const QString& path, const QPointF& position) = 0;
};
