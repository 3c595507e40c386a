#pragma once

#include "app/NotifyMsg.h"

#include <QMap>
#include <QObject>

class NotifyMessage;

// Per-document bus of page-structure messages. A listener receives every message whose type
// bits all lie in its mask. Lives on the GUI thread; registration happens there only.
class MessageCenter final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MessageCenter)

public:
    explicit MessageCenter(QObject* parent = nullptr);
    ~MessageCenter() override;

    // Adds the listener or replaces its mask; the bus does not own it.
    void registerListener(ovd::MessageTypes mask, NotifyMessage* listener);
    // direct: every listener runs on the calling thread before this returns. Otherwise the
    // message goes through the bus thread's event loop (at once when called on that thread).
    void sendMessage(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg, bool direct);

private:
    friend class NotifyMessage;
    void forgetListener(NotifyMessage* listener);
    Q_INVOKABLE void dispatchMessage(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg> msg);

    QMap<NotifyMessage*, ovd::MessageTypes> m_listeners;
};
