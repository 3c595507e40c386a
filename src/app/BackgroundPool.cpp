#include "app/BackgroundPool.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <mutex>

QThreadPool* backgroundPool()
{
    static std::mutex mutex;
    static QPointer<QThreadPool> pool;
    std::lock_guard lock(mutex);
    // Made again for a new application object: the last one took its pool with it, after
    // waiting for the pool's jobs.
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setObjectName(QStringLiteral("OrvendelBackground"));
    }
    return pool;
}
