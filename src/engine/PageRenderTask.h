#pragma once

#include "engine/AbstractTask.h"
#include "engine/DocTaskParams.h"
#include "engine/RenderState.h"

#include <QImage>

class IPage;
class PDFDocument;
class PDFPage;

// Draws one page, or part of one, into an image. The page view and thumbnail kinds render in
// short slices and leave an unfinished render with the document, which the next task for the
// same rectangle continues; other kinds render in one go. Runs on the worker.
class PageRenderTask final : public AbstractTask {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageRenderTask)

public:
    static constexpr uint32_t FirstSliceMs = 100;
    static constexpr uint32_t ContinueSliceMs = 80;
    static constexpr uint32_t PlainSliceMs = 2000;

    explicit PageRenderTask(QSharedPointer<PageRenderReqParam> request, QObject* parent = nullptr);
    ~PageRenderTask() override;

    // False only without a request. The response's image is null when there is no page, the
    // render was cancelled or the engine could not draw.
    bool run(QSharedPointer<ovd::TaskRspParam>& response) override;
    // Emits finishTask unless the request was cancelled, and renderTimed for a sampled render.
    void callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response) override;

signals:
    void finishTask(TaskId taskId, RenderResultParam param);
    // A render picked for timing took this long; for the usage event, sent by the receiver.
    void renderTimed(qint64 elapsedMs);

private:
    // The request's document (the open's for the render ahead); null once it is gone.
    static PDFDocument* documentOf(const PageRenderReqParam& request);
    QSharedPointer<QImage> readerRender(PageRenderReqParam& request, int& completeness, qint64& elapsedMs);
    QSharedPointer<QImage> plainRender(PageRenderReqParam& request);
    // A new render of the request's rectangle; false when the engine cannot make its objects.
    static bool prepareRender(const RenderTaskParam& task, IPage* page, RenderState& state);
    static QSharedPointer<QImage> wrapStateBitmap(RenderState& state);
    static void drawAnnotations(IPage* page, const RenderState& state);
    static void writeBack(RenderTaskParam& task, const RenderState& state);
};
