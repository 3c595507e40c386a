#pragma once

#include "engine/AbstractTask.h"
#include "engine/DocTaskParams.h"

// Writes the editable information entries of a record into the engine document.
class SetProPertiesTask final : public AbstractTask {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SetProPertiesTask)

public:
    explicit SetProPertiesTask(QSharedPointer<SetProPertiesReqParam> request, QObject* parent = nullptr);
    ~SetProPertiesTask() override;

    bool run(QSharedPointer<ovd::TaskRspParam>& response) override;
    void callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response) override;

signals:
    void finishTask(SetProPertiesRsqParam param);
};
