/*
 * Tests how a controller creates, switches and drops its modes, and how the render route picks
 * parsed pages to release. The mode tests use either a bare controller without a file or one
 * opened on a small PDF, and watch the modeChanged signal along with the current mode.
 * switchMode() is used to enter a mode directly, while changeMode() takes the path that asks for
 * permission first. The trimming tests are a table of cases fed to a static function, so they need
 * no document at all.
 */
#include "ControllerFixture.h"
#include "EngineFixtures.h"
#include "app/SignalCenter.h"
#include "doctab/DocControllerWiring.h"
#include "pages/SearchModeManager.h"
#include "view/EditModeManager.h"
#include "widgets/DialogMgr.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

using Plan = QList<int>;
using Range = QPair<int, int>;

class TstControllerModes : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        // Has to come before the first controller is built, as the tests below create controllers
        // directly.
        installDocControllerServices();
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        QVERIFY(fixtures::writeBytes(path("plain.pdf"), TestPdf::simple(2)));
        QCOMPARE(fixtures::writeEncrypted(path("plain.pdf"), path("noedit.pdf"), -3900, "owner", ""), 1);
    }

    // A new controller has no current mode and operate type 0, although its Read and Comment
    // managers already exist.
    void beforeAnyOpenOrSwitch()
    {
        DocBusinessController controller;
        QVERIFY(controller.documentInfo().path().isEmpty());
        QCOMPARE(controller.modes().currentOperateType(), 0);
        QVERIFY(!controller.modes().currentMode());
        QVERIFY(controller.modes().modeManager(ModeType::Read) &&
                controller.modes().modeManager(ModeType::Comment)); // made with the controller
    }

    void numbersWithoutModeMakeNothing()
    {
        DocBusinessController controller;
        // Each number is asked for twice, so that a first refusal which left an entry behind would
        // show on the second call.
        for (int mode : {-1, 4, 5, 7}) {
            QVERIFY(!controller.modes().modeManager(ModeType(mode)));
            QVERIFY(!controller.modes().modeManager(ModeType(mode)));
        }
        // Edit is made on request, and the same object must come back later, since its state would
        // be lost with a new one.
        const auto edit = controller.modes().modeManager(ModeType::Edit);
        QVERIFY(edit.dynamicCast<EditModeManager>());
        QCOMPARE(controller.modes().modeManager(ModeType::Edit), edit); // made once
    }

    void switchToTheSameModeOnlySetsTheOperateType()
    {
        DocBusinessController controller;
        QSignalSpy changed(controller.signalCenter().data(), &SignalCenter::modeChanged);
        controller.modes().switchMode(ModeType::Search, 1);
        auto search = controller.modes().currentMode().dynamicCast<SearchModeManager>();
        QVERIFY(search && search->isActive());
        // Called on the manager behind the controller's back: it is now inactive while Search is
        // still the current mode, so the next switch reveals whether it enters again.
        search->leaveMode(); // a second enterMode would show up as active again
        controller.modes().switchMode(ModeType::Search, 2);
        QVERIFY(!search->isActive());
        QCOMPARE(controller.modes().currentOperateType(), 2);
        // The signal is sent for the change of operate type too, so listeners must expect it
        // without a change of mode.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(1), QVariantList({QVariant::fromValue(ModeType::Search), 2}));
        controller.modes().switchMode(ModeType::Read, ReadOperate::Hand);
        QVERIFY(!search->isActive());
        QCOMPARE(controller.modes().currentModeType(), ModeType::Read);
    }

    // Cancelling the password prompt must leave the document in Read mode, with one signal for
    // Read and none for Edit.
    void refusedEditPermissionEndsInReadMode()
    {
        auto controller = fixtures::openController(path("noedit.pdf"));
        QVERIFY(controller);
        int prompts = 0;
        DialogMgr::setAnswerer([&prompts](AbsDialogWidget*) {
            ++prompts;
            return int(DialogMgr::BtnCancel);
        });
        QSignalSpy changed(controller->signalCenter().data(), &SignalCenter::modeChanged);
        controller->modes().changeMode(ModeType::Edit, EditOperate::AddText);
        // The engine tests the empty password first; the prompt and its refusal follow.
        QTRY_COMPARE(changed.size(), 1);
        // The answerer holds a reference to the local counter, so it is removed before this
        // function ends.
        DialogMgr::setAnswerer({});
        QCOMPARE(prompts, 1);
        QCOMPARE(controller->modes().currentModeType(), ModeType::Read);
        QCOMPARE(changed.at(0), QVariantList({QVariant::fromValue(ModeType::Read), 0}));
        controller->closeDocument();
        QVERIFY(!controller->modes().currentMode());
    }

    // The close drops the modes without leaving them; none is made or entered after it.
    void noModeOnceTheCloseBegins()
    {
        auto controller = fixtures::openController(path("plain.pdf"));
        QVERIFY(controller);
        controller->modes().switchMode(ModeType::Comment, 0);
        QCOMPARE(controller->modes().currentModeType(), ModeType::Comment);
        controller->closeDocument();
        QCOMPARE(controller->modes().currentModeType(), ModeType::None);
        QVERIFY(!controller->modes().currentMode());
        // Read is made with the controller and Edit on request; after the close neither can be
        // had, and changeMode() has no effect.
        for (ModeType mode : {ModeType::Read, ModeType::Edit}) {
            QVERIFY(!controller->modes().modeManager(mode));
            controller->modes().changeMode(mode, 0);
            QCOMPARE(controller->modes().currentModeType(), ModeType::None);
        }
    }

    void needParsePagesGoesToTheCurrentEditMode()
    {
        auto controller = fixtures::openController(path("plain.pdf"));
        QVERIFY(controller);
        // Edit must be the current mode before the signal is sent, as the request goes to that
        // mode's manager.
        controller->modes().switchMode(ModeType::Edit, EditOperate::Edit);
        emit controller->signalCenter()->needParsePages({1});
        const auto edit = controller->modes().modeManager(ModeType::Edit).staticCast<EditModeManager>();
        QTRY_COMPARE(edit->pagesToReparse(), QList<int>({1}));
        controller->closeDocument();
    }

    // In these cases a range of (-1, -1) means that the other view shows nothing. Each page costs
    // 100, so the excess tells how many pages must go.
    void trimOrder_data()
    {
        QTest::addColumn<Plan>("parsed");
        QTest::addColumn<Range>("visible");
        QTest::addColumn<Range>("shownElsewhere");
        QTest::addColumn<int>("centre");
        QTest::addColumn<int>("rendered");
        QTest::addColumn<int>("pageCount");
        QTest::addColumn<qint64>("excess");
        QTest::addColumn<Plan>("expected");
        // Distances from centre 11 are 19 for page 30, 11 for page 0 and 10 for page 1. Page 11 is
        // being rendered and ends the plan, with the excess of 1000 still not covered.
        QTest::newRow("farthest first, stops at the rendered page")
            << Plan{0, 1, 11, 30} << Range(10, 12) << Range(-1, -1) << 11 << 11 << 40 << qint64(1000) << Plan{30, 0, 1};
        // Both pages lie 5 away from 10. One page of 100 covers the excess of 1, so just the
        // winner of the tie appears.
        QTest::newRow("equal distance takes the later page")
            << Plan{5, 15} << Range(9, 11) << Range(-1, -1) << 10 << 10 << 40 << qint64(1) << Plan{15};
        // Page 0 brings 150 down to 50 and page 1 brings it below zero, so page 2 stays.
        QTest::newRow("stops once the excess is gone")
            << Plan{0, 1, 2, 30} << Range(20, 21) << Range(-1, -1) << 20 << 20 << 40 << qint64(150) << Plan{0, 1};
        QTest::newRow("at most six per call") << Plan{0, 1, 2, 3, 4, 5, 6, 7} << Range(20, 21) << Range(-1, -1) << 20 << 20 << 40
                                              << qint64(100000) << Plan{0, 1, 2, 3, 4, 5};
        // The rendered page is 3 here, so it is the visible range alone that protects 10 and 11.
        QTest::newRow("never a visible page")
            << Plan{10, 11} << Range(10, 12) << Range(-1, -1) << 11 << 3 << 40 << qint64(1000) << Plan{};
        // Page 50 is the farthest from 5 and comes first, but the view has 40 pages. The plan ends
        // there, so page 0 is not released either.
        QTest::newRow("a page past the view's count ends it")
            << Plan{0, 50} << Range(5, 6) << Range(-1, -1) << 5 << 5 << 40 << qint64(1000) << Plan{};
        // The thumbnail strip shows page 30, the page view pages 10-12 (or the other way round).
        QTest::newRow("a page the other view shows is passed over")
            << Plan{0, 1, 11, 30} << Range(10, 12) << Range(29, 31) << 11 << 11 << 40 << qint64(1000) << Plan{0, 1};
    }
    void trimOrder()
    {
        QFETCH(Plan, parsed);
        QFETCH(Range, visible);
        QFETCH(Range, shownElsewhere);
        QFETCH(int, centre);
        QFETCH(int, rendered);
        QFETCH(int, pageCount);
        QFETCH(qint64, excess);
        QFETCH(Plan, expected);
        // A flat cost keeps the expected plans easy to work out by hand.
        const auto cost = [](int) { return qint64(100); };
        QCOMPARE(DocRenderRoute::planTrim(parsed, visible, shownElsewhere, centre, rendered, pageCount, excess, cost), expected);
    }
};

QTEST_MAIN(TstControllerModes)
#include "tst_controllermodes.moc"
