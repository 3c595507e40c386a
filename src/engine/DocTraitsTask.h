#pragma once

#include "engine/AbstractTask.h"
#include "engine/TaskParam.h"

#include <QString>

class PDFDocument;

struct DocTraitsReqParam : ovd::TaskReqParam {
    PDFDocument* document = nullptr;
};

struct DocTraitsRspParam : ovd::TaskRspParam {
    QString tag;
};

// Works out the document's trait tag on the task worker: it parses the first pages, which on a
// large manual takes tens of milliseconds and would wait for the engine lock behind a render.
class DocTraitsTask final : public AbstractTask {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocTraitsTask)

public:
    explicit DocTraitsTask(QSharedPointer<DocTraitsReqParam> request, QObject* parent = nullptr);
    ~DocTraitsTask() override;

    bool run(QSharedPointer<ovd::TaskRspParam>& response) override;
    void callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response) override;

signals:
    void finishTask(const QString& tag);
};
