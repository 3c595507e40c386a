#include "net/RequestManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

// The request manager is a static instance that outlives the application: its stop at the
// process's end must not wait for events that are no longer delivered.
int main(int argc, char** argv)
{
    std::shared_ptr<RequestManager> manager;
    {
        QCoreApplication app(argc, argv);
        manager = RequestManager::instance();
    }
    QElapsedTimer clock;
    clock.start();
    const bool stopped = manager->stop();
    const qint64 spent = clock.elapsed();
    if (!stopped || spent > RequestManager::StopWaitMs / 2) {
        std::fprintf(stderr, "FAIL: the request thread %s after %lld ms\n", stopped ? "ended" : "did not end",
                     static_cast<long long>(spent));
        return 1;
    }
    RequestManager::release();
    std::printf("PASS: the request thread ended in %lld ms after the application\n", static_cast<long long>(spent));
    return 0;
}
