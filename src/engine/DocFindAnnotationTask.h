#pragma once

#include "engine/AbstractTask.h"
#include "engine/DocTaskParams.h"

// Finds the annotation under a point of a page and reads it into a record. Runs on the worker.
class DocFindAnnotationTask final : public AbstractTask {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocFindAnnotationTask)

public:
    explicit DocFindAnnotationTask(QSharedPointer<DocFindAnnotationReqParam> request, QObject* parent = nullptr);
    ~DocFindAnnotationTask() override;

    // Always true; the response's record is null when nothing is under the point.
    bool run(QSharedPointer<ovd::TaskRspParam>& response) override;
    void callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response) override;

signals:
    void finishTask(DocFindAnnotationRspParam param);
};
