/*
 * Runs engine tasks on one worker thread whose event loop drives the queue: adding or filling a
 * task posts a call to executeTask, which takes one task, runs it once and posts the next call.
 * The queues are shared between threads under m_queueLock, which is not held while a task runs,
 * delivers or is cancelled. A task with more to do goes to m_resumed together with its response
 * and is picked again once m_pending is empty.
 */
#include "engine/TaskManager.h"

#include "app/Framework.h"
#include "engine/EngineLock.h"

#include <QDeadlineTimer>
#include <QMetaObject>
#include <QMutexLocker>

#include <mutex>
#include <utility>

namespace {

std::once_flag g_once;
std::shared_ptr<TaskManager> g_instance;

} // namespace

std::shared_ptr<TaskManager> TaskManager::instance()
{
    // call_once does not run again after release(), so no second manager is made and instance()
    // stays empty.
    std::call_once(g_once, [] { g_instance = std::shared_ptr<TaskManager>(new TaskManager()); });
    return g_instance;
}

void TaskManager::release()
{
    // The global is emptied first; the manager is destroyed at the end of this function unless a
    // caller still holds a copy.
    std::shared_ptr<TaskManager> last = std::exchange(g_instance, nullptr);
    if (last)
        last->stop();
}

TaskManager::TaskManager()
{
    qRegisterMetaType<QSharedPointer<ovd::TaskReqParam>>();
    qRegisterMetaType<QSharedPointer<ovd::TaskRspParam>>();
    // Direct, so the flag is set on the worker before its event loop handles the first posted
    // executeTask.
    connect(&m_worker, &QThread::started, this, [this] {
        QMutexLocker locker(&m_queueLock);
        m_started = true;
    }, Qt::DirectConnection);
    moveToThread(&m_worker);
    m_worker.start(QThread::InheritPriority);
}

TaskManager::~TaskManager()
{
    stop();
    // A task that outlived the bounded wait still runs on the worker: a QThread destroyed while
    // running ends the process, and the engine must not be shut down under the task.
    m_worker.wait();
}

TaskId TaskManager::addTask(const QSharedPointer<AbstractTask>& task, Priority priority)
{
    QMutexLocker locker(&m_queueLock);
    ++m_lastId;
    (priority == Priority::Idle ? m_idle : m_pending).append({m_lastId, task});
    QMetaObject::invokeMethod(this, "executeTask", Qt::QueuedConnection);
    return m_lastId;
}

TaskId TaskManager::reserve()
{
    QMutexLocker locker(&m_queueLock);
    ++m_lastId;
    m_pending.append({m_lastId, nullptr});
    return m_lastId;
}

bool TaskManager::fill(TaskId id, const QSharedPointer<AbstractTask>& task)
{
    QMutexLocker locker(&m_queueLock);
    for (Queued& queued : m_pending) {
        if (queued.id == id && !queued.task) {
            queued.task = task;
            QMetaObject::invokeMethod(this, "executeTask", Qt::QueuedConnection);
            return true;
        }
    }
    return false;
}

bool TaskManager::dropQueued(QList<Queued>& queue, TaskId id)
{
    // Cancels mostly hit tasks added last (renders scrolled past): search from the back.
    for (qsizetype i = queue.size() - 1; i >= 0; --i) {
        if (queue.at(i).id == id) {
            queue.removeAt(i);
            return true;
        }
    }
    return false;
}

void TaskManager::cancelTask(TaskId id, bool& wasRunning)
{
    QSharedPointer<AbstractTask> running;
    {
        QMutexLocker locker(&m_queueLock);
        if (m_running && m_runningId == id) {
            running = m_running;
        } else if (m_resumed.contains(id)) {
            // Half done: it runs once more, sees the flag and still delivers.
            running = m_resumed.value(id).task;
        } else if (dropQueued(m_pending, id)) {
            // It may have been a reservation holding the tasks behind it.
            QMetaObject::invokeMethod(this, "executeTask", Qt::QueuedConnection);
        } else {
            dropQueued(m_idle, id);
        }
    }
    wasRunning = !running.isNull();
    // Called without the queue lock; the local pointer keeps the task alive if its run ends
    // meanwhile.
    if (running)
        running->cancel();
}

bool TaskManager::isRunning(TaskId id) const
{
    QMutexLocker locker(&m_queueLock);
    return (m_running && m_runningId == id) || m_resumed.contains(id);
}

bool TaskManager::waitUntilIdle(int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker locker(&m_queueLock);
    while (m_running || !m_pending.isEmpty() || !m_idle.isEmpty() || !m_resumed.isEmpty()) {
        // stop() wakes this wait too, which then gives up at once if a task still runs, rather
        // than using up the timeout.
        if (m_stopped || !m_runEnded.wait(&m_queueLock, deadline))
            return false;
    }
    return true;
}

bool TaskManager::waitUntilEnded(TaskId id, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker locker(&m_queueLock);
    // executeTask clears m_running after callback and finished, so an ended task has also
    // delivered. An id still waiting in a queue passes at once.
    while ((m_running && m_runningId == id) || m_resumed.contains(id)) {
        if (!m_runEnded.wait(&m_queueLock, deadline))
            return false;
    }
    return true;
}

void TaskManager::stop()
{
    QSharedPointer<AbstractTask> running;
    {
        QMutexLocker locker(&m_queueLock);
        m_pending.clear();
        m_idle.clear();
        m_resumed.clear();
        m_stopped = true;
        running = m_running;
        m_runEnded.wakeAll();
    }
    if (running)
        running->cancel();
    if (m_worker.isRunning()) {
        m_worker.quit();
        m_worker.wait(500);
    }
}

bool TaskManager::takeNext(TaskId& id, QSharedPointer<AbstractTask>& task, QSharedPointer<ovd::TaskRspParam>& response)
{
    // With id 5 reserved and 6 added behind it, 6 stays put, and so do resumed and idle tasks,
    // until fill(5) or cancelTask(5) posts another executeTask.
    if (!m_pending.isEmpty()) {
        // A reserved place not yet filled holds everything behind it.
        if (!m_pending.constFirst().task)
            return false;
        Queued next = m_pending.takeFirst();
        id = next.id;
        task = std::move(next.task);
    } else if (!m_resumed.isEmpty()) {
        // The lowest id first: of two half-done tasks 3 and 4, 3 gets its slices until it is done,
        // then 4 goes on.
        id = m_resumed.firstKey();
        Slice slice = m_resumed.take(id);
        task = slice.task;
        response = slice.response;
    } else if (!m_idle.isEmpty()) {
        Queued next = m_idle.takeFirst();
        id = next.id;
        task = std::move(next.task);
    } else {
        return false;
    }
    return true;
}

void TaskManager::executeTask()
{
    QSharedPointer<AbstractTask> task;
    QSharedPointer<ovd::TaskRspParam> response;
    TaskId id = 0;
    {
        QMutexLocker locker(&m_queueLock);
        // Nothing is lost by returning during a run: that run posts a new call when it ends.
        if (!m_started || m_running)
            return;
        if (!takeNext(id, task, response)) {
            locker.unlock();
            // Turns asked for while the last task ran go out now, not with the next task.
            EngineLock::letWaitersIn(0);
            return;
        }
        m_busy = true;
        m_runningId = id;
        m_running = task;
    }
    EngineLock::letWaitersIn();
    {
        EngineLock engineLock(EngineLock::Worker);
        // The return value is not looked at: callback gets whatever run left in the response. A
        // resumed task receives the response of its earlier slice here.
        task->run(response);
    }
    const bool more = task->hasMore();
    if (!more) {
        // Outside the engine lock, but on the worker and with m_running still set: waiting for
        // this same id from here would last until the timeout.
        task->callback(id, response);
        emit task->finished(id);
    }
    {
        QMutexLocker locker(&m_queueLock);
        // Done under the same lock as clearing m_running, so isRunning() sees no gap between
        // slices. After stop() a half-done task is dropped without a callback.
        if (more && !m_stopped)
            m_resumed.insert(id, {task, response});
        m_running.clear();
        m_busy = false;
        m_runEnded.wakeAll();
    }
    QMetaObject::invokeMethod(this, "executeTask", Qt::QueuedConnection);
}
