// The local web service the network tests run against: routes, ranges, faults, TLS, WebSocket.
#include "LocalService.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

#include <memory>

using Host = LocalService::Host;

// A service and a network manager are built for each test, so call logs, connection counts and try
// numbers start from zero.
class TstLocalService : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void routesAnswerOverVerifiedTlsAndLogCalls();
    void rangesGivePartialContent_data();
    void rangesGivePartialContent();
    void faultsAndHold();
    void chunksArriveApart();
    void badCertificatesFailVerification_data();
    void badCertificatesFailVerification();
    void webSocketEchoes();
    void webSocketUpgradeOnListenerChecksAuthorization();
    void environmentPointsAtService();

private:
    QNetworkReply* send(const QByteArray& method, const QString& url, const QByteArray& range = {});
    // Waits for the reply to finish and returns its status (0 on a network error).
    static int statusOf(QNetworkReply* reply);

    std::unique_ptr<LocalService> m_service;
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

void TstLocalService::init()
{
    m_service = std::make_unique<LocalService>();
    m_manager = std::make_unique<QNetworkAccessManager>();
}

void TstLocalService::cleanup()
{
    // The replies are children of the manager. It goes first, so that they are gone before the
    // service they talk to is destroyed.
    m_manager.reset();
    m_service.reset();
}

// Starts a request and returns without waiting; statusOf() does the waiting. An empty range sends
// no Range header.
QNetworkReply* TstLocalService::send(const QByteArray& method, const QString& url, const QByteArray& range)
{
    QNetworkRequest request{QUrl(url)};
    // The service's certificates are signed by its own CA, which the default configuration does
    // not trust.
    request.setSslConfiguration(m_service->ca().clientConfiguration());
    // HTTP/2 is off, so connection reuse and dropped replies behave as in HTTP/1.1.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (!range.isEmpty())
        request.setRawHeader("Range", range);
    request.setRawHeader("X-Probe", "1");
    QNetworkReply* reply = method == "HEAD" ? m_manager->head(request) : m_manager->sendCustomRequest(request, method);
    // The manager owns the reply, so tests can drop the pointer and leave the deletion to
    // cleanup().
    reply->setParent(m_manager.get());
    return reply;
}

int TstLocalService::statusOf(QNetworkReply* reply)
{
    // The finished signal may already have been sent, and waiting for it then would run into the
    // timeout. A reply that does not finish within 10 seconds gives -1.
    if (!reply->isFinished()) {
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!finished.wait(10000))
            return -1;
    }
    // Qt numbers its connection, TLS and proxy errors below ContentAccessDenied and the errors
    // made from HTTP statuses from there on. A 404 is therefore returned as 404, while a dropped
    // connection gives 0 even if a status line had arrived.
    if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied)
        return 0;
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

void TstLocalService::routesAnswerOverVerifiedTlsAndLogCalls()
{
    m_service->route("GET", "/api/v1/ping", ServiceReply::json(R"({"code":200})"));
    // Bound to the Update host: the same path on ApiTest must give 404, as checked below, while
    // the route above has no host and answers on Foreign too.
    m_service->route("GET", "/only/*", ServiceReply::json("{}", 204), LocalService::hostName(Host::Update));
    const QString base = m_service->baseUrl(Host::ApiTest);

    QNetworkReply* first = send("GET", base + "/api/v1/ping?x=1");
    QCOMPARE(statusOf(first), 200);
    QCOMPARE(first->readAll(), QByteArray(R"({"code":200})"));
    QCOMPARE(statusOf(send("GET", base + "/api/v1/ping")), 200);
    QCOMPARE(m_service->connectionCount(Host::ApiTest), 1); // keep-alive
    QCOMPARE(statusOf(send("GET", base + "/missing")), 404);
    QCOMPARE(statusOf(send("GET", base + "/only/a")), 404);
    QCOMPARE(statusOf(send("GET", m_service->baseUrl(Host::Update) + "/only/a")), 204);
    QCOMPARE(statusOf(send("GET", m_service->baseUrl(Host::Foreign) + "/api/v1/ping")), 200);

    const QList<ServiceCall> pings = m_service->calls("GET", "/api/v1/ping");
    // Two calls on ApiTest and one on Foreign. The query is logged apart from the path, so "?x=1"
    // does not keep the first from matching.
    QCOMPARE(pings.size(), 3);
    QCOMPARE(pings[0].query, QByteArray("x=1"));
    // Sent as "X-Probe" and looked up in lower case, so the lookup has to ignore case.
    QCOMPARE(pings[0].header("x-probe"), QByteArray("1"));
    // Tries are counted per route starting at 1, so the second call has number 2.
    QCOMPARE(pings[1].routeTry, 2);
    QCOMPARE(pings[2].host, LocalService::hostName(Host::Foreign));
}

void TstLocalService::rangesGivePartialContent_data()
{
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentRange");
    QTest::addColumn<QByteArray>("body");

    // The same four cases run for a reply from memory and one from a file, which must behave
    // alike.
    for (bool fromFile : {false, true}) {
        const char* tag = fromFile ? "file" : "bytes";
        QTest::addRow("%s whole", tag) << fromFile << QByteArray() << 200 << QByteArray() << QByteArray("0123456789");
        // Both ends are inclusive: 2-4 is three bytes of the ten.
        QTest::addRow("%s middle", tag) << fromFile << QByteArray("bytes=2-4") << 206 << QByteArray("bytes 2-4/10")
                                        << QByteArray("234");
        QTest::addRow("%s open end", tag)
            << fromFile << QByteArray("bytes=7-") << 206 << QByteArray("bytes 7-9/10") << QByteArray("789");
        // The first valid offset past the data is 10, the size itself. Such a start gives 416, and
        // the header names the size without a range.
        QTest::addRow("%s past end", tag)
            << fromFile << QByteArray("bytes=10-12") << 416 << QByteArray("bytes */10") << QByteArray();
    }
}

void TstLocalService::rangesGivePartialContent()
{
    QFETCH(bool, fromFile);
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(QByteArray, contentRange);
    QFETCH(QByteArray, body);

    QTemporaryDir dir;
    const QString path = dir.filePath("object.bin");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("0123456789");
    file.close();
    m_service->route("GET", "/obj/a", fromFile ? ServiceReply::file(path) : ServiceReply::bytes("0123456789"));
    // Routes belong to one method, so HEAD needs its own.
    m_service->route("HEAD", "/obj/a", fromFile ? ServiceReply::file(path) : ServiceReply::bytes("0123456789"));

    QNetworkReply* reply = send("GET", m_service->baseUrl(Host::ApiTest) + "/obj/a", range);
    QCOMPARE(statusOf(reply), status);
    QCOMPARE(reply->rawHeader("Content-Range"), contentRange);
    QCOMPARE(reply->readAll(), body);

    QNetworkReply* head = send("HEAD", m_service->baseUrl(Host::ApiTest) + "/obj/a");
    QCOMPARE(statusOf(head), 200);
    // The length is that of the whole object even though a HEAD reply carries no body.
    QCOMPARE(head->rawHeader("Content-Length"), QByteArray("10"));
    QCOMPARE(head->rawHeader("Accept-Ranges"), QByteArray("bytes"));
    QVERIFY(head->readAll().isEmpty());
}

void TstLocalService::faultsAndHold()
{
    const QString base = m_service->baseUrl(Host::ApiTest);
    m_service->route("GET", "/drop", ServiceReply::json("{}").failOnTry(ServiceReply::Fault::DropBeforeStatus));
    QCOMPARE(statusOf(send("GET", base + "/drop")), 0);

    m_service->route("GET", "/mid",
                     ServiceReply::bytes(QByteArray(200000, 'x')).failOnTry(ServiceReply::Fault::DropMidBody, 2, 1000));
    QNetworkReply* whole = send("GET", base + "/mid");
    QCOMPARE(statusOf(whole), 200);
    QCOMPARE(whole->readAll().size(), 200000);
    QNetworkReply* cut = send("GET", base + "/mid");
    // The connection closes before the announced length is reached, so Qt reports
    // RemoteHostClosedError and statusOf() turns it into 0.
    QCOMPARE(statusOf(cut), 0);
    QCOMPARE(cut->error(), QNetworkReply::RemoteHostClosedError);

    m_service->route("GET", "/hold", ServiceReply::json("{}").failOnTry(ServiceReply::Fault::Hold));
    QNetworkReply* held = send("GET", base + "/hold");
    // The request must have reached the service before the pause below can prove anything.
    QTRY_COMPARE(m_service->heldCount(), 1);
    QTest::qWait(50); // the reply must still be open while held
    QVERIFY(!held->isFinished());
    m_service->releaseHeld();
    QCOMPARE(statusOf(held), 200);
    QCOMPARE(m_service->heldCount(), 0);
}

void TstLocalService::chunksArriveApart()
{
    ServiceReply reply;
    reply.chunks = {{QByteArray(10, 'a'), 0}, {QByteArray(20, 'b'), 50}, {QByteArray(5, 'c'), 50}};
    m_service->route("GET", "/api/stream", reply);
    QNetworkReply* stream = send("GET", m_service->baseUrl(Host::ApiTest) + "/api/stream");
    QList<qint64> arrivals;
    // The body is not read until the end, so the recorded amounts would grow as 10, 30 and 35; the
    // test checks how many there are.
    connect(stream, &QNetworkReply::readyRead, this, [&] { arrivals.append(stream->bytesAvailable()); });
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(statusOf(stream), 200);
    // The pauses add up to 0 + 50 + 50 = 100 ms, and the limit of 90 leaves room for timer slack.
    QVERIFY(clock.elapsed() >= 90);
    QCOMPARE(arrivals.size(), 3);
    QCOMPARE(stream->readAll().size(), 35);
}

void TstLocalService::badCertificatesFailVerification_data()
{
    QTest::addColumn<Host>("host");
    QTest::addRow("untrusted CA") << Host::Untrusted;
    QTest::addRow("wrong name") << Host::WrongName;
}

void TstLocalService::badCertificatesFailVerification()
{
    QFETCH(Host, host);
    m_service->route("GET", "/x", ServiceReply::json("{}"));
    QNetworkReply* reply = send("GET", m_service->baseUrl(host) + "/x");
    QCOMPARE(statusOf(reply), 0);
    QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
    // The client breaks off during the TLS handshake, before it sends a request, so nothing may be
    // logged.
    QVERIFY(m_service->calls().isEmpty());
}

void TstLocalService::webSocketEchoes()
{
    m_service->setWebSocketHandler([](const QString& text) { return text.toUpper(); });
    QWebSocket socket;
    socket.setSslConfiguration(m_service->ca().clientConfiguration());
    QSignalSpy received(&socket, &QWebSocket::textMessageReceived);
    // Sent from the connected signal because a message can go out just once the handshake is done.
    connect(&socket, &QWebSocket::connected, &socket, [&] { socket.sendTextMessage(QStringLiteral("hi")); });
    socket.open(m_service->webSocketUrl());
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 10000);
    QCOMPARE(received[0][0].toString(), QStringLiteral("HI"));
    // The log keeps the text as received, before the handler changes it to upper case.
    QCOMPARE(m_service->webSocketMessages(), QStringList{QStringLiteral("hi")});
}

// An upgrade request to an HTTPS listener reaches the socket server; the handshake's header
// decides, and the script's frames come in order with their pauses.
void TstLocalService::webSocketUpgradeOnListenerChecksAuthorization()
{
    m_service->setWebSocketAuthorization("Bearer right");
    m_service->setWebSocketScript([](const QString& text) {
        // For the message "a" the client gets "a1", 60 ms later "a2", and then a close with code
        // 1011. The last entry is a close and not a text frame, so two messages are expected
        // below.
        return QList<SocketFrame>{{text + "1", 0}, {text + "2", 60}, {QString(), 0, true, 1011}};
    });
    QUrl url(m_service->baseUrl(Host::ApiTest) + "/ws?x=1");
    // QWebSocket opens ws and wss addresses, so the scheme of the listener's address is replaced.
    url.setScheme(QStringLiteral("wss"));

    const auto open = [&](QWebSocket& socket, const QByteArray& authorization) {
        socket.setSslConfiguration(m_service->ca().clientConfiguration());
        QNetworkRequest request(url);
        if (!authorization.isEmpty())
            request.setRawHeader("Authorization", authorization);
        socket.open(request);
    };
    QWebSocket wrong;
    QSignalSpy wrongClosed(&wrong, &QWebSocket::disconnected);
    open(wrong, "Bearer wrong");
    QTRY_COMPARE_WITH_TIMEOUT(wrongClosed.size(), 1, 10000);
    QCOMPARE(wrong.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    // A socket turned away for its header does not count as a connection, although its handshake
    // is logged: two handshakes are expected below against one connection.
    QCOMPARE(m_service->webSocketConnections(), 0);

    QWebSocket right;
    QSignalSpy received(&right, &QWebSocket::textMessageReceived);
    QSignalSpy closed(&right, &QWebSocket::disconnected);
    connect(&right, &QWebSocket::connected, &right, [&] { right.sendTextMessage(QStringLiteral("a")); });
    open(right, "Bearer right");
    QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 10000);
    QCOMPARE(int(right.closeCode()), 1011);
    QCOMPARE(received.size(), 2);
    QCOMPARE(received[1][0].toString(), QStringLiteral("a2"));
    QCOMPARE(m_service->webSocketConnections(), 1);
    const QList<ServiceCall> handshakes = m_service->calls("GET", "/ws");
    QCOMPARE(handshakes.size(), 2);
    QCOMPARE(handshakes[1].header("Authorization"), QByteArray("Bearer right"));
    QCOMPARE(handshakes[1].query, QByteArray("x=1"));

    // Refuses the next socket even though its header is right. The refusal has its own counter,
    // and the connection count stays at 1.
    m_service->refuseWebSockets(1);
    QWebSocket refused;
    QSignalSpy refusedClosed(&refused, &QWebSocket::disconnected);
    open(refused, "Bearer right");
    QTRY_COMPARE_WITH_TIMEOUT(refusedClosed.size(), 1, 10000);
    QCOMPARE(m_service->refusedWebSockets(), 1);
    QCOMPARE(m_service->webSocketConnections(), 1);
}

void TstLocalService::environmentPointsAtService()
{
    // Saved before the environment object exists, to check at the end that its destructor puts
    // HOME back.
    const QByteArray home = qgetenv("HOME");
    {
        LocalServiceEnvironment environment(*m_service);
        QCOMPARE(qgetenv("ORVENDEL_DEPLOY_INI"), QFile::encodeName(environment.deployIniPath()));
        QVERIFY(qgetenv("XDG_DATA_HOME").startsWith(QFile::encodeName(environment.root())));
        const QSettings deploy(environment.deployIniPath(), QSettings::IniFormat);
        QCOMPARE(deploy.value("Service/ApiTestUrl").toString(), m_service->baseUrl(Host::ApiTest));
        QCOMPARE(deploy.value("Update/ServiceUrl").toString(), m_service->baseUrl(Host::Update));
        QCOMPARE(deploy.value("Update/AutoCheck").toBool(), false);
        // Loads the CA file named in the settings and compares it with the service's own CA, the
        // one that clients must trust.
        const QList<QSslCertificate> ca = QSslCertificate::fromPath(deploy.value("Network/TestCaFile").toString());
        QCOMPARE(ca, QList<QSslCertificate>{m_service->ca().caCertificate()});
    }
    QCOMPARE(qgetenv("HOME"), home);
}

// No widgets are used, so a QCoreApplication is enough to run the event loop the sockets need.
QTEST_GUILESS_MAIN(TstLocalService)
#include "tst_localservice.moc"
