#pragma once

#include "app/EditAnswers.h"
#include "dunmoor/AbstractPageItem.h"
#include "dunmoor/LifeCheck.h"
#include "dunmoor/PageImageParam.h"
#include "view/ItemViewEventHandle.h"
#include "view/PageCropInfo.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QSharedPointer>

class AnnotNoteWidget;
class CropPage;
class PageCropFrame;
class PageImageItem;
class PageTextBlock;
class QGraphicsPixmapItem;
class QGraphicsObject;
class ReadModeManager;
namespace ovd {
struct AnnotData;
}
class DocumentView;
class EditCellItem;
class EditImageItem;
class EditImagePixmap;
class IPage;
class IPageObject;
class IParagraph;
class PDFPage;
class QGraphicsLineItem;
class QUndoStack;
class QWidget;
class SignalCenter;

// The graphics item of one page of a DocumentView, in page-item units (points x winDpiScale):
// a white sheet with a thin frame, the page image the render manager holds for the visible part,
// and the overlays of the current mode (crop, search hits, text selection, rubber band). Text
// blocks, image items and the placement preview are its child items. Painting never waits for a
// render: the item repaints when the image arrives. GUI thread only.
class PageItem final : public AbstractPageItem,
                       public ItemViewEventHandle,
                       public LifeCheck,
                       public EditSelectionAnswers {
    Q_OBJECT
public:
    // The edit mode's selection on this page, as the format panel asks for it.
    int selectedBlockCount() const override;
    int selectedImageCount() const override;
    static constexpr int kDefaultImageKey = 2147483647;

    PageItem(int pageIndex, DocumentView* view);
    ~PageItem() override;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    QRectF visibleRect() const override;

    DocumentView* view() const { return m_view; }
    int pageIndex() const { return m_pageIndex; }
    // Stores the index and gives the page wrapper now at that index the same index.
    void setPageIndex(int index);
    PDFPage* pdfPage() const;
    IPage* enginePage() const;
    // The page's view size; a page the engine could not load stands as a blank Letter sheet.
    QSizeF pageSize() const;
    // The size an item of this page has, in scene units (a page not known yet stands at Letter).
    static QSizeF sizeOf(const PDFPage* page);
    // Sets the painter to draw in whole device pixels of its widget and gives the map from its
    // coordinates before to those pixels; false, the painter unchanged, where the map rotates or
    // shears or the widget lies between pixels. The caller restores the world transform.
    static bool switchToPixels(QPainter* painter, QTransform& toPixels);
    double pageWidth() const { return pageSize().width(); }
    double pageHeight() const { return pageSize().height(); }
    double viewScale() const;
    QSharedPointer<SignalCenter> signalCenter() const;
    QSharedPointer<QUndoStack> undoStack() const;
    quint32 imageGeneration() const { return m_imageGeneration; }
    void raiseImageGeneration() { ++m_imageGeneration; }

    // Applies a new page size (crop); equal sizes change nothing.
    void resizePage(double width, double height);
    // The page's real size, read after it stood at an assumed one; the layout is the caller's.
    void takeReadSize(const QSizeF& size);
    // Renders an area of the page again into its cached image.
    void updateEditArea(const QRectF& area);
    // Asks for the image of the part in view now, without waiting for a paint to ask for it.
    void requestImage();
    // The render request for an area of the page (item coordinates) at the current zoom.
    PageImageParam makeImageParam(const QRectF& area);

    // The page's crop frame, made on first use; null while the crop feature installed no factory.
    PageCropFrame* cropFrame() const;
    // The same as the crop feature's own type, for code that sees that type.
    template <class Frame = CropPage> Frame* cropItem() const { return static_cast<Frame*>(cropFrame()); }
    // The crop frame if it has been made; a page whose frame was never used has none to move.
    template <class Frame = CropPage> Frame* madeCropItem() const { return static_cast<Frame*>(m_cropPage); }
    void setCropState(int state);
    void resetCropItem();
    PageCropInfo cropInfo() const;
    void restoreCropInfo(const PageCropInfo& info);

    QList<QRectF> selectionRects() const { return m_selectionRects; }
    void setSelectionRects(const QList<QRectF>& rects) { m_selectionRects = rects; }
    void clearSelectionRects() { m_selectionRects.clear(); }

    // Annotation children, filed under the annotation's engine handle (it survives removal and
    // insertion, unlike the engine object's address). The page item owns the items; the comment
    // feature makes them (ViewPartFactories::annotParts), and without it there are none.
    void createAnnotItem(const QSharedPointer<ovd::AnnotData>& record, ReadModeManager* selectionSource = nullptr);
    void removeAnnotItem(const QSharedPointer<ovd::AnnotData>& record);
    QGraphicsObject* annotItem(quint64 handle) const { return m_annotItems.value(handle); }
    void fileAnnotItem(quint64 handle, QGraphicsObject* item);
    QGraphicsObject* takeAnnotItem(quint64 handle);
    QGraphicsObject* addAnnotBubbleItem(const QSharedPointer<ovd::AnnotData>& record);
    // Files a bubble in place of the handle's earlier one.
    void fileBubbleItem(quint64 handle, QGraphicsObject* bubble);
    void removeAnnotBubbleItem(quint64 handle);
    QGraphicsObject* annotBubbleItem(quint64 handle) const { return m_bubbleItems.value(handle); }
    void openNotePopup(const QSharedPointer<ovd::AnnotData>& record);
    void fileNoteWidget(quint64 handle, QWidget* note);
    // The pop-up notes still open.
    QHash<quint64, QWidget*> openNoteWidgets() const;
    // The same as the comment feature's own type, for code that sees that type.
    template <class Note = AnnotNoteWidget> QHash<quint64, Note*> noteWidgets() const
    {
        QHash<quint64, Note*> open;
        const QHash<quint64, QWidget*> notes = openNoteWidgets();
        for (auto it = notes.cbegin(); it != notes.cend(); ++it)
            open.insert(it.key(), static_cast<Note*>(it.value()));
        return open;
    }
    void removeNoteWidget(QWidget* note);
    void closeNoteWidgets();
    void showNoteLine(bool show, const QPoint& viewPoint, const QSharedPointer<ovd::AnnotData>& record);
    // Set by a child that handled a press itself; the comment mode then selects nothing on release.
    bool skipAnnotSelect() const { return m_skipAnnotSelect; }
    void setSkipAnnotSelect(bool skip) { m_skipAnnotSelect = skip; }
    bool isPressed() const { return m_pressed; }
    QPointF pressPoint() const { return m_pressPoint; }
    QPointF dragPoint() const { return m_dragPoint; }
    QPointF lastPressPos() const { return m_lastPressPos; }

    // Input interface: leaving the page by a press or double-click elsewhere.
    bool pagePressLeaveEvent(QMouseEvent* event) override;
    bool pageDoubleClickLeaveEvent(QMouseEvent* event) override;

    // Text blocks, made by the edit feature (ViewPartFactories::editParts); without it there are
    // none. The templates give them as the edit feature's own type, for code that sees that type.
    QSharedPointer<PageTextBlock> createCellItem(IParagraph* paragraph);
    void createCellItems();
    void appendAddedCellItem(const QSharedPointer<PageTextBlock>& block);
    void commitAddedCellItems();
    void clearCellItems();
    void clearAddedCellItems();
    void setCellsVisible(bool visible);
    void setAddedCellsVisible(bool visible);
    QList<QSharedPointer<PageTextBlock>> textBlocks() const { return m_cellItems; }
    QList<QSharedPointer<PageTextBlock>> addedTextBlocks() const { return m_addedCellItems; }
    QList<QSharedPointer<PageTextBlock>> checkedTextBlocks() const;
    QList<QSharedPointer<PageTextBlock>> editingTextBlocks() const;
    template <class Block = EditCellItem> QList<QSharedPointer<Block>> cellItems() const
    {
        return castAll<Block>(m_cellItems);
    }
    template <class Block = EditCellItem> QList<QSharedPointer<Block>> addedCellItems() const
    {
        return castAll<Block>(m_addedCellItems);
    }
    template <class Block = EditCellItem> QList<QSharedPointer<Block>> checkedCellItems() const
    {
        return castAll<Block>(checkedTextBlocks());
    }
    template <class Block = EditCellItem> QList<QSharedPointer<Block>> editingCellItems() const
    {
        return castAll<Block>(editingTextBlocks());
    }
    void clearCellSelection();
    void selectEditingCells();
    void selectionState(bool& block, bool& image) const;

    // Image items, keyed by a number the page gives out.
    // `owned`: the item releases the object (see EditImageItem); copies are not owned.
    int addEditImageItem(IPageObject* object, int key = kDefaultImageKey, bool owned = false);
    // Files an item made by the edit feature under a new key, which it returns.
    int fileImageItem(const QSharedPointer<PageImageItem>& item);
    QSharedPointer<PageImageItem> imageItem(int key) const { return m_imageItems.value(key); }
    QMap<int, QSharedPointer<PageImageItem>> imageItems() const { return m_imageItems; }
    QMap<int, QSharedPointer<PageImageItem>> checkedImages() const { return m_checkedImageItems; }
    template <class Image = EditImageItem> QSharedPointer<Image> editImageItem(int key) const
    {
        return qSharedPointerCast<Image>(m_imageItems.value(key));
    }
    template <class Image = EditImageItem> QMap<int, QSharedPointer<Image>> editImageItems() const
    {
        return castAll<Image>(m_imageItems);
    }
    template <class Image = EditImageItem> QMap<int, QSharedPointer<Image>> checkedImageItems() const
    {
        return castAll<Image>(m_checkedImageItems);
    }
    void removeEditImageItem(int key);
    void clearEditImageItems();
    void showEditImageItems();
    void setImagesEditable(bool editable);
    void clearImageSelection();
    void selectOnlyImage(int key);
    // Adds an image to the selection (Ctrl-click); no rotate handles once two are selected.
    void checkEditImageItem(int key);
    void connectImageSignals(bool connect);
    // Places a picture file where its preview stands, through an engine task.
    void createEditImage(const QString& path, const QPointF& position);

    // Placement preview of the picture the edit mode is about to add.
    void showImagePreview();
    void moveImagePreview(const QPointF& point);
    void hideImagePreview();
    // Null until a preview was first shown.
    QGraphicsPixmapItem* imagePreviewItem() const { return m_imagePreview; }
    template <class Pixmap = EditImagePixmap> Pixmap* imagePreview() const
    {
        return static_cast<Pixmap*>(m_imagePreview);
    }
    // The guide line of a note's pop-up, made on first use.
    QGraphicsLineItem* noteLine();

    // Pushes an edit's undo command on the document's stack; without a stack the command is dropped.
    void pushUndoCommand(QUndoCommand* command);

    // A point of a child item in the view's viewport, in whole pixels.
    QPoint mapToView(const QGraphicsItem* child, const QPointF& point) const;

    // Qt's key handler and the input interface's share a name; the page keeps both defaults.
    using AbstractPageItem::keyPressEvent;

signals:
    // An image the page asked for came; `area` (item coordinates) when only that part of it changed.
    void toUIUpdate(const QRectF& area = QRectF());

public slots:
    void slotRotateLeft();
    void slotRotateRight();
    void slotRotateAngle(int nAngle);
    void slotHorizontalFlip();
    void slotVeticalFlip();
    void slotImageAlign(int type);
    void slotImageDistribute(int type);
    void slotReplaceImage();
    // Block commands for the page's blocks selected as wholes.
    void onEditObjAlignChange(int align);
    void onEditObjDistributeChange(int distribute);
    void onEditObjHFlip();
    void onEditObjVFlip();
    void onEditObjClockwiseRotate();
    void onEditObjAntiClockwiseRotate();

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    // Image operations arrive as EditImageEvents: previewed on the selected images, applied and
    // made undoable on commit.
    bool event(QEvent* event) override;

private:
    // A PageEditParts::BlockCommand on the blocks selected as wholes.
    void pushBlockCommand(int command, double a = 0, double b = 0);
    template <class T, class Base> static QList<QSharedPointer<T>> castAll(const QList<QSharedPointer<Base>>& items)
    {
        QList<QSharedPointer<T>> out;
        out.reserve(items.size());
        for (const auto& item : items)
            out.append(qSharedPointerCast<T>(item));
        return out;
    }
    template <class T, class Base>
    static QMap<int, QSharedPointer<T>> castAll(const QMap<int, QSharedPointer<Base>>& items)
    {
        QMap<int, QSharedPointer<T>> out;
        for (auto it = items.cbegin(); it != items.cend(); ++it)
            out.insert(it.key(), qSharedPointerCast<T>(it.value()));
        return out;
    }
    // The page's image for a paint: the cached pixmap, the part of it to draw and where (item
    // units); failed when the engine gave up on the page.
    struct PageImage {
        QPixmap pixmap;
        QRect source;
        QRectF target;
        bool failed = false;
    };
    PageImage pageImage(const QRectF& exposed);
    void repaintImage(const QRectF& area);
    // Frame, paper and image in whole device pixels; false (nothing drawn) when the page is not
    // drawn upright at a plain scale.
    bool paintInPixels(QPainter* painter, const QRectF& exposed, const PageImage& image);
    void paintModeOverlays(QPainter* painter, const QRect& pageRect);
    void paintRubberBand(QPainter* painter);
    QList<QSharedPointer<PageTextBlock>> allCellItems() const;

    quint32 m_imageGeneration = 0;
    QPointF m_lastPressPos;
    QPointer<DocumentView> m_view;
    int m_pageIndex;
    bool m_pressed = false;
    QList<QRectF> m_selectionRects;
    QList<QSharedPointer<PageTextBlock>> m_cellItems;
    QList<QSharedPointer<PageTextBlock>> m_addedCellItems;
    QPointF m_pressPoint;
    QPointF m_dragPoint;
    mutable PageCropFrame* m_cropPage = nullptr;
    bool m_uiUpdateConnected = false;
    QGraphicsLineItem* m_noteLine = nullptr;
    int m_nextImageKey = 1;
    QMap<int, QSharedPointer<PageImageItem>> m_imageItems;
    QMap<int, QSharedPointer<PageImageItem>> m_checkedImageItems;
    QGraphicsPixmapItem* m_imagePreview = nullptr;
    QHash<quint64, QPointer<QGraphicsObject>> m_annotItems;
    QMap<quint64, QPointer<QGraphicsObject>> m_bubbleItems;
    QHash<quint64, QPointer<QWidget>> m_noteWidgets;
    bool m_skipAnnotSelect = false;
};
