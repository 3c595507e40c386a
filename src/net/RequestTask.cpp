/*
 * Carries one request from the queue to its signals. run() creates a RequestUtil, connects its
 * signals to the task and starts the HTTP method; onFinished() passes the result on, releases the
 * util and announces requestFinished last. abort() can overlap with run(), so the two settle
 * through flags under one mutex whether the request still starts.
 */
#include "net/RequestTask.h"

#include "net/RequestManager.h"
#include "net/RequestUtil.h"

#include <QMutexLocker>

RequestTask::RequestTask() = default;

RequestTask::~RequestTask() = default;

void RequestTask::setRequest(const HttpRequestParam& request)
{
    param = request;
}

void RequestTask::run()
{
    auto* util = new RequestUtil(accessManager);
    util->stream = param.stream;
    {
        QMutexLocker lock(&m_mutex);
        // An abort that came while the manager was handing the task over: it never starts.
        if (m_abortRequested) {
            delete util;
            deleteLater();
            return;
        }
        m_util = util;
        // Stays true after onFinished() clears m_util. That lets abort() tell a finished task
        // (started, no util) from one that is still waiting (not started).
        m_started = true;
    }
    connect(util, &RequestUtil::frameData, this, &RequestTask::frameData);
    connect(util, &RequestUtil::finished, this, &RequestTask::onFinished);
    connect(util, &RequestUtil::rawHeaderMap, this, &RequestTask::rawHeaderMap);
    connect(util, &RequestUtil::downloadProgress, this, &RequestTask::downloadProgress);
    connect(util, &RequestUtil::uploadProgress, this, &RequestTask::uploadProgress);
    switch (param.method) {
    case HttpRequestParam::Get:
        util->get(param.request, param.timeout);
        break;
    case HttpRequestParam::Post:
        util->post(param.request, param.body, param.timeout);
        break;
    case HttpRequestParam::Head:
        util->head(param.request, param.timeout);
        break;
    case HttpRequestParam::Delete:
        util->deleteResource(param.request, param.timeout);
        break;
    default:
        qDebug() << "Request::Unknown method" << param.method;
        break;
    }
}

void RequestTask::abort()
{
    RequestUtil* util = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        m_abortRequested = true;
        util = m_util;
        if (m_started && !util)
            return; // already reported
    }
    if (util) {
        // Called after the lock is released; requestAbort() takes the util's own mutex and only
        // queues the abort, so the caller does not wait for the reply to end.
        util->requestAbort();
        return;
    }
    // Still pending: whoever takes it out of the list (here or run) deletes it.
    auto manager = RequestManager::instance();
    if (manager && manager->removePending(this))
        deleteLater();
}

void RequestTask::onFinished(int state, int code, QByteArray data, QString urlKey, qlonglong costTime)
{
    emit innerFinished(state, code, data, param.opaque, urlKey, costTime);
    emit finished(state, code, data, param.opaque);
    {
        QMutexLocker lock(&m_mutex);
        // The util belongs to the thread that executed run(), so it is left to that thread's event
        // loop instead of being deleted here.
        if (m_util)
            m_util->deleteLater();
        m_util = nullptr;
    }
    emit requestFinished();
}
