/*
 * Polls CUPS for each watched job from a worker object on its own thread. The public calls post
 * lambdas to that thread, so the job table and the timer are used there alone and need no lock.
 * The timer runs while the table holds a job, and a job leaves the table when it ends, is
 * forgotten by the scheduler or stays unanswered too long. Signals are emitted on the owner object
 * but from the worker's thread.
 */
#include "convert/CupsJobWatch.h"

#include "convert/CupsPrint.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QHash>
#include <QThread>
#include <QTimer>

namespace {

constexpr int kPollMs = 250;
// A scheduler that does not answer for this long has lost the job for the user.
constexpr int kLostAfterMs = 15000;

struct Watched {
    QString printer;
    CupsJobStatus last;
    int silentMs = 0;
};

} // namespace

class CupsJobWatch::Worker final : public QObject {
public:
    // The timer is a child, so it moves to the thread with the worker.
    explicit Worker(CupsJobWatch* owner) : m_owner(owner), m_timer(new QTimer(this))
    {
        m_timer->setInterval(kPollMs);
        connect(m_timer, &QTimer::timeout, this, &Worker::poll);
    }

    void watch(int jobId, const QString& printer)
    {
        // Inserting replaces an entry with the same id, so watching a job again clears its last
        // state and silence count and the next answer is reported afresh.
        m_jobs.insert(jobId, Watched{printer, {}, 0});
        // The first state at once: a quick job may be done before the next tick.
        pollOne(jobId);
        if (!m_jobs.isEmpty())
            m_timer->start();
    }

    void cancel(int jobId, const QString& printer)
    {
        QString error;
        const bool cancelled = CupsPrint::cancelJob(printer, jobId, &error);
        qDebug() << "cupsCancelJob" << jobId << cancelled << error;
        emit m_owner->cancelAnswered(jobId, cancelled, error);
        // Polled at once, so a cancelled job's new state is reported without waiting for the next
        // tick.
        if (m_jobs.contains(jobId))
            pollOne(jobId);
    }

private:
    void poll()
    {
        // A copy of the ids, because pollOne() erases entries from the hash while this loop runs.
        const QList<int> ids = m_jobs.keys();
        for (int id : ids)
            pollOne(id);
        if (m_jobs.isEmpty())
            m_timer->stop();
    }

    void pollOne(int jobId)
    {
        auto it = m_jobs.find(jobId);
        if (it == m_jobs.end())
            return;
        QString error;
        const CupsJobStatus status = CupsPrint::jobStatus(jobId, &error);
        if (!status.answered) {
            // Counts unanswered polls, not clock time: 15000 / 250 makes 60 in a row, and time
            // spent blocked in a query is not added. An answer sets it back to 0.
            it->silentMs += kPollMs;
            if (it->silentMs < kLostAfterMs)
                return;
            qWarning() << "CUPS job" << jobId << "lost:" << error;
            m_jobs.erase(it);
            emit m_owner->jobChanged(jobId, Lost, error, 0);
            return;
        }
        it->silentMs = 0;
        if (!status.found) {
            m_jobs.erase(it);
            emit m_owner->jobChanged(jobId, Gone, QString(), 0);
            return;
        }
        const bool changed =
            status.state != it->last.state || status.reason != it->last.reason || status.sheets != it->last.sheets;
        it->last = status;
        // The iterator is dead after the erase, so the signal below reads the local status.
        if (status.ended())
            m_jobs.erase(it);
        if (changed)
            emit m_owner->jobChanged(jobId, status.state, status.reason, status.sheets);
    }

    CupsJobWatch* m_owner;
    QHash<int, Watched> m_jobs;
    QTimer* m_timer;
};

CupsJobWatch::CupsJobWatch() : m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("CUPS job watch"));
    m_worker = new Worker(this);
    m_worker->moveToThread(m_thread.get());
    connect(m_thread.get(), &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
}

CupsJobWatch::~CupsJobWatch()
{
    stop();
    m_thread->wait();
}

void CupsJobWatch::stop()
{
    if (!m_worker)
        return;
    // Cleared first, so later calls to watch(), cancel() or stop() return at once; the worker
    // itself is deleted when the thread finishes.
    m_worker = nullptr;
    m_thread->quit();
    // A scheduler that does not answer must not hold up the end of the program.
    m_thread->wait(QDeadlineTimer(3000));
}

void CupsJobWatch::watch(int jobId, const QString& printer)
{
    if (!m_worker)
        return;
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, jobId, printer] { worker->watch(jobId, printer); }, Qt::QueuedConnection);
}

void CupsJobWatch::cancel(int jobId, const QString& printer)
{
    if (!m_worker)
        return;
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, jobId, printer] { worker->cancel(jobId, printer); }, Qt::QueuedConnection);
}
