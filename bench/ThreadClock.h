#pragma once

// The calling thread's clocks, for splitting a stall into work, waiting for a core and sleep.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMap>

#include <cstdlib>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace benchclock {

// CPU time the calling thread has used, ms.
inline double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The calling thread's time spent runnable but waiting for a core, ms, from the scheduler's
// statistics; 0 where they are not kept. A 1 ms stall meter reads it at every tick, so the file
// stays open and a reading is one pread: an open, read and close per tick took a quarter of a
// second of the GUI thread's CPU time in a 14 s search, time that counted as the search's.
inline double threadQueueMs()
{
    struct Stat {
        int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        ~Stat()
        {
            if (fd >= 0)
                ::close(fd);
        }
    };
    thread_local const Stat stat;
    if (stat.fd < 0)
        return 0;
    char buffer[128];
    const ssize_t n = ::pread(stat.fd, buffer, sizeof buffer - 1, 0);
    if (n <= 0)
        return 0;
    buffer[n] = 0;
    char* end = nullptr;
    std::strtoull(buffer, &end, 10); // time on a core
    return double(std::strtoull(end, nullptr, 10)) / 1e6;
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
