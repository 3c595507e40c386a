#pragma once

// The calling thread's clocks, for splitting a stall into work, waiting for a core and sleep.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMap>

#include <time.h>

namespace benchclock {

// CPU time the calling thread has used, ms.
inline double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The calling thread's time spent runnable but waiting for a core, ms, from the scheduler's
// statistics; 0 where they are not kept.
inline double threadQueueMs()
{
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
    return fields.size() < 2 ? 0 : fields.at(1).toDouble() / 1e6;
}

// Every thread of the process: its id, and its CPU time and wait for a core so far, ms.
struct ThreadTimes {
    double cpuMs = 0;
    double queueMs = 0;
};

inline QMap<QString, ThreadTimes> processThreadTimes()
{
    QMap<QString, ThreadTimes> times;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks.filePath(id + QStringLiteral("/schedstat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
        if (fields.size() >= 2)
            times.insert(id, {fields.at(0).toDouble() / 1e6, fields.at(1).toDouble() / 1e6});
    }
    return times;
}

} // namespace benchclock
