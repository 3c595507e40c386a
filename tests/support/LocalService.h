#pragma once

#include "TestCa.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <functional>
#include <memory>

class QWebSocket;
class LocalServiceCore;
struct LocalServiceShared;

// One request as the service received it.
struct ServiceCall {
    QString host; // listener name, see LocalService::Host
    QByteArray method;
    QByteArray path;  // without the query
    QByteArray query; // after "?", undecoded
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QDateTime time;
    int routeTry = 0; // how many calls this route had, this one included (0: no route)

    bool hasHeader(const QByteArray& name) const;
    QByteArray header(const QByteArray& name) const; // case-insensitive, first match
};

// One piece of a body sent after a pause.
struct ServiceChunk {
    QByteArray data;
    int pauseMs = 0; // before this piece
};

// A scripted reply. Without chunks or a file the body is sent whole; "Content-Length" is added
// unless the headers carry one (a larger one there makes a short body).
struct ServiceReply {
    enum class Fault {
        None,
        DropBeforeStatus, // the connection is closed without a byte of the reply
        DropMidBody,      // dropAfter bytes of the body, then the connection is closed
        Hold,             // nothing is sent until LocalService::releaseHeld
    };

    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QList<ServiceChunk> chunks;
    QString filePath;    // body streamed from this file
    bool ranges = false; // "Range: bytes=s-e" on body or file gives 206 + "Content-Range"
    Fault fault = Fault::None;
    int faultTry = 0;     // the fault applies only to this try of the route; 0: every try
    qint64 dropAfter = 0; // DropMidBody
    int delayMs = 0;      // before the status line
    bool passOn = false;  // see pass()

    static ServiceReply json(const QByteArray& body, int status = 200);
    // A byte buffer or file with Range support ("Accept-Ranges: bytes").
    static ServiceReply bytes(const QByteArray& data);
    static ServiceReply file(const QString& path);
    // Not answered here: the call goes on to the next earlier route that matches.
    static ServiceReply pass();
    ServiceReply& header(const QByteArray& name, const QByteArray& value);
    ServiceReply& failOnTry(Fault kind, int attempt = 0, qint64 afterBytes = 0);
};

// One WebSocket frame the service sends, after a pause; with close set the connection is
// closed (closeCode) instead.
struct SocketFrame {
    QString text;
    int pauseMs = 0;
    bool close = false;
    int closeCode = 1000;
};

// Runs on the service thread; must not touch GUI objects.
using ServiceHandler = std::function<ServiceReply(const ServiceCall&)>;

// An HTTP/1.1 service on 127.0.0.1 for tests, on a thread of its own so that modal loops and
// blocking waits of the test do not stall it. Several listeners play the hosts of the program's
// web services; all TLS ones present certificates of one TestCa. Routes are shared by every
// listener unless a route names one. Unknown routes answer 404 with an empty body.
//
//     LocalService service;
//     service.route("POST", "/api/v1/user/info", ServiceReply::json(R"({"code":200})"));
//     service.route("GET", "/obj/*", [](const ServiceCall& call) { ... });
//     ... QTRY_COMPARE(service.calls("POST", "/api/v1/user/info").size(), 1);
class LocalService final {
public:
    enum class Host {
        ApiTest,
        ApiProduction,
        AccountTest,
        AccountProduction,
        Update,
        Link,
        Foreign,   // https://localhost:port, a host other than the API hosts
        Plain,     // http://, the downgrade target
        Untrusted, // certificate of a CA nobody trusts
        WrongName, // certificate of the trusted CA for another host name
    };

    LocalService();
    ~LocalService();
    Q_DISABLE_COPY_MOVE(LocalService)

    const TestCa& ca() const { return m_ca; }
    // "https://127.0.0.1:port" (Foreign: "https://localhost:port", Plain: "http://127.0.0.1:port").
    QString baseUrl(Host host) const;
    quint16 port(Host host) const;
    static QString hostName(Host host);
    // TCP connections the listener accepted.
    int connectionCount(Host host) const;
    QUrl webSocketUrl() const; // wss://127.0.0.1:port, same CA

    // A path ending in "*" matches every path with that prefix; the latest matching route wins.
    // An empty onlyHost name serves the route on every listener.
    void route(const QByteArray& method, const QByteArray& path, const ServiceReply& reply,
               const QString& onlyHost = {});
    void route(const QByteArray& method, const QByteArray& path, ServiceHandler handler, const QString& onlyHost = {});
    void clearRoutes();
    // The OCR language pack at "/ocr/ocrin/ocr.7z": HEAD with its size and CRC-64, GET with ranges.
    void routeOcrPack(const QString& archivePath, quint64 crc64);

    QList<ServiceCall> calls() const;
    QList<ServiceCall> calls(const QByteArray& method, const QByteArray& path) const;
    void clearCalls();

    int heldCount() const;
    void releaseHeld(); // sends every held reply

    // WebSocket connections come to webSocketUrl() or as an upgrade request ("Upgrade:
    // websocket") to any TLS listener, which hands them over; the upgrade request is logged as a
    // call. Text messages: the handler's return value is sent back (empty: nothing). Default: echo.
    void setWebSocketHandler(std::function<QString(const QString&)> handler);
    // Each text message is answered by the script's frames, one after the other (a later message
    // waits for the frames of the earlier ones). Replaces the handler.
    void setWebSocketScript(std::function<QList<SocketFrame>(const QString&)> script);
    QStringList webSocketMessages() const;
    // When not empty, a connection whose handshake lacks "Authorization: <value>" is closed with
    // 1008 (policy violation) before any message is read.
    void setWebSocketAuthorization(const QByteArray& value);
    // The next `count` upgrade requests to the listeners are dropped before the handshake.
    void refuseWebSockets(int count);
    int refusedWebSockets() const;
    // Connections that completed the handshake, and those open now.
    int webSocketConnections() const;
    int openWebSockets() const;
    // Drops every open WebSocket connection without a close frame.
    void dropWebSockets();

private:
    TestCa m_ca;
    std::shared_ptr<LocalServiceShared> m_shared;
    QThread m_thread;
    LocalServiceCore* m_core = nullptr;
};

// Points the program at a LocalService for one test: temporary HOME and XDG folders, a
// deploy.ini (ORVENDEL_DEPLOY_INI) with every service host, the test CA file and
// "Update/AutoCheck=false". The previous environment comes back on destruction.
class LocalServiceEnvironment final {
public:
    explicit LocalServiceEnvironment(const LocalService& service);
    ~LocalServiceEnvironment();
    Q_DISABLE_COPY_MOVE(LocalServiceEnvironment)

    QString root() const { return m_dir.path(); }
    QString deployIniPath() const;
    QString caFilePath() const;
    // Sets one more deploy.ini key (written at once).
    void setDeployValue(const QString& key, const QVariant& value);

private:
    QTemporaryDir m_dir;
    QMap<QByteArray, QByteArray> m_saved; // variable -> previous value ("\0" when unset)
};
