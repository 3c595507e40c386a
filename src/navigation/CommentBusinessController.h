#pragma once

#include "engine/TaskParam.h"

#include <QObject>
#include <QSharedPointer>

class CommentList;
struct CommentRspResult;
namespace ovd {
struct AnnotData;
}

// Parses the document's comments for one comment list and relays the document's annotation
// changes to it. Only the latest parse's result reaches the list.
class CommentBusinessController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommentBusinessController)

public:
    explicit CommentBusinessController(CommentList* list, QObject* parent = nullptr);

    TaskId lastTaskId() const { return m_lastTaskId; }

public slots:
    void handleFinished(QSharedPointer<CommentRspResult> result);
    void slotParseComment();
    void slotAddAnnotationFinished(QSharedPointer<ovd::AnnotData> record);
    void slotDeleteAnnotationFinished(QSharedPointer<ovd::AnnotData> record);

private:
    CommentList* m_list;
    TaskId m_lastTaskId = -1;
};
