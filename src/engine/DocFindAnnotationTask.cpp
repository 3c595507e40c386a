/*
 * Answers which annotation lies at a point of a shown page. run() maps the point through the
 * page's rectangle, asks the annotation manager and copies a hit into a record; callback() emits
 * the response.
 */
#include "engine/DocFindAnnotationTask.h"

#include "engine/AnnotData.h"
#include "engine/PageMapping.h"
#include "ravelith/IPage.h"

DocFindAnnotationTask::DocFindAnnotationTask(QSharedPointer<DocFindAnnotationReqParam> request, QObject* parent)
    : AbstractTask(request, parent)
{
}

DocFindAnnotationTask::~DocFindAnnotationTask() = default;

bool DocFindAnnotationTask::run(QSharedPointer<ovd::TaskRspParam>& response)
{
    auto rsp = QSharedPointer<DocFindAnnotationRspParam>::create();
    response = rsp;
    auto request = m_request.dynamicCast<DocFindAnnotationReqParam>();
    IAnnotManager* annots = request && request->page ? request->page->annotManager() : nullptr;
    // A missing page or annotation manager ends like a miss: the task succeeds with a null record.
    if (!annots)
        return true;
    const QPointF point = mapPagePoint(request->page, request->point, true, request->pageRect);
    // The hit is read into the response here, so the receiver gets a record and not the engine's
    // annotation.
    if (IAnnot* annot = annots->annotAtPoint(float(point.x()), float(point.y())))
        rsp->annot = annotDataFromEngine(annot->handle(), request->page, request->pageRect, request->pageIndex);
    return true;
}

void DocFindAnnotationTask::callback(TaskId, QSharedPointer<ovd::TaskRspParam> response)
{
    if (auto rsp = response.dynamicCast<DocFindAnnotationRspParam>())
        emit finishTask(*rsp);
}
