#pragma once

#include "engine/AbstractTask.h"
#include "engine/DocTaskParams.h"

// Checks a permission password; an accepted one gives the document owner access.
class GetPermissionTask final : public AbstractTask {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GetPermissionTask)

public:
    explicit GetPermissionTask(QSharedPointer<GetPermissionReqParam> request, QObject* parent = nullptr);
    ~GetPermissionTask() override;

    bool run(QSharedPointer<ovd::TaskRspParam>& response) override;
    void callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response) override;

signals:
    void finishTask(GetPermissionRspParam param);
};
