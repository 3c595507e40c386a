#pragma once

#include "engine/AbstractTask.h"
#include "engine/DocTaskParams.h"

// Looks at the first pages of a document to tell whether it is scanned, off the GUI thread: the
// pages are parsed under the engine lock, which a long render may hold.
class DocScannedTask final : public AbstractTask {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocScannedTask)

public:
    explicit DocScannedTask(QSharedPointer<DocScannedReqParam> request, QObject* parent = nullptr);
    ~DocScannedTask() override;

    bool run(QSharedPointer<ovd::TaskRspParam>& response) override;
    void callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response) override;

signals:
    void finishTask(bool scanned);
};
