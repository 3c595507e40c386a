#pragma once

#include "app/ViewState.h"

#include "ravelith/RavelithTypes.h"

#include <QObject>
#include <QRectF>

class DocumentLayout;
class DocumentView;
class QResizeEvent;

// Moves one page view over its pages: zoom steps, page turning, destinations, view rectangles,
// key scrolling and full screen, through the view's DocumentLayout. Turns and jumps leave an
// entry in the view's history. Owned by its view; GUI thread only.
class DocumentViewMotion final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentViewMotion)
public:
    explicit DocumentViewMotion(DocumentView& view);
    ~DocumentViewMotion() override;

    // The zoom one step in or out of the present one.
    double nextZoomStep(bool zoomIn) const;
    // fromInput: a zoom by key or wheel, which keeps the page point under the pointer still.
    void setScale(double scale, bool fromInput);
    void zoomIn();
    void zoomOut();
    // Out-of-range pages are the layout's to clamp; noSnapshot leaves the history alone.
    void gotoPage(int page, bool noSnapshot = false);
    void nextPage();
    void previousPage();
    bool isLastPage() const;
    bool isFirstPage() const;
    void gotoDestination(const PDSDK_Dest& dest);
    PDSDK_Dest currentDestination() const;
    void setShowViewRect(const QRectF& sceneRect);
    // The page current, with the area (from the page's top) in view; false when the area misses
    // the page.
    bool showPageArea(int page, const QRectF& areaOnPage);
    void setFullScreenMode(bool on);
    bool isFullScreen() const { return m_fullScreen; }
    // Whether the page at the view's top shows its bottom edge (forward) or its top edge.
    bool isPageEdgeVisible(bool forward) const;
    // Keyboard moves: a page (two in a two-page view), a line or a screen; in a single-page
    // view a scroll past the page's edge turns the page.
    void turnByKey(int direction);
    void scrollLines(int direction, bool pageStep);
    void scrollPages(int direction);
    // The view's resize: the layout follows, and one size notice goes out per 20 ms.
    void resize(QResizeEvent* event);

public slots:
    // Shows the part of a page a thumbnail's frame marks: viewRect inside iconRect.
    void onMovePos(int pageIndex, QRectF iconRect, QRectF viewRect);

private:
    void connectLayoutSliders(bool on);
    void nudgeScrollBars();
    void emitSizeChangeThrottled();
    // A turn or jump the history keeps.
    void recordMove();

    DocumentView& m_view;
    DocumentLayout* m_layout;
    bool m_fullScreen = false;
    ViewState m_fullScreenState;
};
