/*
 * Connects one document to the assistant's web service over two channels. History, analysis and
 * clear requests go out as HTTP tasks whose finished signal returns to a slot here, which checks
 * the reply and passes it on as a signal. Questions and answers use a WebSocket: createSocket()
 * must come first, and sendMessage() refuses until slotConnected() has run. Answer pieces collect
 * in m_queue until "DONE" arrives, and takeChunk() hands them out. One timer drives reconnecting
 * after a drop, the other reports a question that gets no answer.
 */
#include "cloud/AiManager.h"

#include "app/DeploySettings.h"
#include "app/ToolUtil.h"
#include "cloud/CloudManager.h"
#include "net/AccountRecord.h"
#include "net/HttpRequestParam.h"
#include "net/RequestManager.h"
#include "net/RequestResource.h"
#include "net/RequestTask.h"
#include "net/UserCenterWidget.h"
#include "net/UserRightsCenter.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>

namespace {

// Used both as the requested page size and as the measure for the last page, so the two cannot
// drift apart.
constexpr int kPageSize = 5;
const QString kAiApi = QStringLiteral("/api/v1/AI");
const QString kTimeFormat = QStringLiteral("yyyy/MM/dd hh:mm:ss");

// Zero, negative and non-numeric settings all give the fallback: "abc" converts to 0 and is
// refused like a real 0, which would make a timer fire without pause.
int interval(const char* key, int fallback)
{
    const int value = DeploySettings::value(QString::fromLatin1(key), fallback).toInt();
    return value > 0 ? value : fallback;
}

QString nickname()
{
    const QSharedPointer<AccountRecord> record = UserRightsCenter::instance()->accountRecord();
    return record ? UserCenterWidget::displayName(record->email, record->userId) : QString();
}

// Read from the account record on each call, so a reconnect uses the sign-in of that moment. Empty
// when there is no record.
QString authorization()
{
    const QSharedPointer<AccountRecord> record = UserRightsCenter::instance()->accountRecord();
    return record ? record->authorization : QString();
}

// Success of the analysis and clear replies: "code" 200 and "message" exactly "success".
bool replySucceeded(int state, const QByteArray& data, QJsonObject* object)
{
    if (state != 1 || !ToolUtil::parseJsonObject(data, *object))
        return false;
    // toInt() yields 0 for anything but a JSON number, so a "code" sent as the string "200" does
    // not count as success.
    return object->value(QStringLiteral("code")).toInt() == 200 &&
           object->value(QStringLiteral("message")).toString() == QStringLiteral("success");
}

// Going through QVariant accepts the seconds as a number or as a numeric string. A missing value
// becomes 0 and shows as the start of 1970 in local time.
QString timeText(const QJsonValue& seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds.toVariant().toLongLong()).toLocalTime().toString(kTimeFormat);
}

// Walks the reply's questions backwards and puts each answer before its question: for q1, q2 the
// items are a2, q2, a1, q1. A reply without questions gives an empty last page.
HistoryData buildPage(const QJsonObject& reply)
{
    const QJsonArray questions =
        reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("questions")).toArray();
    HistoryData page;
    // Counts the questions received, not the items built, so entries skipped below do not make a
    // full page look like the last. Four questions end the history; exactly five do not, and the
    // next request may then bring an empty page.
    page.lastPage = questions.size() < kPageSize;
    for (qsizetype i = questions.size() - 1; i >= 0; --i) {
        const QJsonObject question = questions.at(i).toObject();
        const QString questionId = question.value(QStringLiteral("question_id")).toString();
        const QJsonObject answer = question.value(QStringLiteral("answers")).toObject();
        const QString answerText = answer.value(QStringLiteral("content")).toString();
        if (!answerText.isEmpty())
            page.items.append(new AiDataItem(AiDataItem::Running, AiDataItem::Answer, answerText,
                                             timeText(answer.value(QStringLiteral("updated_at"))), questionId));
        const QString questionText = question.value(QStringLiteral("content")).toString();
        // A question of another source type is left out while its answer, added above, stays in
        // the list.
        if (question.value(QStringLiteral("source_type")).toInt() == 2 && !questionText.isEmpty())
            page.items.append(new AiDataItem(AiDataItem::History, AiDataItem::Question, questionText,
                                             timeText(question.value(QStringLiteral("updated_at"))), questionId));
    }
    return page;
}

} // namespace

AiManager::AiManager(const QSharedPointer<DocBusinessController>& controller, FileIdSource cloudFileId, QObject* parent)
    : QObject(parent), m_controller(controller), m_fileId(std::move(cloudFileId))
{
    // The static initialiser runs once per process, however many clients are made. The registered
    // names let these types travel through queued connections.
    static const bool registered = [] {
        qRegisterMetaType<HistoryData>("HistoryData");
        qRegisterMetaType<AiManager::NetStatus>("AiManager::NetStatus");
        qRegisterMetaType<AiManager::ErrorCode>("AiManager::ErrorCode");
        qRegisterMetaType<AiManager::HistoryStatus>("AiManager::HistoryStatus");
        return true;
    }();
    Q_UNUSED(registered)

    m_reconnectTimer = new QTimer(this);
    m_answerTimer = new QTimer(this);
    connect(m_answerTimer, &QTimer::timeout, this, [this] { emit signalErrorCode(NoAnswer); });
    // Signal wired to signal: upload results are passed on unchanged and without a check of which
    // document they concern.
    connect(CloudManager::instance().get(), &CloudManager::fileOssUploadResult, this,
            &AiManager::signalOssUploadResult);
}

AiManager::~AiManager()
{
    if (m_socket) {
        // The socket outlives this client until its deferred deletion: nothing may reach us.
        m_socket->disconnect(this);
        // abort() can emit disconnected at once, which would run slotDisConnected() on an object
        // being destroyed; that is why the signals are cut first.
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
}

int AiManager::reconnectInterval()
{
    return interval("AI/ReconnectMs", 3000);
}

int AiManager::answerTimeout()
{
    return interval("AI/AnswerTimeoutMs", 10000);
}

int AiManager::analysisTimeout()
{
    return interval("AI/AnalysisTimeoutMs", 86400);
}

QString AiManager::cloudFileId() const
{
    // The source may be an empty function, and calling that would throw.
    return m_fileId ? m_fileId() : QString();
}

void AiManager::createSocket()
{
    // Besides keeping a single socket, this makes sure the connections below are made once. A
    // second timeout connection would run reconnect() twice per tick.
    if (m_socket)
        return;
    qDebug() << "create websocket!";
    // The socket has no parent, so the destructor must dispose of it.
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, nullptr);
    connect(m_socket, &QWebSocket::disconnected, this, &AiManager::slotDisConnected);
    // The overload has to be picked by hand because QWebSocket has both a getter and a signal
    // named error.
    connect(m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, &AiManager::slotError);
    connect(m_socket, &QWebSocket::connected, this, &AiManager::slotConnected);
    connect(m_reconnectTimer, &QTimer::timeout, this, &AiManager::reconnect);
    connectAi();
}

// Opens the existing socket and is used for the first connection and for each reconnect, so the
// file id, nickname and sign-in are looked up afresh every time.
void AiManager::connectAi()
{
    if (!m_socket)
        return;
    QUrl url(RequestResource::instance()->apiBaseUrl() + kAiApi + QStringLiteral("/ws"));
    // Copied before the scheme changes to wss, because mayCarryAuthorization() is asked about the
    // address in its original scheme.
    QUrl httpsForm = url;
    url.setScheme(QStringLiteral("wss"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("language"), QStringLiteral("English"));
    query.addQueryItem(QStringLiteral("file_id"), cloudFileId());
    query.addQueryItem(QStringLiteral("nickname"), nickname());
    url.setQuery(query);

    // The sign-in travels in the handshake's header, never in the URL, and only to the API host.
    QNetworkRequest request(url);
    RequestResource::applyTlsSettings(request);
    const QString token = authorization();
    if (!token.isEmpty() && RequestResource::instance()->mayCarryAuthorization(httpsForm))
        request.setRawHeader("Authorization", token.toUtf8());
    // QWebSocket goes by its own TLS configuration rather than the request's, so the settings
    // applied to the request are copied over.
    m_socket->setSslConfiguration(request.sslConfiguration());
    qInfo() << "AiManager::connectAi()";
    // Returns before the connection stands; the outcome arrives in slotConnected(), slotError() or
    // slotDisConnected().
    m_socket->open(request);
}

// Reuses the same socket, so its signal connections stay in place. The timer behind it repeats,
// which gives further tries until slotConnected() stops it.
void AiManager::reconnect()
{
    if (!m_socket)
        return;
    qInfo() << "try to reconnect!";
    m_socket->abort();
    connectAi();
}

void AiManager::sendMessage(const QString& text)
{
    if (!m_connected || !m_socket) {
        emit signalErrorCode(NoAnswer);
        qWarning() << "Failed it's not running...";
        return;
    }
    // The question's text stays out of the log.
    qInfo() << "AiManager::sendMessage";
    // Pieces left from an earlier answer would otherwise be read as the beginning of the new one.
    clearQueue();
    m_socket->sendTextMessage(text);
    // Limits the wait for the first message only: slotRecvTextMsg() stops the timer and does not
    // start it again between pieces. A new question restarts the wait.
    m_answerTimer->start(answerTimeout());
}

void AiManager::getHistory(const QString& fileId, const QString& questionId)
{
    qInfo() << "AiManager::getHistory";
    RequestTask* task = RequestManager::instance()->createTask();
    // This is a copy that keeps what createTask() filled in. Changes to it reach the task only
    // through setRequest().
    HttpRequestParam param = task->param;
    QUrl url(RequestResource::instance()->apiBaseUrl() + kAiApi + QStringLiteral("/get-dialog"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("file_id"), fileId);
    query.addQueryItem(QStringLiteral("size"), QString::number(kPageSize));
    query.addQueryItem(QStringLiteral("question_id"), questionId);
    url.setQuery(query);
    param.request.setUrl(url);
    param.method = HttpRequestParam::Get;
    param.timeout = 30000;
    task->setRequest(param);
    // Connected before the task is queued, so that its finished signal cannot be missed.
    connect(task, &RequestTask::finished, this, &AiManager::slotHistoryRequest);
    RequestManager::instance()->addTask(task, false);
}

void AiManager::fileSaveAndAnalysis(const QString& fileId)
{
    RequestTask* task = RequestManager::instance()->createTask();
    HttpRequestParam param = task->param;
    param.request.setUrl(QUrl(RequestResource::instance()->apiBaseUrl() + kAiApi + QStringLiteral("/analysis-file")));
    param.method = HttpRequestParam::Post;
    param.body =
        QJsonDocument(QJsonObject{{"file_id", fileId}, {"nickname", nickname()}}).toJson(QJsonDocument::Compact);
    // The analysis has its own configurable limit, unlike the fixed 30000 of the history and clear
    // requests.
    param.timeout = analysisTimeout();
    task->setRequest(param);
    connect(task, &RequestTask::finished, this, &AiManager::slotFileSaveAndAnalysis);
    RequestManager::instance()->addTask(task, false);
}

void AiManager::clearHistory()
{
    // Pieces of an unfinished answer must not show up after the conversation is gone.
    clearQueue();
    RequestTask* task = RequestManager::instance()->createTask();
    HttpRequestParam param = task->param;
    param.request.setUrl(QUrl(RequestResource::instance()->apiBaseUrl() + kAiApi + QStringLiteral("/clear-dialog")));
    param.method = HttpRequestParam::Post;
    // The file id is the document's current one, whereas getHistory() and fileSaveAndAnalysis()
    // take theirs from the caller.
    param.body = QJsonDocument(QJsonObject{{"file_id", cloudFileId()}}).toJson(QJsonDocument::Compact);
    param.timeout = 30000;
    task->setRequest(param);
    connect(task, &RequestTask::finished, this, &AiManager::slotClearHistory);
    RequestManager::instance()->addTask(task, false);
}

// The closing "DONE" is handed out like any other piece, so the reader has to recognise it and not
// show it as text.
QString AiManager::takeChunk()
{
    QMutexLocker lock(&m_queueMutex);
    return m_queue.isEmpty() ? QString() : m_queue.takeFirst();
}

void AiManager::clearQueue()
{
    // The mutex is not recursive: a caller must not hold it already.
    QMutexLocker lock(&m_queueMutex);
    m_queue.clear();
}

// Separates a request that never got a reply from one the service refused. The first raises
// RequestFailed and ends the slot without its result signal; the second is reported through that
// signal.
bool AiManager::delivered(int state)
{
    if (state == 1)
        return true;
    emit signalErrorCode(RequestFailed);
    return false;
}

void AiManager::slotFileSaveAndAnalysis(int state, int code, QByteArray data, QVariant opaque)
{
    Q_UNUSED(code)
    Q_UNUSED(opaque)
    if (!delivered(state))
        return;
    QJsonObject object;
    if (replySucceeded(state, data, &object)) {
        // The token count may come as a number or a numeric string; a missing one is reported as
        // "0".
        const qint64 tokens = object.value(QStringLiteral("data")).toVariant().toLongLong();
        emit signalFileSaveAndAnalysis(true, QString::number(tokens));
        return;
    }
    qWarning() << "FileSaveAndAnalysis Request error";
    emit signalFileSaveAndAnalysis(false, QString());
}

void AiManager::slotHistoryRequest(int state, int code, QByteArray data, QVariant opaque)
{
    Q_UNUSED(code)
    Q_UNUSED(opaque)
    const bool first = m_firstHistoryReply;
    m_firstHistoryReply = false;
    if (!delivered(state))
        return;
    QJsonObject object;
    // Only the code is tested here; the "message" that the analysis and clear replies need is not
    // looked at.
    if (!ToolUtil::parseJsonObject(data, object) || object.value(QStringLiteral("code")).toInt() != 200) {
        qWarning() << "getHistory Request error";
        emit signalHistoryResult(Failed, HistoryData());
        return;
    }
    emit signalHistoryResult(first ? FirstPage : NextPage, buildPage(object));
}

void AiManager::slotClearHistory(int state, int code, QByteArray data, QVariant opaque)
{
    Q_UNUSED(code)
    Q_UNUSED(opaque)
    if (!delivered(state))
        return;
    QJsonObject object;
    if (replySucceeded(state, data, &object)) {
        emit signalClearHistorySuccess(true);
        return;
    }
    qWarning() << "Clear History Request error";
    emit signalClearHistorySuccess(false);
}

void AiManager::slotConnected()
{
    qInfo() << "DataReveive websocket is already connect!";
    m_connected = true;
    // Only the first successful connection in this client's life is reported as Connected; later
    // ones are Reconnected.
    const NetStatus status = m_firstConnection ? Connected : Reconnected;
    m_firstConnection = false;
    m_reconnectTimer->stop();
    // This slot runs again after every reconnect on the same socket. Without UniqueConnection each
    // message would then be queued twice, three times and so on.
    connect(m_socket, &QWebSocket::textMessageReceived, this, &AiManager::slotRecvTextMsg, Qt::UniqueConnection);
    emit singalCreateSocket(status);
}

void AiManager::slotDisConnected()
{
    qInfo() << "DataReceive websocket is disconnected!!!";
    // Cleared before the signal below, so that a listener asking isConnected() already gets false
    // and sendMessage() refuses.
    m_connected = false;
    m_answerTimer->stop();
    // An answer cut off by the drop never gets its "DONE": its pieces would lead the next one.
    clearQueue();
    emit singalCreateSocket(Disconnected);
    m_reconnectTimer->start(reconnectInterval());
}

// Leaves m_connected and the reconnect timer to slotDisConnected(). When a drop raises both
// signals, listeners get Disconnected twice and must cope with that.
void AiManager::slotError(QAbstractSocket::SocketError error)
{
    m_answerTimer->stop();
    emit singalCreateSocket(Disconnected);
    qWarning() << "DataReceive::slotError" << int(error) << (m_socket ? m_socket->errorString() : QString());
}

void AiManager::slotRecvTextMsg(QString msg)
{
    const QJsonObject object = QJsonDocument::fromJson(msg.toUtf8()).object();
    // Any message ends the wait, including one that reports an error.
    m_answerTimer->stop();
    // On the socket, success is code 0 with an empty message, not the 200 of the HTTP replies. A
    // missing code also reads as 0.
    if (object.value(QStringLiteral("code")).toInt() != 0 ||
        !object.value(QStringLiteral("message")).toString().isEmpty()) {
        emit signalErrorCode(RequestFailed);
        return;
    }
    const QString piece = object.value(QStringLiteral("data")).toString();
    {
        // The inner block releases the mutex before the signal goes out. A listener that calls
        // takeChunk() directly from its slot would otherwise deadlock on it.
        QMutexLocker lock(&m_queueMutex);
        m_queue.append(piece);
    }
    // The pieces "Hel", "lo" and "DONE" leave three entries in the queue and raise the signal
    // once, at the third.
    if (piece == QStringLiteral("DONE"))
        emit signalTextReceived();
}
