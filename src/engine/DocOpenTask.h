#pragma once

#include "engine/AbstractTask.h"
#include "engine/DocTaskParams.h"

// Loads a file into a new PDFDocument and reads its information and pages.
class DocOpenTask final : public AbstractTask {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocOpenTask)

public:
    explicit DocOpenTask(QSharedPointer<DocOpenReqParam> request, QObject* parent = nullptr);
    ~DocOpenTask() override;

    bool run(QSharedPointer<ovd::TaskRspParam>& response) override;
    void callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response) override;

signals:
    void finishTask(DocOpenRspParam param);
};
