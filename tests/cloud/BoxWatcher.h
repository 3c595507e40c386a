// Answers the modal boxes of the cloud flows from a timer, so that no box blocks a test.
#pragma once

#include "cloud/RenameDialog.h"
#include "widgets/MessageDialog.h"

#include <QApplication>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class BoxWatcher final : public QObject {
public:
    // Gets every visible box once per poll until it returns true (it answered the box).
    using Handler = std::function<bool(BaseModalDialog* box)>;

    explicit BoxWatcher(Handler handler) : m_handler(std::move(handler))
    {
        connect(&m_timer, &QTimer::timeout, this, &BoxWatcher::poll);
        m_timer.start(10);
    }

    // The text of each box seen, in order ("rename" for the rename prompt, the class name for
    // other dialogs).
    QStringList texts;

    static bool confirm(BaseModalDialog* box)
    {
        if (auto* message = qobject_cast<MessageDialog*>(box)) {
            message->confirmButton()->click();
            return true;
        }
        return false;
    }
    static bool cancel(BaseModalDialog* box)
    {
        if (auto* message = qobject_cast<MessageDialog*>(box)) {
            message->cancelButton()->click();
            return true;
        }
        box->closeButton()->click();
        return true;
    }

private:
    void poll()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<BaseModalDialog*>(widget);
            if (!box || !box->isVisible())
                continue;
            bool known = false;
            for (const QPointer<BaseModalDialog>& seen : std::as_const(m_seen))
                known = known || seen == box;
            if (!known) {
                m_seen.append(box);
                auto* message = qobject_cast<MessageDialog*>(box);
                if (message) {
                    const QString info = message->infoLabel()->text();
                    texts << message->tipLabel()->text() + (info.isEmpty() ? QString() : "|" + info);
                } else {
                    texts << (qobject_cast<RenameDialog*>(box) ? QStringLiteral("rename")
                                                               : QString::fromLatin1(box->metaObject()->className()));
                }
            }
            bool answered = false;
            for (const QPointer<BaseModalDialog>& done : std::as_const(m_answered))
                answered = answered || done == box;
            if (!answered && m_handler(box))
                m_answered.append(box);
        }
        // A box that went away may come back at the same address.
        m_seen.removeIf([](const QPointer<BaseModalDialog>& box) { return !box || !box->isVisible(); });
        m_answered.removeIf([](const QPointer<BaseModalDialog>& box) { return !box || !box->isVisible(); });
    }

    Handler m_handler;
    QTimer m_timer;
    QList<QPointer<BaseModalDialog>> m_seen;
    QList<QPointer<BaseModalDialog>> m_answered;
};
