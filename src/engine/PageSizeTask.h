#pragma once

#include "engine/AbstractTask.h"
#include "engine/DocTaskParams.h"

// Fetches the engine pages of pages opened at an assumed size, for at most kSliceMs, so that the
// renders asked meanwhile are not kept waiting; the controller queues the next slice.
class PageSizeTask final : public AbstractTask {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageSizeTask)

public:
    static constexpr int kSliceMs = 15;

    explicit PageSizeTask(QSharedPointer<PageSizeReqParam> request, QObject* parent = nullptr);
    ~PageSizeTask() override;

    bool run(QSharedPointer<ovd::TaskRspParam>& response) override;
    void callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response) override;

signals:
    void finishTask(PageSizeRspParam param);
};
