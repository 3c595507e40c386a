/*
 * Splits a save in two: run() does the writing and fills the response, then callback() sends a
 * copy of it, stamped with the task id, through finishTask.
 */
#pragma once

#include "engine/AbstractTask.h"
#include "engine/DocTaskParams.h"

// Saves the document to its working copy.
class DocSaveTask final : public AbstractTask {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocSaveTask)

public:
    explicit DocSaveTask(QSharedPointer<DocSaveReqParam> request, QObject* parent = nullptr);
    ~DocSaveTask() override;

    bool run(QSharedPointer<ovd::TaskRspParam>& response) override;
    void callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response) override;

signals:
    void finishTask(DocSaveRspParam param);
};
