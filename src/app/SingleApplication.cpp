/*
 * Settles at construction whether this process is the primary, then forwards to the private object
 * that holds the registration, the server and the client socket. Owning a server is what marks the
 * primary, so the answer changes when handOver takes over or resignPrimary lets go.
 */
#include "app/SingleApplication.h"

#include "app/SingleApplicationPrivate.h"

#include <QElapsedTimer>
#include <QThread>

#include <cstdlib>

namespace {

constexpr int kSendTimeoutMs = 100;
constexpr int kSendPauseMs = 10;

} // namespace

// The block name is hashed from the application's name, organization and version during
// construction, so these must be set before it.
SingleApplication::SingleApplication(int& argc, char* argv[], bool allowSecondary, int options, int timeout,
                                     const QString& userData)
    : QApplication(argc, argv), d(std::make_unique<SingleApplicationPrivate>(this))
{
    d->options = options;
    if (!userData.isEmpty())
        d->appData.append(userData);
    int exitCode = 0;
    if (!d->start(allowSecondary, timeout, &exitCode)) {
        // std::exit does not run this object's destructor, so the private part is released by hand
        // first.
        d.reset();
        std::exit(exitCode);
    }
}

SingleApplication::~SingleApplication() = default;

bool SingleApplication::isPrimary() const
{
    return d->server != nullptr;
}

bool SingleApplication::isSecondaryInstance() const
{
    return d->server == nullptr;
}

quint32 SingleApplication::instanceId() const
{
    return d->instanceNumber;
}

bool SingleApplication::sendToPrimary(const QByteArray& message, int timeout, int mode)
{
    if (isPrimary())
        return false;
    // Connecting and sending each get the full time-out: 100 ms can become about 200.
    if (d->connectToPrimary(timeout, SingleApplicationPrivate::Reconnect) &&
        d->writeConfirmedMessage(timeout, message, mode))
        return true;
    // A half-done exchange would leave the next attempt out of step with the primary's frames.
    d->dropConnection();
    return false;
}

SingleApplication::HandOver SingleApplication::handOver(const QByteArray& message, int unansweredMs)
{
    QElapsedTimer waiting;
    waiting.start();
    while (!sendToPrimary(message, kSendTimeoutMs, 0)) {
        if (!d->primaryRegistered() && d->takeOver())
            return HandOver::BecamePrimary;
        if (waiting.elapsed() > unansweredMs)
            return HandOver::Unanswered;
        QThread::msleep(kSendPauseMs);
    }
    return HandOver::Delivered;
}

void SingleApplication::resignPrimary()
{
    d->resign();
}
