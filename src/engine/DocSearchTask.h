#pragma once

#include "engine/AbstractTask.h"
#include "engine/DocTaskParams.h"

// Runs one text search through the search panel's searcher; the matches reach the panel
// through the searcher's own signals. Runs on the worker.
class DocSearchTask final : public AbstractTask {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocSearchTask)

public:
    explicit DocSearchTask(QSharedPointer<DocSearchReqParam> request, QObject* parent = nullptr);
    ~DocSearchTask() override;

    // Whether the searcher ran the search (it has a document and the text is not empty).
    bool run(QSharedPointer<ovd::TaskRspParam>& response) override;
    void callback(int taskId, QSharedPointer<ovd::TaskRspParam> response) override;

signals:
    void finishTask(DocSearchRspParam param);
};
