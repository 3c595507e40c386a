/*
 * Drives page rendering, printing and preparation on the worker queue and checks the answers that
 * come back. Requests go in through the controller's render and print routes, or straight to the
 * TaskManager where a test needs its own task object. A render that runs out of its time slice
 * answers with completeness 0 and leaves a render state in the document; the same request sent
 * again continues from it. The tests follow that state through completion, a changed rectangle,
 * cancelling and closing. Engine calls made directly from a test while a worker may run need the
 * engine mutex.
 */
#include "ControllerFixture.h"
#include "EngineFixtures.h"
#include "app/Framework.h"
#include "app/PrintRequest.h"
#include "dunmoor/RenderManager.h"
#include "dunmoor/RenderUtil.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "engine/PagePrepareTask.h"
#include "engine/PagePrintTask.h"
#include "engine/PageRenderTask.h"
#include "engine/TaskManager.h"
#include "ravelith/RavelithQt.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPrinter>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Content that takes the engine a long while to draw: thousands of wide strokes across the page.
QByteArray heavyContent()
{
    // Each round strokes two lines that cross the 612 by 792 page. For i = 1, x is 37 and y is 53,
    // giving "37 0 m 575 792 l 0 53 m 612 739 l S". The remainders spread the lines over the page.
    QByteArray ops = "0.2 0.4 0.8 RG 3 w\n";
    for (int i = 0; i < 400; ++i) {
        const int x = (i * 37) % 612;
        const int y = (i * 53) % 792;
        ops += QByteArray::number(x) + " 0 m " + QByteArray::number(612 - x) + " 792 l " + "0 " +
               QByteArray::number(y) + " m 612 " + QByteArray::number(792 - y) + " l S\n";
    }
    return ops;
}

RenderTaskParam wholePage(const QSharedPointer<DocBusinessController>& controller, int page, int kind, double zoom)
{
    RenderTaskParam task;
    task.pageIndex = page;
    PDFPage* wrapper = controller->page(page);
    // A page index the document lacks has no wrapper; the fixed size still gives such a request a
    // rectangle that is not empty.
    task.pageSize = wrapper ? QSizeF(wrapper->viewWidth(), wrapper->viewHeight()) : QSizeF(816, 1056);
    task.rect = QRectF(QPointF(0, 0), task.pageSize);
    task.scale = zoom;
    task.renderKind = kind;
    return task;
}

// Submits one render through the controller and returns its answer.
bool render(const QSharedPointer<DocBusinessController>& controller, const RenderTaskParam& task,
            RenderResultParam& result)
{
    // The spy is attached before the request goes out, so the answer cannot be missed. On a
    // timeout the caller's result stays as it was.
    QSignalSpy spy(&controller->renderRoute(), &DocRenderRoute::renderFinished);
    controller->renderRoute().onAddRenderTask(task);
    if (!spy.wait(20000))
        return false;
    result = spy.takeFirst().at(1).value<RenderResultParam>();
    return true;
}

// Runs the task on the queue and waits until it has finished (the worker may be done before the
// wait starts).
bool runQueued(const QSharedPointer<AbstractTask>& task)
{
    // The worker sets the flag while this thread polls it, hence the atomic. The lambda shares
    // ownership, so the flag outlives this function if the wait times out first.
    auto finished = QSharedPointer<std::atomic<bool>>::create(false);
    // A direct connection sets the flag on the emitting thread, without needing an event loop
    // there.
    QObject::connect(
        task.data(), &AbstractTask::finished, task.data(), [finished](TaskId) { finished->store(true); },
        Qt::DirectConnection);
    TaskManager::instance()->addTask(task);
    return QTest::qWaitFor([&finished] { return finished->load(); }, 20000);
}

// The same page drawn by the engine in one call, without any time slice.
QImage referenceRender(IPage* page, const RenderTaskParam& task)
{
    // Draws the page over white, then its annotations, into a bitmap the size of the task's pixel
    // rectangle. The caller must hold the engine mutex, because this runs outside the task queue.
    const QRect pixels = RenderUtil::calcImageRect(task.rect, task.scale);
    IDIBitmap* bitmap = OVD_CreateDIBitmap(2, pixels.width(), pixels.height());
    bitmap->fillRect(0, 0, pixels.width(), pixels.height(), uint32_t(-1));
    IFGERDevice* device = OVD_CreateFGERDevice();
    device->attach(bitmap);
    IMatrix* matrix = OVD_CreateMatrix(1, 0, 0, 1, 0, 0);
    // The negative offsets move the rectangle's top-left pixel to the bitmap's origin, while the
    // width and height are those of the whole scaled page.
    page->displayMatrix(matrix, -pixels.x(), -pixels.y(), int(task.pageSize.width() * task.scale),
                        int(task.pageSize.height() * task.scale), 0);
    IRenderContext* context = OVD_CreateRenderContext();
    context->addPage(page, matrix);
    IProgressiveRenderer* renderer = OVD_CreateProgressiveRenderer();
    // One pass over the heavy page can pass the engine's time limit for hostile pages on a busy
    // machine, which would leave the reference blank.
    OVD_SetRunTimeLimit(600000);
    const int status = renderer->startRendering(context, device, 0, 0xFF000000u, 0, nullptr);
    // The raised limit would otherwise stay in force for the renders of later tests.
    OVD_SetRunTimeLimit(5000);
    if (status != OVD_RENDER_DONE)
        qWarning() << "reference render ended with" << status;
    page->annotManager()->drawAnnots(device, matrix);
    // The pixels have to be taken out before the bitmap is released below.
    const QImage image = ravelith::copyBitmap(bitmap);
    renderer->release();
    context->release();
    matrix->release();
    device->release();
    bitmap->release();
    return image;
}

// A render in bands may round anti-aliased edges a little differently from one pass; a band missing
// or drawn twice changes far more pixels.
bool sameBesideEdgeRounding(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // A pixel is judged by its worst channel, so a strong change in one colour is not
            // averaged away.
            const int most = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                       std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            differing += most > 8 ? 1 : 0;
        }
    }
    // Fewer than one pixel in a thousand may differ: in a 1000 by 1000 image 999 pass and 1000
    // fail. Two empty images do not count as the same, since 0 < 0 is false. The 64-bit product
    // keeps large images from overflowing.
    return differing * 1000 < qint64(a.width()) * a.height();
}

// Page colours come back through 8-bit rounding of the PDF's fractions.
bool near(const QColor& a, const QColor& b)
{
    // Alpha is left out of the comparison; each colour channel may be off by 2, so 198 to 202
    // match a red of 200.
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

} // namespace

class TstRenderTask : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Opened anew for each test and closed after it, so a render state left by one test does not
    // reach the next.
    QSharedPointer<DocBusinessController> m_controller;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        TestPdf pdf;
        // Page 0 is slow enough to be interrupted between slices, and its highlight brings
        // annotation drawing into the comparison with the reference.
        pdf.addPage().addContent(heavyContent()).addHighlight({100, 700, 300, 740}, Qt::yellow);
        // Page 1 draws quickly and is plain red around its middle, where the thumbnail and print
        // tests sample it.
        pdf.addPage().addRect({100, 100, 500, 700}, QColor(200, 20, 20));
        QVERIFY(pdf.write(path("pages.pdf")));
    }
    void init()
    {
        m_controller = fixtures::openController(path("pages.pdf"));
        QVERIFY(m_controller);
    }
    void cleanup()
    {
        // The pointer is null when init could not open the file, and cleanup still runs then.
        if (m_controller)
            m_controller->closeDocument();
        m_controller.reset();
    }

    void heavyPageRendersInSlicesThenMatchesOneGo()
    {
        const RenderTaskParam task = wholePage(m_controller, 0, 0, 2.0);
        RenderResultParam first;
        QVERIFY(render(m_controller, task, first));
        QCOMPARE(first.completeness, 0);
        QVERIFY(first.image && !first.image->isNull());
        QCOMPARE(m_controller->document()->renderStateCount(), 1);
        // A deep copy, so that later writes into the first image's own buffer would show up as a
        // difference.
        const QImage partial = first.image->copy();
        RenderResultParam last = first;
        int rounds = 1;
        // The bound of 200 rounds turns a render that makes no progress into a failure instead of
        // an endless loop.
        for (; rounds < 200 && last.completeness == 0; ++rounds)
            QVERIFY(render(m_controller, task, last));
        QCOMPARE(last.completeness, 1);
        // Once the page is complete, nothing is kept to continue from.
        QCOMPARE(m_controller->document()->renderStateCount(), 0);
        // The partial image handed out was the GUI's own: the continuing render never wrote into it.
        QCOMPARE(*first.image, partial);
        QImage oneGo;
        {
            // The reference is drawn on this thread, so the lock keeps workers out of the engine
            // meanwhile.
            QMutexLocker locker(&Framework::instance()->engineMutex());
            oneGo = referenceRender(m_controller->enginePage(0), task);
        }
        QCOMPARE(last.image->size(), oneGo.size());
        QVERIFY(sameBesideEdgeRounding(*last.image, oneGo));
        // The later rounds must have added something to the first slice; otherwise the comparison
        // would say nothing about continuing.
        QVERIFY(*last.image != partial);
    }

    void changedRectangleStartsAnew()
    {
        RenderTaskParam task = wholePage(m_controller, 0, 0, 2.0);
        RenderResultParam result;
        QVERIFY(render(m_controller, task, result));
        QCOMPARE(result.completeness, 0);
        // Same page, kind and scale, but only the left half: the paused state of the whole page no
        // longer fits this request.
        task.rect = QRectF(0, 0, task.pageSize.width() / 2, task.pageSize.height());
        QVERIFY(render(m_controller, task, result));
        QCOMPARE(result.task.rect, task.rect);
        QCOMPARE(result.image->size(), RenderUtil::calcImageRect(task.rect, task.scale).size());
        RenderState state;
        // Half the page may be finished within one slice, and then no state exists to look at. If
        // it is still paused, the stored state must carry the new rectangle.
        QVERIFY(result.completeness == 1 ||
                m_controller->document()->renderState(m_controller->enginePage(0)->handle(), 0, state));
        QVERIFY(result.completeness == 1 || state.rect == task.rect);
        // The new state takes the place of the old one instead of being added beside it.
        QVERIFY(m_controller->document()->renderStateCount() <= 1);
    }

    void cancelledRenderDeliversNothingAndKeepsNoState()
    {
        QSignalSpy finished(&m_controller->renderRoute(), &DocRenderRoute::renderFinished);
        QSignalSpy ids(&m_controller->renderRoute(), &DocRenderRoute::addTaskFinish);
        const RenderTaskParam task = wholePage(m_controller, 0, 0, 2.0);
        int id = 0;
        {
            // Holding the engine lock keeps the task waiting at its start, already counted as running.
            QMutexLocker locker(&Framework::instance()->engineMutex());
            m_controller->renderRoute().onAddRenderTask(task);
            // The id is announced during the call itself, so it can be read without waiting.
            QCOMPARE(ids.size(), 1);
            id = ids.at(0).at(0).toInt();
            QTRY_VERIFY(TaskManager::instance()->isRunning(id));
            m_controller->renderRoute().onCancelTask(id, task);
        }
        // This wait must come after the lock is released, since the task cannot finish while it is
        // held.
        QVERIFY(fixtures::queueIdle(m_controller));
        QTRY_VERIFY(!TaskManager::instance()->isRunning(id));
        // Lets an answer that was queued for this thread arrive, so that the zero below is not
        // merely too early.
        QCoreApplication::processEvents();
        QCOMPARE(finished.size(), 0);
        QCOMPARE(m_controller->document()->renderStateCount(), 0);
    }

    // A page that would draw for minutes: past the engine's time limit the render task answers with
    // no image (the view then shows the page as failed), and with no limit in reach, closing the
    // document stops the render and returns within 2 s.
    void hostilePageFailsOrStopsAtClose()
    {
        QVERIFY(fixtures::writeBytes(path("hostile.pdf"), TestPdf::patternPage(0.01)));
        // A controller of its own, because the member one has the ordinary pages open.
        auto controller = fixtures::openController(path("hostile.pdf"));
        QVERIFY(controller);
        // With this low limit the engine gives up on the page, yet the request must still be
        // answered, with a null image.
        OVD_SetRunTimeLimit(300);
        RenderResultParam result;
        const RenderTaskParam task = wholePage(controller, 0, 0, 1.0);
        QVERIFY(render(controller, task, result));
        QVERIFY(!result.image);

        // Now the limit is out of reach, so it cannot be what ends the next render; closing has to
        // do it.
        OVD_SetRunTimeLimit(600000);
        QSignalSpy ids(&controller->renderRoute(), &DocRenderRoute::addTaskFinish);
        controller->renderRoute().onAddRenderTask(task);
        QCOMPARE(ids.size(), 1);
        const int id = ids.at(0).at(0).toInt();
        // Closing must meet a render in progress; a task still waiting in the queue would not test
        // the stop.
        QTRY_VERIFY(TaskManager::instance()->isRunning(id));
        QElapsedTimer clock;
        clock.start();
        controller->closeDocument();
        const qint64 spent = clock.elapsed();
        // The limit is put back before the check, because a failing QVERIFY2 returns from the test
        // at once.
        OVD_SetRunTimeLimit(5000);
        QVERIFY2(spent < 2000, qPrintable(QString::number(spent)));
    }

    // Between two slices no task is in the queue, so the id -1 has nothing to match. The page and
    // kind carried by the request must be enough to find the state and drop it.
    void pausedRenderDroppedByCancelOfItsPage()
    {
        const RenderTaskParam task = wholePage(m_controller, 0, 0, 2.0);
        RenderResultParam result;
        QVERIFY(render(m_controller, task, result));
        QCOMPARE(m_controller->document()->renderStateCount(), 1);
        m_controller->renderRoute().onCancelTask(-1, task); // the manager gives up a paused request
        QCOMPARE(m_controller->document()->renderStateCount(), 0);
    }

    void renderStatesAreKeptPerKind()
    {
        // States are keyed by page handle and kind. The handle 7 need not belong to a page, since
        // nothing is rendered here; removing kind 0 must leave kind 2 in place.
        m_controller->document()->setRenderState(7, 0, RenderState());
        m_controller->document()->setRenderState(7, 2, RenderState());
        m_controller->document()->removeRenderState(7, 0);
        RenderState state;
        QVERIFY(!m_controller->document()->renderState(7, 0, state));
        QVERIFY(m_controller->document()->renderState(7, 2, state));
        m_controller->document()->clearRenderStates();
        QCOMPARE(m_controller->document()->renderStateCount(), 0);
    }

    void pageWithoutEnginePageGivesNoImage_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("page view") << 0;
        QTest::newRow("cover") << 3;
    }
    void pageWithoutEnginePageGivesNoImage()
    {
        QFETCH(int, kind);
        RenderResultParam result;
        // The file has two pages, so index 9 has no engine page. The request must still be
        // answered, or the caller would wait for the full timeout.
        QVERIFY(render(m_controller, wholePage(m_controller, 9, kind, 1.0), result));
        QVERIFY(!result.image);
    }

    // The ids and results fit what the render manager expects: its thumbnail request is answered
    // and lands in its cache.
    void renderManagerGetsItsImage()
    {
        auto manager = QSharedPointer<RenderManager>::create(nullptr);
        m_controller->renderRoute().bindRenderManager(manager);
        int repaints = 0;
        PageImageParam param;
        param.pageIndex = 1;
        param.pageSize = QSizeF(m_controller->page(1)->viewWidth(), m_controller->page(1)->viewHeight());
        param.rect = QRectF(QPointF(0, 0), param.pageSize);
        param.scale = 0.25;
        param.requestRender = true;
        param.callback = [&repaints] { ++repaints; };
        // The first call finds nothing cached, returns a null pixmap and starts a render; the
        // callback tells when to ask again.
        QVERIFY(manager->getThumbnailImage(param).isNull());
        QTRY_VERIFY_WITH_TIMEOUT(repaints > 0, 10000);
        // With requests switched off, an image can come only from the cache.
        param.requestRender = false;
        const QPixmap image = manager->getThumbnailImage(param);
        QVERIFY(!image.isNull());
        QVERIFY(near(image.toImage().pixelColor(image.width() / 2, image.height() / 2), QColor(200, 20, 20)));
        // An answered request must also leave the manager's list of pending ones.
        QCOMPARE(manager->pendingCount(), 0);
    }

    void printIntoBitmapKeepsThePageRecord()
    {
        auto job = QSharedPointer<PrintRequest>::create();
        job->currentPage = 1;
        job->preview = true;
        // The paper's size gives the bitmap, 306 by 396, and its corner offsets the page: the page
        // covers x from 10 to 296 and y from 20 to 396.
        job->paperRect = QRectF(10, 20, 306, 396);
        job->pageRect = QRectF(0, 0, 286, 376);
        QSignalSpy spy(&m_controller->printRoute(), &DocPrintRoute::printFinished);
        const int id = m_controller->printRoute().onAddPrintTask(job);
        QVERIFY(spy.wait(10000));
        QCOMPARE(spy.at(0).at(0).toInt(), id);
        const auto rsp = spy.at(0).at(1).value<QSharedPointer<PagePrintRspParam>>();
        QVERIFY(rsp && rsp->done && rsp->printPage);
        QCOMPARE(rsp->document, m_controller->documentToken());
        QCOMPARE(rsp->printPage->status, 2);
        const QImage image = *rsp->printPage->image;
        QCOMPARE(image.size(), QSize(306, 396));
        QCOMPARE(image.pixelColor(5, 5), QColor(Qt::white)); // outside the placed page
        // The middle of the placed page: half of 286 is 143 and half of 376 is 188, each added to
        // the offset.
        QVERIFY(near(image.pixelColor(10 + 143, 20 + 188), QColor(200, 20, 20)));
    }

    // Requests name the tab's document by token: once the tab has closed it, a render, a print
    // and a page preparation still in the queue find nothing and draw nothing.
    void tasksForAClosedDocumentDoNothing_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("page view, progressive") << 0;
        QTest::newRow("in one go") << 1;
        QTest::newRow("print") << -1;
        QTest::newRow("page preparation") << -2;
    }
    void tasksForAClosedDocumentDoNothing()
    {
        QFETCH(int, kind);
        auto other = fixtures::openController(path("pages.pdf"));
        QVERIFY(other);
        const DocumentToken token = other->documentToken();
        QVERIFY(token != 0 && token != m_controller->documentToken());
        // Prints and preparations use negative test kinds, which are no render kinds, so 0 fills
        // the unused render request.
        const RenderTaskParam task = wholePage(other, 1, kind < 0 ? 0 : kind, 1.0);
        // Handle and page size are read while the document is open; the requests made after the
        // close reuse them.
        const quint64 handle = other->enginePage(1)->handle();
        // A fresh task is built per run, because the same request goes through the queue twice:
        // before the close and after it.
        const auto makeTask = [&]() -> QSharedPointer<AbstractTask> {
            if (kind == -1) {
                auto job = QSharedPointer<PrintRequest>::create();
                job->currentPage = 1;
                job->preview = true;
                job->paperRect = QRectF(0, 0, 306, 396);
                job->pageRect = QRectF(0, 0, 306, 396);
                auto request = QSharedPointer<PagePrintReqParam>::create();
                request->printRequest = job;
                request->document = token;
                return AbstractTask::wrap(new PagePrintTask(request));
            }
            if (kind == -2) {
                auto request = QSharedPointer<PagePrepareReqParam>::create();
                request->document = token;
                request->pageIndex = 1;
                request->pageHandle = handle;
                return AbstractTask::wrap(new PagePrepareTask(request));
            }
            auto request = QSharedPointer<PageRenderReqParam>::create();
            request->renderTask = task;
            request->renderKind = kind;
            request->document = token;
            return AbstractTask::wrap(new PageRenderTask(request));
        };
        // Answers come on the worker, before its finished signal.
        const auto outcome = [&](const QSharedPointer<AbstractTask>& made, bool& drew) {
            // Direct connections write the flag on the worker before runQueued sees the finished
            // signal, so it is settled when the wait ends. A page preparation matches neither cast
            // and leaves it false.
            drew = false;
            if (auto* render = qobject_cast<PageRenderTask*>(made.data())) {
                QObject::connect(
                    render, &PageRenderTask::finishTask, render,
                    [&drew](int, const RenderResultParam& result) { drew = !result.image.isNull(); },
                    Qt::DirectConnection);
            } else if (auto* print = qobject_cast<PagePrintTask*>(made.data())) {
                QObject::connect(
                    print, &PagePrintTask::finishTask, print,
                    [&drew](int, const QSharedPointer<PagePrintRspParam>& rsp) {
                        drew = rsp && rsp->done && rsp->printPage;
                    },
                    Qt::DirectConnection);
            }
            return runQueued(made);
        };
        bool drew = false;
        // A preparation delivers no picture, so for that kind the test checks that the task ends
        // after the close.
        if (kind != -2) {
            // The same request while the document is open draws the page.
            QVERIFY(outcome(makeTask(), drew));
            QVERIFY(drew);
        }
        other->closeDocument();
        // The token must already resolve to nothing here, so the tasks below find no document when
        // they start.
        QVERIFY(!DocumentRegistry::document(token));
        QVERIFY(outcome(makeTask(), drew));
        QVERIFY(!drew);
        // The other tab's document is untouched.
        QVERIFY(DocumentRegistry::document(m_controller->documentToken()) == m_controller->document());
    }

    void printToPainterLeavesNoRecord()
    {
        QImage sheet(400, 500, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        auto job = QSharedPointer<PrintRequest>::create();
        job->currentPage = 1;
        job->paperRect = QRectF(0, 0, 306, 396);
        job->pageRect = QRectF(0, 0, 306, 396);
        // With a painter given and no preview asked for, the page goes straight onto the sheet and
        // the answer carries no page record.
        job->hdc = &painter;
        job->printer = QSharedPointer<QPrinter>::create(QPrinter::PrinterResolution);
        // The colour mode comes from the job's printer, although the drawing lands in an image.
        job->printer->setColorMode(QPrinter::GrayScale);
        QSignalSpy spy(&m_controller->printRoute(), &DocPrintRoute::printFinished);
        m_controller->printRoute().onAddPrintTask(job);
        QVERIFY(spy.wait(10000));
        painter.end();
        const auto rsp = spy.at(0).at(1).value<QSharedPointer<PagePrintRspParam>>();
        QVERIFY(rsp && rsp->done);
        QVERIFY(!rsp->printPage);
        // The middle of the 306 by 396 page, inside the red rectangle. In grey its channels are
        // equal, where the colour would give 200 and 20.
        const QColor inside = sheet.pixelColor(153, 198);
        QVERIFY(inside != QColor(Qt::white));
        QCOMPARE(inside.red(), inside.green()); // grayscale printer
    }
};

// The full application object is needed here: the render manager hands out QPixmaps, which a
// guiless test cannot create.
QTEST_MAIN(TstRenderTask)
#include "tst_rendertask.moc"
