#include "app/SingleApplication.h"

#include "app/SingleApplicationPrivate.h"

#include <cstdlib>

SingleApplication::SingleApplication(int& argc, char* argv[], bool allowSecondary, int options, int timeout,
                                     const QString& userData)
    : QApplication(argc, argv), d(std::make_unique<SingleApplicationPrivate>(this))
{
    d->options = options;
    if (!userData.isEmpty())
        d->appData.append(userData);
    int exitCode = 0;
    if (!d->start(allowSecondary, timeout, &exitCode)) {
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
    if (!d->connectToPrimary(timeout, SingleApplicationPrivate::Reconnect))
        return false;
    return d->writeConfirmedMessage(timeout, message, mode);
}
