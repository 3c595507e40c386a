/*
 * Answers two questions about a caret away from the asker's thread: where its line stands and
 * which text properties apply there. run() finds the paragraph again from its address and fills a
 * response. callback() casts that response back to its own type and emits it by value, so a
 * receiver depends on neither the task nor the engine. A failed lookup still produces a response,
 * holding its defaults.
 */
#include "edit/CaretTasks.h"

#include "edit/EditCellItem.h"
#include "edit/ParagraphLookup.h"

#include "ravelith/IEditing.h"

namespace {

IParagraph* resolve(const ParagraphAddress& address)
{
    return paragraphs::paragraphById(paragraphs::pageByHandle(address.document, address.pageHandle),
                                     address.paragraphId);
}

} // namespace

CaretPosTask::CaretPosTask(QSharedPointer<CaretPosReqParam> request, QObject* parent)
    : AbstractTask(request, parent)
{
}

CaretPosTask::~CaretPosTask() = default;

bool CaretPosTask::run(QSharedPointer<ovd::TaskRspParam>& response)
{
    auto rsp = QSharedPointer<CaretPosRspParam>::create();
    response = rsp;
    const auto request = m_request.dynamicCast<CaretPosReqParam>();
    if (!request)
        return true;
    // Echoed before the lookup, so the receiver learns which position was asked for even when no
    // line is found.
    rsp->index = request->address.index;
    PDSDK_FloatPoint top;
    PDSDK_FloatPoint bottom;
    IParagraph* paragraph = resolve(request->address);
    if (paragraph && paragraph->caretLine(request->address.index, top, bottom)) {
        rsp->top = QPointF(top.x, top.y);
        rsp->bottom = QPointF(bottom.x, bottom.y);
    }
    return true;
}

void CaretPosTask::callback(TaskId, QSharedPointer<ovd::TaskRspParam> response)
{
    if (const auto rsp = response.dynamicCast<CaretPosRspParam>())
        emit finishTask(*rsp);
}

CaretTextPropertyTask::CaretTextPropertyTask(QSharedPointer<CaretTextPropertyReqParam> request, QObject* parent)
    : AbstractTask(request, parent)
{
}

CaretTextPropertyTask::~CaretTextPropertyTask() = default;

bool CaretTextPropertyTask::run(QSharedPointer<ovd::TaskRspParam>& response)
{
    auto rsp = QSharedPointer<CaretTextPropertyRspParam>::create();
    response = rsp;
    // textPropertyOf() accepts a null paragraph and returns a default property, so a failed lookup
    // needs no test here.
    if (const auto request = m_request.dynamicCast<CaretTextPropertyReqParam>())
        rsp->property = EditCellItem::textPropertyOf(resolve(request->address), request->address.index);
    return true;
}

void CaretTextPropertyTask::callback(TaskId, QSharedPointer<ovd::TaskRspParam> response)
{
    if (const auto rsp = response.dynamicCast<CaretTextPropertyRspParam>())
        emit finishTask(*rsp);
}
