// The request layer and the service environment against the local service.
#include "LocalService.h"
#include "net/RequestManager.h"
#include "net/RequestResource.h"
#include "net/RequestTask.h"
#include "net/RequestUtil.h"

#include <QRegularExpression>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using Host = LocalService::Host;

using Query = QMap<QString, QString>;

namespace {

// What send() gathers for one request. The state, code, data and opaque value come from the task's
// finished signal, the cost and key from the manager's responseFilter signal.
struct Result {
    int state = 0;
    int code = 0;
    QByteArray data;
    QVariant opaque;
    // Below zero until the filter has reported, so send() can tell a missing report from the cost
    // of 0 that a time-out gives.
    qlonglong filterCost = -1;
    QString filterKey;
};

} // namespace

// The cases share one local service and the static request manager, so cleanup() has to undo what
// a row changed: routes, recorded calls, environment and token. Cases that stop a manager build
// their own, because a stopped manager drops the tasks it is given afterwards and the shared one
// would fail the cases that follow.
class TstRequests : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void statusOrFaultGivesTuple_data();
    void statusOrFaultGivesTuple();
    void timeOutReportsNoDuration();
    void abortRunningGivesAborted();
    void redirects_data();
    void redirects();
    void postRedirectResendsPlainGet();
    void authorizationOnlyToApiHost_data();
    void authorizationOnlyToApiHost();
    void badCertificateFails_data();
    void badCertificateFails();
    void frameModeSendsWholeBuffer();
    void abortRacingRunTaskNeverHangsOrLeaks();
    void stopEndsRunningRepliesAndDropsLaterTasks();
    void stopOfAStuckThreadIsBounded();
    void urlKey_data();
    void urlKey();
    void environmentFile_data();
    void environmentFile();
    void buildUrl_data();
    void buildUrl();
    void headersInNameOrderThenContentType();

private:
    // Sends one request and waits for its result; `method` and `body` as in HttpRequestParam.
    Result send(const QString& url, int method = HttpRequestParam::Get, const QByteArray& body = {},
                int timeout = 30000);
    // The task comes back not yet queued, so that a caller can change its parameters and attach
    // spies before addTask() hands it over.
    RequestTask* makeTask(const QString& url, int method = HttpRequestParam::Get);

    // The environment is built on a reference to the service. Members are destroyed in reverse
    // order, so the service has to stay declared first.
    std::unique_ptr<LocalService> m_service;
    std::unique_ptr<LocalServiceEnvironment> m_environment;
};

void TstRequests::initTestCase()
{
    m_service = std::make_unique<LocalService>();
    m_environment = std::make_unique<LocalServiceEnvironment>(*m_service);
    RequestResource::instance()->setTestEnv(true);
}

void TstRequests::cleanupTestCase()
{
    // Replies still held are let go before the manager is stopped. The environment then goes
    // before the service it was built from.
    m_service->releaseHeld();
    if (auto manager = RequestManager::instance())
        manager->stop();
    RequestManager::release();
    m_environment.reset();
    m_service.reset();
}

void TstRequests::cleanup()
{
    m_service->releaseHeld();
    // The service lets its held requests go on its own thread: a count left over would let the
    // next test's wait for its own held request pass at once.
    QTRY_COMPARE(m_service->heldCount(), 0);
    m_service->clearRoutes();
    m_service->clearCalls();
    // A row may have switched to production. The choice is also written to the settings file, so
    // it would reach later RequestResource objects too.
    RequestResource::instance()->setTestEnv(true);
    // An empty value does not remove the name from the headers, it overwrites the token that a row
    // has left there.
    RequestResource::instance()->setHeaders({{QStringLiteral("Authorization"), QString()}});
}

RequestTask* TstRequests::makeTask(const QString& url, int method)
{
    RequestTask* task = RequestManager::instance()->createTask();
    // The parameters are copied, changed and set back as a whole, which keeps the defaults
    // createTask() gave for the fields not touched here.
    HttpRequestParam param = task->param;
    param.request.setUrl(QUrl(url));
    param.method = method;
    task->setRequest(param);
    return task;
}

// Runs one request from start to end on the shared manager. Both signals are connected before
// addTask(), so that a quick reply cannot be missed, and the event loop turns inside the wait to
// deliver them.
Result TstRequests::send(const QString& url, int method, const QByteArray& body, int timeout)
{
    RequestTask* task = makeTask(url, method);
    HttpRequestParam param = task->param;
    param.body = body;
    param.timeout = timeout;
    param.opaque = QStringLiteral("mine");
    task->setRequest(param);
    auto result = std::make_shared<Result>();
    bool done = false;
    // The signal belongs to the manager, not to the task, and the manager outlives this call.
    // Without the disconnect below, the filter of each earlier send() would go on running for
    // later requests.
    const auto filter = connect(RequestManager::instance().get(), &RequestManager::responseFilter, this,
                                [result](int, int, QByteArray, QVariant, QString key, qlonglong cost) {
                                    result->filterKey = key;
                                    result->filterCost = cost;
                                });
    connect(task, &RequestTask::finished, this, [result, &done](int state, int code, QByteArray data, QVariant opaque) {
        // The global filter has seen the reply before the feature does.
        QVERIFY(result->filterCost >= 0);
        result->state = state;
        result->code = code;
        result->data = data;
        result->opaque = opaque;
        done = true;
    });
    RequestManager::instance()->addTask(task);
    // On failure the QTRY macros execute a plain return, which does not compile in a function
    // returning a Result. The lambda gives them a void function to leave. After a time-out send()
    // still returns, with state 0, which no caller expects.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(done, 20000); }();
    disconnect(filter);
    return *result;
}

// State 1 stands for success and -1 for failure, while the code keeps the HTTP status. On failure
// the body is withheld, whatever the service sent.
void TstRequests::statusOrFaultGivesTuple_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<ServiceReply>("reply");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("data");

    const QByteArray json = R"({"code":200,"data":{}})";
    QTest::newRow("200") << QByteArray("GET") << ServiceReply::json(json) << 1 << 200 << json;
    QTest::newRow("HEAD 200 has no data") << QByteArray("HEAD") << ServiceReply::json(json) << 1 << 200 << QByteArray();
    QTest::newRow("204") << QByteArray("DELETE") << ServiceReply::json({}, 204) << 1 << 204 << QByteArray();
    QTest::newRow("206") << QByteArray("GET") << ServiceReply::json("ab", 206) << 1 << 206 << QByteArray("ab");
    // Being in the 2xx range is not enough: 200, 204 and 206 succeed, 202 does not.
    QTest::newRow("202 fails") << QByteArray("GET") << ServiceReply::json(json, 202) << -1 << 202 << QByteArray();
    QTest::newRow("404 body hidden") << QByteArray("POST") << ServiceReply::json(R"({"code":404})", 404) << -1 << 404
                                     << QByteArray();
    QTest::newRow("500") << QByteArray("GET") << ServiceReply::json(json, 500) << -1 << 500 << QByteArray();
    // No status line arrived, so there is no HTTP code to report and it stays 0.
    QTest::newRow("dropped before status")
        << QByteArray("GET") << ServiceReply::json(json).failOnTry(ServiceReply::Fault::DropBeforeStatus) << -1 << 0
        << QByteArray();
    // The status had already arrived when the connection broke, so the code reads 200 although the
    // request failed. The state has to be checked, not the code alone, and the part of the body
    // received is not passed on.
    QTest::newRow("dropped mid-body")
        << QByteArray("GET")
        << ServiceReply::bytes(QByteArray(100000, 'x')).failOnTry(ServiceReply::Fault::DropMidBody, 0, 500) << -1 << 200
        << QByteArray();
}

void TstRequests::statusOrFaultGivesTuple()
{
    QFETCH(QByteArray, method);
    QFETCH(ServiceReply, reply);
    m_service->route(method, "/api/v1/case", reply);
    // These numbers are passed on as HttpRequestParam methods. A name missing here would give 0
    // and go out as a GET, and the check of the recorded calls at the end would then find nothing
    // under the row's method.
    const QMap<QByteArray, int> methods = {{"GET", 0}, {"POST", 1}, {"HEAD", 2}, {"DELETE", 3}};
    const Result result = send(m_service->baseUrl(Host::ApiTest) + "/api/v1/case?lang=en", methods.value(method), "{}");
    QTEST(result.state, "state");
    QTEST(result.code, "code");
    QTEST(result.data, "data");
    QCOMPARE(result.opaque, QVariant(QStringLiteral("mine")));
    // The key is the path without host and query: the lang=en sent above is not in it.
    QCOMPARE(result.filterKey, QStringLiteral("/api/v1/case"));
    // Qt itself may resend a request whose kept-alive connection closed before the status line.
    QVERIFY(!m_service->calls(method, "/api/v1/case").isEmpty());
}

void TstRequests::timeOutReportsNoDuration()
{
    m_service->route("GET", "/api/slow", ServiceReply::json("{}").failOnTry(ServiceReply::Fault::Hold));
    // The service holds the reply, so the limit of 200 ms is what ends the request, long before
    // the 20 s that send() waits.
    const Result result = send(m_service->baseUrl(Host::ApiTest) + "/api/slow", HttpRequestParam::Get, {}, 200);
    QCOMPARE(result.state, -11);
    QCOMPARE(result.code, -11);
    // A time-out is reported to the filter with a cost of 0, not with the time that passed. The
    // initial -1 would mean that the filter was not called at all.
    QCOMPARE(result.filterCost, 0);
}

void TstRequests::abortRunningGivesAborted()
{
    m_service->route("GET", "/api/held", ServiceReply::json("{}").failOnTry(ServiceReply::Fault::Hold));
    RequestTask* task = makeTask(m_service->baseUrl(Host::ApiTest) + "/api/held");
    QSignalSpy finished(task, &RequestTask::finished);
    QSignalSpy gone(task, &QObject::destroyed);
    RequestManager::instance()->addTask(task);
    // Once the service holds the request it is certainly running, so the abort below meets a live
    // reply and not a task still waiting in the queue.
    QTRY_COMPARE_WITH_TIMEOUT(m_service->heldCount(), 1, 10000);
    task->abort();
    // The task deletes itself after an abort. Waiting for its end makes the count below final, as
    // a destroyed task can emit nothing more.
    QTRY_COMPARE_WITH_TIMEOUT(gone.size(), 1, 10000);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toInt(), -12);
    QCOMPARE(finished[0][1].toInt(), -12);
}

// A redirect is followed on the same host. One to another host or down to plain http is not, and
// the 302 itself becomes the failed result.
void TstRequests::redirects_data()
{
    QTest::addColumn<Host>("target");
    QTest::addColumn<QByteArray>("targetPath");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("hops"); // calls of the redirecting route

    QTest::newRow("same host") << Host::ApiTest << QByteArray("/api/target") << 1 << 200 << 1;
    QTest::newRow("other host") << Host::Foreign << QByteArray("/api/target") << -1 << 302 << 1;
    QTest::newRow("to http") << Host::Plain << QByteArray("/api/target") << -1 << 302 << 1;
    // The route points at itself. Six calls are the first request and five redirects followed; the
    // sixth 302 is then reported as the failure.
    QTest::newRow("loop") << Host::ApiTest << QByteArray("/api/moved") << -1 << 302 << 6;
}

void TstRequests::redirects()
{
    QFETCH(Host, target);
    QFETCH(QByteArray, targetPath);
    // Other cases connect to the plain host too, so the check at the end compares with the count
    // from before. It shows that a refused redirect to http does not even open a connection.
    const int plainBefore = m_service->connectionCount(Host::Plain);
    m_service->route(
        "GET", "/api/moved",
        ServiceReply::json({}, 302).header("Location", (m_service->baseUrl(target) + targetPath).toUtf8()));
    m_service->route("GET", "/api/target", ServiceReply::json(R"({"code":200})"));
    const Result result = send(m_service->baseUrl(Host::ApiTest) + "/api/moved");
    QTEST(result.state, "state");
    QTEST(result.code, "code");
    QTEST(int(m_service->calls("GET", "/api/moved").size()), "hops");
    if (target != Host::ApiTest)
        QVERIFY(m_service->calls("GET", "/api/target").isEmpty());
    QCOMPARE(m_service->connectionCount(Host::Plain), plainBefore);
}

void TstRequests::postRedirectResendsPlainGet()
{
    // A token is set so that its absence from the resent request means something; the last check
    // proves that the first request did carry it.
    RequestResource::instance()->setHeaders({{QStringLiteral("Authorization"), QStringLiteral("secret")}});
    m_service->route("POST", "/api/v1/old", ServiceReply::json({}, 302).header("Location", "/api/v1/new?x=1"));
    m_service->route("GET", "/api/v1/new", ServiceReply::json(R"({"code":200})"));
    const Result result = send(m_service->baseUrl(Host::ApiTest) + "/api/v1/old", HttpRequestParam::Post, "{\"a\":1}");
    QCOMPARE(result.state, 1);
    QCOMPARE(result.data, QByteArray(R"({"code":200})"));
    // The filter gets the key of the address that finally answered, not of the one asked for,
    // again without the query.
    QCOMPARE(result.filterKey, QStringLiteral("/api/v1/new"));
    const QList<ServiceCall> resent = m_service->calls("GET", "/api/v1/new");
    QCOMPARE(resent.size(), 1);
    QVERIFY(resent[0].body.isEmpty());
    QVERIFY(!resent[0].hasHeader("Authorization"));
    // None of the application's own headers follow the redirect, even though it stays on the API
    // host.
    QVERIFY(!resent[0].hasHeader("Device-Type"));
    QCOMPARE(m_service->calls("POST", "/api/v1/old")[0].header("Authorization"), QByteArray("secret"));
}

// The token goes to the API host of the environment in force. The API host of the other
// environment counts as a stranger, just like the update, account, foreign and plain http hosts.
void TstRequests::authorizationOnlyToApiHost_data()
{
    QTest::addColumn<bool>("testEnvironment");
    QTest::addColumn<Host>("host");
    QTest::addColumn<bool>("carries");

    QTest::newRow("test env, test API") << true << Host::ApiTest << true;
    QTest::newRow("test env, production API") << true << Host::ApiProduction << false;
    QTest::newRow("production env, production API") << false << Host::ApiProduction << true;
    QTest::newRow("production env, test API") << false << Host::ApiTest << false;
    QTest::newRow("update host") << true << Host::Update << false;
    QTest::newRow("account host") << true << Host::AccountTest << false;
    QTest::newRow("foreign host") << true << Host::Foreign << false;
    QTest::newRow("plain http") << true << Host::Plain << false;
}

void TstRequests::authorizationOnlyToApiHost()
{
    QFETCH(bool, testEnvironment);
    QFETCH(Host, host);
    RequestResource::instance()->setTestEnv(testEnvironment);
    RequestResource::instance()->setHeaders({{QStringLiteral("Authorization"), QStringLiteral("token-1")}});
    m_service->route("GET", "/api/v1/user/info", ServiceReply::json(R"({"code":200})"));
    // Success is expected in all rows: a host without a right to the token still gets the request,
    // just without the header.
    QCOMPARE(send(m_service->baseUrl(host) + "/api/v1/user/info").state, 1);
    const QList<ServiceCall> calls = m_service->calls("GET", "/api/v1/user/info");
    QCOMPARE(calls.size(), 1);
    QFETCH(bool, carries);
    QCOMPARE(calls[0].hasHeader("Authorization"), carries);
    if (carries)
        QCOMPARE(calls[0].header("Authorization"), QByteArray("token-1"));
    QCOMPARE(calls[0].header("Content-Type"), QByteArray("application/json"));
}

void TstRequests::badCertificateFails_data()
{
    QTest::addColumn<Host>("host");
    QTest::newRow("untrusted CA") << Host::Untrusted;
    QTest::newRow("wrong name") << Host::WrongName;
}

void TstRequests::badCertificateFails()
{
    QFETCH(Host, host);
    m_service->route("GET", "/api/x", ServiceReply::json(R"({"code":200})"));
    // The log names the TLS failure.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Request::Failed .* TLS: "));
    const Result result = send(m_service->baseUrl(host) + "/api/x");
    QCOMPARE(result.state, -1);
    // Told apart from a dead network, so that the user can be told why.
    QCOMPARE(result.code, RequestUtil::kTlsFailed);
    // The handshake fails before any HTTP is sent, so neither the path nor the headers reach a
    // server with a bad certificate.
    QVERIFY(m_service->calls().isEmpty());
}

void TstRequests::frameModeSendsWholeBuffer()
{
    ServiceReply reply;
    reply.chunks = {{QByteArray(10, 'a'), 0}, {QByteArray(20, 'b'), 50}, {QByteArray(5, 'c'), 50}};
    m_service->route("GET", "/api/stream", reply);
    RequestTask* task = makeTask(m_service->baseUrl(Host::ApiTest) + "/api/stream");
    HttpRequestParam param = task->param;
    param.stream = true;
    task->setRequest(param);
    QSignalSpy frames(task, &RequestTask::frameData);
    QSignalSpy finished(task, &RequestTask::finished);
    RequestManager::instance()->addTask(task);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QList<qsizetype> sizes;
    for (const QList<QVariant>& frame : frames)
        sizes.append(frame[0].toByteArray().size());
    // Each frame repeats everything received so far: 10 bytes, then 10 + 20 = 30, then 30 + 5 =
    // 35. A receiver has to replace what it holds, not append to it.
    QCOMPARE(sizes, (QList<qsizetype>{10, 30, 35}));
    QCOMPARE(finished[0][2].toByteArray(), QByteArray(10, 'a') + QByteArray(20, 'b') + QByteArray(5, 'c'));
}

void TstRequests::abortRacingRunTaskNeverHangsOrLeaks()
{
    m_service->route("GET", "/api/quick", ServiceReply::json(R"({"code":200})"));
    const QString url = m_service->baseUrl(Host::ApiTest) + "/api/quick";
    constexpr int kTasks = 1000;
    int gone = 0;
    int reported = 0;
    for (int i = 0; i < kTasks; ++i) {
        RequestTask* task = makeTask(url);
        connect(task, &QObject::destroyed, this, [&gone] { ++gone; });
        // Either end is right, depending on who wins the race: 1 if the reply came first, -12 if
        // the abort did.
        connect(task, &RequestTask::finished, this, [&reported](int state) {
            QVERIFY(state == 1 || state == -12);
            ++reported;
        });
        RequestManager::instance()->addTask(task, i % 3 == 0);
        // Some aborts meet the task pending, some while the request thread hands it over or runs it.
        if (i % 2 == 0)
            task->abort();
        else
            QTimer::singleShot(i % 7, task, &RequestTask::abort);
    }
    // All 1000 tasks must be destroyed, but they need not all report, so the count of finished
    // signals is merely bounded from above.
    QTRY_COMPARE_WITH_TIMEOUT(gone, kTasks, 60000);
    QVERIFY(reported <= kTasks);
}

void TstRequests::stopEndsRunningRepliesAndDropsLaterTasks()
{
    m_service->route("GET", "/api/held", ServiceReply::json("{}").failOnTry(ServiceReply::Fault::Hold));
    RequestManager manager;
    RequestTask* running = manager.createTask();
    HttpRequestParam param = running->param;
    param.request.setUrl(QUrl(m_service->baseUrl(Host::ApiTest) + "/api/held"));
    running->setRequest(param);
    manager.addTask(running);
    QTRY_COMPARE_WITH_TIMEOUT(m_service->heldCount(), 1, 10000);

    manager.stop(); // returns although the service never answers
    QVERIFY(manager.isStopped());
    // Stopping twice is allowed; the second call must return as well.
    manager.stop();
    RequestTask* late = manager.createTask();
    QSignalSpy lateGone(late, &QObject::destroyed);
    QSignalSpy lateFinished(late, &RequestTask::finished);
    // A stopped manager still takes ownership of the task: it destroys it without emitting
    // finished, so a caller must not count on a result after the stop.
    manager.addTask(late);
    QTRY_COMPARE(lateGone.size(), 1);
    QCOMPARE(lateFinished.size(), 0);
}

// The request thread stuck in a call nothing interrupts (a system proxy lookup): the stop and the
// destruction give up after their bounded wait instead of holding the program's exit.
void TstRequests::stopOfAStuckThreadIsBounded()
{
    QSemaphore stuck;
    QSemaphore entered;
    auto* manager = new RequestManager;
    // The manager lives on its request thread, so the lambda runs there and blocks it. The first
    // semaphore tells the test that this has happened before it starts to measure.
    QMetaObject::invokeMethod(manager, [&] {
        entered.release();
        stuck.acquire();
    });
    QVERIFY(entered.tryAcquire(1, 10000));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!manager->stop());
    // A failed stop() still leaves the manager marked as stopped. The flag says that no more work
    // is accepted, not that the thread has ended.
    QVERIFY(manager->isStopped());
    delete manager;
    // Both stop() and the destructor may use up their full wait, hence twice the limit, with 500
    // ms to spare.
    QVERIFY2(clock.elapsed() < 2 * RequestManager::StopWaitMs + 500, qPrintable(QString::number(clock.elapsed())));
    stuck.release(); // the thread, left running, ends once the call returns
}

// The key starts at /api when the address has it, which makes it the same for all hosts. Otherwise
// it is the whole address up to the query.
void TstRequests::urlKey_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("key");
    QTest::newRow("api with query") << "https://h/api/v1/user/info?lang=en"
                                    << "/api/v1/user/info";
    QTest::newRow("no api, no query") << "https://h/update"
                                      << "https://h/update";
    QTest::newRow("no api, query") << "https://h/update?v=1"
                                   << "https://h/update";
}

void TstRequests::urlKey()
{
    QFETCH(QString, url);
    QTEST(RequestUtil::urlKey(url), "key");
}

void TstRequests::environmentFile_data()
{
    QTest::addColumn<QString>("value"); // "-" writes no file
    QTest::addColumn<bool>("test");
    QTest::newRow("mixed case test") << "TeSt" << true;
    QTest::newRow("produce") << "produce" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("no file") << "-" << false;
}

void TstRequests::environmentFile()
{
    QFETCH(QString, value);
    const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/network.ini";
    QFile::remove(path);
    if (value != "-") {
        // The settings object is destroyed at the end of this block, which writes the file before
        // the RequestResource below reads it.
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue("env", value);
    }
    RequestResource resource;
    QTEST(resource.isTestEnv(), "test");
    QCOMPARE(resource.configPath(), path);
    QCOMPARE(QUrl(resource.apiBaseUrl()).port(),
             m_service->port(resource.isTestEnv() ? Host::ApiTest : Host::ApiProduction));

    // Creates the file with the test environment if there is none, and leaves an existing one
    // alone. In the row "no file" the answer turns from false to true, while the row "empty" stays
    // false.
    resource.ensureTestEnvFile();
    QCOMPARE(resource.isTestEnv(), value == "-" || value.toLower() == "test");
    resource.setTestEnv(false);
    QCOMPARE(QSettings(path, QSettings::IniFormat).value("env").toString(), QStringLiteral("produce"));
    // A fresh object reads the choice back from the file, so setTestEnv() changes more than the
    // object it is called on.
    QCOMPARE(RequestResource().isTestEnv(), false);
    QFile::remove(path);
}

void TstRequests::buildUrl_data()
{
    QTest::addColumn<Query>("query");
    QTest::addColumn<QString>("url");
    QTest::newRow("no items") << QMap<QString, QString>{} << "https://h/p";
    // The items come out in the order of the map's keys, not in the order they were given.
    QTest::newRow("key order") << QMap<QString, QString>{{"b", "2"}, {"a", "1"}} << "https://h/p?a=1&b=2";
    QTest::newRow("reserved characters stay in the value")
        << QMap<QString, QString>{{"q", "a&b=c#d+e f"}} << "https://h/p?q=a%26b%3Dc%23d%2Be%20f";
}

void TstRequests::buildUrl()
{
    // The alias is needed because the comma in the full map type would split the macro's
    // arguments.
    QFETCH(Query, query);
    const QString url = RequestResource::buildUrl("https://h/p", query);
    QTEST(url, "url");
    // The query is taken still encoded: a %26 inside a value must not turn into a separator before
    // QUrlQuery has split the items.
    const QUrlQuery parsed(QUrl(url).query(QUrl::FullyEncoded));
    for (auto it = query.cbegin(); it != query.cend(); ++it)
        QCOMPARE(parsed.queryItemValue(it.key(), QUrl::FullyDecoded), it.value());
}

void TstRequests::headersInNameOrderThenContentType()
{
    RequestResource resource;
    resource.setHeaders({{"Authorization", "t"}, {"Device-Name", "box"}});
    QCOMPARE(resource.headers().value("Device-Name"), QStringLiteral("box"));
    // Device-Type was not among the headers set above, so setHeaders() adds to the defaults and
    // does not replace the whole set.
    QCOMPARE(resource.headers().value("Device-Type"), QSysInfo::productType());
    resource.setHeaders({{"Authorization", ""}});
    QVERIFY(resource.headers().contains("Authorization"));

    QNetworkRequest json;
    resource.applyHeaders(json, "application/json");
    // The names are sorted, but Content-Type is put on last, although it would sort before
    // Device-Name.
    QCOMPARE(json.rawHeaderList(),
             (QList<QByteArray>{"Authorization", "Device-Name", "Device-Type", "System-Ver", "Content-Type"}));
    // With an empty type the header is left out altogether, not sent empty.
    QNetworkRequest bare;
    resource.applyHeaders(bare, QString());
    QVERIFY(!bare.hasRawHeader("Content-Type"));
}

// Creates a QCoreApplication without a GUI, which is enough for the event loop that the waits and
// queued signals need.
QTEST_GUILESS_MAIN(TstRequests)
#include "tst_requests.moc"
