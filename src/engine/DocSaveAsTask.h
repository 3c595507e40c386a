#pragma once

#include "engine/AbstractTask.h"
#include "engine/DocTaskParams.h"

// Saves the document to a chosen path (or the auto-save copy); the document's own path stays.
class DocSaveAsTask final : public AbstractTask {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocSaveAsTask)

public:
    explicit DocSaveAsTask(QSharedPointer<DocSaveReqParam> request, QObject* parent = nullptr);
    ~DocSaveAsTask() override;

    bool run(QSharedPointer<ovd::TaskRspParam>& response) override;
    void callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response) override;

signals:
    void finishTask(DocSaveRspParam param);
};
