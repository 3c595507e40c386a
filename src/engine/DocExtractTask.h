#pragma once

#include "engine/AbstractTask.h"
#include "engine/DocTaskParams.h"

// Writes chosen pages into a new PDF file, or one file per page. A name already taken gets
// " (2)", " (3)" ...: an existing file is never overwritten.
class DocExtractTask final : public AbstractTask {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocExtractTask)

public:
    explicit DocExtractTask(QSharedPointer<DocExtractReqParam> request, QObject* parent = nullptr);
    ~DocExtractTask() override;

    bool run(QSharedPointer<ovd::TaskRspParam>& response) override;
    void callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response) override;

signals:
    void finishTask(DocExtractRspParam param);
};
