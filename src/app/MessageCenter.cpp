/*
 * Keeps page-message listeners with their type masks and passes each message to those whose mask
 * covers its type. The bus's listener map and each listener's list of buses mirror each other, so
 * whichever side is destroyed first takes itself out of the other. Direct and event-loop sends
 * both end in dispatchMessage.
 */
#include "MessageCenter.h"

#include "NotifyMessage.h"

NotifyMessage::~NotifyMessage()
{
    for (const QPointer<MessageCenter>& bus : std::as_const(m_buses)) {
        if (bus)
            bus->forgetListener(this);
    }
}

MessageCenter::MessageCenter(QObject* parent) : QObject(parent)
{
    // An invocation queued to another thread copies its arguments through the metatype system, so
    // both types are registered before a message can be sent.
    qRegisterMetaType<QSharedPointer<ovd::NotifyMsg>>("QSharedPointer<ovd::NotifyMsg>");
    qRegisterMetaType<ovd::MessageType>("ovd::MessageType");
}

MessageCenter::~MessageCenter()
{
    for (auto it = m_listeners.cbegin(); it != m_listeners.cend(); ++it)
        it.key()->m_buses.removeAll(this);
}

void MessageCenter::registerListener(ovd::MessageTypes mask, NotifyMessage* listener)
{
    if (!listener)
        return;
    // The bus enters the listener's list on first registration only, which keeps that list free of
    // duplicates.
    if (!m_listeners.contains(listener))
        listener->m_buses.append(this);
    m_listeners.insert(listener, mask);
}

void MessageCenter::forgetListener(NotifyMessage* listener)
{
    m_listeners.remove(listener);
}

void MessageCenter::sendMessage(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg, bool direct)
{
    if (direct) {
        dispatchMessage(type, msg);
        return;
    }
    QMetaObject::invokeMethod(this, "dispatchMessage", Qt::AutoConnection, Q_ARG(ovd::MessageType, type),
                              Q_ARG(QSharedPointer<ovd::NotifyMsg>, msg));
}

void MessageCenter::dispatchMessage(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg> msg)
{
    // Walk a copy: listeners may register (or be destroyed) while the message goes round.
    const QList<NotifyMessage*> listeners = m_listeners.keys();
    for (NotifyMessage* listener : listeners) {
        // Looked up again because an earlier notify may have removed this listener; its pointer is
        // not followed unless it is still registered.
        const auto it = m_listeners.constFind(listener);
        if (it != m_listeners.cend() && (it.value() & type) == type)
            listener->notify(type, msg);
    }
}
