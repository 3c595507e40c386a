#include "net/RequestManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace {
std::atomic<int> g_warnings{0};
}

// The request manager is a static instance that outlives the application. Its thread ends with
// the application, even one started just before the end (whose loop would otherwise begin with
// no application left), and a later stop does not wait for events that are no longer delivered.
int main(int argc, char** argv)
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg) {
            ++g_warnings;
            std::fprintf(stderr, "%s\n", qPrintable(text));
        }
    });
    std::shared_ptr<RequestManager> manager;
    QThread* thread = nullptr;
    {
        QCoreApplication app(argc, argv);
        manager = RequestManager::instance();
        thread = manager->thread();
    }
    if (!thread->isFinished()) {
        std::fprintf(stderr, "FAIL: the request thread outlived the application\n");
        return 1;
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
    if (g_warnings > 0) {
        std::fprintf(stderr, "FAIL: %d warnings at the end\n", g_warnings.load());
        return 1;
    }
    std::printf("PASS: the request thread ended in %lld ms after the application\n", static_cast<long long>(spent));
    return 0;
}
