#include "engine/DocPageReads.h"

#include "engine/AnalyseEditImageTask.h"
#include "engine/DocBusinessController.h"
#include "engine/DocControllerServices.h"
#include "engine/DocFindAnnotationTask.h"
#include "engine/ParseParagraphTask.h"

DocPageReads::DocPageReads(DocBusinessController& controller) : m_controller(controller) {}

DocPageReads::~DocPageReads() = default;

void DocPageReads::onFindAnnotationTask(QPointF point, int pageIndex, QRectF itemRect)
{
    IPage* engine = m_controller.enginePage(pageIndex);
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
    auto request = QSharedPointer<ParseParagraphReqParam>::create();
    request->document = m_controller.document();
    request->pageIndex = pageIndex;
    m_controller.submitTask<ParseParagraphTask>(
        request, this, [](DocPageReads* self, const ParseParagraphRspParam& answer) {
            if (const auto edit = self->m_controller.modes().modeManager(ModeType::Edit))
                DocControllerServices::instance().paragraphsParsed(*edit, answer.pageIndex);
        });
}

void DocPageReads::slotAnalyseImage(int pageIndex)
{
    auto request = QSharedPointer<AnalyseEditImageRequestParam>::create();
    request->document = m_controller.document();
    request->pageIndex = pageIndex;
    m_controller.submitTask<AnalyseEditImageTask>(
        request, this, [](DocPageReads* self, const AnalyseEditImageResponseParam& answer) {
            if (const auto edit = self->m_controller.modes().modeManager(ModeType::Edit))
                DocControllerServices::instance().imagesAnalysed(*edit, answer.pageIndex, answer.images);
        });
}
