// The AI panel against the local AI service: pages, start, consent, the streamed answer, the
// dropped socket, errors and the wait for an uploaded document's id.
#include "../cloud/CloudFixture.h"
#include "AiService.h"
#include "ControllerFixture.h"
#include "TestPdf.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "doctab/AiDataItemModel.h"
#include "doctab/AiFrame.h"
#include "engine/DocBusinessController.h"
#include "ravelith/Ravelith.h"
#include "widgets/BaseModalDialog.h"

#include <QFile>
#include <QJsonDocument>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

namespace {
const QByteArray kToken = "Bearer t0ken";
const QString kFileId = QStringLiteral("f1");
} // namespace

class TestAiFrame final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void pagesFollowSignIn();
    void consentIsStoredAfterAgreeOnly_data();
    void consentIsStoredAfterAgreeOnly();
    void startWithCloudIdWritesSummaryTickByTick();
    void droppedSocketDropsWaitingRowAndSummarizesOnce();
    void questionWhileDisconnectedIsMarkedFailed();
    void errorFrameEmptiesConversation();
    void failedUploadDropsTheWait();
    void historyPagesAndClearing();
    void inputGrowsAndKeepsSendButtonInPlace();

private:
    std::unique_ptr<AiFrame> makePanel(bool bound = true);
    void setConsent(bool given);
    bool consent() const { return PDFClientConfig::instance()->preferences->saveParam().AiPolicy; }
    // Questions "summarize" the service received since the test began.
    int summarizeCount() const
    {
        return int(m_fixture->service->webSocketMessages().count(QStringLiteral("summarize"))) - m_summarizeBase;
    }
    LocalService& service() { return *m_fixture->service; }
    static QTextEdit* input(AiFrame* panel) { return panel->findChild<QTextEdit*>(QStringLiteral("aiTextEdit")); }
    static QWidget* banner(AiFrame* panel) { return panel->findChild<QWidget*>(QStringLiteral("netErrorFrame")); }

    std::unique_ptr<CloudFixture> m_fixture;
    std::unique_ptr<AiService> m_ai;
    QTemporaryDir m_dir;
    QString m_pdf;
    QSharedPointer<DocBusinessController> m_controller;
    QList<int> m_dialogs;
    int m_answer = DialogMgr::BtnClose;
    int m_summarizeBase = 0;
};

void TestAiFrame::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(OVD_Init());
    m_fixture = std::make_unique<CloudFixture>();
    m_fixture->environment->setDeployValue(QStringLiteral("AI/ReconnectMs"), 100);
    m_fixture->environment->setDeployValue(QStringLiteral("AI/AnswerTimeoutMs"), 2000);
    m_pdf = m_dir.filePath(QStringLiteral("report.pdf"));
    QFile file(m_pdf);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(TestPdf::simple(3));
}

void TestAiFrame::cleanupTestCase()
{
    m_ai.reset();
    m_fixture.reset();
}

void TestAiFrame::init()
{
    CloudFixture::signIn(QStringLiteral("u1"));
    m_ai.reset();
    m_fixture->resetDrive();
    m_ai = std::make_unique<AiService>(service(), kToken);
    m_ai->setAnswer(12, 1);
    m_summarizeBase = int(service().webSocketMessages().count(QStringLiteral("summarize")));
    m_controller = fixtures::openController(m_pdf);
    QVERIFY(m_controller);
    setConsent(true);
    m_dialogs.clear();
    m_answer = DialogMgr::BtnClose;
    DialogMgr::setAnswerer([this](AbsDialogWidget*) {
        m_dialogs << m_answer;
        return m_answer;
    });
    // A box of the upload flow must never wait for a user here.
    BaseModalDialog::setAnswerer([](BaseModalDialog*) { return int(BaseModalDialog::Cancelled); });
}

void TestAiFrame::cleanup()
{
    DialogMgr::setAnswerer({});
    BaseModalDialog::setAnswerer({});
    m_controller.clear();
}

void TestAiFrame::setConsent(bool given)
{
    SaveParam param = PDFClientConfig::instance()->preferences->saveParam();
    param.AiPolicy = given;
    PDFClientConfig::instance()->preferences->setSaveParam(param);
}

std::unique_ptr<AiFrame> TestAiFrame::makePanel(bool bound)
{
    if (bound) {
        CloudFilePropInfo info;
        info.fileId = kFileId;
        info.localPath = m_controller->documentInfo().path();
        m_controller->fileRecords().bindTabFile(info);
    }
    auto panel = std::make_unique<AiFrame>(m_controller);
    panel->resize(320, 600);
    panel->show();
    return panel;
}

void TestAiFrame::pagesFollowSignIn()
{
    UserRightsCenter::instance()->clearSession();
    auto panel = makePanel(false);
    QCOMPARE(panel->currentPage(), int(AiFrame::SignInPage));
    QVERIFY(!panel->findChild<QWidget*>(QStringLiteral("AiOption"))->isVisible());
    QVERIFY(!panel->findChild<QWidget*>(QStringLiteral("label"))->isVisible());
    QVERIFY(panel->findChild<QWidget*>(QStringLiteral("AiClose"))->isVisible());
    emit UserRightsCenter::instance()->loginStateChange(true);
    QCOMPARE(panel->currentPage(), int(AiFrame::StartPage));
    QVERIFY(panel->findChild<QWidget*>(QStringLiteral("AiOption"))->isVisible());
    // Signed in without a cloud file id: no history is asked for.
    CloudFixture::signIn(QStringLiteral("u1"));
    auto second = makePanel(false);
    QCOMPARE(second->currentPage(), int(AiFrame::StartPage));
    QVERIFY(service().calls("GET", "/api/v1/AI/get-dialog").isEmpty());
    // A sign-in while the conversation shows leaves it; a sign-out always shows page 0.
    second->findChild<QStackedWidget*>(QStringLiteral("aiStackedWidget"))->setCurrentIndex(AiFrame::ConversationPage);
    emit UserRightsCenter::instance()->loginStateChange(true);
    QCOMPARE(second->currentPage(), int(AiFrame::ConversationPage));
    emit UserRightsCenter::instance()->loginStateChange(false);
    QCOMPARE(second->currentPage(), int(AiFrame::SignInPage));
    QSignalSpy close(panel.get(), &AiFrame::closeView);
    QTest::mouseClick(panel->findChild<QPushButton*>(QStringLiteral("AiClose")), Qt::LeftButton);
    QCOMPARE(close.size(), 1);
}

void TestAiFrame::consentIsStoredAfterAgreeOnly_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("stored");
    QTest::newRow("title close") << int(DialogMgr::BtnClose) << false;
    QTest::newRow("Cancel") << 1 << false;
    QTest::newRow("Agree") << 0 << true;
}

void TestAiFrame::consentIsStoredAfterAgreeOnly()
{
    QFETCH(int, answer);
    QFETCH(bool, stored);
    setConsent(false);
    auto panel = makePanel();
    m_answer = answer;
    QTest::mouseClick(panel->findChild<QPushButton*>(QStringLiteral("startButton")), Qt::LeftButton);
    QCOMPARE(m_dialogs.size(), 1);
    QCOMPARE(consent(), stored);
    QCOMPARE(panel->currentPage(), int(stored ? AiFrame::ConversationPage : AiFrame::StartPage));
    QCOMPARE(panel->model()->rowCount(), stored ? 1 : 0);
    if (!stored)
        return;
    // Asked once: the next start goes straight on.
    panel->slotStartAi();
    QCOMPARE(m_dialogs.size(), 1);
    // Both starts reach the service before the next test clears its call log.
    QTRY_COMPARE(service().calls("POST", "/api/v1/AI/analysis-file").size(), 2);
}

void TestAiFrame::startWithCloudIdWritesSummaryTickByTick()
{
    m_ai->setAnalysis(AiService::Analysis::Success, 200);
    auto panel = makePanel();
    QSignalSpy history(panel->aiManager(), &AiManager::signalHistoryResult);
    QVERIFY(history.wait(10000));
    QTest::mouseClick(panel->findChild<QPushButton*>(QStringLiteral("startButton")), Qt::LeftButton);
    QCOMPARE(panel->currentPage(), int(AiFrame::ConversationPage));
    QCOMPARE(panel->model()->itemAt(0)->aiText, QStringLiteral("Processing..."));
    QVERIFY(panel->waitTimer()->isActive());
    QTRY_COMPARE(service().calls("POST", "/api/v1/AI/analysis-file").size(), 1);
    QCOMPARE(QJsonDocument::fromJson(service().calls("POST", "/api/v1/AI/analysis-file")[0].body)["file_id"].toString(),
             kFileId);
    // An empty first history page arriving after Start does not ask a second time.
    emit panel->aiManager()->signalHistoryResult(AiManager::FirstPage, HistoryData());

    // Each reader tick writes one piece; record what the list shows after each.
    QList<bool> enabledAfterTick;
    QStringList textAfterTick;
    connect(panel->chunkTimer(), &QTimer::timeout, panel.get(), [&] {
        enabledAfterTick << input(panel.get())->isEnabled();
        textAfterTick << panel->model()->itemAt(panel->model()->rowCount() - 1)->aiText;
    });
    QTRY_VERIFY_WITH_TIMEOUT(panel->model()->itemAt(0)->aiText == QStringLiteral("Summering..."), 10000);
    QVERIFY(input(panel.get())->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(enabledAfterTick.size(), 13, 10000);
    QTest::qWait(60);
    QCOMPARE(enabledAfterTick.size(), 13);
    QCOMPARE(service().calls("POST", "/api/v1/AI/analysis-file").size(), 1);
    QVERIFY(!panel->chunkTimer()->isActive());
    QCOMPARE(textAfterTick.at(0), AiService::piece(0));
    QCOMPARE(textAfterTick.at(11), AiService::answerOf(12));
    const AiDataItem* summary = panel->model()->itemAt(0);
    QCOMPARE(summary->roleType, AiDataItem::Answer);
    QVERIFY(summary->finished);
    QVERIFY(!summary->time.isEmpty());
    QVERIFY(!panel->waitTimer()->isActive());
    QCOMPARE(summarizeCount(), 1);

    // A question: its row and the thinking row; the input waits for the answer's 13th tick.
    enabledAfterTick.clear();
    textAfterTick.clear();
    input(panel.get())->setPlainText(QStringLiteral("What is on page 2?"));
    QTest::keyClick(input(panel.get()), Qt::Key_Return);
    QCOMPARE(panel->model()->rowCount(), 3);
    QCOMPARE(panel->model()->itemAt(1)->roleType, AiDataItem::Question);
    QCOMPARE(panel->model()->itemAt(2)->aiText, QStringLiteral("I'll think about it again..."));
    QVERIFY(input(panel.get())->toPlainText().isEmpty());
    QVERIFY(!input(panel.get())->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(enabledAfterTick.size(), 13, 10000);
    QCOMPARE(enabledAfterTick.mid(0, 12), QList<bool>(12, false));
    QVERIFY(enabledAfterTick.at(12));
    QCOMPARE(panel->model()->itemAt(2)->aiText, AiService::answerOf(12));
    QVERIFY(service().webSocketMessages().contains(QStringLiteral("What is on page 2?")));
}

void TestAiFrame::droppedSocketDropsWaitingRowAndSummarizesOnce()
{
    // The summary is cut off: the connection closes after half its pieces. The summary asked
    // again once reconnected is answered whole.
    m_ai->setAnswer(4, 1);
    m_ai->setNextAnswer(12, 30, AiService::AnswerFault::CloseMidAnswer);
    auto panel = makePanel();
    QSignalSpy status(panel->aiManager(), &AiManager::singalCreateSocket);
    panel->slotStartAi();
    QTRY_COMPARE_WITH_TIMEOUT(summarizeCount(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(banner(panel.get())->isVisible(), 10000);
    QVERIFY(!input(panel.get())->isEnabled());
    // The "Summering..." row was the only one: it goes and the list is empty.
    QCOMPARE(panel->model()->rowCount(), 0);
    QVERIFY(!panel->waitTimer()->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(!banner(panel.get())->isVisible(), 10000);
    QVERIFY(input(panel.get())->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(panel->model()->rowCount(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(panel->model()->itemAt(0)->finished && !panel->chunkTimer()->isActive(), 10000);
    QCOMPARE(panel->model()->itemAt(0)->aiText, AiService::answerOf(4));
    QCOMPARE(summarizeCount(), 2);
    // Another drop with a finished answer last keeps the row and asks nothing again.
    service().dropWebSockets();
    QTRY_VERIFY_WITH_TIMEOUT(banner(panel.get())->isVisible(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!banner(panel.get())->isVisible(), 10000);
    QCOMPARE(panel->model()->rowCount(), 1);
    QTest::qWait(100);
    QCOMPARE(summarizeCount(), 2);
    // A drop while an answer is being written ends the writing with what is there.
    m_ai->setAnswer(60, 0);
    input(panel.get())->setPlainText(QStringLiteral("More, please"));
    panel->slotSendMessageClicked();
    // The first piece is written once the thinking row has become the answer's row: until the
    // reader's first tick it still holds "I'll think about it again...", and a drop then takes it.
    const auto answerRow = [&panel]() -> const AiDataItem* {
        const AiDataItem* row = panel->model()->itemAt(2);
        return row && row->roleType == AiDataItem::Answer && !row->aiText.isEmpty() ? row : nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(panel->chunkTimer()->isActive() && answerRow(), 10000);
    service().dropWebSockets();
    QTRY_VERIFY_WITH_TIMEOUT(banner(panel.get())->isVisible(), 10000);
    QVERIFY(!panel->chunkTimer()->isActive());
    const AiDataItem* written = answerRow();
    QVERIFY(written);
    QVERIFY(written->finished);
    QVERIFY(AiService::answerOf(60).startsWith(written->aiText));
    QVERIFY(written->aiText != AiService::answerOf(60));
    QTRY_VERIFY_WITH_TIMEOUT(input(panel.get())->isEnabled(), 10000);
    QCOMPARE(status.first().first().value<AiManager::NetStatus>(), AiManager::Connected);
    QCOMPARE(status.last().first().value<AiManager::NetStatus>(), AiManager::Reconnected);
}

void TestAiFrame::questionWhileDisconnectedIsMarkedFailed()
{
    auto panel = makePanel();
    QTest::mouseClick(panel->findChild<QPushButton*>(QStringLiteral("startButton")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(panel->model()->itemAt(0)->finished && input(panel.get())->isEnabled() &&
                                 panel->model()->itemAt(0)->roleType == AiDataItem::Answer,
                             10000);
    // Refuse reconnections for a while, then drop.
    service().refuseWebSockets(1000);
    service().dropWebSockets();
    QTRY_VERIFY_WITH_TIMEOUT(!panel->aiManager()->isConnected(), 10000);
    // The field is disabled now; a question sent anyway (the button) is marked failed.
    input(panel.get())->setPlainText(QStringLiteral("Anyone there?"));
    panel->slotSendMessageClicked();
    QCOMPARE(panel->model()->rowCount(), 2);
    QCOMPARE(panel->model()->itemAt(1)->roleType, AiDataItem::Question);
    QCOMPARE(panel->model()->itemAt(1)->status, AiDataItem::Failed);
    service().refuseWebSockets(0);
}

void TestAiFrame::errorFrameEmptiesConversation()
{
    m_ai->setAnswer(3, 1, AiService::AnswerFault::ErrorFrame);
    auto panel = makePanel();
    m_answer = DialogMgr::BtnOk;
    panel->slotStartAi();
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.size(), 1, 10000);
    QCOMPARE(panel->currentPage(), int(AiFrame::StartPage));
    QCOMPARE(panel->model()->rowCount(), 0);
    QVERIFY(!panel->waitTimer()->isActive());
}

void TestAiFrame::failedUploadDropsTheWait()
{
    auto panel = makePanel(false);
    const QString path = m_controller->documentInfo().path();
    const auto cloud = CloudManager::instance();
    // The panel's starts queue real uploads: their checks wait until the end, and the signals
    // below stand in for the flow's answers.
    m_fixture->drive->setHoldUploadChecks(true);
    QSignalSpy results(cloud.get(), &CloudManager::fileOssUploadResult);
    panel->slotStartAi();
    QCOMPARE(panel->model()->itemAt(0)->aiText, QStringLiteral("Uploading..."));
    QVERIFY(panel->isWaitingForFileId());
    // An id for another file changes nothing.
    emit cloud->signalFileId(QStringLiteral("/elsewhere/other.pdf"), QStringLiteral("f7"));
    QVERIFY(panel->isWaitingForFileId());
    CloudFilePropInfo failed;
    failed.localPath = path;
    emit cloud->fileOssUploadResult(false, failed);
    QCOMPARE(panel->currentPage(), int(AiFrame::StartPage));
    QCOMPARE(panel->model()->rowCount(), 0);
    QVERIFY(!panel->isWaitingForFileId());

    // Started again, the id that finally arrives starts one analysis, not two.
    panel->slotStartAi();
    panel->slotStartAi();
    emit cloud->signalFileId(path, QStringLiteral("f8"));
    QVERIFY(!panel->isWaitingForFileId());
    QTRY_COMPARE(service().calls("POST", "/api/v1/AI/analysis-file").size(), 1);
    QTest::qWait(100);
    QCOMPARE(service().calls("POST", "/api/v1/AI/analysis-file").size(), 1);
    QCOMPARE(QJsonDocument::fromJson(service().calls("POST", "/api/v1/AI/analysis-file")[0].body)["file_id"].toString(),
             QStringLiteral("f8"));

    // Let the held uploads end here, so that none answers into a later test.
    panel.reset();
    results.clear();
    m_fixture->drive->setHoldUploadChecks(false);
    service().releaseHeld();
    QTRY_VERIFY_WITH_TIMEOUT(cloud->checksInFlight() == 0 && cloud->queuedUploads().isEmpty(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!results.isEmpty(), 20000);
    QTest::qWait(200);
}

void TestAiFrame::historyPagesAndClearing()
{
    QList<AiService::Question> questions;
    for (int i = 1; i <= 8; ++i)
        questions.append({QStringLiteral("q%1").arg(i), 2, QStringLiteral("question %1").arg(i),
                          QStringLiteral("answer %1").arg(i), 1700000000 + i * 60});
    m_ai->setQuestions(questions);
    auto panel = makePanel();
    // The newest page shows at once, oldest question first, and no summary is asked.
    QTRY_COMPARE_WITH_TIMEOUT(panel->model()->rowCount(), 10, 10000);
    QCOMPARE(panel->currentPage(), int(AiFrame::ConversationPage));
    QCOMPARE(panel->model()->itemAt(0)->aiText, QStringLiteral("question 4"));
    QCOMPARE(panel->model()->itemAt(1)->aiText, QStringLiteral("answer 4"));
    QTRY_VERIFY_WITH_TIMEOUT(input(panel.get())->isEnabled(), 10000);
    QCOMPARE(summarizeCount(), 0);

    // At the top, the page before row 0 comes; then the last, short page ends paging.
    auto* list = panel->findChild<QAbstractItemView*>(QStringLiteral("aiListView"));
    list->verticalScrollBar()->setValue(0);
    list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QTRY_COMPARE_WITH_TIMEOUT(panel->model()->rowCount(), 16, 10000);
    const QList<ServiceCall> pages = service().calls("GET", "/api/v1/AI/get-dialog");
    QCOMPARE(pages.size(), 2);
    QVERIFY(QString::fromLatin1(pages[1].query).contains(QLatin1String("question_id=q4")));
    QCOMPARE(panel->model()->itemAt(0)->aiText, QStringLiteral("question 1"));
    list->verticalScrollBar()->setValue(0);
    list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QTest::qWait(100);
    QCOMPARE(service().calls("GET", "/api/v1/AI/get-dialog").size(), 2);

    // Clearing keeps the page and empties the list; a refusal keeps the list.
    m_ai->setClearAccepted(false);
    m_answer = DialogMgr::BtnCancel;
    panel->slotClearConversationClicked();
    QTRY_COMPARE_WITH_TIMEOUT(m_dialogs.size(), 1, 10000);
    QCOMPARE(panel->model()->rowCount(), 16);
    m_ai->setClearAccepted(true);
    panel->slotClearConversationClicked();
    QTRY_COMPARE_WITH_TIMEOUT(panel->model()->rowCount(), 0, 10000);
    QCOMPARE(panel->currentPage(), int(AiFrame::ConversationPage));
}

void TestAiFrame::inputGrowsAndKeepsSendButtonInPlace()
{
    auto panel = makePanel();
    panel->findChild<QStackedWidget*>(QStringLiteral("aiStackedWidget"))->setCurrentIndex(AiFrame::ConversationPage);
    QTextEdit* field = input(panel.get());
    auto* send = field->findChild<QPushButton*>(QStringLiteral("sendButton"));
    QVERIFY(send);
    QCOMPARE(field->height(), 40);
    field->setEnabled(true);
    field->setPlainText(QStringLiteral("line\n").repeated(30));
    QCOMPARE(field->height(), 144);
    QTRY_COMPARE(send->geometry().bottom(), field->height() - 6 - 1);
    QCOMPARE(send->geometry().right(), field->width() - 12 - 1);
    QCOMPARE(field->lineWrapColumnOrWidth(), field->width() - 60);
    field->clear();
    QCOMPARE(field->height(), 40);
    QTRY_COMPARE(send->geometry().bottom(), 40 - 6 - 1);
    // Return sends and never puts a line break into the field; an empty field sends nothing.
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QVERIFY(field->toPlainText().isEmpty());
    QCOMPARE(panel->model()->rowCount(), 0);
}

QTEST_MAIN(TestAiFrame)
#include "tst_aiframe.moc"
