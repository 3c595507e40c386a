/*
 * Sends page reads to the task worker and passes their answers on. The annotation search answers
 * through a signal, while the paragraph and image reads share readForEditMode, which differs only
 * in the task type and in the DocMode method its lambda calls.
 */
#include "engine/DocPageReads.h"

#include "engine/AnalyseEditImageTask.h"
#include "engine/DocBusinessController.h"
#include "engine/DocMode.h"
#include "engine/DocFindAnnotationTask.h"
#include "engine/ParseParagraphTask.h"

DocPageReads::DocPageReads(DocBusinessController& controller) : m_controller(controller) {}

DocPageReads::~DocPageReads() = default;

void DocPageReads::onFindAnnotationTask(QPointF point, int pageIndex, QRectF itemRect)
{
    IPage* engine = m_controller.enginePage(pageIndex);
    // Without an engine page nothing is queued, so ToFindAnnotationFinished is not emitted for
    // this call.
    if (!engine)
        return;
    auto request = QSharedPointer<DocFindAnnotationReqParam>::create();
    request->page = engine;
    request->pageIndex = pageIndex;
    request->pageRect = itemRect;
    request->point = point;
    m_controller.submitTask<DocFindAnnotationTask>(request, this, &DocPageReads::ToFindAnnotationFinished);
}

void DocPageReads::onParseParagraph(int pageIndex)
{
    readForEditMode<ParseParagraphTask, ParseParagraphReqParam>(
        pageIndex, [](DocMode& edit, const ParseParagraphRspParam& answer) {
            edit.paragraphsParsed(answer.pageIndex);
        });
}

void DocPageReads::slotAnalyseImage(int pageIndex)
{
    readForEditMode<AnalyseEditImageTask, AnalyseEditImageRequestParam>(
        pageIndex, [](DocMode& edit, const AnalyseEditImageResponseParam& answer) {
            edit.imagesAnalysed(answer.pageIndex, answer.images);
        });
}

template <typename Task, typename Request, typename Deliver>
void DocPageReads::readForEditMode(int pageIndex, Deliver deliver)
{
    auto request = QSharedPointer<Request>::create();
    request->document = m_controller.document();
    request->pageIndex = pageIndex;
    m_controller.submitTask<Task>(request, this, [deliver](DocPageReads* self, const auto& answer) {
        // The edit mode is looked up when the answer arrives, not when the read is queued: if
        // there is none by then, the answer is dropped.
        if (const auto edit = self->m_controller.modes().modeManager(ModeType::Edit))
            deliver(*edit, answer);
    });
}
