#include "app/MessageCenter.h"
#include "app/NotifyMessage.h"
#include "app/SignalCenter.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

namespace {

// A copy of one delivery by value, plus the thread notify ran on, so checks made later don't
// depend on the message object still existing.
struct Received {
    quint32 type;
    int status;
    QList<int> pages;
    QList<int> targets;
    QThread* thread;
};

class Listener final : public NotifyMessage {
public:
    void notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg) override
    {
        // Recorded before the hook runs, so the delivery counts even when the hook changes the
        // registrations or destroys another listener.
        received.append({quint32(type), msg->status, msg->pages, msg->targets, QThread::currentThread()});
        // Calling an empty std::function throws, and most tests set no hook.
        if (onNotify)
            onNotify();
    }
    QList<Received> received;
    std::function<void()> onNotify;
};

QSharedPointer<ovd::NotifyMsg> message(quint32 type, int status = 1, QList<int> pages = {0})
{
    return QSharedPointer<ovd::NotifyMsg>::create(type, status, pages);
}

} // namespace

class TestHubs final : public QObject {
    Q_OBJECT

private slots:
    void masksSelectListeners_data();
    void masksSelectListeners();
    void secondRegistrationReplacesMask();
    void pageMoveArrivesBeforeAndAfter();
    void sendFromGuiThreadIsImmediate();
    void sendFromWorkerArrivesOnGuiThread();
    void destroyedListenerIsNotCalled();
    void listenerJoiningDuringDeliveryWaitsForNextMessage();
    void saveFileWithoutArgumentCarriesDefault();
    void unansweredQuestionsKeepTheirDefault();
    void aNewerSelectionHolderStays();
    void hubsOfTwoDocumentsStayApart();
};

void TestHubs::masksSelectListeners_data()
{
    QTest::addColumn<quint32>("type");
    // The flags stand in the order view, comments, bookmarks, which the comparison in the test
    // relies on.
    QTest::addColumn<QList<bool>>("reached"); // page view 1919, comment list 895, bookmarks 127
    QTest::newRow("crop") << quint32(ovd::CropBoxesChanged) << QList<bool>{true, false, false};
    QTest::newRow("re-render") << quint32(ovd::PageRectRefresh) << QList<bool>{true, true, false};
    QTest::newRow("reload") << quint32(ovd::PageReloaded) << QList<bool>{true, true, false};
    QTest::newRow("removed") << quint32(ovd::PagesRemoved) << QList<bool>{true, true, true};
    QTest::newRow("rotated") << quint32(ovd::PagesRotated) << QList<bool>{true, true, true};
}

void TestHubs::masksSelectListeners()
{
    QFETCH(quint32, type);
    QFETCH(QList<bool>, reached);
    MessageCenter bus;
    Listener view, comments, bookmarks;
    // The named sets are the masks the listeners register with, bit for bit.
    QCOMPARE(quint32(ovd::AllPageMessages), 1919u);
    // The masks nest: 127 is the seven lowest bits, 895 adds 256 and 512, and 1919 adds 1024 on
    // top. The crop row, meant for the page view alone, therefore needs a type that lies in the
    // 1024 bit.
    QCOMPARE(quint32(ovd::PageContentMessages), 895u);
    QCOMPARE(quint32(ovd::PageStructureMessages), 127u);
    bus.registerListener(ovd::AllPageMessages, &view);
    bus.registerListener(ovd::PageContentMessages, &comments);
    bus.registerListener(ovd::PageStructureMessages, &bookmarks);
    auto msg = message(type);
    bus.sendMessage(ovd::MessageType(type), msg, true);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE((QList<bool>{!view.received.isEmpty(), !comments.received.isEmpty(), !bookmarks.received.isEmpty()}),
             reached);
}

void TestHubs::secondRegistrationReplacesMask()
{
    MessageCenter bus;
    Listener listener;
    bus.registerListener(ovd::PageStructureMessages, &listener);
    bus.registerListener(ovd::AllPageMessages, &listener);
    auto crop = message(ovd::CropBoxesChanged);
    bus.sendMessage(ovd::CropBoxesChanged, crop, true);
    QCOMPARE(listener.received.size(), 1);
    // Narrows the mask again. If registrations were merged instead of replaced, the crop message
    // would still match and the count below would be 2.
    bus.registerListener(ovd::PageStructureMessages, &listener);
    bus.sendMessage(ovd::CropBoxesChanged, crop, true);
    QCOMPARE(listener.received.size(), 1);
}

void TestHubs::pageMoveArrivesBeforeAndAfter()
{
    MessageCenter bus;
    Listener a, b;
    bus.registerListener(ovd::AllPageMessages, &a);
    bus.registerListener(ovd::PageStructureMessages, &b);
    // Both messages have the same type and pages; only the status, 0 and then 1, tells the two
    // halves of a move apart, so their order matters to the listener.
    for (int status : {0, 1}) {
        auto msg = QSharedPointer<ovd::NotifyMsg>::create(ovd::PagesMoved, status, QList<int>{1, 2}, QList<int>{5});
        bus.sendMessage(ovd::PagesMoved, msg, true);
    }
    for (const Listener* l : {&a, &b}) {
        QCOMPARE(l->received.size(), 2);
        QCOMPARE(l->received[0].status, 0);
        QCOMPARE(l->received[1].status, 1);
        QCOMPARE(l->received[1].pages, QList<int>({1, 2}));
        QCOMPARE(l->received[1].targets, QList<int>({5}));
    }
}

void TestHubs::sendFromGuiThreadIsImmediate()
{
    MessageCenter bus;
    Listener listener;
    bus.registerListener(ovd::AllPageMessages, &listener);
    auto msg = message(ovd::PageReloaded);
    // Passes false, as the worker test does, but from the thread that runs the test. The next line
    // checks without turning the event loop, so a queued delivery would fail here.
    bus.sendMessage(ovd::PageReloaded, msg, false);
    QCOMPARE(listener.received.size(), 1);
}

void TestHubs::sendFromWorkerArrivesOnGuiThread()
{
    MessageCenter bus;
    Listener listener;
    bus.registerListener(ovd::AllPageMessages, &listener);
    QThread* worker = QThread::create([&bus] {
        // This pointer is gone once the worker ends, while delivery happens later, so the pending
        // delivery has to hold a share of the message itself.
        auto msg = QSharedPointer<ovd::PageRectRefreshMsg>::create(3, QRectF(1, 2, 3, 4)).staticCast<ovd::NotifyMsg>();
        bus.sendMessage(ovd::PageRectRefresh, msg, false);
    });
    worker->start();
    QVERIFY(worker->wait(5000));
    delete worker;
    // The worker has finished and wait() ran no events here, so an entry at this point would mean
    // notify was called on the worker's thread.
    QVERIFY(listener.received.isEmpty()); // waits for the event loop
    QTRY_COMPARE(listener.received.size(), 1);
    QCOMPARE(listener.received[0].thread, QThread::currentThread());
    QCOMPARE(listener.received[0].type, quint32(ovd::PageRectRefresh));
    QCOMPARE(listener.received[0].pages, QList<int>({3}));
}

void TestHubs::destroyedListenerIsNotCalled()
{
    MessageCenter bus;
    Listener survivor;
    auto doomed = std::make_unique<Listener>();
    // The first listener reached destroys the other one mid-delivery.
    survivor.onNotify = [&doomed] { doomed.reset(); };
    // Covers the other order of delivery: if this listener is reached first, it disarms the
    // survivor's hook and is not destroyed. Either way the survivor gets both messages, so the
    // test doesn't depend on the order in which the bus calls its listeners.
    doomed->onNotify = [&survivor] { survivor.onNotify = nullptr; };
    bus.registerListener(ovd::AllPageMessages, &survivor);
    bus.registerListener(ovd::AllPageMessages, doomed.get());
    auto msg = message(ovd::PageReloaded);
    bus.sendMessage(ovd::PageReloaded, msg, true);
    bus.sendMessage(ovd::PageReloaded, msg, true);
    QCOMPARE(survivor.received.size(), 2);
    // A listener may also outlive its bus.
    auto shortBus = std::make_unique<MessageCenter>();
    // Destroyed at the end of the test, after its bus, so its destructor must not reach for the
    // bus.
    Listener longLived;
    shortBus->registerListener(ovd::PagesInserted, &longLived);
    shortBus.reset();
}

void TestHubs::listenerJoiningDuringDeliveryWaitsForNextMessage()
{
    MessageCenter bus;
    Listener first, late;
    first.onNotify = [&] { bus.registerListener(ovd::AllPageMessages, &late); };
    bus.registerListener(ovd::AllPageMessages, &first);
    auto msg = message(ovd::PagesRotated);
    bus.sendMessage(ovd::PagesRotated, msg, true);
    // The late listener's mask covers this type, so only the moment of joining can explain the
    // zero.
    QCOMPARE(late.received.size(), 0);
    first.onNotify = nullptr;
    bus.sendMessage(ovd::PagesRotated, msg, true);
    QCOMPARE(late.received.size(), 1);
}

void TestHubs::saveFileWithoutArgumentCarriesDefault()
{
    SignalCenter hub;
    QList<SaveRspAction> actions;
    connect(&hub, &SignalCenter::saveFile, this, [&actions](SaveRspAction a) { actions << a; });
    // For a default argument moc also registers a signal without it. Calls by name, such as the
    // one below, need that entry and must still deliver SaveOnly.
    QVERIFY(hub.metaObject()->indexOfSignal("saveFile()") >= 0);
    QMetaObject::invokeMethod(&hub, "saveFile");
    emit hub.saveFile(SaveThenOcr);
    emit hub.saveFile();
    QCOMPARE(actions, QList<SaveRspAction>({SaveOnly, SaveThenOcr, SaveOnly}));
}

namespace {

// The offset of 100 keeps the two questions apart: a count of 4 must come back as 4 blocks and 104
// images, so swapped answers would show.
struct Holder final : QObject, EditSelectionAnswers {
    explicit Holder(int n) : count(n) {}
    int count;
    int selectedBlockCount() const override { return count; }
    int selectedImageCount() const override { return count + 100; }
};

} // namespace

// Unanswered, a question keeps the asker's default; a holder that goes takes its answers along,
// and one that lets go of the selection leaves a newer holder in place.
void TestHubs::unansweredQuestionsKeepTheirDefault()
{
    SignalCenter hub;
    EditAnswers& answers = hub.editAnswers();
    QVERIFY(!answers.panel());
    QCOMPARE(answers.selectedBlockCount(), 0);
    QCOMPARE(answers.selectedImageCount(), 0);
    {
        // Leaves scope without any clear call, so destruction alone must bring the answers back to
        // 0.
        Holder gone(4);
        answers.setBlockSelection(&gone, &gone);
        answers.setImageSelection(&gone, &gone);
        QCOMPARE(answers.selectedBlockCount(), 4);
        QCOMPARE(answers.selectedImageCount(), 104);
    }
    QCOMPARE(answers.selectedBlockCount(), 0);
    QCOMPARE(answers.selectedImageCount(), 0);
}

void TestHubs::aNewerSelectionHolderStays()
{
    SignalCenter hub;
    EditAnswers& answers = hub.editAnswers();
    Holder older(1);
    Holder newer(2);
    answers.setBlockSelection(&older, &older);
    answers.setBlockSelection(&newer, &newer);
    // The older holder lets go after it was replaced. Clearing has to compare the holder with the
    // current one, or this call would wipe the newer answer of 2.
    answers.clearBlockSelection(&older);
    QCOMPARE(answers.selectedBlockCount(), 2);
    answers.clearBlockSelection(&newer);
    QCOMPARE(answers.selectedBlockCount(), 0);
}

void TestHubs::hubsOfTwoDocumentsStayApart()
{
    SignalCenter first, second;
    QSignalSpy firstSpy(&first, &SignalCenter::currentPageChanged);
    QSignalSpy secondSpy(&second, &SignalCenter::currentPageChanged);
    emit first.currentPageChanged(4);
    QCOMPARE(firstSpy.count(), 1);
    QCOMPARE(firstSpy.first().first().toInt(), 4);
    QCOMPARE(secondSpy.count(), 0);
}

// A core application is enough: the tests need an event loop for the queued delivery, but no
// display.
QTEST_GUILESS_MAIN(TestHubs)
#include "tst_hubs.moc"
