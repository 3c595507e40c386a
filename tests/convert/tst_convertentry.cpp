/*
 * Drives the strip of round convert buttons and the shared ConvertInstance behind it, from the
 * pointer entering a button to the row that appears in the batch dialog. One open document and one
 * batch dialog serve all the cases, so they count rows from where the list stood, and cleanup puts
 * the shared state back. Pointer events are sent by hand, and dialogs are answered by a function
 * given to DialogMgr. A click on a saved document shows the batch dialog; on a modified one it
 * asks first and at most requests a save, after which showBatchConvertFor carries on with the
 * remembered target.
 */
#include "ControllerFixture.h"
#include "TestPdf.h"

#include "app/BackgroundPool.h"
#include "app/SignalCenter.h"
#include "convert/BatchConvert.h"
#include "convert/ConvertBusinessController.h"
#include "convert/ConvertInstance.h"
#include "convert/ConvertTool.h"
#include "widgets/DialogMgr.h"
#include "widgets/TextDialogWidget.h"

#include "ravelith/Ravelith.h"

#include <QEnterEvent>
#include <QLabel>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

class TstConvertEntry : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QTemporaryDir m_dir;
    QString m_file;
    QSharedPointer<DocBusinessController> m_controller;
    // Texts of the questions put up during one row of clickConvertsTheDocument, which empties the
    // list at its start.
    QStringList m_prompts;

    // The event goes straight to the widget and is handled before sendEvent returns, so no real
    // pointer is needed and the effect can be checked on the next line.
    static void enter(QWidget* widget)
    {
        QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QCoreApplication::sendEvent(widget, &event);
    }
    static void leave(QWidget* widget)
    {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &event);
    }
    // Pictures of the strip over a page-coloured backdrop, when a folder for them is given.
    static void snap(QWidget* host, const QString& name)
    {
        const QString folder = qEnvironmentVariable("ORV_CONVERT_SHOTS");
        if (!folder.isEmpty())
            host->grab().save(folder + QStringLiteral("/convrun-strip-") + name + QStringLiteral(".png"));
    }
    // Reduces rows to their paths in list order, so that a failed comparison prints file names
    // rather than pointers.
    static QStringList rowFiles(const QList<ConvertItem*>& rows)
    {
        QStringList files;
        for (const ConvertItem* row : rows)
            files.append(row->filePath());
        return files;
    }

private slots:
    void initTestCase()
    {
        // The home folder and the test mode are switched before anything else is set up, so that
        // settings go to temporary places and not to those of the person running the test.
        qputenv("HOME", m_home.path().toLocal8Bit());
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        ConvertBusinessController::setPluginDir(QStringLiteral(CONVERT_WORKER_DIR));
        m_file = m_dir.filePath(QStringLiteral("annual.pdf"));
        QVERIFY(TestPdf().addPage().addText(72, 720, 12, QStringLiteral("Annual figures")).write(m_file));
        m_controller = fixtures::openController(m_file);
        QVERIFY(m_controller);
        ConvertInstance::instance()->controller()->addOpenDocument(m_controller);
    }

    void cleanup()
    {
        // The dialog and the document outlive each case. The old answerer goes, the batch dialog
        // is closed and the modified flag is cleared, or the next case would start with a question
        // it does not expect.
        DialogMgr::setAnswerer({});
        DialogMgr::closeWidget(ConvertInstance::instance()->batchDialog());
        m_controller->saveRoute().setModifiedWithoutUndo(false);
    }

    void cleanupTestCase()
    {
        // The order matters: background jobs may still use the document, so they get up to 30
        // seconds to end before it is unregistered and released, and the library is shut down
        // last.
        backgroundPool()->waitForDone(30000);
        ConvertInstance::instance()->controller()->removeOpenDocument(m_controller);
        m_controller.reset();
        OVD_UnInit();
    }

    // One round button at rest; the pointer on the strip shows all four, leaving it shows one.
    void stripOpensAndCloses()
    {
        QWidget host;
        host.resize(200, 200);
        host.setStyleSheet(QStringLiteral("background: #e8e9ec;"));
        ConvertTool tool(m_controller, &host);
        tool.move(40, 16);
        host.show();
        snap(&host, QStringLiteral("closed"));
        QSignalSpy entered(&tool, &ConvertTool::enterTool);
        QSignalSpy left(&tool, &ConvertTool::leaveTool);
        // isVisibleTo asks whether a button would show if the host did, so the answer does not
        // hang on the window system. Names come in button order, 0 to 3.
        const auto visibleButtons = [&tool, &host] {
            QStringList names;
            for (int i = 0; i < 4; ++i)
                if (tool.button(i)->isVisibleTo(&host))
                    names.append(tool.button(i)->objectName());
            return names;
        };
        QCOMPARE(tool.size(), QSize(32, 32));
        QCOMPARE(visibleButtons(), QStringList{"wordTool"});

        enter(&tool);
        // The strip takes its new size while handling the event and is compared directly. The
        // buttons change width through an animation, which is why their widths are awaited with
        // QTRY_COMPARE.
        QCOMPARE(tool.size(), QSize(122, 160));
        QCOMPARE(visibleButtons(), (QStringList{"wordTool", "excelTool", "pptTool", "imageTool"}));
        QCOMPARE(entered.size(), 1);
        enter(tool.button(1));
        QTRY_COMPARE(tool.button(1)->width(), 122);
        snap(&host, QStringLiteral("open"));
        leave(tool.button(1));

        leave(&tool);
        QCOMPARE(tool.size(), QSize(32, 32));
        QCOMPARE(visibleButtons(), QStringList{"wordTool"});
        QCOMPARE(left.size(), 1);

        // The Word button alone also opens it, without telling the view.
        enter(tool.button(0));
        QVERIFY(tool.isOpen());
        // The count is still 1 from the first opening: entering a button opens the strip but does
        // not emit enterTool.
        QCOMPARE(entered.size(), 1);
        QCOMPARE(tool.button(2)->text(), QStringLiteral("PDF To Powerpoint"));
    }

    // A button widens to show its text, and narrows from full width even when left half-way.
    void buttonWidensAndNarrows()
    {
        QWidget host;
        ConvertTool tool(m_controller, &host);
        host.show();
        enter(&tool);
        ConvertToolButton* excel = tool.button(1);
        QSignalSpy enteredButton(excel, &ConvertToolButton::enterButton);
        enter(excel);
        QCOMPARE(enteredButton.size(), 1);
        QCOMPARE(excel->animation()->startValue().toInt(), 32);
        QCOMPARE(excel->animation()->endValue().toInt(), 122);
        QCOMPARE(excel->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        QVERIFY(excel->styleSheet().contains(QLatin1String("padding-left: 8px")));

        // No event loop ran since the button was entered, so the widening has hardly begun. The
        // way back must still start at 122 and not at the width reached so far.
        leave(excel);
        QCOMPARE(excel->animation()->startValue().toInt(), 122);
        QCOMPARE(excel->animation()->endValue().toInt(), 32);
        QCOMPARE(excel->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QVERIFY(excel->styleSheet().contains(QLatin1String("padding-left: 0px")));
        QTRY_COMPARE(excel->width(), 32);
    }

    // A click converts the tab's document: at once when it is saved, after a save when it is
    // modified and the user agrees, not at all when the user declines.
    void clickConvertsTheDocument_data()
    {
        // The answer -1 is a filler in the rows for a saved document, where no question is put.
        // Answering yes expects a save request but no batch dialog, because the conversion waits
        // for that save.
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("modified");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("batchShown");
        QTest::addColumn<bool>("saveAsked");
        QTest::newRow("image, saved document") << 3 << false << -1 << true << false;
        QTest::newRow("word, saved document") << 0 << false << -1 << true << false;
        QTest::newRow("excel, modified, no") << 1 << true << int(DialogMgr::BtnNo) << false << false;
        QTest::newRow("excel, modified, closed") << 1 << true << int(DialogMgr::BtnClose) << false << false;
        QTest::newRow("ppt, modified, yes") << 2 << true << int(DialogMgr::BtnYes) << false << true;
    }
    void clickConvertsTheDocument()
    {
        QFETCH(int, button);
        QFETCH(bool, modified);
        QFETCH(int, answer);
        QFETCH(bool, batchShown);
        QFETCH(bool, saveAsked);
        m_prompts.clear();
        // Only text dialogs are questions here. For other contents, such as the batch dialog, -1
        // means no answer and leaves them up.
        DialogMgr::setAnswerer([this, answer](AbsDialogWidget* content) {
            auto* text = qobject_cast<TextDialogWidget*>(content);
            if (!text)
                return -1;
            m_prompts.append(text->textLabel()->text());
            return answer;
        });
        m_controller->saveRoute().setModifiedWithoutUndo(modified);
        const auto batch = ConvertInstance::instance()->batchDialog();
        // Rows from earlier cases may still be in the shared list, so only those after this
        // position are compared.
        const qsizetype before = batch->items().size();
        QSignalSpy saves(m_controller->signalCenter().data(), &SignalCenter::saveFile);
        QWidget host;
        ConvertTool tool(m_controller, &host);
        host.show();
        enter(&tool);
        tool.button(button)->click();

        // The target is remembered whatever the answer turns out to be, even when the user
        // declines.
        QCOMPARE(ConvertInstance::instance()->convertTarget(), ConvertTool::targetOf(button));
        // The question waits without a loop; the conversion goes on from its answer.
        QTRY_COMPARE(m_prompts.size(), modified ? 1 : 0);
        // Waits until the question is gone; the only dialog that may remain is the batch dialog
        // itself.
        QTRY_VERIFY(!DialogMgr::hasShownDialog() || batch->isVisible());
        if (modified)
            QCOMPARE(m_prompts.first(),
                     QStringLiteral("Do you want to save changes to \"annual.pdf\" before convert?"));
        // The argument of saveFile tells the receiver what to do once the file is written, here to
        // go on converting.
        QCOMPARE(saves.size(), saveAsked ? 1 : 0);
        if (saveAsked)
            QCOMPARE(saves.first().first().toInt(), int(SaveThenConvert));
        QCOMPARE(batch->isVisible(), batchShown);
        QCOMPARE(rowFiles(batch->items().mid(before)), batchShown ? QStringList{m_file} : QStringList{});
        if (batchShown)
            QCOMPARE(batch->outputFormat, ConvertTool::targetOf(button));
    }

    // A save asked for by a conversion continues with the remembered target; a second command
    // while the dialog is up adds to its list.
    void saveThenConvertUsesTheRememberedTarget()
    {
        DialogMgr::setAnswerer([](AbsDialogWidget*) { return -1; });
        const auto instance = ConvertInstance::instance();
        const auto batch = instance->batchDialog();
        const qsizetype before = batch->items().size();
        m_controller->saveRoute().setModifiedWithoutUndo(true);
        DialogMgr::setAnswerer([](AbsDialogWidget* content) {
            return qobject_cast<TextDialogWidget*>(content) ? int(DialogMgr::BtnYes) : -1;
        });
        // The document is modified and the answer is yes, so this call only remembers target 12
        // and asks for a save; the batch dialog stays closed.
        instance->convertDocument(m_file, 12);
        QTRY_VERIFY(!DialogMgr::hasShownDialog());
        QVERIFY(!batch->isVisible());
        // Plays the part of the finished save. No target is passed, so the 12 checked below can
        // only come from the command before.
        instance->showBatchConvertFor(m_file);
        QVERIFY(batch->isVisible());
        QCOMPARE(batch->outputFormat, 12);
        m_controller->saveRoute().setModifiedWithoutUndo(false);
        instance->convertDocument(m_file, 12);
        // The same file is listed twice: a repeated command adds a row instead of being merged
        // with the earlier one.
        QCOMPARE(rowFiles(batch->items().mid(before)), (QStringList{m_file, m_file}));
    }
};

QTEST_MAIN(TstConvertEntry)
#include "tst_convertentry.moc"
