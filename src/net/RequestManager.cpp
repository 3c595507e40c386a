#include "net/RequestManager.h"

#include "net/RequestResource.h"
#include "net/RequestTask.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <mutex>

namespace {

std::once_flag g_once;
std::shared_ptr<RequestManager> g_instance;

// The thread ends while the application still exists: one started just before the end would
// otherwise begin its loop after it, with nothing left to deliver its shutdown.
void stopWithApplication()
{
    if (g_instance)
        g_instance->stop();
}

} // namespace

std::shared_ptr<RequestManager> RequestManager::instance()
{
    std::call_once(g_once, [] {
        g_instance = std::make_shared<RequestManager>();
        if (QCoreApplication::instance())
            qAddPostRoutine(stopWithApplication);
    });
    return g_instance;
}

void RequestManager::release()
{
    g_instance.reset();
}

RequestManager::RequestManager() : m_thread(new QThread)
{
    qRegisterMetaType<QMap<QByteArray, QByteArray>>("QMap<QByteArray, QByteArray>");
    m_thread->setObjectName(QStringLiteral("RequestThread"));
    m_accessManager = new QNetworkAccessManager;
    m_accessManager->moveToThread(m_thread);
    moveToThread(m_thread);
    connect(this, &RequestManager::trigger, this, &RequestManager::runTask);
    m_thread->start(QThread::InheritPriority);
}

RequestManager::~RequestManager()
{
    if (stop()) {
        delete m_thread;
        return;
    }
    // Its access manager and the running task stay with it: the thread may still touch them. It
    // ends once the stuck call returns, and its QThread goes then.
    qWarning("The request thread did not end within %d ms; it is left to end on its own", StopWaitMs);
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
    m_thread->quit();
}

RequestTask* RequestManager::createTask()
{
    auto* task = new RequestTask;
    connect(task, &RequestTask::requestFinished, task, &QObject::deleteLater);
    // Direct: the filter runs on the task's thread before the feature's own slot.
    connect(task, &RequestTask::innerFinished, this, &RequestManager::responseFilter, Qt::DirectConnection);
    HttpRequestParam param;
    RequestResource::applyTlsSettings(param.request);
    RequestResource::instance()->applyHeaders(param.request, QStringLiteral("application/json"));
    task->setRequest(param);
    return task;
}

void RequestManager::addTask(IRequest* task, bool urgent)
{
    if (!task)
        return;
    if (m_stopped) {
        task->deleteLater();
        return;
    }
    // The sign-in goes to the API host of the current environment over https, nowhere else.
    if (!RequestResource::instance()->mayCarryAuthorization(task->param.request.url()))
        task->param.request.setRawHeader("Authorization", QByteArray());
    task->accessManager = m_accessManager;
    connect(task, &IRequest::requestFinished, this, &RequestManager::requestFinished);
    {
        QMutexLocker lock(&m_mutex);
        if (urgent)
            m_pending.prepend(task);
        else
            m_pending.append(task);
    }
    QMetaObject::invokeMethod(this, "runTask", Qt::AutoConnection);
}

bool RequestManager::removePending(IRequest* task)
{
    QMutexLocker lock(&m_mutex);
    return m_pending.removeOne(task);
}

void RequestManager::runTask()
{
    IRequest* task = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        if (m_pending.isEmpty() || m_stopped)
            return;
        task = m_pending.takeFirst();
    }
    // Started outside the lock: run takes the task's lock, which abort holds before ours.
    task->run();
}

void RequestManager::requestFinished()
{
    runTask();
}

bool RequestManager::stop()
{
    if (m_stopped.exchange(true))
        return !m_thread->isRunning() || m_thread->wait(StopWaitMs);
    QList<IRequest*> pending;
    {
        QMutexLocker lock(&m_mutex);
        pending.swap(m_pending);
    }
    for (IRequest* task : pending)
        task->deleteLater();
    if (!m_thread->isRunning())
        return true;
    if (QThread::currentThread() == m_thread) {
        shutdown();
        return true;
    }
    // Queued, not blocking: a thread stuck in a reply's set-up would hold the caller for good.
    QMetaObject::invokeMethod(this, "shutdown", Qt::QueuedConnection);
    // Once the application is gone (the instance ends with the process's statics), posted events
    // are no longer delivered: the loop is told to end directly, and its replies end with the process.
    if (!QCoreApplication::instance())
        m_thread->quit();
    return m_thread->wait(StopWaitMs);
}

void RequestManager::shutdown()
{
    if (m_accessManager) {
        for (QNetworkReply* reply : m_accessManager->findChildren<QNetworkReply*>())
            reply->abort();
        delete m_accessManager;
        m_accessManager = nullptr;
    }
    m_thread->quit();
}
