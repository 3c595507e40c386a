#pragma once

#include "cloud/AiDataItem.h"
#include "engine/CloudFilePropInfo.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class DocBusinessController;
class QTimer;
class QWebSocket;

// One page of the conversation history, oldest last: each answer before its question.
struct HistoryData {
    // Made by the client; the receiver takes them over (the chat model frees them).
    QList<AiDataItem*> items;
    bool lastPage = false; // the page held fewer than 5 questions
};
Q_DECLARE_METATYPE(HistoryData)

// The client of the assistant's web service for one open document: the analysis, history and
// clear requests, and one WebSocket conversation that reconnects when it drops. Answer pieces
// wait in a queue for the panel. GUI thread only.
class AiManager final : public QObject {
    Q_OBJECT
public:
    enum NetStatus : qint32 { Connected = 0, Reconnected = 1, Disconnected = 2 };
    Q_ENUM(NetStatus)
    enum ErrorCode : qint32 { RequestFailed = 2, NoAnswer = 3 };
    Q_ENUM(ErrorCode)
    enum HistoryStatus : qint32 { FirstPage = 0, NextPage = 1, Failed = 2 };
    Q_ENUM(HistoryStatus)

    // The document's cloud file id as it is now; empty while the document has none. The engine
    // sits above this library, so the owner says how to read it from the controller.
    using FileIdSource = std::function<QString()>;

    AiManager(const QSharedPointer<DocBusinessController>& controller, FileIdSource cloudFileId,
              QObject* parent = nullptr);
    ~AiManager() override;
    Q_DISABLE_COPY_MOVE(AiManager)

    // Makes the socket and connects it; nothing when a socket exists already.
    void createSocket();
    void connectAi();
    // Sends one question; NoAnswer at once when not connected. Empties the answer queue first.
    void sendMessage(const QString& text);
    // questionId "0" asks for the newest page.
    void getHistory(const QString& fileId, const QString& questionId);
    void fileSaveAndAnalysis(const QString& fileId);
    void clearHistory();
    bool isConnected() const { return m_connected; }
    // The first queued answer piece, removed; empty when the queue is empty.
    QString takeChunk();
    QSharedPointer<DocBusinessController> controller() const { return m_controller; }

    // Intervals in ms; "AI/ReconnectMs", "AI/AnswerTimeoutMs" and "AI/AnalysisTimeoutMs" of the
    // deployment settings (deploy.ini) change them, so tests can lower them.
    static int reconnectInterval();
    static int answerTimeout();
    static int analysisTimeout();

signals:
    // "DONE" has just been queued: the whole answer is in the queue.
    void signalTextReceived();
    void signalHistoryResult(AiManager::HistoryStatus status, HistoryData Data);
    void signalFileSaveAndAnalysis(bool isSuccess, QString tokenNumber);
    void singalCreateSocket(AiManager::NetStatus status);
    void signalClearHistorySuccess(bool isSuccess);
    void signalOssUploadResult(bool success, CloudFilePropInfo cloudFileInfo);
    void signalErrorCode(AiManager::ErrorCode code);

public slots:
    void slotFileSaveAndAnalysis(int state, int code, QByteArray data, QVariant opaque);
    void slotHistoryRequest(int state, int code, QByteArray data, QVariant opaque);
    void slotClearHistory(int state, int code, QByteArray data, QVariant opaque);
    void slotConnected();
    void slotDisConnected();
    void slotError(QAbstractSocket::SocketError error);
    void slotRecvTextMsg(QString msg);

private:
    // False, after reporting RequestFailed, when the request layer delivered no reply.
    bool delivered(int state);
    void reconnect();
    void clearQueue();
    QString cloudFileId() const;

    QSharedPointer<DocBusinessController> m_controller;
    FileIdSource m_fileId;
    QWebSocket* m_socket = nullptr;
    bool m_connected = false;
    QTimer* m_reconnectTimer = nullptr;
    QTimer* m_answerTimer = nullptr;
    QStringList m_queue;
    QMutex m_queueMutex; // m_queue
    bool m_firstHistoryReply = true;
    bool m_firstConnection = true;
};
