/*
 * Checks RenderManager's scheduling, caching and cancelling without a real renderer. A test asks
 * the manager for a page image; the manager emits a render task, TaskDesk gives it an id and
 * queues it, and the test answers it by hand with a single-colour picture. The answer goes back
 * through onRenderFinished, runs the callbacks stored in the request and fills the cache that the
 * next ask reads. Tests let the event loop run until a task has arrived, and wait for
 * dispatchPending() to turn false before they claim that nothing more will come.
 */
#include "TestDocumentView.h"

#include "dunmoor/LifeCheck.h"
#include "dunmoor/RenderManager.h"
#include "dunmoor/RenderUtil.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Stands in for the document controller: numbers each render task as it is submitted and
// answers on request with an image of one colour per page (red, green, blue, ...).
class TaskDesk final : public QObject {
public:
    explicit TaskDesk(RenderManager* manager) : m_manager(manager)
    {
        // Both objects live in one thread, so this runs inside the manager's emit: the manager
        // knows the id, counted from 1, before its signal returns, and can name it in a later
        // cancel.
        connect(manager, &RenderManager::addRenderTask, this, [this](const RenderTaskParam& task) {
            tasks.append({++m_lastId, task});
            m_manager->onAddTaskId(m_lastId, task);
        });
        // A cancel is only noted. The task stays in the queue, so a test can still answer it and
        // see what the manager does with a late result.
        connect(manager, &RenderManager::cancelTask, this,
                [this](qint64 taskId, const RenderTaskParam&) { cancelled.append(taskId); });
    }

    // Hues step by 67 degrees and wrap at 360: page 0 has hue 0, page 1 has 67, page 6 has 402 -
    // 360 = 42. Neighbouring pages therefore never share a colour, and a pixel tells which page
    // was drawn.
    static QColor colourOf(int page) { return QColor::fromHsv((page * 67) % 360, 255, 255).toRgb(); }

    // Answers the oldest open task; null image when `draw` is false.
    void finish(int completeness = 1, bool draw = true, const QColor& colour = {})
    {
        // The list must not be empty here, so tests wait for a task first. The entry is removed
        // before the manager is told, so a task emitted in reaction is queued as a new one and
        // never mixed up with the answered one.
        const auto [taskId, task] = tasks.takeFirst();
        RenderResultParam result;
        result.task = task;
        result.completeness = completeness;
        if (draw) {
            // The picture has the size that the task asks for: a 600x800 rectangle at scale 1
            // gives 600x800 pixels, at scale 2 it gives 1200x1600.
            const QRect pixels = RenderUtil::calcImageRect(task.rect, task.scale);
            result.image = QSharedPointer<QImage>::create(pixels.size(), QImage::Format_ARGB32);
            // An invalid colour, which is the default argument, means the page's own colour. The
            // fill is also what gives the new image defined pixels.
            result.image->fill(colour.isValid() ? colour : colourOf(task.pageIndex));
        }
        m_manager->onRenderFinished(taskId, result);
    }

    QList<QPair<qint64, RenderTaskParam>> tasks;
    QList<qint64> cancelled;

private:
    RenderManager* m_manager;
    qint64 m_lastId = 0;
};

struct Fixture {
    // The order of these members matters: they are destroyed last to first, so the desk goes
    // before the manager it points to, and the manager before the view it was built on.
    std::unique_ptr<TestDocumentView> view;
    std::unique_ptr<RenderManager> manager;
    std::unique_ptr<TaskDesk> desk;
    int repaints = 0;

    // What a page item asks for: its visible part at the view's zoom.
    PageImageParam readerParam(int page, bool render = true)
    {
        PageImageParam param;
        param.pageSize = view->pageSize(page);
        // The scale carries the 96/72 factor on top of the zoom: at zoom 1.0 it is 1.333. It is
        // read from the view now, so a parameter built before a zoom change keeps the old scale.
        param.scale = view->scale() * RenderUtil::winDpiScale();
        param.rect = RenderUtil::round(view->pageItem(page)->visibleRect(), param.pageSize, param.scale);
        param.pageIndex = page;
        // With false the call only looks into the cache; a miss then starts no render, which keeps
        // the task counts of a test unchanged.
        param.requestRender = render;
        param.callback = [this] { ++repaints; };
        return param;
    }

    // Always the whole page, with the scale passed on as given and no 96/72 factor: a 600x800 page
    // at 0.1 means 60x80 pixels before the device-pixel ratio.
    PageImageParam thumbnailParam(int page, double scale)
    {
        PageImageParam param;
        param.pageSize = view->pageSize(page);
        param.rect = QRectF(QPointF(0, 0), param.pageSize);
        param.scale = scale;
        param.pageIndex = page;
        param.requestRender = true;
        param.callback = [this] { ++repaints; };
        return param;
    }
};

// Returns null when the window never gets exposed, which is why each test checks the pointer
// first. The fixture lives on the heap because the callbacks hold its address, and that must not
// change when the pointer is handed over.
std::unique_ptr<Fixture> makeFixture(int pages = 10)
{
    auto fixture = std::make_unique<Fixture>();
    fixture->view = std::make_unique<TestDocumentView>(uniformPages(pages));
    fixture->view->show();
    if (!QTest::qWaitForWindowExposed(fixture->view.get()))
        return nullptr;
    // Laid out only once the window is exposed, and before the manager exists, so the visible
    // range that the tests depend on is settled when the first image is asked for.
    fixture->view->layout.calcLayout();
    fixture->view->layout.setCurrentPage(0);
    fixture->manager = std::make_unique<RenderManager>(fixture->view.get());
    // Connected before any image is asked for: a task signal emitted with no receiver would be
    // lost and the test would wait in vain.
    fixture->desk = std::make_unique<TaskDesk>(fixture->manager.get());
    return fixture;
}

// One pixel is enough because finish() fills an image with a single colour.
QRgb centreColour(const QPixmap& pixmap)
{
    return pixmap.toImage().pixel(pixmap.width() / 2, pixmap.height() / 2);
}

} // namespace

class TestRenderManager final : public QObject {
    Q_OBJECT
private slots:
    void renderUtilGeometry_data();
    void renderUtilGeometry();
    void hashFilePathIsTheMd5OfThePath();
    void lifeTokenExpiresWithItsOwner();
    void requestRendersOnceAndServesFromTheCache();
    void paintingTakesTheCachedImageWithASourceRect();
    void staleRequestsAreCancelled_data();
    void staleRequestsAreCancelled();
    void pausedRenderIsShownAndAskedAgain();
    void pausedRenderGoneStaleIsNotContinued();
    void visiblePagesGoFirstAndAtMostTwoAtATime();
    void zoomShowsTheOldImageUntilTheNewOneLands();
    void editAreaPatchesTheCachedImage();
    void failedRenderIsNotRepeatedUntilCleared();
    void clearDropsImagesAndCancelsRenders();
    void quitStopsEverything();
    void cacheEvictsTheLeastRecentlyUsed();
    void coverIsWrittenAsJpegNamedByPathHash();
};

void TestRenderManager::renderUtilGeometry_data()
{
    // Both rectangles with fractions are in page units on a 600x800 page; the last column is the
    // same area in pixels at that zoom.
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QRectF>("rounded");
    QTest::addColumn<QRect>("pixels");
    QTest::newRow("whole pixels stay") << QRectF(10, 20, 100, 50) << 1.0 << QRectF(10, 20, 100, 50)
                                       << QRect(10, 20, 100, 50);
    // Left 10.4 goes down to 10 and right 10.4 + 99.2 = 109.6 up to 110, so the width is 100. Top
    // 20.6 becomes 20 and bottom 69.7 becomes 70.
    QTest::newRow("grown outward") << QRectF(10.4, 20.6, 99.2, 49.1) << 1.0 << QRectF(10, 20, 100, 50)
                                   << QRect(10, 20, 100, 50);
    // At 200% a pixel is half a unit: left 10.3 is pixel 20.6, down to 20, which is 10.0; right
    // 20.3 is pixel 40.6, up to 41, which is 20.5. That makes 21 pixels.
    QTest::newRow("half-unit grid at 200%")
        << QRectF(10.3, 0, 10, 10) << 2.0 << QRectF(10, 0, 10.5, 10) << QRect(20, 0, 21, 20);
    // Already on the grid, so it must not grow by a pixel through the inexact product of 3 and
    // 96/72.
    QTest::newRow("third-unit grid at 300%") << QRectF(1, 1, 1, 1) << 3.0 << QRectF(1, 1, 1, 1) << QRect(3, 3, 3, 3);
    // The left edge moves from -5 to 0 while the right stays at 15, and the bottom is cut from 820
    // to the page's 800.
    QTest::newRow("clipped to the page") << QRectF(-5, 790, 20, 30) << 1.0 << QRectF(0, 790, 15, 10)
                                         << QRect(0, 790, 15, 10);
    QTest::newRow("outside the page") << QRectF(700, 0, 10, 10) << 1.0 << QRectF() << QRect();
}

void TestRenderManager::renderUtilGeometry()
{
    QFETCH(QRectF, rect);
    QFETCH(double, zoom);
    QFETCH(QRectF, rounded);
    QFETCH(QRect, pixels);
    QCOMPARE(RenderUtil::winDpiScale(), 96.0 / 72.0);
    // round() takes the zoom times 96/72, whereas calcImageRect() below takes the bare zoom. The
    // grid follows the zoom alone, so the two must be given different numbers to agree.
    const QRectF result = RenderUtil::round(rect, QSizeF(600, 800), zoom * RenderUtil::winDpiScale());
    QCOMPARE(result, rounded);
    // A rounded rectangle maps onto whole screen pixels at that zoom.
    QCOMPARE(RenderUtil::calcImageRect(result, zoom), pixels);
}

void TestRenderManager::hashFilePathIsTheMd5OfThePath()
{
    QCOMPARE(RenderUtil::hashFilePath(QStringLiteral("/tmp/a.pdf")),
             QStringLiteral("3e1cb40ed6099bbb800527780a211b48"));
    // Paths that differ only in case must give different names, since the cover file is named by
    // this hash and two documents would otherwise share one.
    QVERIFY(RenderUtil::hashFilePath(QStringLiteral("/tmp/A.pdf")) !=
            RenderUtil::hashFilePath(QStringLiteral("/tmp/a.pdf")));
}

void TestRenderManager::lifeTokenExpiresWithItsOwner()
{
    auto owner = std::make_unique<LifeCheck>();
    const QWeakPointer<bool> token = owner->life();
    QVERIFY(token.toStrongRef());
    owner.reset();
    QVERIFY(!token.toStrongRef());
    // Ended early (as a destructor does first), a token asked for afterwards is born expired.
    struct Ending final : LifeCheck {
        void end() { expireLife(); }
    } ending;
    const QWeakPointer<bool> before = ending.life();
    ending.end();
    QVERIFY(!before.toStrongRef());
    QVERIFY(!ending.life().toStrongRef());
}

void TestRenderManager::requestRendersOnceAndServesFromTheCache()
{
    auto f = makeFixture();
    QVERIFY(f);
    const PageImageParam param = f->readerParam(0);
    // Null for now: the ask only registers the request, and the task goes out later from the event
    // loop.
    QVERIFY(f->manager->getReaderImage(param).isNull());
    QVERIFY(f->manager->getReaderImage(param).isNull()); // asked again while waiting: no second task
    QTRY_COMPARE(f->desk->tasks.size(), 1);
    // Counting again after the dispatch has settled is what proves that the second ask made no
    // task of its own.
    QTRY_VERIFY(!f->manager->dispatchPending());
    QCOMPARE(f->desk->tasks.size(), 1);

    const RenderTaskParam task = f->desk->tasks.first().second;
    QCOMPARE(task.pageIndex, 0);
    QCOMPARE(task.renderKind, int(RenderManager::ReaderKind));
    QVERIFY(task.trim);
    QVERIFY(!task.editArea && !task.preload);
    QCOMPARE(task.visibleRect, param.rect);
    // A page this small renders whole, at the zoom times the device-pixel ratio.
    QCOMPARE(task.rect, QRectF(0, 0, 600, 800));
    QCOMPARE(task.scale, f->view->devicePixelRatioF());

    f->desk->finish();
    QCOMPARE(f->repaints, 2); // the two callbacks of the two asks
    const QPixmap image = f->manager->getReaderImage(param);
    QCOMPARE(image.size(), RenderUtil::calcImageRect(param.rect, task.scale).size());
    QCOMPARE(centreColour(image), TaskDesk::colourOf(0).rgba());
    // The cost is counted in bytes, four per pixel: at least 1,920,000 for this page, and more
    // when the device-pixel ratio is above 1.
    QVERIFY(f->manager->cacheCost(RenderManager::ReaderKind) >= 600 * 800 * 4);
}

void TestRenderManager::paintingTakesTheCachedImageWithASourceRect()
{
    auto f = makeFixture();
    QVERIFY(f);
    f->manager->getReaderImage(f->readerParam(0));
    QTRY_COMPARE(f->desk->tasks.size(), 1);
    // Read before finish(), which takes the task off the list.
    const double pixelScale = f->desk->tasks.first().second.scale;
    f->desk->finish();

    PageImageParam part = f->readerParam(0, false);
    part.rect = QRectF(100, 200, 50, 60);
    QRect source;
    const QPixmap whole = f->manager->getReaderImage(part, &source);
    // The whole page image, not a copy of the part: every paint gets the very same pixmap.
    QCOMPARE(whole.size(), RenderUtil::calcImageRect(QRectF(0, 0, 600, 800), pixelScale).size());
    QCOMPARE(source, RenderUtil::calcImageRect(part.rect, pixelScale));
    QRect again;
    // Equal cache keys mean that both pixmaps share the same pixel data, so painting a part costs
    // no copy.
    QCOMPARE(f->manager->getReaderImage(part, &again).cacheKey(), whole.cacheKey());
    QCOMPARE(again, source);
    // Without a source rectangle the caller gets that part alone.
    const QPixmap cropped = f->manager->getReaderImage(part);
    QCOMPARE(cropped.size(), source.size());
    QCOMPARE(centreColour(cropped), TaskDesk::colourOf(0).rgba());

    // A stand-in while nothing is cached names its own whole area.
    PageImageParam missing = f->readerParam(1, false);
    // Starts as a non-null rectangle, so that finding it null afterwards shows that the call has
    // written to it.
    QRect none(1, 1, 1, 1);
    QVERIFY(f->manager->getReaderImage(missing, &none).isNull());
    QVERIFY(none.isNull());
}

void TestRenderManager::staleRequestsAreCancelled_data()
{
    QTest::addColumn<bool>("changeZoom");
    QTest::newRow("page scrolled away") << false;
    QTest::newRow("zoom changed") << true;
}

void TestRenderManager::staleRequestsAreCancelled()
{
    QFETCH(bool, changeZoom);
    auto f = makeFixture();
    QVERIFY(f);
    f->manager->getReaderImage(f->readerParam(0));
    QTRY_COMPARE(f->desk->tasks.size(), 1);
    const qint64 taskId = f->desk->tasks.first().first;
    if (changeZoom)
        f->view->layout.setScale(2.0);
    else
        f->view->layout.setCurrentPage(6);
    // Either change makes the open request useless: page 6 takes page 0 out of view, and a new
    // zoom needs another scale. No image is asked for in between, so the manager has to notice
    // this by itself.
    QTRY_COMPARE(f->desk->cancelled, QList<qint64>{taskId});
    // A late answer of the cancelled task is ignored.
    f->desk->finish();
    QCOMPARE(f->repaints, 0);
    QCOMPARE(f->manager->cacheCost(RenderManager::ReaderKind), 0);
}

void TestRenderManager::pausedRenderIsShownAndAskedAgain()
{
    auto f = makeFixture();
    QVERIFY(f);
    const PageImageParam param = f->readerParam(0);
    f->manager->getReaderImage(param);
    QTRY_COMPARE(f->desk->tasks.size(), 1);
    const RenderTaskParam first = f->desk->tasks.first().second;
    // Completeness 0 together with an image means a paused render, whose partial picture is
    // usable. Completeness 0 without an image is a failure, as
    // failedRenderIsNotRepeatedUntilCleared() shows.
    f->desk->finish(0, true, Qt::gray);
    QCOMPARE(f->repaints, 1);
    QCOMPARE(centreColour(f->manager->getReaderImage(param)), QColor(Qt::gray).rgba());
    // The same rectangle is asked again so that the controller continues the paused render.
    QTRY_COMPARE(f->desk->tasks.size(), 1);
    const RenderTaskParam again = f->desk->tasks.first().second;
    QCOMPARE(again.rect, first.rect);
    QCOMPARE(again.scale, first.scale);
    // The rectangle and scale are the same, so only the fresh request id tells the second ask from
    // the one already answered.
    QVERIFY(again.requestId != first.requestId);
    f->desk->finish(1);
    QCOMPARE(f->repaints, 2);
    QCOMPARE(centreColour(f->manager->getReaderImage(param)), TaskDesk::colourOf(0).rgba());
    QTRY_VERIFY(!f->manager->dispatchPending());
    for (const auto& task : f->desk->tasks)
        QVERIFY(task.second.preload); // only pages asked ahead of need follow
}

void TestRenderManager::pausedRenderGoneStaleIsNotContinued()
{
    auto f = makeFixture();
    QVERIFY(f);
    f->manager->getReaderImage(f->readerParam(0));
    QTRY_COMPARE(f->desk->tasks.size(), 1);
    // The page leaves the view and its paused result arrives before the stale check ran.
    f->view->layout.setCurrentPage(7);
    // Called with no return to the event loop after the page change, so the result arrives while
    // the request still counts as wanted.
    f->desk->finish(0);
    QCOMPARE(f->repaints, 1);
    // Not asked again; the controller is told to drop the paused render.
    QCOMPARE(f->desk->cancelled, QList<qint64>{-1});
    QTRY_VERIFY(!f->manager->dispatchPending());
    for (const auto& task : f->desk->tasks)
        QVERIFY(task.second.pageIndex != 0);
}

void TestRenderManager::visiblePagesGoFirstAndAtMostTwoAtATime()
{
    auto f = makeFixture();
    QVERIFY(f);
    f->view->layout.setScale(0.2); // pages 0..2 in view
    f->view->layout.setCurrentPage(0);
    QCOMPARE(f->view->visiblePageRange(), qMakePair(0, 2));
    // Asked in the reverse of the expected order, thumbnail first and then pages 2, 1, 0, so the
    // order of the tasks cannot simply be the order of asking.
    f->manager->getThumbnailImage(f->thumbnailParam(5, 0.1));
    for (int page = 2; page >= 0; --page)
        f->manager->getReaderImage(f->readerParam(page));
    QTRY_COMPARE(f->desk->tasks.size(), 2);
    QTRY_VERIFY(!f->manager->dispatchPending());
    QCOMPARE(f->desk->tasks.size(), 2);
    QCOMPARE(f->desk->tasks.at(0).second.pageIndex, 0);
    QCOMPARE(f->desk->tasks.at(1).second.pageIndex, 1);
    f->desk->finish();
    // Answering page 0 frees one of the two places: page 1 moves to the front of the list and page
    // 2 comes in behind it.
    QTRY_COMPARE(f->desk->tasks.size(), 2);
    QCOMPARE(f->desk->tasks.at(1).second.pageIndex, 2);
    f->desk->finish();
    f->desk->finish();
    QTRY_VERIFY(!f->desk->tasks.isEmpty());
    // The thumbnail was asked for first, yet it is sent only when no visible page is waiting any
    // more.
    QCOMPARE(f->desk->tasks.at(0).second.renderKind, int(RenderManager::ThumbnailKind));
}

void TestRenderManager::zoomShowsTheOldImageUntilTheNewOneLands()
{
    auto f = makeFixture();
    QVERIFY(f);
    f->manager->getReaderImage(f->readerParam(0));
    QTRY_COMPARE(f->desk->tasks.size(), 1);
    f->desk->finish();
    f->view->layout.setScale(1.25);
    // Built after the zoom change, because readerParam() reads the view's scale at the time of the
    // call.
    const PageImageParam zoomed = f->readerParam(0);
    const QPixmap standIn = f->manager->getReaderImage(zoomed);
    QVERIFY(!standIn.isNull());
    QCOMPARE(standIn.size(), RenderUtil::calcImageRect(zoomed.rect, 1.25 * f->view->devicePixelRatioF()).size());
    QCOMPARE(centreColour(standIn), TaskDesk::colourOf(0).rgba());
    QTRY_VERIFY(!f->desk->tasks.isEmpty());
    QCOMPARE(f->desk->tasks.last().second.scale, 1.25 * f->view->devicePixelRatioF());
}

void TestRenderManager::editAreaPatchesTheCachedImage()
{
    auto f = makeFixture();
    QVERIFY(f);
    const PageImageParam param = f->readerParam(0);
    f->manager->getReaderImage(param);
    QTRY_COMPARE(f->desk->tasks.size(), 1);
    f->desk->finish(1, true, Qt::red);
    QTRY_VERIFY(!f->manager->dispatchPending());
    // Drops tasks for pages asked ahead of need, so that the next entry is the edit area's.
    f->desk->tasks.clear();

    PageImageParam area = f->readerParam(0);
    area.rect = QRectF(100, 100, 50, 40);
    f->manager->updateEditArea(area);
    QTRY_COMPARE(f->desk->tasks.size(), 1);
    const RenderTaskParam task = f->desk->tasks.first().second;
    QVERIFY(task.editArea);
    QCOMPARE(task.rect, area.rect);
    // Kept across the patch on purpose: the last check of this test needs a pixmap handed out
    // before it.
    const QPixmap held = f->manager->getReaderImage(param);
    QCOMPARE(centreColour(held), QColor(Qt::red).rgba()); // old image meanwhile
    f->desk->finish(1, true, Qt::blue);
    const QImage patched = f->manager->getReaderImage(param).toImage();
    const double ratio = f->view->devicePixelRatioF();
    // The image starts at the top left of the visible part, not of the page, so page points are
    // shifted by that corner. Point (125, 120) lies inside the patched area, x 100 to 150 and y
    // 100 to 140; (90, 120) lies just left of it.
    const QPointF origin = param.rect.topLeft() * ratio;
    const QPoint inside = (QPointF(125, 120) * ratio - origin).toPoint();
    QCOMPARE(patched.pixelColor(inside), QColor(Qt::blue));
    QCOMPARE(patched.pixelColor((QPointF(90, 120) * ratio - origin).toPoint()), QColor(Qt::red));
    // The patch is drawn into the cache's own pixels, never into a copy someone still holds.
    QCOMPARE(held.toImage().pixelColor(inside), QColor(Qt::red));
}

void TestRenderManager::failedRenderIsNotRepeatedUntilCleared()
{
    auto f = makeFixture();
    QVERIFY(f);
    const PageImageParam param = f->readerParam(0);
    f->manager->getReaderImage(param);
    QTRY_COMPARE(f->desk->tasks.size(), 1);
    // Has to come before finish(): it swallows the next matching warning, and the test fails if
    // none arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no image"));
    f->desk->finish(0, false);
    // The page is repainted to show that it failed, and the failure is not asked again.
    QTRY_COMPARE(f->repaints, 1);
    QVERIFY(f->manager->readerImageFailed(param));
    QVERIFY(f->manager->getReaderImage(param).isNull());
    QTRY_VERIFY(!f->manager->dispatchPending());
    QCOMPARE(f->desk->tasks.size(), 0);
    // Clearing the page's cache also forgets its failure, and that is what allows the next ask to
    // render again.
    f->manager->clearReaderCache(0);
    QVERIFY(!f->manager->readerImageFailed(param));
    f->manager->getReaderImage(param);
    QTRY_COMPARE(f->desk->tasks.size(), 1);
}

void TestRenderManager::clearDropsImagesAndCancelsRenders()
{
    auto f = makeFixture();
    QVERIFY(f);
    const PageImageParam param = f->readerParam(0);
    f->manager->getReaderImage(param);
    f->manager->getThumbnailImage(f->thumbnailParam(0, 0.1));
    QTRY_COMPARE(f->desk->tasks.size(), 2);
    f->desk->finish();
    f->desk->finish();
    QVERIFY(!f->manager->getReaderImage(f->readerParam(0, false)).isNull());

    QTRY_VERIFY(!f->manager->dispatchPending());
    f->desk->tasks.clear(); // pages asked ahead of need
    f->manager->clearThumbnailCache(0);
    // This ask has rendering switched on, so the miss also starts the thumbnail task that the
    // following checks look for.
    QVERIFY(f->manager->getThumbnailImage(f->thumbnailParam(0, 0.1)).isNull());
    QVERIFY(!f->manager->getReaderImage(f->readerParam(0, false)).isNull()); // the other cache stays
    QTRY_COMPARE(f->desk->tasks.size(), 1);
    QCOMPARE(f->desk->tasks.first().second.renderKind, int(RenderManager::ThumbnailKind));
    const int thumbnailTask = f->desk->tasks.first().first;
    f->manager->clearThumbnailCache(0);
    // Compared without waiting: the cancel is sent inside clearThumbnailCache() itself.
    QCOMPARE(f->desk->cancelled, QList<qint64>{thumbnailTask});

    f->manager->clearReaderCache(0);
    QVERIFY(f->manager->getReaderImage(f->readerParam(0, false)).isNull());
    f->manager->clearCache();
    QCOMPARE(f->manager->cacheCost(RenderManager::ReaderKind) + f->manager->cacheCost(RenderManager::ThumbnailKind), 0);
}

void TestRenderManager::quitStopsEverything()
{
    auto f = makeFixture();
    QVERIFY(f);
    f->manager->getReaderImage(f->readerParam(0));
    QTRY_COMPARE(f->desk->tasks.size(), 1);
    const qint64 taskId = f->desk->tasks.first().first;
    f->manager->quit();
    // Compared at once as well: quit() cancels the open task before it returns.
    QCOMPARE(f->desk->cancelled, QList<qint64>{taskId});
    QCOMPARE(f->manager->pendingCount(), 0);
    f->desk->tasks.clear();
    // After quit() further asks are still allowed, but they give a null image and start no task.
    QVERIFY(f->manager->getReaderImage(f->readerParam(1)).isNull());
    f->manager->getThumbnailImage(f->thumbnailParam(1, 0.1));
    QTRY_VERIFY(!f->manager->dispatchPending());
    QVERIFY(f->desk->tasks.isEmpty());
}

void TestRenderManager::cacheEvictsTheLeastRecentlyUsed()
{
    auto f = makeFixture();
    QVERIFY(f);
    // Thumbnails of 60x80 pixels (at ratio 1): room for two of them.
    const double ratio = f->view->devicePixelRatioF();
    const qint64 oneImage = qint64(60 * ratio) * qint64(80 * ratio) * 4;
    // At ratio 1 an image takes 60 * 80 * 4 = 19,200 bytes and the budget is 48,000: two images
    // (38,400) fit, a third (57,600) forces one out.
    f->manager->setCacheBudget(RenderManager::ThumbnailKind, oneImage * 2 + oneImage / 2);
    const auto render = [&](int page) {
        f->manager->getThumbnailImage(f->thumbnailParam(page, 0.1));
        QTRY_COMPARE(f->desk->tasks.size(), 1);
        f->desk->finish();
    };
    const auto cached = [&](int page) {
        PageImageParam param = f->thumbnailParam(page, 0.1);
        // A miss must not start a render, or the next render() call would count a task too many. A
        // hit still counts as a use, which the order of the checks below relies on.
        param.requestRender = false;
        return !f->manager->getThumbnailImage(param).isNull();
    };
    render(0);
    render(1);
    QVERIFY(cached(0)); // page 0 is now the most recently used
    // Page 2 needs room, and page 1 is now the one unused for longest, although page 0 was
    // rendered earlier.
    render(2);
    QVERIFY(cached(0));
    QVERIFY(!cached(1));
    QVERIFY(cached(2));
    QVERIFY(f->manager->cacheCost(RenderManager::ThumbnailKind) <= oneImage * 2 + oneImage / 2);
}

void TestRenderManager::coverIsWrittenAsJpegNamedByPathHash()
{
    auto f = makeFixture();
    QVERIFY(f);
    QTemporaryDir dir;
    PageImageParam param;
    param.pageSize = QSizeF(612, 792); // points
    param.rect = QRectF(QPointF(0, 0), param.pageSize);
    param.scale = 176.0 / 612;
    param.pageIndex = 0;
    int called = 0;
    param.callback = [&called] { ++called; };
    // The temporary directory is new and has no such subfolder, so updateCover() has to create it.
    // The trailing slash is needed to join the file name directly.
    const QString coverDir = dir.path() + "/cover/";
    f->manager->updateCover(param, QStringLiteral("/docs/report.pdf"), coverDir);
    QTRY_COMPARE(f->desk->tasks.size(), 1);
    QCOMPARE(f->desk->tasks.first().second.renderKind, int(RenderManager::CoverKind));
    QCOMPARE(f->desk->tasks.first().second.scale, 176.0 / 612); // a file: no device-pixel ratio
    f->desk->finish();
    QCOMPARE(called, 1);
    const QImage cover(coverDir + RenderUtil::hashFilePath(QStringLiteral("/docs/report.pdf")) + ".jpg", "JPG");
    // The scale makes the width exactly 176; the height is 792 * 176 / 612 = 227.76, rounded
    // outward to 228.
    QCOMPARE(cover.size(), QSize(176, 228));
}

QTEST_MAIN(TestRenderManager)
#include "tst_rendermanager.moc"
