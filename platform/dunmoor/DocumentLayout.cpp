/*
 * Places the pages of a view in scene coordinates as rows of one or two, and keeps scale, scroll
 * position and current page consistent with them. Page sizes go through computeGeometry into row
 * and page rectangles; applyGeometry then hands these to the page items and the scene rectangle,
 * while applyTransform gives the view its zoom. Gaps and margins are constant on screen and so
 * vary in scene units, which is why a new scale needs new geometry. Operations that must keep the
 * reader's place note it before the geometry changes and scroll back to it afterwards.
 */
#include "dunmoor/DocumentLayout.h"

#include "dunmoor/AbstractPageItem.h"
#include "dunmoor/IDocumentView.h"

#include <QCursor>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

// While the layout scrolls the view itself, scroll-bar notifications must not re-pick the current page.
class DocumentLayout::MoveGuard final {
public:
    explicit MoveGuard(DocumentLayout* layout) : m_layout(layout)
    {
        // Guards nest, since guarded methods call one another; just the outermost one raises the
        // view's flag, and it is lowered again when that one ends.
        if (m_layout->m_moving++ == 0 && m_layout->m_view)
            m_layout->m_view->setViewFlag();
    }
    ~MoveGuard()
    {
        if (--m_layout->m_moving == 0 && m_layout->m_view)
            m_layout->m_view->clearViewFlag();
    }
    // A copy would lower the counter twice for one increment, ending the guarded state too early.
    Q_DISABLE_COPY_MOVE(MoveGuard)

private:
    DocumentLayout* m_layout;
};

DocumentLayout::DocumentLayout(IDocumentView* view, QObject* parent) : QObject(parent), m_view(view)
{
    // Without a view nothing is connected, and computeGeometry then counts zero pages.
    if (!view)
        return;
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &DocumentLayout::vSliderValueChange);
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, &DocumentLayout::hSliderValueChange);
}

DocumentLayout::~DocumentLayout() = default;

bool DocumentLayout::hasPages() const
{
    // Rows exist once computeGeometry has run, so a view that has pages but no layout yet counts
    // as having none. Methods that index m_rows or m_rowOfPage by the current page rely on this
    // check.
    return m_view && m_view->pageCount() > 0 && !m_rows.isEmpty();
}

int DocumentLayout::currentPage() const
{
    return m_currentPage;
}

double DocumentLayout::scale() const
{
    return m_scale;
}

int DocumentLayout::viewType() const
{
    return m_viewType;
}

int DocumentLayout::fitViewType() const
{
    return m_fitType;
}

bool DocumentLayout::isTwoPage() const
{
    return m_viewType == IDocumentView::TwoPage || m_viewType == IDocumentView::TwoPageScroll;
}

bool DocumentLayout::isSingleView() const
{
    return m_viewType == IDocumentView::SinglePage || m_viewType == IDocumentView::TwoPage;
}

QRectF DocumentLayout::pageRect(int index) const
{
    // An index out of range gives an empty rectangle, which captureAnchor and restoreAnchor take
    // as a sign to do nothing.
    return index >= 0 && index < m_pageRects.size() ? m_pageRects.at(index) : QRectF();
}

QRectF DocumentLayout::visibleRect() const
{
    return m_view ? m_view->visibleSceneRect() : QRectF();
}

QPoint DocumentLayout::viewportCentre() const
{
    return m_view ? m_view->viewport()->rect().center() : QPoint();
}

// Rebuilds all rows from the page sizes at the current scale, without touching items or scrolling.
// With five pages in a two-page view the rows are 0-1, 2-3 and 4 alone.
void DocumentLayout::computeGeometry()
{
    m_rows.clear();
    m_pageRects.clear();
    m_rowOfPage.clear();
    const int count = m_view ? m_view->pageCount() : 0;
    const int perRow = isTwoPage() ? 2 : 1;
    m_pageRects.resize(count);
    m_rowOfPage.resize(count);
    double y = 0;
    // The view's transform multiplies scene lengths by the scale, so dividing first keeps the gap
    // the same number of pixels at any zoom; at scale 2 it takes half as many scene units.
    const double gap = kPageGap / m_scale;
    for (int first = 0; first < count; first += perRow) {
        const int last = std::min(count - 1, first + perRow - 1);
        placeRow(first, last, y);
        y = m_rows.last().rect.bottom() + gap;
    }
    // The document may have fewer pages than at the last layout; the clamp keeps the current page
    // usable as an index.
    m_currentPage = count > 0 ? std::clamp(m_currentPage, 0, count - 1) : 0;
}

// Lays out one row whose top is at y and appends it. The row's height, that of its tallest page,
// must be known before any page is positioned.
void DocumentLayout::placeRow(int first, int last, double y)
{
    const double gap = kPageGap / m_scale;
    double rowHeight = 0;
    for (int i = first; i <= last; ++i)
        rowHeight = std::max(rowHeight, m_view->pageSize(i).height());
    Row row{first, last, {}};
    for (int i = first; i <= last; ++i) {
        const QSizeF size = m_view->pageSize(i);
        // A single page is centred on scene x 0, so pages of different widths share one axis.
        double x = -size.width() / 2;
        // A pair meets at the spine on scene x 0, so facing pages line up whatever their widths.
        if (isTwoPage())
            x = i == first ? -gap / 2 - size.width() : gap / 2;
        // A shorter page is centred in the row's height: beside a page 800 high, one of 600 starts
        // 100 lower.
        const QRectF rect(QPointF(x, y + (rowHeight - size.height()) / 2), size);
        m_pageRects[i] = rect;
        // The row is appended after the loop, so the present size of m_rows is the index it will
        // get.
        m_rowOfPage[i] = m_rows.size();
        row.rect = row.rect.isNull() ? rect : row.rect.united(rect);
    }
    m_rows.append(row);
}

// The viewport the content will have once the scroll bars it needs show: the bars take their
// room from it, and a scene made as wide as a viewport that then lost a bar's width would show a
// horizontal bar with nothing to scroll. maximumViewportSize already leaves out the bars that are
// always on.
QSize DocumentLayout::viewportFor(const QSizeF& contentPixels) const
{
    const QSize full = m_view->maximumViewportSize();
    const bool downAsNeeded = m_view->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded;
    const bool acrossAsNeeded = m_view->horizontalScrollBarPolicy() == Qt::ScrollBarAsNeeded;
    const int barWidth = m_view->verticalScrollBar()->sizeHint().width();
    const int barHeight = m_view->horizontalScrollBar()->sizeHint().height();
    // Content less than a pixel wider than the room fits it (sceneRectFor).
    bool down = downAsNeeded && contentPixels.height() >= full.height() + 1;
    // A vertical bar narrows the room and can thereby call for a horizontal one. With a viewport
    // of 1000 x 800 and bars 20 thick, content of 990 x 900 needs the vertical bar, and as 990 is
    // at least 981 the horizontal one too, leaving 980 x 780.
    const bool across = acrossAsNeeded && contentPixels.width() >= full.width() - (down ? barWidth : 0) + 1;
    // The reverse case: the horizontal bar takes height. In the same viewport, content of 1100 x
    // 790 fits in height at first, but with the horizontal bar shown 790 reaches the limit of 781
    // and both bars are needed.
    if (across && !down)
        down = downAsNeeded && contentPixels.height() >= full.height() - barHeight + 1;
    return QSize(full.width() - (down ? barWidth : 0), full.height() - (across ? barHeight : 0));
}

// Adds the margins to the content and widens the result to about the viewport's size. At scale 1
// and a viewport 1000 wide, the least width is 999.5: a rectangle 1000.4 wide loses 0.45 on each
// side, and one 600 wide gains 199.75 on each side.
QRectF DocumentLayout::sceneRectFor(const QRectF& content) const
{
    const double margin = kMargin / m_scale;
    QRectF rect = content.adjusted(-margin, -margin, margin, margin);
    const QSize viewport = viewportFor(rect.size() * m_scale);
    // Half a pixel under the viewport's width: the view rounds each edge of the scene on its own,
    // and a scene exactly as wide as the viewport could come out one pixel wider and show a bar
    // across that scrolls one pixel (and, as the bar takes its room, comes and goes).
    const double minWidth = (viewport.width() - 0.5) / m_scale;
    const double minHeight = viewport.height() / m_scale;
    // Content less than a pixel wider than the viewport, which the view's rounding may or may not
    // let scroll, loses a sliver of its margin instead.
    if (rect.width() > minWidth && rect.width() < (viewport.width() + 1) / m_scale)
        rect.adjust((rect.width() - minWidth) / 2, 0, -(rect.width() - minWidth) / 2, 0);
    // Content smaller than the viewport is centred in it.
    if (rect.width() < minWidth)
        rect.adjust(-(minWidth - rect.width()) / 2, 0, (minWidth - rect.width()) / 2, 0);
    // Height is only padded, with no trimming as for the width.
    if (rect.height() < minHeight)
        rect.adjust(0, -(minHeight - rect.height()) / 2, 0, (minHeight - rect.height()) / 2);
    return rect;
}

// Moves the items to the computed rectangles and sets the scene rectangle, which in turn fixes how
// far the scroll bars reach. Call it after computeGeometry, and before scrolling to a place in the
// new layout.
void DocumentLayout::applyGeometry()
{
    if (!m_view)
        return;
    MoveGuard guard(this);
    const bool single = isSingleView();
    const int currentRow = m_rows.isEmpty() ? -1 : m_rowOfPage.value(m_currentPage);
    for (int i = 0; i < m_pageRects.size(); ++i) {
        // The item can be null here; placeItem then leaves the page alone, and its rectangle stays
        // ready for later.
        AbstractPageItem* item = m_view->madePageItem(i);
        placeItem(i, item);
        if (item && !single && m_rowsHidden)
            item->setVisible(true);
    }
    // Remembers that placeItem has hidden rows, so that the next pass in a scrolling view shows
    // those items again. Without it, pages hidden in a single view would stay invisible after the
    // switch.
    m_rowsHidden = single;
    m_view->pagesPlaced();
    QRectF content;
    // In a single view the scene spans the current row alone, so scrolling cannot reach its
    // neighbours. With no rows the content stays empty and sceneRectFor still yields a scene about
    // the size of the viewport.
    if (currentRow >= 0)
        content = single ? m_rows.at(currentRow).rect : m_rows.first().rect.united(m_rows.last().rect);
    m_view->setSceneRect(sceneRectFor(content));
}

void DocumentLayout::placeItem(int index, AbstractPageItem* item) const
{
    if (!item || index < 0 || index >= m_pageRects.size())
        return;
    item->setPos(m_pageRects.at(index).topLeft());
    // Both pages of a pair have the same row and so appear together. In scrolling views visibility
    // is not touched here; applyGeometry restores it where needed.
    if (isSingleView())
        item->setVisible(m_rowOfPage.at(index) == m_rowOfPage.value(m_currentPage));
}

void DocumentLayout::applyTransform()
{
    // Setting an equal transform again is skipped, so callers may call this freely after any
    // change that might have altered the scale.
    if (m_view && !qFuzzyCompare(m_view->transform().m11(), m_scale))
        m_view->setTransform(QTransform::fromScale(m_scale, m_scale));
}

void DocumentLayout::calcLayout(bool keepPosition)
{
    if (!m_view)
        return;
    MoveGuard guard(this);
    // The anchor is read through the old transform and the old rectangles, so it has to be taken
    // before either is replaced.
    const Anchor anchor = keepPosition ? captureAnchor(QPoint(0, 0)) : Anchor{};
    applyTransform();
    computeGeometry();
    applyGeometry();
    restoreAnchor(anchor);
}

// Records a viewport point as a page and a fraction of that page's size, which stays meaningful
// when the page moves or the scale changes. On a page with top 1000 and height 800, scene y 1200
// gives 0.25. Points in a margin or gap take the nearest page, so fractions below 0 or above 1 are
// normal.
DocumentLayout::Anchor DocumentLayout::captureAnchor(const QPoint& viewportPos, int onPage) const
{
    Anchor anchor;
    if (!hasPages())
        return anchor;
    anchor.viewportPos = viewportPos;
    const int page = onPage >= 0 ? onPage : pageIndexAt(viewportPos, false);
    const QRectF rect = pageRect(page);
    // An empty rectangle would make the fractions below divide by zero.
    if (page < 0 || rect.isEmpty())
        return anchor;
    const QPointF scene = m_view->mapToScene(viewportPos);
    anchor.page = page;
    anchor.fraction = QPointF((scene.x() - rect.left()) / rect.width(), (scene.y() - rect.top()) / rect.height());
    return anchor;
}

// Scrolls so that the anchored spot lies at its old viewport position again, using the rectangles
// and the scale in force now. For a spot at scene y 1200 held 300 pixels down at scale 2, the
// viewport's top goes to 1200 - 150 = 1050.
void DocumentLayout::restoreAnchor(const Anchor& anchor)
{
    const QRectF rect = pageRect(anchor.page);
    if (rect.isEmpty())
        return;
    const QPointF scene(rect.left() + anchor.fraction.x() * rect.width(),
                        rect.top() + anchor.fraction.y() * rect.height());
    scrollSceneTo(scene - QPointF(anchor.viewportPos) / m_scale);
}

// Scroll-bar values are scene coordinates times the scale, rounded to whole pixels. The bars limit
// a value to their range, so a target beyond the scene's edge stops at that edge. Callers must
// have made sure that there is a view.
void DocumentLayout::scrollSceneTo(const QPointF& topLeft)
{
    MoveGuard guard(this);
    m_view->horizontalScrollBar()->setValue(int(std::lround(topLeft.x() * m_scale)));
    m_view->verticalScrollBar()->setValue(int(std::lround(topLeft.y() * m_scale)));
}

// Makes a page current and scrolls to it: with keepOffset to the same relative spot that the
// viewport's corner had on its old page, otherwise to the row's top, or to its bottom with
// toBottom. The signal comes last, when the scroll position is final.
void DocumentLayout::setCurrentPage(int page, bool keepOffset, bool silent, bool toBottom)
{
    if (!hasPages())
        return;
    MoveGuard guard(this);
    page = std::clamp(page, 0, int(m_pageRects.size()) - 1);
    // Taken before m_currentPage changes, because in a single view the page under a point is
    // looked up in the current row.
    const Anchor anchor = keepOffset ? captureAnchor(QPoint(0, 0)) : Anchor{};
    const int old = m_currentPage;
    m_currentPage = page;
    // The target row must be shown and the scene rectangle moved to it first; until then the
    // scroll bars still have the range of the old row.
    if (isSingleView())
        applyGeometry();
    if (keepOffset && anchor.page >= 0) {
        Anchor moved = anchor;
        // Keeps the column within the pair. With the corner on page 3 of row 2-3 and page 6 as the
        // target, the anchor moves to 6 + (3 - 2) = 7.
        moved.page =
            m_rows.at(m_rowOfPage.at(page)).first + (anchor.page - m_rows.at(m_rowOfPage.at(anchor.page)).first);
        // A last row may hold one page; the right-hand column then falls back to it.
        moved.page = std::min(moved.page, m_rows.at(m_rowOfPage.at(page)).last);
        restoreAnchor(moved);
    } else {
        const QRectF row = m_rows.at(m_rowOfPage.at(page)).rect;
        const double margin = kMargin / m_scale;
        const QRectF visible = visibleRect();
        // The visible height is in scene units like the row, so this puts the row's bottom margin
        // at the viewport's lower edge.
        const double top = toBottom ? row.bottom() + margin - visible.height() : row.top() - margin;
        // The horizontal position is kept, so turning pages while zoomed in stays on the same
        // column of text.
        scrollSceneTo(QPointF(visible.left(), top));
    }
    if (old != m_currentPage && !silent)
        emit currentPageChanged(m_currentPage);
}

// Limits the scale and lays everything out for it, but neither keeps the reader's place nor emits
// a signal; setScale and setFitViewType do both around this call.
double DocumentLayout::applyScale(double scale)
{
    scale = std::clamp(scale, kMinScale, kMaxScale);
    if (qFuzzyCompare(scale, m_scale))
        return m_scale;
    m_scale = scale;
    applyTransform();
    computeGeometry();
    applyGeometry();
    return m_scale;
}

// Zooms about the cursor or the viewport's centre, keeping the spot there in place as far as the
// scroll range allows. The fit mode is not changed, so under any mode but FreeZoom the next
// viewResize computes the scale afresh.
void DocumentLayout::setScale(double scale, bool atCursor)
{
    if (!m_view)
        return;
    MoveGuard guard(this);
    QPoint pos = viewportCentre();
    if (atCursor) {
        const QPoint cursor = m_view->viewport()->mapFromGlobal(QCursor::pos());
        // A cursor outside the viewport would anchor the zoom to a spot the reader cannot see, so
        // the centre stays in use.
        if (m_view->viewport()->rect().contains(cursor))
            pos = cursor;
    }
    const Anchor anchor = captureAnchor(pos);
    const double old = m_scale;
    applyScale(scale);
    restoreAnchor(anchor);
    // The guard keeps the scroll-bar slots from doing this, yet after a zoom another row may fill
    // most of the viewport.
    if (!isSingleView())
        updateCurrentFromScroll();
    if (!qFuzzyCompare(old, m_scale))
        emit scaleChanged(m_scale);
}

double DocumentLayout::fitScale() const
{
    if (!hasPages())
        return m_scale;
    // From the room the view has without a bar across, so that the bar's coming and going leaves
    // the fit as it is: a fit that makes the content wider than the view is taken again with the
    // bar's room left out, the room the view will then have.
    const auto pageSize = [this](int index) { return m_view->pageSize(index); };
    const int count = int(m_pageRects.size());
    QSize room = m_view->maximumViewportSize();
    double scale = fitScaleFor(room, m_viewType, m_fitType, m_scale, count, m_currentPage, pageSize);
    if (m_view->horizontalScrollBarPolicy() == Qt::ScrollBarAsNeeded &&
        (m_fitType == IDocumentView::FitHeight || m_fitType == IDocumentView::FitWindow)) {
        const double byWidth =
            fitScaleFor(room, m_viewType, IDocumentView::FitWidth, m_scale, count, m_currentPage, pageSize);
        // The content counts as too wide once it exceeds the room by about a pixel. For a room
        // 1000 wide and a width fit of 1.0 the limit is 1.001, so a height fit of 1.2 is taken
        // again with the bar's height removed.
        if (scale >= byWidth * (1.0 + 1.0 / std::max(1, room.width()))) {
            room.rheight() -= m_view->horizontalScrollBar()->sizeHint().height();
            scale = fitScaleFor(room, m_viewType, m_fitType, m_scale, count, m_currentPage, pageSize);
        }
    }
    return scale;
}

// Computes a fit from its arguments alone, so it also serves for views and page sizes not laid out
// yet. Width is fitted to the widest page of the whole document, so that it does not change from
// page to page, whereas height is fitted to the current page's row.
double DocumentLayout::fitScaleFor(const QSize& viewport, int viewType, int fitType, double scale, int count, int page,
                                   const std::function<QSizeF(int)>& pageSize)
{
    if (count <= 0)
        return scale;
    const bool twoPage = viewType == IDocumentView::TwoPage || viewType == IDocumentView::TwoPageScroll;
    double contentWidth = 0;
    if (twoPage) {
        double left = 0;
        double right = 0;
        // Left and right columns are measured apart, as pairs meet at the spine. Left pages up to
        // 600 wide and right pages up to 700 need 1300, even if these two are never side by side.
        for (int i = 0; i < count; ++i)
            (i % 2 == 0 ? left : right) = std::max(i % 2 == 0 ? left : right, pageSize(i).width());
        contentWidth = left + right;
    } else {
        for (int i = 0; i < count; ++i)
            contentWidth = std::max(contentWidth, pageSize(i).width());
    }
    // Margins and gap are plain pixels at any scale, so they come off the viewport before the
    // division and are not scaled with the pages.
    const double gaps = twoPage && count > 1 ? kPageGap : 0;
    const double byWidth = (viewport.width() - 2 * kMargin - gaps) / contentWidth;
    // The current page's row: pairs start at even pages.
    const int first = twoPage ? page - page % 2 : page;
    const int last = twoPage ? std::min(count - 1, first + 1) : page;
    double rowHeight = 0;
    for (int i = first; i <= last; ++i)
        rowHeight = std::max(rowHeight, pageSize(i).height());
    const double byHeight = (viewport.height() - 2 * kMargin) / rowHeight;
    switch (fitType) {
    case IDocumentView::FitHeight:
        return byHeight;
    case IDocumentView::FitWidth:
        return byWidth;
    case IDocumentView::ActualSize:
        return 1.0;
    case IDocumentView::FitWindow:
        return std::min(byWidth, byHeight);
    // FreeZoom has nothing to fit and keeps the scale passed in.
    default:
        return scale;
    }
}

// Tells which scale a combination of modes would give, without changing the layout. The page sizes
// come from the caller, so the pages need not be in the view yet.
double DocumentLayout::expectedScale(int viewType, int fitType, double zoom, int count, int page,
                                     const std::function<QSizeF(int)>& pageSize) const
{
    if (!m_view) {
        // Without a view there is no viewport to fit to: a free zoom is still known, while a fit
        // mode can only answer with the present scale. Types out of range count as free.
        const bool free = fitType < IDocumentView::FitHeight || fitType >= IDocumentView::FreeZoom;
        return std::clamp(free ? zoom : m_scale, kMinScale, kMaxScale);
    }
    return expectedScaleIn(m_view->viewport()->size(), m_scale, viewType, fitType, zoom, count, page, pageSize);
}

double DocumentLayout::expectedScaleIn(const QSize& viewport, double currentScale, int viewType, int fitType,
                                       double zoom, int count, int page, const std::function<QSizeF(int)>& pageSize)
{
    // Unknown modes are replaced by the same defaults that setViewType and setFitViewType use, so
    // the prediction agrees with them.
    if (viewType < IDocumentView::SinglePage || viewType > IDocumentView::TwoPageScroll)
        viewType = IDocumentView::SinglePageScroll;
    if (fitType < IDocumentView::FitHeight || fitType > IDocumentView::FreeZoom)
        fitType = IDocumentView::FreeZoom;
    // With no pages the upper bound would be -1, below the lower one, which std::clamp does not
    // allow; hence the inner maximum.
    page = std::clamp(page, 0, std::max(0, count - 1));
    const double scale = fitType == IDocumentView::FreeZoom
                             ? zoom
                             : fitScaleFor(viewport, viewType, fitType, currentScale, count, page, pageSize);
    return std::clamp(scale, kMinScale, kMaxScale);
}

// Stores modes, page and scale ahead of a layout. Nothing is placed, transformed or scrolled here;
// that happens at the next layout, such as calcLayout. Unlike expectedScale, it ignores the whole
// request if a mode is out of range or there are no pages.
void DocumentLayout::presetView(int viewType, int fitType, double zoom, int count, int page,
                                const std::function<QSizeF(int)>& pageSize)
{
    if (viewType < IDocumentView::SinglePage || viewType > IDocumentView::TwoPageScroll ||
        fitType < IDocumentView::FitHeight || fitType > IDocumentView::FreeZoom || count <= 0)
        return;
    const double old = m_scale;
    // Computed while m_scale still holds the old value, which expectedScale may fall back on.
    m_scale = expectedScale(viewType, fitType, zoom, count, page, pageSize);
    m_viewType = viewType;
    m_fitType = fitType;
    m_currentPage = std::clamp(page, 0, count - 1);
    if (!qFuzzyCompare(old, m_scale))
        emit scaleChanged(m_scale);
}

void DocumentLayout::setFitViewType(int type, bool keepScale)
{
    m_fitType = type >= IDocumentView::FitHeight && type <= IDocumentView::FreeZoom ? type : IDocumentView::FreeZoom;
    // The mode is stored even when nothing is refitted now, so a later viewResize applies it.
    if (keepScale || m_fitType == IDocumentView::FreeZoom || !hasPages())
        return;
    MoveGuard guard(this);
    const double old = m_scale;
    // The spot at the viewport's corner, taken on the current page before the zoom moves it (even
    // where the corner lies on the page above: a page brought into view has its top margin there,
    // and scrolling rounds to whole pixels).
    const Anchor anchor = captureAnchor(QPoint(0, 0), m_currentPage);
    applyScale(fitScale());
    // Fitting a page's height only makes sense with that page's top at the viewport's top.
    if (m_fitType == IDocumentView::FitHeight || m_fitType == IDocumentView::FitWindow)
        setCurrentPage(m_currentPage, false, true);
    else
        restoreAnchor(anchor);
    if (!qFuzzyCompare(old, m_scale))
        emit scaleChanged(m_scale);
}

void DocumentLayout::setViewType(int type)
{
    if (type < IDocumentView::SinglePage || type > IDocumentView::TwoPageScroll) {
        type = IDocumentView::SinglePageScroll;
        // Sent before the comparison below, so whoever asked for an invalid mode learns of the
        // replacement even if that mode is already in use.
        emit viewTypeInnerChanged(type);
    }
    if (type == m_viewType)
        return;
    m_viewType = type;
    if (!m_view)
        return;
    MoveGuard guard(this);
    // The rows must match the new mode before the fit: hasPages needs them to exist, and fitScale
    // takes its page count from the rectangles. They are built again below because the gaps depend
    // on the scale chosen in between.
    computeGeometry();
    const double old = m_scale;
    if (m_fitType != IDocumentView::FreeZoom && hasPages())
        m_scale = std::clamp(fitScale(), kMinScale, kMaxScale);
    applyTransform();
    computeGeometry();
    applyGeometry();
    // The old scroll position means little once rows are regrouped, so the view goes to the
    // current page's row. The page itself stays: page 5 remains current when its row becomes 4-5.
    setCurrentPage(m_currentPage, false, true);
    if (!qFuzzyCompare(old, m_scale))
        emit scaleChanged(m_scale);
}

// Lays out again for a new viewport size. This is needed even at a free zoom, because the scene
// rectangle is padded to the viewport. The spot at the top left corner is kept, and the current
// page is not picked anew.
void DocumentLayout::viewResize()
{
    if (!hasPages())
        return;
    MoveGuard guard(this);
    const Anchor anchor = captureAnchor(QPoint(0, 0));
    const double old = m_scale;
    const double target = m_fitType == IDocumentView::FreeZoom ? m_scale : fitScale();
    m_scale = std::clamp(target, kMinScale, kMaxScale);
    applyTransform();
    computeGeometry();
    applyGeometry();
    restoreAnchor(anchor);
    if (!qFuzzyCompare(old, m_scale))
        emit scaleChanged(m_scale);
}

// Keeps the corner's distance from the current page's top, in scene units, while sizes change
// around it. If the page starts at 2000 and the corner is at 2150, and pages above grow until it
// starts at 2300, the view goes to 2450. A fraction of the page's height would drift if that page
// itself changed size.
void DocumentLayout::pageSizesChanged()
{
    if (!hasPages())
        return;
    MoveGuard guard(this);
    const QPointF corner = visibleRect().topLeft();
    const double below = corner.y() - pageRect(m_currentPage).top();
    const double old = m_scale;
    const double target = m_fitType == IDocumentView::FreeZoom ? m_scale : fitScale();
    m_scale = std::clamp(target, kMinScale, kMaxScale);
    applyTransform();
    computeGeometry();
    applyGeometry();
    scrollSceneTo(QPointF(corner.x(), pageRect(m_currentPage).top() + below));
    if (!qFuzzyCompare(old, m_scale))
        emit scaleChanged(m_scale);
}

// Shows a spot of a page at the viewport's top left corner. The area's y counts from the page's
// top, while its x is used as a scene coordinate. Returns false, with nothing changed, for an
// invalid page or an area that misses the page's row.
bool DocumentLayout::showPageArea(int page, const QRectF& areaOnPage)
{
    if (!hasPages() || page < 0 || page >= m_pageRects.size())
        return false;
    const QRectF row = m_rows.at(m_rowOfPage.at(page)).rect;
    if (!areaOnPage.translated(0, pageRect(page).top()).intersects(row))
        return false;
    MoveGuard guard(this);
    // Makes the row visible in a single view and announces the page; the scroll below then
    // replaces the position chosen here.
    setCurrentPage(page, false, false);
    // The page stays current: with sizes still to come, another row may fill more of the
    // viewport for a while than it will.
    scrollSceneTo(QPointF(areaOnPage.left(), pageRect(page).top() + areaOnPage.top()));
    return true;
}

// Brings the rectangle's top left corner to that of the viewport; the scale is not adapted to its
// size.
void DocumentLayout::setShowViewRect(const QRectF& sceneRect)
{
    if (!hasPages())
        return;
    MoveGuard guard(this);
    if (isSingleView()) {
        const int row = rowAtY(sceneRect.center().y(), false);
        if (row >= 0 && row != m_rowOfPage.at(m_currentPage))
            setCurrentPage(m_rows.at(row).first);
    }
    scrollSceneTo(sceneRect.topLeft());
    if (!isSingleView())
        updateCurrentFromScroll();
}

// Returns the first and last page in view, or -1 for both without pages. With rows at 0-800,
// 810-1610 and 1620-2420, a viewport from 790 to 1700 touches all three. Rows that merely touch an
// edge do not count, and a single view reports its current row wherever it is scrolled.
QPair<int, int> DocumentLayout::visiblePageRange() const
{
    if (!hasPages())
        return {-1, -1};
    if (isSingleView()) {
        const Row& row = m_rows.at(m_rowOfPage.at(m_currentPage));
        return {row.first, row.last};
    }
    const QRectF visible = visibleRect();
    // Rows are sorted by y: the first one reaching below the top edge starts the range.
    auto firstIt = std::partition_point(m_rows.cbegin(), m_rows.cend(),
                                        [&](const Row& r) { return r.rect.bottom() <= visible.top(); });
    // The viewport can lie wholly in a gap or margin; the current page then stands in, so callers
    // still get a valid range.
    if (firstIt == m_rows.cend() || firstIt->rect.top() >= visible.bottom())
        return {m_currentPage, m_currentPage};
    auto lastIt = firstIt;
    while (lastIt + 1 != m_rows.cend() && (lastIt + 1)->rect.top() < visible.bottom())
        ++lastIt;
    return {firstIt->first, lastIt->last};
}

// Finds the row at a scene y. With exactHit a gap or margin gives -1; otherwise the nearest row is
// returned, and -1 only if there are no rows.
int DocumentLayout::rowAtY(double y, bool exactHit) const
{
    if (m_rows.isEmpty())
        return -1;
    // The other rows keep rectangles of their own but are hidden, so only the current one can be
    // hit.
    if (isSingleView()) {
        const int row = m_rowOfPage.at(m_currentPage);
        const QRectF& rect = m_rows.at(row).rect;
        return !exactHit || (y >= rect.top() && y <= rect.bottom()) ? row : -1;
    }
    auto it = std::partition_point(m_rows.cbegin(), m_rows.cend(), [&](const Row& r) { return r.rect.bottom() < y; });
    if (it == m_rows.cend())
        return exactHit ? -1 : int(m_rows.size()) - 1;
    const int row = int(it - m_rows.cbegin());
    if (y >= it->rect.top())
        return row;
    if (exactHit)
        return -1;
    // In the gap above this row: the closer of the two neighbours.
    if (row > 0 && y - m_rows.at(row - 1).rect.bottom() < it->rect.top() - y)
        return row - 1;
    // Between a row ending at 800 and one starting at 810, y 803 goes to the upper row, while 805
    // is a tie and goes to the lower one. Above the first row the result is row 0.
    return row;
}

int DocumentLayout::nearestPageInRow(int row, double x) const
{
    const Row& r = m_rows.at(row);
    int best = r.first;
    double bestDistance = -1;
    for (int i = r.first; i <= r.last; ++i) {
        const QRectF& rect = m_pageRects.at(i);
        // The distance is zero within the page's width. On a tie the left page wins, since only a
        // smaller distance replaces the best so far.
        const double distance = x < rect.left() ? rect.left() - x : (x > rect.right() ? x - rect.right() : 0);
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

int DocumentLayout::pageIndexAt(const QPoint& viewportPos, bool exactHit) const
{
    if (!hasPages())
        return -1;
    const QPointF scene = m_view->mapToScene(viewportPos);
    const int row = rowAtY(scene.y(), exactHit);
    if (row < 0)
        return -1;
    const int page = nearestPageInRow(row, scene.x());
    // The row was matched by height alone, so the point may still lie beside the page, in the gap
    // of a pair, or above a page shorter than its partner.
    if (exactHit && !m_pageRects.at(page).contains(scene))
        return -1;
    return page;
}

bool DocumentLayout::pageIsFullShow() const
{
    if (!hasPages())
        return false;
    // Scrolling stops at whole pixels, so a row that fits exactly can stick out by a fraction;
    // half a pixel of slack still counts it as shown. For a pair both pages must be in view.
    const double slack = 0.5 / m_scale;
    const QRectF visible = visibleRect().adjusted(-slack, -slack, slack, slack);
    return visible.contains(m_rows.at(m_rowOfPage.at(m_currentPage)).rect);
}

bool DocumentLayout::canTurnPage(bool forward) const
{
    if (!hasPages())
        return false;
    const int row = m_rowOfPage.at(m_currentPage);
    return forward ? row + 1 < m_rows.size() : row > 0;
}

void DocumentLayout::turnPage(bool forward)
{
    if (!canTurnPage(forward))
        return;
    const int row = m_rowOfPage.at(m_currentPage) + (forward ? 1 : -1);
    // Turning back in a single view lands at the bottom of the previous row, so reading continues
    // upwards without a jump; in the other cases the row's top is shown.
    setCurrentPage(m_rows.at(row).first, false, false, !forward && isSingleView());
}

void DocumentLayout::updateCurrentFromScroll()
{
    if (!hasPages() || isSingleView())
        return;
    // The row that fills most of the viewport is current; on a tie the upper one.
    const QRectF visible = visibleRect();
    int best = -1;
    double bestHeight = 0;
    // Starts at the row nearest the top edge and goes down until a row begins below the viewport,
    // so long documents are not scanned in full.
    for (int row = rowAtY(visible.top(), false); row >= 0 && row < m_rows.size(); ++row) {
        const QRectF& rect = m_rows.at(row).rect;
        if (rect.top() >= visible.bottom())
            break;
        // Negative when the nearest row lies above the viewport, so such a row never beats the
        // initial zero. For a viewport from 500 to 1300 and rows at 0-800 and 810-1610, the shares
        // are 300 and 490, and the second row wins.
        const double shown = std::min(rect.bottom(), visible.bottom()) - std::max(rect.top(), visible.top());
        // The small tolerance keeps rounding noise from handing a tie to the lower row.
        if (shown > bestHeight + 1e-9) {
            best = row;
            bestHeight = shown;
        }
    }
    // While the row stays the same the current page does too, so a right-hand page that was chosen
    // is not replaced by its left neighbour.
    if (best < 0 || m_rowOfPage.at(m_currentPage) == best)
        return;
    m_currentPage = m_rows.at(best).first;
    emit currentPageChanged(m_currentPage);
}

void DocumentLayout::vSliderValueChange(int value)
{
    Q_UNUSED(value)
    if (m_moving == 0)
        updateCurrentFromScroll();
}

void DocumentLayout::hSliderValueChange(int value)
{
    Q_UNUSED(value)
    if (m_moving == 0)
        updateCurrentFromScroll();
}

// Returns the next zoom step above or below the scale; the steps are percentages and must be in
// ascending order. With steps 50, 100 and 150, a scale of 1.2 goes to 1.5 or to 1.0. Past either
// end of the list the scale comes back unchanged.
double DocumentLayout::zoomStep(double scale, bool zoomIn, const QList<double>& percentSteps)
{
    if (percentSteps.isEmpty())
        return scale;
    const double percent = scale * 100;
    // Fuzzy ends: 0.01 * 100 is not exactly 1 in binary.
    const auto above = [](double a, double b) { return a > b && !qFuzzyCompare(a, b); };
    if (zoomIn) {
        for (double step : percentSteps) {
            if (above(step, percent))
                return step / 100;
        }
    } else {
        // Searched from the largest step down, so the first one below the present zoom is also the
        // closest.
        for (auto it = percentSteps.crbegin(); it != percentSteps.crend(); ++it) {
            if (above(percent, *it))
                return *it / 100;
        }
    }
    return scale;
}
