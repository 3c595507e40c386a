#pragma once

#include <QObject>
#include <QString>

#include <memory>

// Follows CUPS jobs on a thread of its own: asks the scheduler for each watched job's state a few
// times a second and reports every change until the job has ended. Jobs are cancelled there
// too, so that neither a busy print thread nor a slow scheduler holds up the window. Its
// operations may be called from any thread; its signals come from its own thread.
class CupsJobWatch final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CupsJobWatch)

public:
    // Pseudo states beside the IPP ones of CupsJobStatus: the scheduler forgot the job (it has
    // left the queue), or stopped answering about it.
    static constexpr int Gone = -2;
    static constexpr int Lost = -1;

    CupsJobWatch();
    ~CupsJobWatch() override;

    void watch(int jobId, const QString& printer);
    void cancel(int jobId, const QString& printer);
    // Stops the thread (waiting a few seconds at most); nothing is reported afterwards.
    void stop();

signals:
    // A watched job's state changed (an IPP job state, Gone or Lost) with CUPS's reason and the
    // sheets done. After a final state (Stopped and above, Gone, Lost) the job is not watched.
    void jobChanged(int jobId, int state, const QString& reason, int sheets);
    // The scheduler's answer to a cancel: done, or its reason for refusing.
    void cancelAnswered(int jobId, bool cancelled, const QString& error);

private:
    class Worker;
    std::unique_ptr<QThread> m_thread;
    Worker* m_worker = nullptr;
};
