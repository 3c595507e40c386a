#pragma once

// The calling thread's clocks, for splitting a stall into work, waiting for a core and sleep.

#include <QByteArray>
#include <QFile>
#include <QList>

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

} // namespace benchclock
