#include "DamagedPdf.h"
#include "EngineFixtures.h"
#include "app/TempCopyRegistry.h"
#include "dunmoor/RenderUtil.h"
#include "engine/DocOpenTask.h"
#include "engine/EngineLock.h"
#include "engine/PDFPage.h"
#include "engine/PDFPause.h"
#include "engine/PageMapping.h"
#include "engine/TaskManager.h"

#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A task whose body blocks until released; records the order bodies ran in.
class GateTask final : public AbstractTask {
public:
    GateTask(int tag, QList<int>* order, QSemaphore* gate = nullptr)
        : AbstractTask(QSharedPointer<ovd::TaskReqParam>::create()), m_tag(tag), m_order(order), m_gate(gate)
    {
    }
    bool run(QSharedPointer<ovd::TaskRspParam>& response) override
    {
        response = QSharedPointer<ovd::TaskRspParam>::create();
        if (m_gate)
            m_gate->acquire();
        m_order->append(m_tag);
        sawCancel = isCancelled();
        return true;
    }
    bool sawCancel = false;

private:
    int m_tag;
    QList<int>* m_order;
    QSemaphore* m_gate;
};

// Ignores a cancel and runs past the queue's bounded wait at shut-down.
class SlowTask final : public AbstractTask {
public:
    explicit SlowTask(QAtomicInt* done) : AbstractTask(QSharedPointer<ovd::TaskReqParam>::create()), m_done(done) {}
    bool run(QSharedPointer<ovd::TaskRspParam>& response) override
    {
        response = QSharedPointer<ovd::TaskRspParam>::create();
        QThread::msleep(1500);
        m_done->storeRelease(1);
        return true;
    }

private:
    QAtomicInt* m_done;
};

// Submits the task and waits for its answer on this thread (a queued receiver, so an answer
// that comes before the wait starts is not missed).
template <typename Rsp, typename Task, typename Signal> Rsp runTask(Task* task, Signal signal)
{
    Rsp answer;
    bool done = false;
    QObject receiver;
    QObject::connect(
        task, signal, &receiver,
        [&](const Rsp& rsp) {
            answer = rsp;
            done = true;
        },
        Qt::QueuedConnection);
    TaskManager::instance()->addTask(AbstractTask::wrap(task));
    if (!QTest::qWaitFor([&done] { return done; }, 10000))
        qWarning("task gave no answer in time");
    return answer;
}

DocOpenRspParam openThroughQueue(const QString& path, const QString& password)
{
    auto request = QSharedPointer<DocOpenReqParam>::create();
    request->path = path;
    request->password = password;
    return runTask<DocOpenRspParam>(new DocOpenTask(request), &DocOpenTask::finishTask);
}

} // namespace

class TstTasks : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        QVERIFY(fixtures::writeBytes(path("plain.pdf"), TestPdf::simple(3)));
        QVERIFY(fixtures::writeBytes(path("notpdf.pdf"), QByteArray("hello")));
        QVERIFY(
            fixtures::writeBytes(path("pubsec.pdf"), fixtures::withEncryptFilter(TestPdf::simple(1), "Adobe.PubSec")));
        QCOMPARE(fixtures::writeEncrypted(path("plain.pdf"), path("locked.pdf"), -3904, "owner", "user"), 1);
        QCOMPARE(fixtures::writeEncrypted(path("plain.pdf"), path("restricted.pdf"), -3904, "owner", ""), 1);
    }

    void openResults_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("owner");
        QTest::newRow("plain") << "plain.pdf"
                               << "" << 0 << true;
        QTest::newRow("not a pdf") << "notpdf.pdf"
                                   << "" << 1 << false;
        QTest::newRow("missing") << "missing.pdf"
                                 << "" << 1 << false;
        QTest::newRow("password needed") << "locked.pdf"
                                         << "" << 3 << false;
        QTest::newRow("wrong password") << "locked.pdf"
                                        << "nope" << 3 << false;
        QTest::newRow("right password") << "locked.pdf"
                                        << "user" << 0 << false;
        QTest::newRow("owner password") << "locked.pdf"
                                        << "owner" << 0 << true;
        QTest::newRow("permission password only") << "restricted.pdf"
                                                  << "" << 0 << false;
        QTest::newRow("certificate") << "pubsec.pdf"
                                     << "" << 4 << false;
    }
    void openResults()
    {
        QFETCH(QString, file);
        QFETCH(QString, password);
        QFETCH(int, result);
        QFETCH(bool, owner);
        const DocOpenRspParam rsp = openThroughQueue(path(file), password);
        QCOMPARE(rsp.result, result);
        QCOMPARE(rsp.request.path, path(file));
        QCOMPARE(rsp.document != nullptr, result == 0);
        if (!rsp.document)
            return;
        const DocumentInfo info = rsp.document->documentInfo();
        QCOMPARE(info.openPassword(), password);
        QCOMPARE(info.pageCount(), 3);
        QCOMPARE(info.ownerAccess(), owner);
        // Built on the worker, the document and its page list now belong to this thread.
        QCOMPARE(rsp.document->thread(), QCoreApplication::instance()->thread());
        QCOMPARE(rsp.document->page(2)->pageIndex(), 2);
        QVERIFY(!rsp.document->page(-1));
        QVERIFY(!rsp.document->page(3));
        rsp.document->close();
        delete rsp.document;
    }

    // Only the first page is read at open; the others stand at its size until fetched.
    void openReadsTheFirstPageOnly()
    {
        TestPdf pdf;
        pdf.addPage(612, 792);
        pdf.addPage(842, 595);
        pdf.addPage(300, 400);
        QVERIFY(pdf.write(path("sizes.pdf")));
        const DocOpenRspParam rsp = openThroughQueue(path("sizes.pdf"), QString());
        QVERIFY(rsp.document);
        PDFDocument* document = rsp.document;
        const double scale = RenderUtil::winDpiScale();
        QVERIFY(document->page(0)->sizeKnown() && document->page(0)->loadedEnginePage());
        for (int i : {1, 2}) {
            const PDFPage* page = document->page(i);
            QVERIFY(!page->sizeKnown() && !page->loadedEnginePage() && !page->isEngineMissing());
            QCOMPARE(QSizeF(page->viewWidth(), page->viewHeight()), QSizeF(612, 792) * scale);
            QCOMPARE(page->pageIndex(), i);
        }
        // Fetched on first use, or by the size reading, which goes on from where it stopped.
        QCOMPARE(document->page(2)->enginePage()->width(), 300.f);
        QCOMPARE(document->page(2)->enginePage(), document->page(2)->loadedEnginePage());
        QCOMPARE(document->readPageSizes(1, 10000), 3);
        QCOMPARE(document->page(1)->loadedEnginePage()->width(), 842.f);
        QCOMPARE(document->page(1)->loadedEnginePage()->height(), 595.f);
        QVERIFY(document->parsedPageIndexes().isEmpty());
        document->close();
        delete document;
    }

    // A file that starts as a PDF is never "not a PDF": it is repaired when its objects are
    // whole, else it fails as damaged (2).
    void damagedFileFailsOrRepairs_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("pages");
        const QByteArray whole = TestPdf::simple(3);
        QTest::newRow("catalog cut short") << QByteArray("%PDF-1.7\n1 0 obj << /Type /Catalog") << 2 << 0;
        QTest::newRow("header alone") << QByteArray("%PDF-1.7\n") << 2 << 0;
        for (const auto& variant : DamagedPdf::brokenXref(whole))
            QTest::newRow(qPrintable(variant.name)) << variant.bytes << 0 << 3;
    }
    void damagedFileFailsOrRepairs()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, result);
        QFETCH(int, pages);
        QVERIFY(fixtures::writeBytes(path("damaged.pdf"), bytes));
        const DocOpenRspParam rsp = openThroughQueue(path("damaged.pdf"), {});
        QCOMPARE(rsp.result, result);
        QCOMPARE(rsp.document != nullptr, result == 0);
        if (!rsp.document)
            return;
        QCOMPARE(rsp.document->pageCount(), pages);
        QVERIFY(rsp.document->page(pages - 1)->enginePage());
        rsp.document->close();
        delete rsp.document;
    }

    // Ids never come round again, and tasks run in the order they were added: the last of
    // 20,000 tasks added behind a blocked one runs last, and none is lost or run twice.
    void tasksRunInTheOrderAddedAndIdsNeverRepeat()
    {
        auto manager = TaskManager::instance();
        QList<int> order;
        QSemaphore gate;
        const TaskId blockerId = manager->addTask(AbstractTask::wrap(new GateTask(-1, &order, &gate)));
        QTRY_VERIFY(manager->isRunning(blockerId));
        constexpr int kTasks = 20000;
        QList<TaskId> ids;
        GateTask* last = nullptr;
        for (int i = 0; i < kTasks; ++i)
            ids.append(manager->addTask(AbstractTask::wrap(last = new GateTask(i, &order))));
        QSignalSpy lastDone(last, &AbstractTask::finished);
        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(lastDone.size(), 1, 60000);
        QCOMPARE(lastDone.first().first().value<TaskId>(), ids.last());
        for (int i = 1; i < kTasks; ++i)
            QVERIFY2(ids.at(i) > ids.at(i - 1), qPrintable(QString::number(i)));
        QVERIFY(ids.first() > blockerId);
        QList<int> expected{-1};
        for (int i = 0; i < kTasks; ++i)
            expected.append(i);
        QCOMPARE(order.size(), expected.size());
        QCOMPARE(order, expected);
    }

    void queueRunsInIdOrderAndCancels()
    {
        auto manager = TaskManager::instance();
        QList<int> order;
        QSemaphore gate;
        auto* blocker = new GateTask(0, &order, &gate);
        QSignalSpy blockerDone(blocker, &AbstractTask::finished);
        const TaskId running = manager->addTask(AbstractTask::wrap(blocker));
        QTRY_VERIFY(manager->isRunning(running));

        auto* first = new GateTask(1, &order);
        auto* dropped = new GateTask(2, &order);
        auto* last = new GateTask(3, &order);
        QSignalSpy droppedDone(dropped, &AbstractTask::finished);
        QSignalSpy lastDone(last, &AbstractTask::finished);
        const TaskId firstId = manager->addTask(AbstractTask::wrap(first));
        const TaskId droppedId = manager->addTask(AbstractTask::wrap(dropped));
        manager->addTask(AbstractTask::wrap(last));
        QVERIFY(firstId > running);

        bool wasRunning = true;
        manager->cancelTask(droppedId, wasRunning);
        QVERIFY(!wasRunning);
        manager->cancelTask(running, wasRunning);
        QVERIFY(wasRunning);
        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(lastDone.size(), 1, 5000);
        QCOMPARE(blockerDone.size(), 1); // a cancelled running task still delivers
        QVERIFY(blocker->sawCancel);
        QCOMPARE(order, (QList<int>{0, 1, 3}));
        QCOMPARE(droppedDone.size(), 0);

        manager->cancelTask(running, wasRunning); // already finished
        QVERIFY(!wasRunning);
        manager->cancelTask(123456, wasRunning); // never issued
        QVERIFY(!wasRunning);
    }

    // A reserved place holds the tasks added after it, normal and idle, until it is filled (its
    // task then runs first, though made last) or given up (the others go on).
    void reservedPlaceHoldsTheTasksBehindIt()
    {
        auto manager = TaskManager::instance();
        QList<int> order;
        const TaskId first = manager->reserve();
        manager->addTask(AbstractTask::wrap(new GateTask(2, &order)));
        const TaskId second = manager->reserve();
        auto* behind = new GateTask(3, &order);
        QSignalSpy behindDone(behind, &AbstractTask::finished);
        manager->addTask(AbstractTask::wrap(behind));
        manager->addTask(AbstractTask::wrap(new GateTask(9, &order)), TaskManager::Priority::Idle);
        auto* filled = new GateTask(1, &order);
        QSignalSpy filledDone(filled, &AbstractTask::finished);
        QVERIFY(manager->fill(first, AbstractTask::wrap(filled)));
        QVERIFY(!manager->fill(first, AbstractTask::wrap(new GateTask(5, &order)))); // filled once
        QVERIFY(filledDone.wait(5000) || !filledDone.isEmpty());
        // Made only now, after the worker has run what stood before it.
        QVERIFY(manager->fill(second, AbstractTask::wrap(new GateTask(4, &order))));
        QTRY_COMPARE_WITH_TIMEOUT(behindDone.size(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 5, 5000);
        QCOMPARE(order, (QList<int>{1, 2, 4, 3, 9}));

        const TaskId given = manager->reserve();
        auto* after = new GateTask(7, &order);
        QSignalSpy afterDone(after, &AbstractTask::finished);
        manager->addTask(AbstractTask::wrap(after));
        bool wasRunning = true;
        manager->cancelTask(given, wasRunning);
        QVERIFY(!wasRunning);
        QVERIFY(afterDone.wait(5000) || !afterDone.isEmpty());
        QVERIFY(!manager->fill(given, AbstractTask::wrap(new GateTask(6, &order)))); // given up
        QCOMPARE(order.last(), 7);
    }

    void idleTasksWaitForTheOthers()
    {
        auto manager = TaskManager::instance();
        QList<int> order;
        QSemaphore gate;
        manager->addTask(AbstractTask::wrap(new GateTask(0, &order, &gate)));
        auto* idle = new GateTask(10, &order);
        auto* dropped = new GateTask(11, &order);
        auto* last = new GateTask(12, &order);
        QSignalSpy lastDone(last, &AbstractTask::finished);
        manager->addTask(AbstractTask::wrap(idle), TaskManager::Priority::Idle);
        const TaskId droppedId = manager->addTask(AbstractTask::wrap(dropped), TaskManager::Priority::Idle);
        manager->addTask(AbstractTask::wrap(new GateTask(1, &order)));
        manager->addTask(AbstractTask::wrap(last), TaskManager::Priority::Idle);
        manager->addTask(AbstractTask::wrap(new GateTask(2, &order)));
        bool wasRunning = true;
        manager->cancelTask(droppedId, wasRunning);
        QVERIFY(!wasRunning);
        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(lastDone.size(), 1, 5000);
        // Normal tasks first, even those queued later; idle ones among themselves in id order.
        QCOMPARE(order, (QList<int>{0, 1, 2, 10, 12}));
    }

    // A turn asked while another thread holds the engine goes out once the worker is between two
    // tasks, with the engine free; asked while nobody holds it, it goes out at once; asked for a
    // receiver that is gone by then, it is dropped and the tasks run on.
    void turnsAskedForTheEngine()
    {
        auto manager = TaskManager::instance();
        QList<int> order;
        QSemaphore gate;
        manager->addTask(AbstractTask::wrap(new GateTask(0, &order, &gate)));
        QTRY_VERIFY(!EngineLock(EngineLock::TryOnly).ownsLock()); // the worker holds it for task 0
        auto* next = new GateTask(1, &order);
        QSignalSpy nextDone(next, &AbstractTask::finished);
        manager->addTask(AbstractTask::wrap(next));
        QObject receiver;
        int owned = 0; // 1 the turn had the engine, -1 it ran without
        EngineLock::askTurn(&receiver, [&] {
            EngineLock lock(EngineLock::TryOnly);
            owned = lock.ownsLock() ? 1 : -1;
        });
        // Whatever this thread has been sent is handled; the worker, held at its gate, makes no step.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(owned, 0);
        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(owned, 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(nextDone.size(), 1, 5000);

        bool idleTurn = false;
        EngineLock::askTurn(&receiver, [&] { idleTurn = EngineLock(EngineLock::TryOnly).ownsLock(); });
        QTRY_VERIFY_WITH_TIMEOUT(idleTurn, 5000);

        bool ranForGone = false;
        auto* gone = new QObject;
        manager->addTask(AbstractTask::wrap(new GateTask(2, &order, &gate)));
        EngineLock::askTurn(gone, [&] { ranForGone = true; });
        delete gone;
        auto* last = new GateTask(3, &order);
        QSignalSpy lastDone(last, &AbstractTask::finished);
        manager->addTask(AbstractTask::wrap(last));
        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(lastDone.size(), 1, 5000);
        // The worker's steps are over and what it sent here is handled: a turn for the gone
        // receiver would have run by now.
        QVERIFY(manager->waitUntilIdle(5000));
        QCoreApplication::sendPostedEvents();
        QVERIFY(!ranForGone);
        QCOMPARE(order, (QList<int>{0, 1, 2, 3}));
    }

    // Runs last: the queue is released once per process.
    void cleanupTestCase()
    {
        QAtomicInt done;
        auto manager = TaskManager::instance();
        const TaskId id = manager->addTask(AbstractTask::wrap(new SlowTask(&done)));
        QTRY_VERIFY(manager->isRunning(id));
        manager.reset();
        TaskManager::release();
        // The worker is gone only after the task ended; a running thread object at exit is fatal.
        QCOMPARE(done.loadAcquire(), 1);
        QVERIFY(!TaskManager::instance());
    }

    void pauseSurvivesTickWrap()
    {
        QVERIFY(!PDFPause::elapsedBeyond(0xFFFFFFF0u, 0x00000005u, 100));
        QVERIFY(PDFPause::elapsedBeyond(0xFFFFFFF0u, 0x00000080u, 100));
        PDFPause disabled(0, true);
        QVERIFY(!disabled.needPauseNow());
    }

    // While another thread holds the engine: which ways of taking it wait, and whether the wait
    // makes a run in progress yield (the task worker's own wait must not, or runs yield to it).
    void engineLockWhileHeld_data()
    {
        QTest::addColumn<int>("take");
        QTest::addColumn<bool>("waits");
        QTest::addColumn<bool>("runsYield");
        QTest::newRow("wait") << int(EngineLock::Wait) << true << true;
        QTest::newRow("worker") << int(EngineLock::Worker) << true << false;
        QTest::newRow("try only") << int(EngineLock::TryOnly) << false << false;
        QTest::newRow("later") << int(EngineLock::Later) << false << false;
    }

    void engineLockWhileHeld()
    {
        QFETCH(int, take);
        QFETCH(bool, waits);
        QFETCH(bool, runsYield);
        QSemaphore held, release;
        QThread* holder = QThread::create([&] {
            EngineLock lock;
            held.release();
            release.acquire();
        });
        holder->start();
        held.acquire();
        std::atomic<int> state{0}; // 1 constructed, 2 owned the lock
        std::atomic<pid_t> takerId{0};
        QThread* taker = QThread::create([&] {
            takerId = pid_t(::syscall(SYS_gettid));
            EngineLock lock{EngineLock::Take(take)};
            state = lock.ownsLock() ? 2 : 1;
        });
        taker->start();
        // A failed check must not leave the engine held for the rows after it.
        auto letGo = qScopeGuard([&] {
            release.release();
            holder->wait();
            taker->wait();
        });
        PDFPause run(60000);
        if (waits) {
            // A worker's wait has no count to watch: the kernel says when the taker sleeps on
            // the mutex.
            const auto sleepsOnTheMutex = [&takerId] {
                QFile calls(QStringLiteral("/proc/self/task/%1/syscall").arg(takerId.load()));
                return takerId.load() != 0 && calls.open(QIODevice::ReadOnly) &&
                       calls.readAll().startsWith(QByteArray::number(SYS_futex) + ' ');
            };
            QTRY_VERIFY(sleepsOnTheMutex());
            QCOMPARE(EngineLock::waiters(), runsYield ? 1 : 0);
            QCOMPARE(state.load(), 0);
            QCOMPARE(run.yieldNow(), runsYield);
        } else {
            QTRY_COMPARE(state.load(), 1);
        }
        letGo.dismiss();
        release.release();
        QVERIFY(holder->wait(5000) && taker->wait(5000));
        QCOMPARE(state.load(), waits ? 2 : 1);
        QCOMPARE(EngineLock::waiters(), 0);
        delete holder;
        delete taker;
    }

    void mappingTruncatesAndRoundTrips()
    {
        IDocument* doc = OVD_CreateDocument();
        QCOMPARE(doc->load(reinterpret_cast<const char16_t*>(path("plain.pdf").utf16())), 0);
        IPage* page = doc->page(0);
        const QRectF fractional(10.4, 20.6, 612.7, 792.9);
        const QRectF whole(10, 20, 612, 792);
        const QPointF pdfPoint(100, 700);
        QCOMPARE(mapPagePoint(page, pdfPoint, false, fractional), mapPagePoint(page, pdfPoint, false, whole));
        const QPointF view = mapPagePoint(page, pdfPoint, false, whole);
        QCOMPARE(view, QPointF(110, 20 + 92)); // y flips: 792 - 700
        const QPointF back = mapPagePoint(page, view, true, whole);
        QVERIFY(qAbs(back.x() - 100) < 1e-3 && qAbs(back.y() - 700) < 1e-3);
        const QRectF viewRect = pdfRectToView(page, {72, 700, 172, 720}, whole);
        QCOMPARE(viewRect, QRectF(82, 92, 100, 20));
        const auto pdf = viewRectToPdf(page, viewRect, whole);
        QVERIFY(qAbs(pdf[0] - 72) < 1e-3 && qAbs(pdf[1] - 700) < 1e-3 && qAbs(pdf[3] - 720) < 1e-3);
        page->release();
        doc->close();
        OVD_ReleaseDocument(doc);
    }

    // A turned page's rectangles come out upright and cover the same area as the mapped corners.
    void rotatedPagesMapToUprightRectangles()
    {
        for (int rotate : {90, 180, 270}) {
            TestPdf pdf;
            pdf.addPage(612, 792).setRotate(rotate).addText(100, 400, 20, "Sideways");
            QVERIFY(fixtures::writeBytes(path("turned.pdf"), pdf.build()));
            IDocument* doc = OVD_CreateDocument();
            QCOMPARE(doc->load(reinterpret_cast<const char16_t*>(path("turned.pdf").utf16())), 0);
            IPage* page = doc->page(0);
            const QRectF whole = rotate == 180 ? QRectF(0, 0, 612, 792) : QRectF(0, 0, 792, 612);
            const QRectF r = pdfRectToView(page, {100, 394, 186, 422}, whole);
            QVERIFY2(r.width() > 0 && r.height() > 0, qPrintable(QString::number(rotate)));
            const QPointF a = mapPagePoint(page, {100, 394}, false, whole);
            const QPointF b = mapPagePoint(page, {186, 422}, false, whole);
            QCOMPARE(r, QRectF(a, b).normalized());
            // The run of text lies along the view's y axis when the page is turned a quarter.
            QCOMPARE(rotate == 180 ? r.width() : r.height(), 86.0);
            page->release();
            doc->close();
            OVD_ReleaseDocument(doc);
        }
    }

    void scannedDocument_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<bool>("scanned");
        TestPdf images;
        for (int i = 0; i < 6; ++i)
            images.addPage().addImage({0, 0, 612, 792}, Qt::gray);
        QTest::newRow("images only") << images.build() << true;
        TestPdf mixed = images;
        mixed.addPage().addText(72, 700, 12, "text");
        QTest::newRow("text past page five") << mixed.build() << true;
        TestPdf withText;
        withText.addPage().addImage({0, 0, 612, 792}, Qt::gray);
        withText.addPage().addImage({0, 0, 612, 792}, Qt::gray).addText(72, 700, 12, "text");
        QTest::newRow("text on page two") << withText.build() << false;
        TestPdf empty;
        empty.addPage();
        empty.addPage();
        QTest::newRow("empty pages") << empty.build() << false;
    }
    void scannedDocument()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(bool, scanned);
        QVERIFY(fixtures::writeBytes(path("scan.pdf"), pdf));
        PDFDocument document;
        QCOMPARE(document.open(path("scan.pdf"), {}), 0);
        QCOMPARE(document.isScannedDocument(), scanned);
        document.close();
    }

    void pageCountOfFile()
    {
        QCOMPARE(PDFDocument::pageCountOfFile(path("plain.pdf")), 3);
        QCOMPARE(PDFDocument::pageCountOfFile(path("missing.pdf")), 0);
        QCOMPARE(PDFDocument::pageCountOfFile(path("notpdf.pdf")), 0);
    }
};

QTEST_GUILESS_MAIN(TstTasks)
#include "tst_tasks.moc"
