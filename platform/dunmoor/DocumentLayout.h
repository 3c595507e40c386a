#pragma once

#include <functional>

#include <QList>
#include <QObject>
#include <QPair>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRectF>

class AbstractPageItem;
class IDocumentView;

// Places the page items of one view for a view type (IDocumentView::ViewType) and fit type
// (IDocumentView::FitViewType) and drives the view's zoom and scrolling. Pages sit in rows (one
// page, or a pair from an even index) stacked from scene y 0, centred on scene x 0, with gaps and
// margins that stay kPageGap and kMargin screen pixels at every zoom. The single types show only
// the current row. All calls are GUI-thread only.
class DocumentLayout final : public QObject {
    Q_OBJECT
public:
    static constexpr double kMinScale = 0.01;
    static constexpr double kMaxScale = 64.0;
    static constexpr double kPageGap = 10.0; // screen pixels between pages and rows
    static constexpr double kMargin = 10.0;  // screen pixels around the pages

    // Connects itself to the view's scroll bars; the view outlives the layout or the layout goes idle.
    explicit DocumentLayout(IDocumentView* view, QObject* parent = nullptr);
    ~DocumentLayout() override;

    // Recomputes every page position and the scene; keepPosition keeps the spot of the viewport's
    // top-left corner on its page.
    void calcLayout(bool keepPosition = false);
    // Makes `page` (clamped) current and brings it into view: its top (or with toBottom its
    // bottom) at the viewport edge, or with keepOffset the same spot of it as before; silent
    // leaves out currentPageChanged.
    void setCurrentPage(int page, bool keepOffset = false, bool silent = false, bool toBottom = false);
    int currentPage() const;
    // Sets the zoom (clamped to kMinScale..kMaxScale); atCursor keeps the page point under the
    // mouse still when the mouse is over the viewport, otherwise the viewport centre stays.
    void setScale(double scale, bool atCursor = false);
    double scale() const;
    // Scrolls so that the scene rectangle's top-left corner is at the viewport's top-left.
    void setShowViewRect(const QRectF& sceneRect);
    // Makes `page` current and shows the area given in scene units from that page's top (where a
    // view stood, whatever the pages above measured then; across, the scene is centred on the
    // pages). False, leaving the view alone, for a page out of range or an area that misses the
    // page's row.
    bool showPageArea(int page, const QRectF& areaOnPage);
    // Types outside 0..3 fall back to 1 and are reported by viewTypeInnerChanged.
    void setViewType(int type);
    int viewType() const;
    // Stores the fit type and, unless keepScale, applies its zoom at once (a type outside 0..4 means 4).
    void setFitViewType(int type, bool keepScale = false);
    int fitViewType() const;
    // First and last page of the rows in view; (-1, -1) without pages.
    QPair<int, int> visiblePageRange() const;
    // Page under a viewport point; -1 off the pages when exactHit, else the nearest page.
    int pageIndexAt(const QPoint& viewportPos, bool exactHit) const;
    bool isTwoPage() const;
    bool isSingleView() const;
    // The current row lies wholly inside the viewport.
    bool pageIsFullShow() const;
    bool canTurnPage(bool forward) const;
    // Goes to the next or previous row; a backward turn in the single types shows the page's bottom.
    void turnPage(bool forward);
    // Called after the viewport changed size: refits the zoom and keeps the reading position.
    void viewResize();
    // Called after pages took their real sizes: lays them out again, refitting the zoom, with the
    // viewport as far below the current page's top as it was and where it was across.
    void pageSizesChanged();
    // Scene rectangle of a page; empty for an index out of range.
    QRectF pageRect(int index) const;
    // Puts an item where the layout put its page (in the single types only the current row shows);
    // also for an item the view makes after the layout.
    void placeItem(int index, AbstractPageItem* item) const;
    // The zoom the view will have once `count` pages of these sizes are laid out with this view
    // type and fit type, `page` current; `zoom` is the free zoom asked for after a fit type of 4.
    // Lets the page in view be rendered while its items are still being made.
    double expectedScale(int viewType, int fitType, double zoom, int count, int page,
                         const std::function<QSizeF(int)>& pageSize) const;
    // The same for a viewport of this size whose zoom is `currentScale` now; touches no widget,
    // so it may run on any thread.
    static double expectedScaleIn(const QSize& viewport, double currentScale, int viewType, int fitType, double zoom,
                                  int count, int page, const std::function<QSizeF(int)>& pageSize);

    // Takes the view type, fit type, zoom and current page a document opens with before its pages
    // are first laid out, so that they are placed once, at that zoom, and the setters called after
    // find their values in place. Out-of-range types are left to those setters.
    void presetView(int viewType, int fitType, double zoom, int count, int page,
                    const std::function<QSizeF(int)>& pageSize);

    // Next zoom from `scale` in a list of ascending percent steps; a scale between steps snaps to
    // the neighbour in the asked direction, a scale at either end stays.
    static double zoomStep(double scale, bool zoomIn, const QList<double>& percentSteps);

public slots:
    void vSliderValueChange(int value);
    void hSliderValueChange(int value);

signals:
    void currentPageChanged(int page);
    void scaleChanged(double scale);
    void viewTypeInnerChanged(int type);

private:
    struct Row {
        int first = 0;
        int last = 0;
        QRectF rect;
    };
    struct Anchor {
        int page = -1;
        QPointF fraction;
        QPoint viewportPos;
    };
    class MoveGuard;

    void computeGeometry();
    void placeRow(int first, int last, double y);
    void applyGeometry();
    QSize viewportFor(const QSizeF& contentPixels) const;
    QRectF sceneRectFor(const QRectF& content) const;
    void applyTransform();
    double fitScale() const;
    static double fitScaleFor(const QSize& viewport, int viewType, int fitType, double scale, int count, int page,
                              const std::function<QSizeF(int)>& pageSize);
    double applyScale(double scale);
    // The spot under a viewport point as a fraction of `onPage`, or of the page under it (-1).
    Anchor captureAnchor(const QPoint& viewportPos, int onPage = -1) const;
    void restoreAnchor(const Anchor& anchor);
    void scrollSceneTo(const QPointF& topLeft);
    void updateCurrentFromScroll();
    int rowAtY(double y, bool exactHit) const;
    int nearestPageInRow(int row, double x) const;
    QRectF visibleRect() const;
    QPoint viewportCentre() const;
    bool hasPages() const;

    QPointer<IDocumentView> m_view;
    int m_viewType = 1;
    int m_fitType = 4;
    double m_scale = 1.0;
    int m_currentPage = 0;
    int m_moving = 0;
    bool m_rowsHidden = false;
    QList<QRectF> m_pageRects;
    QList<int> m_rowOfPage;
    QList<Row> m_rows;
};
