// The AI client against the local AI service: the three requests and their replies, history
// pages, the streamed answers over the conversation socket, its faults and reconnection, and
// what reaches the log.
#include "AiService.h"
#include "CloudFixture.h"
#include "app/TovraLog.h"
#include "cloud/AiManager.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTcpServer>
#include <QUrlQuery>
#include <QtTest>

namespace {

const QString kFileId = QStringLiteral("f1");
// Must equal the authorization that CloudFixture::signIn() sets, since the AI service is built
// with it and turns other sign-ins away.
const QByteArray kToken = "Bearer t0ken";

QString queryValue(const ServiceCall& call, const QString& key)
{
    return QUrlQuery(QString::fromLatin1(call.query)).queryItemValue(key, QUrl::FullyDecoded);
}

// The queued pieces up to "DONE" or the first empty one.
QStringList takeAll(AiManager& ai)
{
    // An empty string means that the queue is empty, but a frame that is not JSON queues an empty
    // piece too. A test that expects such a piece has to count instead, as frameFaults() does.
    QStringList pieces;
    for (QString piece = ai.takeChunk(); !piece.isEmpty(); piece = ai.takeChunk()) {
        pieces << piece;
        if (piece == QStringLiteral("DONE"))
            break;
    }
    return pieces;
}

QList<AiService::Question> conversation(int count)
{
    QList<AiService::Question> questions;
    // Ids are padded to two digits, q01 to q12 for a count of 12, and the times lie one minute
    // apart, so a higher number is a newer question.
    for (int i = 1; i <= count; ++i)
        questions.append({QStringLiteral("q%1").arg(i, 2, 10, QLatin1Char('0')), 2,
                          QStringLiteral("question %1").arg(i), QStringLiteral("answer %1").arg(i),
                          1700000000 + i * 60});
    return questions;
}

} // namespace

// One CloudFixture serves all the tests, while each test and data row gets a fresh AiService from
// init(). The clients are local to the tests, which watch them through signal spies and compare
// what they report with the calls and socket messages the local service recorded.
class TestAiManager final : public QObject {
    Q_OBJECT

    std::unique_ptr<CloudFixture> m_fixture;
    // Built on the fixture's LocalService, so it is declared after the fixture and destroyed
    // before it.
    std::unique_ptr<AiService> m_ai;

    LocalService& service() { return *m_fixture->service; }

    std::unique_ptr<AiManager> makeClient()
    {
        // The callback supplies the file id for requests that take none as an argument: the socket
        // handshake and clearHistory().
        return std::make_unique<AiManager>(nullptr, [] { return kFileId; });
    }

    // A client whose socket is up; the service answers with `pieces` pieces.
    std::unique_ptr<AiManager> connectedClient()
    {
        // Returns null if the socket is not up within 5 seconds, so each caller checks the pointer
        // first. The first Connected report is over by the time it returns; a spy made by the
        // caller sees only later changes.
        auto ai = makeClient();
        QSignalSpy status(ai.get(), &AiManager::singalCreateSocket);
        ai->createSocket();
        if (!QTest::qWaitFor([&] { return ai->isConnected(); }, 5000))
            return nullptr;
        return ai;
    }

private slots:
    void initTestCase()
    {
        m_fixture = std::make_unique<CloudFixture>();
        // Short periods keep the tests quick: noAnswer() sits through two answer periods, 600 ms,
        // and the reconnection tests need several ticks.
        m_fixture->environment->setDeployValue(QStringLiteral("AI/ReconnectMs"), 100);
        m_fixture->environment->setDeployValue(QStringLiteral("AI/AnswerTimeoutMs"), 300);
    }
    void cleanupTestCase()
    {
        m_ai.reset();
        m_fixture.reset();
    }
    void init()
    {
        // Needed for each test, because tokenTravelsInHeader() leaves a stale sign-in behind.
        CloudFixture::signIn(QStringLiteral("u1"));
        // The order matters: the old AI service goes first, then resetDrive() clears the routes
        // and the call log, and only then is the new one set up on the service. Tests can
        // therefore count logged calls from zero.
        m_ai.reset();
        m_fixture->resetDrive();
        m_ai = std::make_unique<AiService>(service(), kToken);
        // The default answer has 12 pieces. Tests that depend on the number or on a fault set
        // their own.
        m_ai->setAnswer(12, 2);
    }

    void analysisReplies_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("delayMs");
        // Says which of the two signals must come. A reply that could be read gives
        // signalFileSaveAndAnalysis, even when it reports a failure; an HTTP error gives
        // signalErrorCode alone.
        QTest::addColumn<bool>("resultSignal");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("tokens");
        QTest::newRow("success after a delay") << int(AiService::Analysis::Success) << 300 << true << true << "1234";
        // The word is compared with its letter case: the capitalised form counts as a failure and
        // yields no tokens.
        QTest::newRow("Success is not success") << int(AiService::Analysis::SuccessCapital) << 0 << true << false << "";
        QTest::newRow("HTTP 500") << int(AiService::Analysis::ServerError) << 0 << false << false << "";
    }
    void analysisReplies()
    {
        QFETCH(int, kind);
        QFETCH(int, delayMs);
        QFETCH(bool, resultSignal);
        QFETCH(bool, success);
        QFETCH(QString, tokens);
        m_ai->setAnalysis(AiService::Analysis(kind), delayMs);
        auto ai = makeClient();
        QSignalSpy result(ai.get(), &AiManager::signalFileSaveAndAnalysis);
        QSignalSpy errors(ai.get(), &AiManager::signalErrorCode);
        // Differs from kFileId, so the check of the body shows that the argument is sent and not
        // the callback's id.
        ai->fileSaveAndAnalysis(QStringLiteral("f9"));
        // Waits for either signal, so that a wrong one fails in the comparisons below instead of
        // running into the time-out.
        QTRY_VERIFY_WITH_TIMEOUT(result.size() + errors.size() > 0, 10000);
        QCOMPARE(result.size(), resultSignal ? 1 : 0);
        if (resultSignal) {
            QCOMPARE(result[0][0].toBool(), success);
            QCOMPARE(result[0][1].toString(), tokens);
            QVERIFY(errors.isEmpty());
        } else {
            QCOMPARE(errors.size(), 1);
            QCOMPARE(errors[0][0].value<AiManager::ErrorCode>(), AiManager::RequestFailed);
        }
        const QList<ServiceCall> calls = service().calls("POST", "/api/v1/AI/analysis-file");
        QCOMPARE(calls.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(calls[0].body).object();
        QCOMPARE(body.value("file_id").toString(), QStringLiteral("f9"));
        QCOMPARE(body.value("nickname").toString(), QStringLiteral("User_u1"));
        QCOMPARE(calls[0].header("Authorization"), kToken);
        // Nothing about a socket until the panel asks for one.
        QCOMPARE(service().webSocketConnections(), 0);
    }

    // Pages of 5 run backwards from the newest; each page asks for the questions before the
    // oldest one shown, and a short page is the last.
    void historyPages()
    {
        QList<AiService::Question> questions = conversation(12);
        questions[9].sourceType = 1;  // q10: its answer only
        questions[10].answer.clear(); // q11: its question only
        m_ai->setQuestions(questions);
        auto ai = makeClient();
        QSignalSpy pages(ai.get(), &AiManager::signalHistoryResult);

        // "0" asks for the newest page. The list collects each id asked for and is compared with
        // the service's log at the end.
        QStringList asked{QStringLiteral("0")};
        ai->getHistory(kFileId, asked.last());
        QTRY_COMPARE_WITH_TIMEOUT(pages.size(), 1, 5000);
        QCOMPARE(pages[0][0].value<AiManager::HistoryStatus>(), AiManager::FirstPage);
        HistoryData page = pages[0][1].value<HistoryData>();
        QCOMPARE(page.lastPage, false);
        // The page covers five questions, q12 to q08, but holds eight items: two each for q12, q09
        // and q08, one each for q11 and q10.
        QStringList shown;
        for (const AiDataItem* item : std::as_const(page.items))
            shown << QStringLiteral("%1:%2:%3:%4")
                         .arg(int(item->roleType))
                         .arg(int(item->status))
                         .arg(item->questionId, item->aiText);
        // Newest first, each answer before its question.
        QCOMPARE(shown,
                 QStringList({"2:0:q12:answer 12", "1:1:q12:question 12", "1:1:q11:question 11", "2:0:q10:answer 10",
                              "2:0:q09:answer 9", "1:1:q09:question 9", "2:0:q08:answer 8", "1:1:q08:question 8"}));
        QVERIFY(page.items.first()->finished);
        // The answer is dated one second after its question: 1700000000 + 720 + 1 = 1700000721,
        // shown in local time.
        QCOMPARE(page.items.first()->time,
                 QDateTime::fromSecsSinceEpoch(1700000000 + 12 * 60 + 1).toString("yyyy/MM/dd hh:mm:ss"));

        // Stops the loop if no page is ever marked as the last.
        int guard = 0;
        // The first page ends with q08, so the second brings q07 to q03 and the third q02 and q01.
        // Two questions are fewer than five, which marks the last page.
        while (!page.lastPage && ++guard < 10) {
            // The panel puts each item at row 0: row 0 is the last item of the page.
            asked << page.items.last()->questionId;
            // The receiver owns the items. They are deleted after the id has been read from the
            // last one and before the next page replaces the list.
            qDeleteAll(page.items);
            ai->getHistory(kFileId, asked.last());
            QTRY_COMPARE_WITH_TIMEOUT(pages.size(), asked.size(), 5000);
            QCOMPARE(pages.last()[0].value<AiManager::HistoryStatus>(), AiManager::NextPage);
            page = pages.last()[1].value<HistoryData>();
        }
        QCOMPARE(page.items.size(), 4); // q01 and q02
        qDeleteAll(page.items);
        QCOMPARE(asked, QStringList({"0", "q08", "q03"}));

        const QList<ServiceCall> calls = service().calls("GET", "/api/v1/AI/get-dialog");
        QCOMPARE(calls.size(), 3);
        for (int i = 0; i < calls.size(); ++i) {
            QCOMPARE(queryValue(calls[i], "question_id"), asked[i]);
            QCOMPARE(queryValue(calls[i], "size"), QStringLiteral("5"));
            QCOMPARE(queryValue(calls[i], "file_id"), kFileId);
        }
    }

    // The first reply settles "first page" whatever its outcome; an empty page is the last.
    void historyFailures()
    {
        // Answers by the number of the try: an error code inside a good HTTP reply, a body that is
        // not JSON, an empty list, then an HTTP failure.
        service().route("GET", "/api/v1/AI/get-dialog", [](const ServiceCall& call) {
            if (call.routeTry == 1)
                return ServiceReply::json("{\"code\":500,\"message\":\"busy\"}");
            if (call.routeTry == 2)
                return ServiceReply::json("not json");
            if (call.routeTry == 3)
                return ServiceReply::json("{\"code\":200,\"message\":\"success\",\"data\":{\"questions\":[]}}");
            return ServiceReply::json("", 502);
        });
        auto ai = makeClient();
        QSignalSpy pages(ai.get(), &AiManager::signalHistoryResult);
        QSignalSpy errors(ai.get(), &AiManager::signalErrorCode);
        // The third reply is the first good one, yet it comes as NextPage because the two failures
        // have used up the first page.
        const QList<std::pair<AiManager::HistoryStatus, bool>> expected = {
            {AiManager::Failed, false}, {AiManager::Failed, false}, {AiManager::NextPage, true}};
        for (int i = 0; i < expected.size(); ++i) {
            ai->getHistory(kFileId, QStringLiteral("0"));
            QTRY_COMPARE_WITH_TIMEOUT(pages.size(), i + 1, 5000);
            QCOMPARE(pages[i][0].value<AiManager::HistoryStatus>(), expected[i].first);
            const HistoryData page = pages[i][1].value<HistoryData>();
            QVERIFY(page.items.isEmpty());
            QCOMPARE(page.lastPage, expected[i].second);
        }
        // The HTTP failure is reported through signalErrorCode only, so the number of pages stays
        // at three.
        ai->getHistory(kFileId, QStringLiteral("0"));
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 5000);
        QCOMPARE(errors[0][0].value<AiManager::ErrorCode>(), AiManager::RequestFailed);
        QCOMPARE(pages.size(), 3);
    }

    void clearConversation()
    {
        m_ai->setQuestions(conversation(3));
        auto ai = connectedClient();
        QVERIFY(ai);
        QSignalSpy cleared(ai.get(), &AiManager::signalClearHistorySuccess);
        QSignalSpy done(ai.get(), &AiManager::signalTextReceived);
        // Leaves the pieces of a complete answer unread in the queue, for clearHistory() to drop.
        ai->sendMessage(QStringLiteral("hi"));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 5000);

        // With the request refused, the client must report false and the service must keep its
        // three questions, although the local queue is emptied all the same.
        m_ai->setClearAccepted(false);
        ai->clearHistory();
        // The pieces of the answer go with the conversation, whatever the service says.
        QCOMPARE(ai->takeChunk(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(cleared.size(), 1, 5000);
        QCOMPARE(cleared[0][0].toBool(), false);
        QCOMPARE(m_ai->questions().size(), 3);

        m_ai->setClearAccepted(true);
        ai->clearHistory();
        QTRY_COMPARE_WITH_TIMEOUT(cleared.size(), 2, 5000);
        QCOMPARE(cleared[1][0].toBool(), true);
        QVERIFY(m_ai->questions().isEmpty());
        const QList<ServiceCall> calls = service().calls("POST", "/api/v1/AI/clear-dialog");
        QCOMPARE(calls.size(), 2);
        QCOMPARE(QJsonDocument::fromJson(calls[1].body).object(), QJsonObject({{"file_id", kFileId}}));
    }

    // An answer of 12 pieces and "DONE" is queued in order and announced once, when complete.
    void streamedAnswer()
    {
        auto ai = makeClient();
        QSignalSpy status(ai.get(), &AiManager::singalCreateSocket);
        QSignalSpy done(ai.get(), &AiManager::signalTextReceived);
        QSignalSpy errors(ai.get(), &AiManager::signalErrorCode);
        ai->createSocket();
        ai->createSocket(); // a second call neither makes a socket nor reconnects
        QTRY_VERIFY_WITH_TIMEOUT(ai->isConnected(), 5000);
        QCOMPARE(status.size(), 1);
        QCOMPARE(status[0][0].value<AiManager::NetStatus>(), AiManager::Connected);

        m_ai->setAnswer(12, 5);
        // Taken as an offset, so that messages already recorded do not count.
        const qsizetype sentBefore = service().webSocketMessages().size();
        ai->sendMessage(QStringLiteral("What is in chapter 2?"));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 5000);
        QStringList expected;
        for (int i = 0; i < 12; ++i)
            expected << AiService::piece(i);
        expected << QStringLiteral("DONE");
        QCOMPARE(takeAll(*ai), expected);
        QCOMPARE(ai->takeChunk(), QString());
        QCOMPARE(service().webSocketMessages().mid(sentBefore), QStringList({"What is in chapter 2?"}));
        QVERIFY(errors.isEmpty());
        QCOMPARE(done.size(), 1);

        // An answer left unread does not lead the next one.
        m_ai->setAnswer(3, 1);
        ai->sendMessage(QStringLiteral("again"));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 5000);
        // The answer to "again" was never taken. Its three pieces differ in number from the two
        // sent now, so a leftover would show up as an extra piece in front of "DONE".
        m_ai->setAnswer(2, 1);
        ai->sendMessage(QStringLiteral("third"));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 3, 5000);
        QCOMPARE(takeAll(*ai), QStringList({AiService::piece(0), AiService::piece(1), "DONE"}));
    }

    void frameFaults_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QStringList>("queued");
        QTest::addColumn<int>("requestFailed");
        // An error frame queues nothing and reports RequestFailed once, and no completed answer is
        // waited for.
        QTest::newRow("error frame") << int(AiService::AnswerFault::ErrorFrame) << QStringList() << 1;
        // Not JSON reads as code 0 without a message: an empty piece.
        QTest::newRow("not JSON") << int(AiService::AnswerFault::NotJson)
                                  << QStringList({"", AiService::piece(0), AiService::piece(1), "DONE"}) << 0;
    }
    void frameFaults()
    {
        QFETCH(int, fault);
        QFETCH(QStringList, queued);
        QFETCH(int, requestFailed);
        auto ai = connectedClient();
        QVERIFY(ai);
        QSignalSpy errors(ai.get(), &AiManager::signalErrorCode);
        QSignalSpy done(ai.get(), &AiManager::signalTextReceived);
        m_ai->setAnswer(2, 1, AiService::AnswerFault(fault));
        ai->sendMessage(QStringLiteral("q"));
        QTRY_VERIFY_WITH_TIMEOUT(errors.size() + done.size() > 0, 5000);
        QCOMPARE(errors.size(), requestFailed);
        if (requestFailed)
            QCOMPARE(errors[0][0].value<AiManager::ErrorCode>(), AiManager::RequestFailed);
        // Collects by count, because the first piece expected in the "not JSON" row is itself
        // empty and would end takeAll() at once.
        QStringList pieces;
        for (QString piece = ai->takeChunk(); pieces.size() < queued.size(); piece = ai->takeChunk())
            pieces << piece;
        QCOMPARE(pieces, queued);
        QCOMPARE(ai->takeChunk(), QString());
        // Any frame stops the answer timer: no late NoAnswer.
        QTest::qWait(AiManager::answerTimeout() + 100);
        QCOMPARE(errors.size(), requestFailed);
    }

    // Silence past the answer time-out reports NoAnswer, again each period; a question while
    // not connected reports it at once and sends nothing.
    void noAnswer()
    {
        QCOMPARE(AiManager::answerTimeout(), 300);
        const qsizetype sentBefore = service().webSocketMessages().size();
        auto idle = makeClient();
        QSignalSpy idleErrors(idle.get(), &AiManager::signalErrorCode);
        idle->sendMessage(QStringLiteral("anyone?"));
        // Compared without waiting: the error is reported inside sendMessage().
        QCOMPARE(idleErrors.size(), 1);
        QCOMPARE(idleErrors[0][0].value<AiManager::ErrorCode>(), AiManager::NoAnswer);

        auto ai = connectedClient();
        QVERIFY(ai);
        QSignalSpy errors(ai.get(), &AiManager::signalErrorCode);
        m_ai->setAnswer(3, 0, AiService::AnswerFault::Silence);
        QElapsedTimer clock;
        clock.start();
        ai->sendMessage(QStringLiteral("q"));
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 2, 5000);
        // Two reports take two periods of 300 ms. The 50 ms of slack allow for timers that fire
        // slightly early, so 550 ms is the least accepted.
        QVERIFY(clock.elapsed() >= 2 * 300 - 50);
        QCOMPARE(errors[1][0].value<AiManager::ErrorCode>(), AiManager::NoAnswer);
        // Only "q" reached the service; the question asked without a connection was neither sent
        // nor kept for later.
        QCOMPARE(service().webSocketMessages().mid(sentBefore), QStringList({"q"}));

        // A drop stops the timer.
        service().dropWebSockets();
        QTRY_VERIFY_WITH_TIMEOUT(!ai->isConnected(), 5000);
        const qsizetype reported = errors.size();
        // Longer than one answer period of 300 ms, so a timer still running would have reported
        // again.
        QTest::qWait(500);
        QCOMPARE(errors.size(), reported);
    }

    // A connection closed mid-answer drops the cut-off pieces and comes back; every later
    // connection reports Reconnected and each frame arrives once.
    void reconnects()
    {
        const int before = service().webSocketConnections();
        auto ai = connectedClient();
        QVERIFY(ai);
        // Made after the first connection, so that one is not counted, and the check below that no
        // Connected follows covers the later connections alone.
        QSignalSpy status(ai.get(), &AiManager::singalCreateSocket);
        QSignalSpy done(ai.get(), &AiManager::signalTextReceived);
        const auto count = [&](AiManager::NetStatus wanted) {
            return std::count_if(status.cbegin(), status.cend(), [&](const QList<QVariant>& args) {
                return args[0].value<AiManager::NetStatus>() == wanted;
            });
        };
        m_ai->setAnswer(8, 20, AiService::AnswerFault::CloseMidAnswer);
        ai->sendMessage(QStringLiteral("first"));
        QTRY_VERIFY_WITH_TIMEOUT(count(AiManager::Disconnected) > 0, 5000);
        // The pieces that arrived before the cut must be gone, or they would stand in front of the
        // next answer.
        QCOMPARE(ai->takeChunk(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(count(AiManager::Reconnected), 1, 5000);

        service().dropWebSockets();
        QTRY_COMPARE_WITH_TIMEOUT(count(AiManager::Reconnected), 2, 5000);
        // Each tick aborts an attempt still under way, so on a slow machine an attempt the
        // service saw may never report; the two that did are counted above.
        QVERIFY(service().webSocketConnections() - before >= 3);
        QCOMPARE(count(AiManager::Connected), 0);

        m_ai->setAnswer(4, 1);
        ai->sendMessage(QStringLiteral("second"));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 5000);
        QCOMPARE(takeAll(*ai), QStringList({AiService::piece(0), AiService::piece(1), AiService::piece(2),
                                            AiService::piece(3), "DONE"}));
        QCOMPARE(ai->takeChunk(), QString());
        // Gives a second delivery of the same frames time to arrive; it would raise the count of
        // finished answers above one.
        QTest::qWait(50);
        QCOMPARE(done.size(), 1);
    }

    // Refused connections are retried until one is accepted; a question never waits on a dead one.
    void refusedConnectionsAreRetried()
    {
        service().refuseWebSockets(3);
        auto ai = makeClient();
        QSignalSpy status(ai.get(), &AiManager::singalCreateSocket);
        ai->createSocket();
        QTRY_VERIFY_WITH_TIMEOUT(ai->isConnected(), 10000);
        QCOMPARE(service().refusedWebSockets(), 3);
        // At least one failure and the final success. The number of failures reported in between
        // is left open, since an attempt cut short by the next tick may report nothing.
        QVERIFY(status.size() >= 2);
        QCOMPARE(status.first()[0].value<AiManager::NetStatus>(), AiManager::Disconnected);
        // Connected, not Reconnected: failed attempts do not count as an earlier connection.
        QCOMPARE(status.last()[0].value<AiManager::NetStatus>(), AiManager::Connected);
    }

    // A service that cannot be reached at all is tried again until it can.
    void unreachableServiceIsRetried()
    {
        // Kept so that the address can be put back below, for this client and for the tests that
        // follow.
        const QString apiUrl = service().baseUrl(LocalService::Host::ApiTest);
        quint16 closedPort = 0;
        {
            // Lets the system choose a free port. The server closes at the end of the block, so
            // nothing listens there when the client tries it.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closedPort = probe.serverPort();
        }
        m_fixture->environment->setDeployValue(QStringLiteral("Service/ApiTestUrl"),
                                               QStringLiteral("https://127.0.0.1:%1").arg(closedPort));
        auto ai = makeClient();
        QSignalSpy status(ai.get(), &AiManager::singalCreateSocket);
        ai->createSocket();
        QTRY_VERIFY_WITH_TIMEOUT(status.size() >= 2, 5000);
        // The client is not made anew, so its success shows that a later attempt picks up the
        // changed address.
        m_fixture->environment->setDeployValue(QStringLiteral("Service/ApiTestUrl"), apiUrl);
        QTRY_VERIFY_WITH_TIMEOUT(ai->isConnected(), 5000);
        QCOMPARE(status.first()[0].value<AiManager::NetStatus>(), AiManager::Disconnected);
        QCOMPARE(status.last()[0].value<AiManager::NetStatus>(), AiManager::Connected);
    }

    // The sign-in goes in the handshake's header, never into the URL; a wrong one is turned away.
    void tokenTravelsInHeader()
    {
        const int before = service().webSocketConnections();
        auto ai = connectedClient();
        QVERIFY(ai);
        const QList<ServiceCall> handshakes = service().calls("GET", "/api/v1/AI/ws");
        QCOMPARE(handshakes.size(), 1);
        const ServiceCall& call = handshakes[0];
        QCOMPARE(call.header("Authorization"), kToken);
        QCOMPARE(call.host, QStringLiteral("api-test"));
        const QUrlQuery query(QString::fromLatin1(call.query));
        // Comparing the whole list fixes the order of the parameters and rules out any further
        // one.
        QCOMPARE(query.queryItems(QUrl::FullyDecoded),
                 (QList<std::pair<QString, QString>>{
                     {"language", "English"}, {"file_id", kFileId}, {"nickname", "User_u1"}}));
        QVERIFY(!call.query.contains("t0ken"));
        QVERIFY(!call.path.contains("t0ken"));
        // The first client has to go before the sign-in changes, or its own reconnection attempts
        // could add to the handshakes counted below.
        ai.reset();

        UserRightsCenter::instance()->applySignIn(QJsonObject{{"user_id", "u1"}, {"authorization", "Bearer stale"}});
        auto refused = makeClient();
        QSignalSpy status(refused.get(), &AiManager::singalCreateSocket);
        refused->createSocket();
        // One handshake came from the first client, so three mean that the refused one tried at
        // least twice.
        QTRY_VERIFY_WITH_TIMEOUT(service().calls("GET", "/api/v1/AI/ws").size() >= 3, 5000);
        // A handshake that is turned away is logged as a call but does not count as a connection.
        QCOMPARE(service().webSocketConnections() - before, 1); // only the first client's
        QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty() && !refused->isConnected(), 5000);
        QCOMPARE(status.last()[0].value<AiManager::NetStatus>(), AiManager::Disconnected);
    }

    // The log files get the client's lines, never the sign-in or a question.
    void logsHoldNoTokenOrQuestion()
    {
        TovraLog::setupLog();
        const QString folder = TovraLog::defaultLogDir();
        auto ai = connectedClient();
        QVERIFY(ai);
        QSignalSpy done(ai.get(), &AiManager::signalTextReceived);
        const QString question = QStringLiteral("Confidential merger terms?");
        ai->sendMessage(question);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 5000);
        // Forces a drop and a reconnection, so that the log also holds the lines written on that
        // path, where the sign-in is sent again.
        service().dropWebSockets();
        QTRY_VERIFY_WITH_TIMEOUT(ai->isConnected() == false, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(ai->isConnected(), 5000);
        ai->getHistory(kFileId, QStringLiteral("0"));
        ai->fileSaveAndAnalysis(kFileId);
        // These lines must be found first: in an empty log the checks below for missing text would
        // pass without proving a thing.
        QTRY_VERIFY_WITH_TIMEOUT(CloudFixture::anyFileContains(folder, "try to reconnect!"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(CloudFixture::anyFileContains(folder, "AiManager::sendMessage"), 5000);
        QVERIFY(CloudFixture::anyFileContains(folder, "AiManager::connectAi()"));
        QVERIFY(!CloudFixture::anyFileContains(folder, "t0ken"));
        QVERIFY(!CloudFixture::anyFileContains(folder, question.toUtf8()));
        // The fourth piece belongs to the default answer of 12 that init() sets, so the client did
        // receive it; the text of answers stays out of the log as well.
        QVERIFY(!CloudFixture::anyFileContains(folder, AiService::piece(3).toUtf8()));
    }
};

QTEST_MAIN(TestAiManager)
#include "tst_aimanager.moc"
