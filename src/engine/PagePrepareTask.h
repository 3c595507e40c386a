#pragma once

#include "engine/AbstractTask.h"
#include "engine/DocumentRegistry.h"

#include <atomic>

struct PagePrepareReqParam : ovd::TaskReqParam {
    DocumentToken document = 0;
    int pageIndex = -1;
    // The engine page the edit changed; a page reloaded or moved meanwhile is left alone.
    quint64 pageHandle = 0;
    // Set when the body starts: edits made after that need a preparation of their own.
    std::atomic<bool> started{false};
};

// Writes an edited page's content back and reads it again for drawing, on the worker, so that a
// render asked a little later only draws. Queued at idle priority by the controller; answers
// nothing.
class PagePrepareTask final : public AbstractTask {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PagePrepareTask)

public:
    explicit PagePrepareTask(QSharedPointer<PagePrepareReqParam> request, QObject* parent = nullptr);
    ~PagePrepareTask() override;

    // True when the page was prepared.
    bool run(QSharedPointer<ovd::TaskRspParam>& response) override;
};
