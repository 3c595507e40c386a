#pragma once

#include "engine/AbstractTask.h"
#include "engine/DocumentRegistry.h"
#include "engine/PageText.h"

#include <QRectF>

class IPage;
class ITextPage;

struct PageTextReqParam : ovd::TaskReqParam {
    DocumentToken token = 0;
    int pageIndex = -1;
    // The document's page generation when asked: pages moved or replaced since give no text.
    int generation = -1;
    QRectF pageRect;
};

// Reads the text and links of one page for assistive technology on the task worker, from a text
// page of its own that it releases again: the GUI thread never waits for a page's text.
class PageTextTask final : public AbstractTask {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageTextTask)

public:
    explicit PageTextTask(QSharedPointer<PageTextReqParam> request, QObject* parent = nullptr);
    ~PageTextTask() override;

    // False, with no text, when the document closed or its pages changed since the request.
    bool run(QSharedPointer<ovd::TaskRspParam>& response) override;
    void callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response) override;

    // The text of a loaded text page of `page`, boxes mapped into `pageRect`. Engine lock held.
    static PageText readPage(IPage* page, ITextPage* text, const QRectF& pageRect);

signals:
    // The page's text; null when it could not be read.
    void finishTask(int pageIndex, int generation, PageTextPtr text);
};
