#pragma once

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
class SignalCenter;

// The graphics item of one page of a DocumentView, in page-item units (points x winDpiScale):
// a white sheet with a thin frame, the page image the render manager holds for the visible part,
// and the overlays of the current mode (crop, search hits, text selection, rubber band). Text
// blocks, image items and the placement preview are its child items. Painting never waits for a
// render: the item repaints when the image arrives. GUI thread only.
class PageItem final : public AbstractPageItem, public ItemViewEventHandle, public LifeCheck {
    Q_OBJECT
public:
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

    // The page's crop frame, made on first use.
    CropPage* cropItem() const;
    // The crop frame if it has been made; a page whose frame was never used has none to move.
    CropPage* madeCropItem() const { return m_cropPage; }
    void setCropState(int state);
    void resetCropItem();
    PageCropInfo cropInfo() const;
    void restoreCropInfo(const PageCropInfo& info);

    QList<QRectF> selectionRects() const { return m_selectionRects; }
    void setSelectionRects(const QList<QRectF>& rects) { m_selectionRects = rects; }
    void clearSelectionRects() { m_selectionRects.clear(); }

    // Annotation children, filed under the annotation's engine handle (it survives removal and
    // insertion, unlike the engine object's address). The page item owns the items.
    void createAnnotItem(const QSharedPointer<ovd::AnnotData>& record, ReadModeManager* selectionSource = nullptr);
    void removeAnnotItem(const QSharedPointer<ovd::AnnotData>& record);
    QGraphicsObject* annotItem(quint64 handle) const { return m_annotItems.value(handle); }
    QGraphicsObject* addAnnotBubbleItem(const QSharedPointer<ovd::AnnotData>& record);
    void removeAnnotBubbleItem(quint64 handle);
    QGraphicsObject* annotBubbleItem(quint64 handle) const { return m_bubbleItems.value(handle); }
    void openNotePopup(const QSharedPointer<ovd::AnnotData>& record);
    QHash<quint64, AnnotNoteWidget*> noteWidgets() const;
    void removeNoteWidget(AnnotNoteWidget* note);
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

    // Text blocks.
    QSharedPointer<EditCellItem> createCellItem(IParagraph* paragraph);
    void createCellItems();
    void appendAddedCellItem(const QSharedPointer<EditCellItem>& block);
    void commitAddedCellItems();
    void clearCellItems();
    void clearAddedCellItems();
    void setCellsVisible(bool visible);
    void setAddedCellsVisible(bool visible);
    QList<QSharedPointer<EditCellItem>> cellItems() const { return m_cellItems; }
    QList<QSharedPointer<EditCellItem>> addedCellItems() const { return m_addedCellItems; }
    QList<QSharedPointer<EditCellItem>> checkedCellItems() const;
    QList<QSharedPointer<EditCellItem>> editingCellItems() const;
    void clearCellSelection();
    void selectEditingCells();
    void selectionState(bool& block, bool& image) const;

    // Image items, keyed by a number the page gives out.
    // `owned`: the item releases the object (see EditImageItem); copies are not owned.
    int addEditImageItem(IPageObject* object, int key = kDefaultImageKey, bool owned = false);
    QSharedPointer<EditImageItem> editImageItem(int key) const;
    QMap<int, QSharedPointer<EditImageItem>> editImageItems() const { return m_imageItems; }
    QMap<int, QSharedPointer<EditImageItem>> checkedImageItems() const { return m_checkedImageItems; }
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
    EditImagePixmap* imagePreview() const { return m_imagePreview; }
    // The guide line of a note's pop-up, made on first use.
    QGraphicsLineItem* noteLine();

    // A point of a child item in the view's viewport, in whole pixels.
    QPoint mapToView(const QGraphicsItem* child, const QPointF& point) const;

    // Qt's key handler and the input interface's share a name; the page keeps both defaults.
    using AbstractPageItem::keyPressEvent;

signals:
    void toUIUpdate();

public slots:
    void slotRotateLeft();
    void slotRotateRight();
    void slotRotateAngle(int nAngle);
    void slotHorizontalFlip();
    void slotVeticalFlip();
    void slotImageAlign(int type);
    void slotImageDistribute(int type);
    void slotReplaceImage();
    void onImageSelectCount(int* count);
    void onMoveCheckItemCount(int* count);
    void onGetEditCheckItem(EditCellItem** cellItem);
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
    void sendImageEvent(int code, float angle = 0.f, int type = -1);
    void pushImageCommand(QUndoCommand* command);
    // The page's image for a paint: the cached pixmap, the part of it to draw and where (item
    // units); failed when the engine gave up on the page.
    struct PageImage {
        QPixmap pixmap;
        QRect source;
        QRectF target;
        bool failed = false;
    };
    PageImage pageImage(const QRectF& exposed);
    void repaintImage();
    // Frame, paper and image in whole device pixels; false (nothing drawn) when the page is not
    // drawn upright at a plain scale.
    bool paintInPixels(QPainter* painter, const QRectF& exposed, const PageImage& image);
    void paintModeOverlays(QPainter* painter, const QRect& pageRect);
    void paintRubberBand(QPainter* painter);
    QList<QSharedPointer<EditCellItem>> allCellItems() const;

    quint32 m_imageGeneration = 0;
    QPointF m_lastPressPos;
    QPointer<DocumentView> m_view;
    int m_pageIndex;
    bool m_pressed = false;
    QList<QRectF> m_selectionRects;
    QList<QSharedPointer<EditCellItem>> m_cellItems;
    QList<QSharedPointer<EditCellItem>> m_addedCellItems;
    QPointF m_pressPoint;
    QPointF m_dragPoint;
    mutable CropPage* m_cropPage = nullptr;
    bool m_uiUpdateConnected = false;
    QGraphicsLineItem* m_noteLine = nullptr;
    int m_nextImageKey = 1;
    QMap<int, QSharedPointer<EditImageItem>> m_imageItems;
    QMap<int, QSharedPointer<EditImageItem>> m_checkedImageItems;
    EditImagePixmap* m_imagePreview = nullptr;
    QHash<quint64, QPointer<QGraphicsObject>> m_annotItems;
    QMap<quint64, QPointer<QGraphicsObject>> m_bubbleItems;
    QHash<quint64, QPointer<AnnotNoteWidget>> m_noteWidgets;
    bool m_skipAnnotSelect = false;
};
