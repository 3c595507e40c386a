#pragma once

#include <QMetaType>
#include <QString>

// One item of the AI chat list: a question, an answer or a waiting bubble. Made by the AI client
// (history pages) and by the panel; owned by the chat model once handed to it.
struct AiDataItem {
    enum MessageStatus : qint32 {
        Running = 0,   // made by the panel while it runs; answers loaded from the history
        History = 1,   // a question loaded from the history
        Retryable = 2, // the only status whose retry press is taken
        Failed = 3,    // the answer failed
    };
    enum RoleType : qint32 {
        Waiting = 0,
        Question = 1,
        Answer = 2,
    };

    AiDataItem() = default;
    AiDataItem(MessageStatus status, RoleType roleType, const QString& aiText, const QString& time,
               const QString& questionId)
        : status(status), roleType(roleType), aiText(aiText), time(time), questionId(questionId)
    {
    }

    MessageStatus status = Running;
    RoleType roleType = Waiting;
    QString aiText;
    QString time;                             // already formatted "yyyy/MM/dd hh:mm:ss"
    QString questionId = QStringLiteral("0"); // "0" for items the panel makes itself
    bool finished = true;                     // the text is complete
};

using MessageStatus = AiDataItem::MessageStatus;
using RoleType = AiDataItem::RoleType;

Q_DECLARE_METATYPE(AiDataItem::MessageStatus)
Q_DECLARE_METATYPE(AiDataItem::RoleType)
