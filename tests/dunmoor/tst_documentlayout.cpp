/*
 * Checks DocumentLayout through a shown 620x420 view: where pages are placed, how fits and zoom
 * steps are worked out, and which page is current after scrolling, turning, resizing or a change
 * of page sizes. Most tests take a view from shownView(), drive the layout with its setters and
 * compare page rectangles, scale and visible scene area with numbers worked out by hand. View
 * types are plain numbers: 0 shows one page and 2 one pair at a time, 1 scrolls through single
 * pages and 3 through pairs. Fit types are 0 height, 1 width, 2 actual size, 3 window and 4 free
 * zoom. Signal spies are set up after the preparation, so they count just the step under test.
 */
#include "TestDocumentView.h"

#include "dunmoor/DocumentLayout.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// In percent, whereas the scales given to and returned by zoomStep() are factors: 8.33 here is
// 0.0833 there.
const QList<double> kZoomSteps{1,   8.33, 12.5, 25,  33.33, 50,  66.67, 75,   100, 125,
                               150, 200,  300,  400, 600,   800, 1600,  3200, 6400};

// Gives nullptr when the window is not exposed in time, so callers check the result with QVERIFY
// before using it. The check cannot be made in here, because a failing QVERIFY returns without a
// value. The view is handed over at page 0 with the asked type and scale, and in no fit chosen by
// this helper.
std::unique_ptr<TestDocumentView> shownView(const QList<QSizeF>& sizes, int viewType = 1, double scale = 1.0)
{
    auto view = std::make_unique<TestDocumentView>(sizes);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    view->layout.setViewType(viewType);
    view->layout.setScale(scale);
    view->layout.calcLayout();
    view->layout.setCurrentPage(0);
    return view;
}

// Pages of several sizes and shapes, for the first-view tests.
const QList<QSizeF> kMixedPages{{600, 800}, {600, 800}, {800, 600}, {500, 900}, {610, 790}};

// Passed to the layout as its source of page sizes. The index must be within the list, so a caller
// given a page past the end has to bring it into range before asking.
QSizeF mixedPageSize(int index)
{
    return kMixedPages.at(index);
}

// A newly opened document's first view through the setters, in the order the tab sets it.
void showFirstView(DocumentLayout& layout, int viewType, int page, int fitType, double zoom)
{
    // The page is set before the fit, since the fit can depend on the page it is made for. The
    // zoom comes last and only when the layout itself reports free zoom; after any other fit it
    // would overwrite the fitted scale.
    layout.setViewType(viewType);
    layout.setCurrentPage(page);
    layout.setFitViewType(fitType);
    if (layout.fitViewType() == 4)
        layout.setScale(zoom);
}

// An absolute tolerance is enough for fitted scales, which are quotients such as 590 / 1200 and
// lie close to 1.
bool near(double a, double b)
{
    return qAbs(a - b) < 1e-6;
}

} // namespace

// Qt Test pairs a slot with its data by name alone: pagePositions_data() fills the table and
// pagePositions() then runs once for each row. Renaming one of the two without the other cuts the
// test off from its rows.
class TestDocumentLayout final : public QObject {
    Q_OBJECT
private slots:
    void pagePositions_data();
    void pagePositions();
    void singleTypesShowOnlyTheCurrentRow_data();
    void singleTypesShowOnlyTheCurrentRow();
    void fitTypes_data();
    void fitTypes();
    void expectedScaleMatchesTheLaidOutScale_data();
    void expectedScaleMatchesTheLaidOutScale();
    void presetViewPlacesThePagesAsTheSetters_data();
    void presetViewPlacesThePagesAsTheSetters();
    void fitKeepsThePageBroughtIntoView_data();
    void fitKeepsThePageBroughtIntoView();
    void zoomSteps_data();
    void zoomSteps();
    void scaleIsClampedAndReportedOnce();
    void zoomKeepsTheCentrePointOnItsPage();
    void pageTurningStopsAtTheEdges_data();
    void pageTurningStopsAtTheEdges();
    void visibleRangeAndCurrentPageFollowScrolling();
    void pageIndexAt_data();
    void pageIndexAt();
    void resizeRefitsTheZoom();
    void sizesReadLaterKeepTheSpotOnTheCurrentPage_data();
    void sizesReadLaterKeepTheSpotOnTheCurrentPage();
    void pageAreaIsShownFromItsPage_data();
    void pageAreaIsShownFromItsPage();
    void invalidViewTypeFallsBackAndIsReported();
};

void TestDocumentLayout::pagePositions_data()
{
    QTest::addColumn<int>("viewType");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("page");
    QTest::addColumn<QPointF>("pos");
    // Pages 600x800, 600x800, 800x600: gaps are 10 screen pixels, i.e. 10 / scale scene units.
    QTest::newRow("scroll, first page") << 1 << 1.0 << 0 << QPointF(-300, 0);
    // Pages in a scrolling column are centred on scene x 0, so a 600 wide page starts at -300. The
    // second one starts at 800 + 10 = 810. At 200% the gap shrinks to 5 units, which puts the
    // third page at 2 x 805 = 1610.
    QTest::newRow("scroll, second page") << 1 << 1.0 << 1 << QPointF(-300, 810);
    QTest::newRow("scroll, wide page centred") << 1 << 1.0 << 2 << QPointF(-400, 1620);
    QTest::newRow("scroll at 200%") << 1 << 2.0 << 2 << QPointF(-400, 1610);
    QTest::newRow("scroll at 50%") << 1 << 0.5 << 1 << QPointF(-300, 820);
    QTest::newRow("single page as scroll") << 0 << 1.0 << 2 << QPointF(-400, 1620);
    // The gap of a pair straddles x 0, half on each side: the left page starts at -(600 + 5) =
    // -605 and the right one at 5. A last page without a partner keeps the left place, so the 800
    // wide one starts at -805.
    QTest::newRow("pair, left page") << 3 << 1.0 << 0 << QPointF(-605, 0);
    QTest::newRow("pair, right page") << 3 << 1.0 << 1 << QPointF(5, 0);
    QTest::newRow("pair, lone last page on the left") << 3 << 1.0 << 2 << QPointF(-805, 810);
    QTest::newRow("pair at 200%") << 3 << 2.0 << 1 << QPointF(2.5, 0);
    // At 50% the gap is 20 units, so the left page ends at -10 and starts at -810, and the second
    // row begins at 800 + 20 = 820.
    QTest::newRow("two page, second row") << 2 << 0.5 << 2 << QPointF(-810, 820);
}

void TestDocumentLayout::pagePositions()
{
    QFETCH(int, viewType);
    QFETCH(double, scale);
    QFETCH(int, page);
    QFETCH(QPointF, pos);
    auto view = shownView({{600, 800}, {600, 800}, {800, 600}}, viewType, scale);
    QVERIFY(view);
    QCOMPARE(view->pageItem(page)->pos(), pos);
    QCOMPARE(view->layout.pageRect(page), QRectF(pos, view->pageSize(page)));
    QCOMPARE(view->scale(), scale);
}

void TestDocumentLayout::singleTypesShowOnlyTheCurrentRow_data()
{
    QTest::addColumn<int>("viewType");
    QTest::addColumn<int>("page");
    QTest::addColumn<QList<bool>>("visible");
    QTest::newRow("single page") << 0 << 2 << QList<bool>{false, false, true, false, false};
    // Asking for page 3, the right one of its pair, has to show page 2 as well, because the row is
    // shown as a whole.
    QTest::newRow("two page") << 2 << 3 << QList<bool>{false, false, true, true, false};
    QTest::newRow("scrolling shows all") << 1 << 3 << QList<bool>(5, true);
}

void TestDocumentLayout::singleTypesShowOnlyTheCurrentRow()
{
    QFETCH(int, viewType);
    QFETCH(int, page);
    QFETCH(QList<bool>, visible);
    // At 25% a page takes 150x200 pixels, so even a pair is smaller than the viewport. The scene
    // rectangle is then larger than the row, which is why the test asks for it to contain the row
    // and not to equal it.
    auto view = shownView(uniformPages(5), viewType, 0.25);
    QVERIFY(view);
    view->layout.setCurrentPage(page);
    for (int i = 0; i < visible.size(); ++i)
        QCOMPARE(view->pageItem(i)->isVisible(), visible.at(i));
    if (view->layout.isSingleView()) {
        // The scene is the row (grown to the viewport), centred on it.
        const QPair<int, int> range = view->layout.visiblePageRange();
        const QRectF row = view->layout.pageRect(range.first).united(view->layout.pageRect(range.second));
        QVERIFY(view->sceneRect().contains(row));
        QCOMPARE(view->sceneRect().center().y(), row.center().y());
    }
    // Switching back to a scrolling type shows every page again.
    view->layout.setViewType(1);
    for (int i = 0; i < 5; ++i)
        QVERIFY(view->pageItem(i)->isVisible());
}

void TestDocumentLayout::fitTypes_data()
{
    QTest::addColumn<int>("viewType");
    QTest::addColumn<int>("fitType");
    QTest::addColumn<double>("scale");
    // Viewport 620x420, pages 600x800, margins 10 and gaps 10 screen pixels.
    QTest::newRow("fit height") << 1 << 0 << 400.0 / 800;
    QTest::newRow("fit width") << 1 << 1 << 600.0 / 600;
    QTest::newRow("actual size") << 1 << 2 << 1.0;
    QTest::newRow("fit window") << 1 << 3 << 400.0 / 800;
    QTest::newRow("free zoom keeps the scale") << 1 << 4 << 1.5;
    // The width left for a pair is 620 less two margins and the gap between the pages, 620 - 20 -
    // 10 = 590, shared by 1200 units of page. Fit window takes the smaller of the width and height
    // fits: about 0.492 against 0.5 for a pair, but 0.5 against 1.0 for a single page.
    QTest::newRow("pair, fit width") << 3 << 1 << 590.0 / 1200;
    QTest::newRow("pair, fit height") << 2 << 0 << 400.0 / 800;
    QTest::newRow("pair, fit window") << 2 << 3 << 590.0 / 1200;
}

void TestDocumentLayout::fitTypes()
{
    QFETCH(int, viewType);
    QFETCH(int, fitType);
    QFETCH(double, scale);
    auto view = shownView(uniformPages(4), viewType, 1.5);
    QVERIFY(view);
    // A page other than the first, so that a fit which jumps back to the top of the document is
    // noticed.
    view->layout.setCurrentPage(2);
    view->layout.setFitViewType(fitType);
    QVERIFY2(near(view->layout.scale(), scale), qPrintable(QString::number(view->layout.scale())));
    QCOMPARE(view->layout.fitViewType(), fitType);
    QCOMPARE(view->layout.currentPage(), 2);
    // Fit height leaves exactly 400 + 2 x 10 = 420 pixels in use, so the page just fits. Fit width
    // shows a page 800 pixels high in the same viewport and is therefore left out.
    if (fitType == 0 || fitType == 3)
        QVERIFY(view->layout.pageIsFullShow());
}

void TestDocumentLayout::expectedScaleMatchesTheLaidOutScale_data()
{
    QTest::addColumn<int>("viewType");
    QTest::addColumn<int>("fitType");
    QTest::addColumn<int>("page");
    QTest::addColumn<double>("zoom");
    QTest::newRow("scroll, fit width") << 1 << 1 << 0 << 1.0;
    QTest::newRow("scroll, fit height, a tall page") << 1 << 0 << 3 << 1.0;
    QTest::newRow("single, fit window, a wide page") << 0 << 3 << 2 << 1.0;
    QTest::newRow("pairs, fit width") << 3 << 1 << 1 << 1.0;
    // Page 2 is 600 high and its partner, page 3, is 900. The fit must take the taller one, 400 /
    // 900, although the page asked for is the lower one.
    QTest::newRow("pairs, fit height, the taller page of a row") << 2 << 0 << 2 << 1.0;
    QTest::newRow("pairs, fit window, last page alone") << 3 << 3 << 4 << 1.0;
    QTest::newRow("actual size") << 1 << 2 << 1 << 1.0;
    QTest::newRow("free zoom") << 1 << 4 << 2 << 2.5;
    // Both sides have to apply the same upper limit: a factor of 500 ends at 64. The rows below do
    // the same for types and pages outside the known range, where the guess must fall back just as
    // the setters do.
    QTest::newRow("free zoom beyond the limit") << 3 << 4 << 0 << 500.0;
    QTest::newRow("unknown view type") << 7 << 1 << 0 << 1.0;
    QTest::newRow("unknown fit type") << 1 << 9 << 0 << 0.75;
    QTest::newRow("page past the end") << 1 << 0 << 40 << 1.0;
}

// The zoom guessed before the pages are placed is the one placing them gives, taken in the order
// a newly opened document is shown: view type, page, fit type, then the free zoom.
void TestDocumentLayout::expectedScaleMatchesTheLaidOutScale()
{
    QFETCH(int, viewType);
    QFETCH(int, fitType);
    QFETCH(int, page);
    QFETCH(double, zoom);
    TestDocumentView view(kMixedPages);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Taken before the setters run, while the layout still has its state from the constructor, so
    // the result can come only from the arguments and not from a scale already set.
    const double expected =
        view.layout.expectedScale(viewType, fitType, zoom, int(kMixedPages.size()), page, mixedPageSize);
    showFirstView(view.layout, viewType, page, fitType, zoom);
    QCOMPARE(expected, view.layout.scale());
}

void TestDocumentLayout::presetViewPlacesThePagesAsTheSetters_data()
{
    QTest::addColumn<int>("viewType");
    QTest::addColumn<int>("fitType");
    QTest::addColumn<int>("page");
    QTest::addColumn<double>("zoom");
    QTest::newRow("scroll, fit width, page 4") << 1 << 1 << 3 << 1.0;
    QTest::newRow("pairs, fit window") << 3 << 3 << 2 << 1.0;
    QTest::newRow("single, free zoom") << 0 << 4 << 1 << 1.7;
}

// A document opened with its first view preset is placed as the setters alone place it, and its
// zoom is announced once.
void TestDocumentLayout::presetViewPlacesThePagesAsTheSetters()
{
    QFETCH(int, viewType);
    QFETCH(int, fitType);
    QFETCH(int, page);
    QFETCH(double, zoom);
    const QList<QSizeF>& sizes = kMixedPages;
    // Opens one view with or without the preset and then sends both through the same calls. The
    // spy has to exist before presetView(), or a scale announced there would go uncounted. It is
    // handed out through the pointer because the lambda already returns the view.
    const auto open = [&](bool preset, QSignalSpy** spy) {
        auto view = std::make_unique<TestDocumentView>(sizes);
        view->show();
        *spy = new QSignalSpy(&view->layout, &DocumentLayout::scaleChanged);
        if (preset)
            view->layout.presetView(viewType, fitType, zoom, int(sizes.size()), page, mixedPageSize);
        view->layout.calcLayout();
        showFirstView(view->layout, viewType, page, fitType, zoom);
        return view;
    };
    QSignalSpy* plainSpy = nullptr;
    QSignalSpy* presetSpy = nullptr;
    const auto plain = open(false, &plainSpy);
    const auto preset = open(true, &presetSpy);
    QVERIFY(QTest::qWaitForWindowExposed(preset.get()));
    QCOMPARE(preset->layout.scale(), plain->layout.scale());
    QCOMPARE(preset->layout.currentPage(), plain->layout.currentPage());
    for (int i = 0; i < int(sizes.size()); ++i)
        QCOMPARE(preset->layout.pageRect(i), plain->layout.pageRect(i));
    QCOMPARE(preset->sceneRect(), plain->sceneRect());
    // The page at the same place in both, but for its top margin: the setters alone scale the
    // margin they found with the zoom. A free zoom set after the page keeps the viewport's centre
    // there, where the preset one shows the page's top.
    const auto top = [page](const TestDocumentView* view) {
        return view->mapFromScene(view->layout.pageRect(page).topLeft()).y();
    };
    // In free zoom the two ways differ on purpose, so the preset view is held to the margin
    // itself. For the other fits the plain view is the reference, and two margins of slack cover
    // the margin that was scaled along with the zoom.
    const double expected = fitType == 4 ? DocumentLayout::kMargin : top(plain.get());
    QVERIFY2(qAbs(top(preset.get()) - expected) <= 2 * DocumentLayout::kMargin,
             qPrintable(QStringLiteral("%1 / %2").arg(top(preset.get())).arg(expected)));
    QCOMPARE(presetSpy->size(), 1);
    delete plainSpy;
    delete presetSpy;
}

void TestDocumentLayout::fitKeepsThePageBroughtIntoView_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("fitType");
    // A zoom of 0 means that none is set, so the second fit finds the scale already right and must
    // not move the page either.
    QTest::newRow("fit width, zoom unchanged") << 0.0 << 1;
    QTest::newRow("fit width from 37 %") << 0.37 << 1;
    QTest::newRow("actual size from 108.09 %") << 1.0809 << 2;
    QTest::newRow("fit width from 300 %") << 3.0 << 1;
}

// A page brought to the top of the view stays the current page through a fit, even where the
// view's scrolling in whole pixels leaves a sliver of the page above at the viewport's corner.
void TestDocumentLayout::fitKeepsThePageBroughtIntoView()
{
    QFETCH(double, zoom);
    QFETCH(int, fitType);
    auto view = shownView(uniformPages(12, QSizeF(816, 1056)));
    QVERIFY(view);
    view->layout.setFitViewType(fitType);
    if (zoom > 0)
        view->layout.setScale(zoom);
    // Each page is brought to the top at the zoom of the row and then refitted. The zoom is put
    // back at the end of the round, otherwise the next page would start from the fitted scale and
    // test nothing new.
    for (int page : {5, 6, 9}) {
        view->layout.setCurrentPage(page);
        const double before = view->layout.scale();
        view->layout.setFitViewType(fitType);
        QCOMPARE(view->layout.currentPage(), page);
        // Its top margin scales with the zoom.
        const double top = view->mapFromScene(view->layout.pageRect(page).topLeft()).y();
        // The margin in pixels grows by the ratio of the scales. Fit width gives 600 / 816 =
        // 0.735, so coming from 0.37 the 10 pixels become about 19.9. The 2 pixels on top allow
        // for scrolling in whole pixels.
        const double margin = DocumentLayout::kMargin * view->layout.scale() / before;
        QVERIFY2(top >= 0 && top <= margin + 2, qPrintable(QString::number(top)));
        if (zoom > 0)
            view->layout.setScale(zoom);
    }
}

void TestDocumentLayout::zoomSteps_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("zoomIn");
    QTest::addColumn<double>("expected");
    QTest::newRow("in from a step") << 1.0 << true << 1.25;
    QTest::newRow("out from a step") << 1.0 << false << 0.75;
    QTest::newRow("in between steps snaps up") << 0.9 << true << 1.0;
    QTest::newRow("out between steps snaps down") << 0.9 << false << 0.75;
    QTest::newRow("in at the top stays") << 64.0 << true << 64.0;
    QTest::newRow("out at the bottom stays") << 0.01 << false << 0.01;
    QTest::newRow("in below the list") << 0.005 << true << 0.01;
    QTest::newRow("out above the list") << 100.0 << false << 64.0;
    // 0.0833 has to count as standing on the 8.33 step, even if turning it into percent leaves a
    // rounding error. The next step up is then 12.5, not 8.33 again.
    QTest::newRow("fractional step") << 0.0833 << true << 0.125;
}

void TestDocumentLayout::zoomSteps()
{
    QFETCH(double, scale);
    QFETCH(bool, zoomIn);
    QFETCH(double, expected);
    QCOMPARE(DocumentLayout::zoomStep(scale, zoomIn, kZoomSteps), expected);
}

void TestDocumentLayout::scaleIsClampedAndReportedOnce()
{
    auto view = shownView(uniformPages(3));
    QVERIFY(view);
    QSignalSpy spy(&view->layout, &DocumentLayout::scaleChanged);
    view->layout.setScale(100);
    // The layout is already at 64 after the clamped 100, so this call must stay silent. Only the
    // change to 64 and the later one to 0.01 are announced, which makes two signals.
    view->layout.setScale(64);
    QCOMPARE(view->layout.scale(), 64.0);
    view->layout.setScale(0.001);
    QCOMPARE(view->layout.scale(), 0.01);
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(0).at(0).toDouble(), 64.0);
    // Each set of the view flag needs its clear, also for the call that changes nothing.
    QCOMPARE(view->viewFlagSets, view->viewFlagClears);
}

void TestDocumentLayout::zoomKeepsTheCentrePointOnItsPage()
{
    auto view = shownView(uniformPages(6));
    QVERIFY(view);
    // Puts scene y 1700 at the top, so the centre lies about 209 lower, near y 1909 and some 289
    // units into page 2, which starts at 1620.
    view->layout.setShowViewRect(QRectF(-200, 1700, 10, 10));
    const QPoint centre = view->viewport()->rect().center();
    const int page = view->layout.pageIndexAt(centre, true);
    const QRectF before = view->layout.pageRect(page);
    const QPointF spot = view->mapToScene(centre) - before.topLeft();
    view->layout.setScale(2.0);
    QCOMPARE(view->layout.pageIndexAt(centre, true), page);
    // Measured from the page's top and not in scene coordinates, because the page itself moves:
    // with gaps of 5 units it starts at 1610 at 200%. The tolerance of 1 unit covers scrolling in
    // whole pixels, half a unit each at this scale.
    const QPointF after = view->mapToScene(centre) - view->layout.pageRect(page).topLeft();
    QVERIFY(qAbs(after.x() - spot.x()) < 1 && qAbs(after.y() - spot.y()) < 1);
}

void TestDocumentLayout::pageTurningStopsAtTheEdges_data()
{
    QTest::addColumn<int>("viewType");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("moved");
    QTest::newRow("single, forward") << 0 << 0 << true << 1 << true;
    QTest::newRow("single, last page") << 0 << 4 << true << 4 << false;
    QTest::newRow("single, first page back") << 0 << 0 << false << 0 << false;
    QTest::newRow("scroll, back") << 1 << 3 << false << 2 << true;
    QTest::newRow("two page, forward by a pair") << 2 << 0 << true << 2 << true;
    QTest::newRow("two page, lone last page") << 2 << 2 << true << 4 << true;
    QTest::newRow("two page, end") << 2 << 4 << true << 4 << false;
    // Page 1 belongs to the first row, so there is no row to go back to and the page stays 1; it
    // does not drop to 0. From page 3 the row before is 0 and 1, and turning lands on its left
    // page.
    QTest::newRow("two page scroll, right page back") << 3 << 1 << false << 1 << false;
    QTest::newRow("two page scroll, back a pair") << 3 << 3 << false << 0 << true;
}

void TestDocumentLayout::pageTurningStopsAtTheEdges()
{
    QFETCH(int, viewType);
    QFETCH(int, start);
    QFETCH(bool, forward);
    QFETCH(int, expected);
    QFETCH(bool, moved);
    auto view = shownView(uniformPages(5), viewType, 0.25);
    QVERIFY(view);
    view->layout.setCurrentPage(start);
    QCOMPARE(view->layout.currentPage(), start);
    // canTurnPage() must agree with what turnPage() then does, and a turn that goes nowhere must
    // not announce a page.
    QCOMPARE(view->layout.canTurnPage(forward), moved);
    QSignalSpy spy(&view->layout, &DocumentLayout::currentPageChanged);
    view->layout.turnPage(forward);
    QCOMPARE(view->layout.currentPage(), expected);
    QCOMPARE(spy.size(), moved ? 1 : 0);
    const QPair<int, int> range = view->layout.visiblePageRange();
    QVERIFY(range.first <= expected && expected <= range.second);
}

void TestDocumentLayout::visibleRangeAndCurrentPageFollowScrolling()
{
    auto view = shownView(uniformPages(10));
    QVERIFY(view);
    // The viewport shows scene y -10 to 410, which lies within the 800 units of page 0.
    QCOMPARE(view->layout.visiblePageRange(), qMakePair(0, 0));
    view->layout.setCurrentPage(3);
    // Page 3 starts at 3 x 810; its top sits one margin below the viewport's top.
    QCOMPARE(view->visibleSceneRect().top(), 2420.0);
    QCOMPARE(view->layout.visiblePageRange(), qMakePair(3, 3));

    // Scrolled so that 130 units of page 3 and 280 of page 4 show: page 4 fills more and becomes current.
    QSignalSpy spy(&view->layout, &DocumentLayout::currentPageChanged);
    // Moves the scroll bar directly, past the layout's setters, so the layout has to follow the
    // scrolling itself. At 100% the bar's value is the scene y at the top of the viewport.
    view->verticalScrollBar()->setValue(3100);
    QCOMPARE(view->layout.visiblePageRange(), qMakePair(3, 4));
    QCOMPARE(view->layout.currentPage(), 4);
    QCOMPARE(spy.size(), 1);
    QVERIFY(!view->layout.pageIsFullShow());

    view->layout.setViewType(3);
    view->layout.setScale(0.25);
    view->layout.setCurrentPage(4);
    const QPair<int, int> range = view->layout.visiblePageRange();
    QCOMPARE(range.first, 4);
    // At 25% the 420 pixels cover 1680 units and a row with its gap takes 840, so the rows of
    // pages 4 and 6 both show. The range ends on an odd index because it takes in whole pairs.
    QVERIFY(range.second >= 7 && range.second % 2 == 1);

    view->layout.setViewType(2);
    QCOMPARE(view->layout.visiblePageRange(), qMakePair(4, 5));
    QVERIFY(view->layout.pageIsFullShow());
}

void TestDocumentLayout::pageIndexAt_data()
{
    QTest::addColumn<int>("viewType");
    QTest::addColumn<double>("sceneTop");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("exact");
    QTest::addColumn<int>("nearest");
    // Viewport x 310 is scene x 0 at 100 %; the viewport's top shows scene y sceneTop.
    QTest::newRow("on the first page") << 1 << -10.0 << QPoint(310, 100) << 0 << 0;
    QTest::newRow("left of the page") << 1 << -10.0 << QPoint(5, 100) << -1 << 0;
    // Position 102 is scene y 802, in the gap from 800 to 810 and nearer its upper edge; 108 is
    // 808 and nearer the lower one. An exact query gives -1 for both.
    QTest::newRow("gap, nearer the upper page") << 1 << 700.0 << QPoint(310, 102) << -1 << 0;
    QTest::newRow("gap, nearer the lower page") << 1 << 700.0 << QPoint(310, 108) << -1 << 1;
    QTest::newRow("second page") << 1 << 700.0 << QPoint(310, 200) << 1 << 1;
    QTest::newRow("right page of a pair") << 3 << 700.0 << QPoint(400, 200) << 3 << 3;
    // Viewport x 308 is scene x -2, inside the spine from -5 to 5. It is 3 units from the left
    // page and 7 from the right one, so the nearest is page 2.
    QTest::newRow("spine of a pair") << 3 << 700.0 << QPoint(308, 200) << -1 << 2;
}

void TestDocumentLayout::pageIndexAt()
{
    QFETCH(int, viewType);
    QFETCH(double, sceneTop);
    QFETCH(QPoint, pos);
    QFETCH(int, exact);
    QFETCH(int, nearest);
    auto view = shownView(uniformPages(6), viewType);
    QVERIFY(view);
    view->layout.setShowViewRect(QRectF(-310, sceneTop, 10, 10));
    QCOMPARE(view->visibleSceneRect().top(), sceneTop);
    QCOMPARE(view->layout.pageIndexAt(pos, true), exact);
    QCOMPARE(view->layout.pageIndexAt(pos, false), nearest);
}

void TestDocumentLayout::resizeRefitsTheZoom()
{
    auto view = shownView(uniformPages(3));
    QVERIFY(view);
    view->layout.setFitViewType(1);
    QVERIFY(near(view->layout.scale(), 1.0));
    QSignalSpy spy(&view->layout, &DocumentLayout::scaleChanged);
    view->resize(1220, 420);
    // Refits for the new width: (1220 - 20) / 600 = 2. In free zoom the same call must leave the
    // scale alone, so going back to 620 keeps 2.0 and does not return to 1.0.
    view->layout.viewResize();
    QVERIFY(near(view->layout.scale(), 2.0));
    QCOMPARE(spy.size(), 1);
    view->layout.setFitViewType(4);
    view->resize(620, 420);
    view->layout.viewResize();
    QVERIFY(near(view->layout.scale(), 2.0));
}

void TestDocumentLayout::sizesReadLaterKeepTheSpotOnTheCurrentPage_data()
{
    QTest::addColumn<int>("viewType");
    QTest::addColumn<int>("fitType");
    QTest::newRow("scrolling, free zoom") << 1 << 4;
    QTest::newRow("scrolling, fit width") << 1 << 1;
    QTest::newRow("page at a time") << 0 << 4;
    QTest::newRow("pairs") << 3 << 4;
}

// Pages first laid out at an assumed size take their real ones (the turned pages above the
// current one are lower, the current one too): the view stays as far into the current page,
// and across where it was.
void TestDocumentLayout::sizesReadLaterKeepTheSpotOnTheCurrentPage()
{
    QFETCH(int, viewType);
    QFETCH(int, fitType);
    auto view = shownView(uniformPages(12), viewType);
    QVERIFY(view);
    view->layout.setFitViewType(fitType);
    view->layout.setCurrentPage(8);
    const double into = 120;
    // In a single column page 8 starts at 8 x 810 = 6480, so the view's top goes to 6600.
    view->layout.setShowViewRect(QRectF(-250, view->layout.pageRect(8).top() + into, 10, 10));
    const int current = view->layout.currentPage();
    const double left = view->visibleSceneRect().left();
    // Three pages above lose 200 units each, so in a single column at 100% page 8 moves up from
    // 6480 to 5880. A view that kept its scene position would end up 720 units into the page and
    // not 120.
    for (int page : {1, 2, 3, 8})
        static_cast<TestPageItem*>(view->pageItem(page))->setSize(QSizeF(800, 600));
    view->layout.pageSizesChanged();
    QCOMPARE(view->layout.currentPage(), current);
    QVERIFY(qAbs(view->visibleSceneRect().top() - view->layout.pageRect(current).top() - into) < 1.5);
    // Left out for fit width, where the wider page changes the scale and with it the left edge of
    // the view.
    if (fitType == 4)
        QVERIFY(qAbs(view->visibleSceneRect().left() - left) < 1.5);
    // The items themselves must have been moved, not just the rectangles the layout answers with.
    QCOMPARE(view->pageItem(9)->pos().y(), view->layout.pageRect(9).top());
}

void TestDocumentLayout::pageAreaIsShownFromItsPage_data()
{
    QTest::addColumn<int>("viewType");
    QTest::newRow("scrolling") << 1;
    QTest::newRow("page at a time") << 0;
    QTest::newRow("two pages") << 2;
}

// An area kept from a page's top comes back on that page, which becomes current; one that
// misses the page's row (taken from another file) leaves the view alone.
void TestDocumentLayout::pageAreaIsShownFromItsPage()
{
    QFETCH(int, viewType);
    auto view = shownView(uniformPages(12), viewType);
    QVERIFY(view);
    QSignalSpy pages(&view->layout, &DocumentLayout::currentPageChanged);
    // The top of the area counts from the page's top, while its left edge is a scene x. The area
    // is as large as the viewport at 100%, so the view can match it exactly.
    QVERIFY(view->layout.showPageArea(6, QRectF(-310, 200, 620, 420)));
    QCOMPARE(view->layout.currentPage(), 6);
    QCOMPARE(pages.size(), 1);
    QCOMPARE(view->visibleSceneRect().top(), view->layout.pageRect(6).top() + 200);
    QCOMPARE(view->visibleSceneRect().left(), -310.0);
    const QRectF before = view->visibleSceneRect();
    // 5000 units down is far below the 800 high page, so the area does not touch its row. The next
    // call asks for page 12 where the last index is 11. Both must return false before anything is
    // scrolled.
    QVERIFY(!view->layout.showPageArea(6, QRectF(-300, 5000, 620, 420)));
    QVERIFY(!view->layout.showPageArea(12, QRectF(-300, 0, 620, 420)));
    QCOMPARE(view->visibleSceneRect(), before);
    QCOMPARE(view->layout.currentPage(), 6);
}

void TestDocumentLayout::invalidViewTypeFallsBackAndIsReported()
{
    // Starts from type 2, so that the fallback to 1 is a real change and cannot be mistaken for a
    // call that was ignored.
    auto view = shownView(uniformPages(3), 2);
    QVERIFY(view);
    QSignalSpy spy(&view->layout, &DocumentLayout::viewTypeInnerChanged);
    view->layout.setViewType(7);
    QCOMPARE(view->layout.viewType(), 1);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 1);
}

// The test class is declared in this source file, so its generated meta-object code is included
// below it; without that the program does not link.
QTEST_MAIN(TestDocumentLayout)
#include "tst_documentlayout.moc"
