#pragma once

#include "app/NotifyMsg.h"

#include <QList>
#include <QPointer>

class MessageCenter;

// Listener of a document message bus. A listener leaves every bus it joined when it is
// destroyed, so a bus that outlives it never calls it again.
class NotifyMessage {
public:
    virtual void notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg) = 0;

protected:
    NotifyMessage() = default;
    virtual ~NotifyMessage();
    NotifyMessage(const NotifyMessage&) = delete;
    NotifyMessage& operator=(const NotifyMessage&) = delete;

private:
    friend class MessageCenter;
    QList<QPointer<MessageCenter>> m_buses;
};
