#pragma once

#include "view/PageCropFrame.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSharedPointer>

class CropModeManager;
class DocumentView;
class PageItem;
class QPainter;

// The crop frame of one page, owned by its page item: the page rectangle, the crop rectangle
// (page-item units, a null rectangle when none), the state of a drag on it, its painting, and
// the placing of the Apply / Crop Setting panel beside it. The active frame mirrors its
// rectangle to the other pages of the view's crop list.
class CropPage final : public PageCropFrame {
    Q_OBJECT

public:
    // Handles: 0 left, 1 right, 2 top, 3 bottom edge; 4 top-left, 5 top-right, 6 bottom-left,
    // 7 bottom-right corner; -1 none.
    static constexpr int kTolerance = 8;
    static constexpr double kMinSize = 8;

    CropPage(PageItem* pageItem, DocumentView* view);
    ~CropPage() override;

    int hitHandle(const QPointF& p) const;
    Qt::CursorShape cursorShapeAt(const QPointF& p) const;
    double clampEdge(int which, const QPointF& p) const;
    void resizeTo(const QPointF& p);
    void moveTo(const QPointF& p);
    void normalize();
    // With clamp the rectangle is clipped to the page (null when wholly outside it); without,
    // a rectangle reaching outside the page is ignored.
    void setCropRect(const QRectF& r, bool clamp);
    void setRect(const QRectF& r) override { m_cropRect = r; }
    void setPageRect(const QRectF& r);
    void resetCrop(bool all) override;

    void setActive(bool active) override;
    void setHandle(int handle) { m_handle = handle; }
    void setMoveAnchor(const QPointF& p) { m_moveAnchor = p; }
    void setDrawAnchor(const QPointF& p) { m_drawAnchor = p; }
    void setResizing(bool resizing) { m_resizing = resizing; }
    void setMoving(bool moving) { m_moving = moving; }
    void setDrawing(bool drawing) { m_drawing = drawing; }

    QRectF pageRect() const { return m_pageRect; }
    QRectF cropRect() const override { return m_cropRect; }
    bool isActive() const { return m_active; }
    bool isResizing() const { return m_resizing; }
    bool isMoving() const { return m_moving; }
    bool isDrawing() const { return m_drawing; }
    int handle() const { return m_handle; }
    QPointF moveAnchor() const { return m_moveAnchor; }
    QPointF drawAnchor() const { return m_drawAnchor; }
    bool buttonsShown() const { return m_buttonsShown; }

    void paint(QPainter* painter);
    // The size label's text, e.g. "21.00cm*29.70cm".
    QString sizeText() const;

    void updateCropButtons();
    QPointF placeButtons(const QPointF& pt) const;
    void repositionButtons();
    void onUpdateButtonPos();

    // Item units per unit ("cm", "mm", "Point"; anything else counts as inches).
    static double unitFactor(const QString& unit);

private:
    bool dragging() const { return m_resizing || m_moving || m_drawing; }
    // The page item's size may have changed since the last paint (real sizes read, a crop).
    void syncPageRect();
    void mirrorToOthers(bool clamp);
    void paintHandle(QPainter* painter, const QPointF& centre) const;
    QPoint toView(const QPointF& itemPoint) const;

    PageItem* m_pageItem;
    QPointer<DocumentView> m_view;
    QRectF m_pageRect;
    bool m_resizing = false;
    bool m_moving = false;
    bool m_drawing = false;
    bool m_active = false;
    QPointF m_moveAnchor;
    QPointF m_drawAnchor;
    QRectF m_cropRect;
    int m_handle = -1;
    bool m_buttonsShown = false;
    QSharedPointer<CropModeManager> m_cropMode;
};
