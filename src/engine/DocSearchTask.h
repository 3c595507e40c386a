#pragma once

#include "engine/AbstractTask.h"
#include "engine/DocTaskParams.h"

// Runs one text search through the search panel's searcher, a slice of pages at a time; the
// matches reach the panel through the searcher's own signals. Runs on the worker.
class DocSearchTask final : public AbstractTask {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocSearchTask)

public:
    explicit DocSearchTask(QSharedPointer<DocSearchReqParam> request, QObject* parent = nullptr);
    ~DocSearchTask() override;

    // Whether the searcher ran the search (it has a document and the text is not empty).
    bool run(QSharedPointer<ovd::TaskRspParam>& response) override;
    void callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response) override;
    bool hasMore() const override { return m_nextPage >= 0; }

    // Pages searched per slice, in milliseconds: renders and the GUI's engine reads come between.
    static constexpr int SliceMs = 15;

signals:
    void finishTask(DocSearchRspParam param);

private:
    int m_nextPage = 0;
};
