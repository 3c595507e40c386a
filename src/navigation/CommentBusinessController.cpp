/*
 * Links a comment list to its document. Annotation events from the signal center go straight to
 * the list, while a whole-document parse is queued as a task and comes back through
 * handleFinished. The id in m_lastTaskId joins the two ends of a parse, because a result with
 * another id is dropped.
 */
#include "navigation/CommentBusinessController.h"

#include "app/SignalCenter.h"
#include "engine/AnnotData.h"
#include "engine/DocBusinessController.h"
#include "engine/PDFDocument.h"
#include "navigation/CommentHandleTask.h"
#include "navigation/CommentList.h"

CommentBusinessController::CommentBusinessController(CommentList* list, QObject* parent) : QObject(parent), m_list(list)
{
    const QSharedPointer<DocBusinessController> controller = list->docController();
    if (!controller)
        return;
    SignalCenter* hub = controller->signalCenter().data();
    connect(hub, &SignalCenter::commentAdd, this, &CommentBusinessController::slotAddAnnotationFinished);
    connect(hub, &SignalCenter::commentDelete, this, &CommentBusinessController::slotDeleteAnnotationFinished);
}

void CommentBusinessController::slotAddAnnotationFinished(QSharedPointer<ovd::AnnotData> record)
{
    m_list->slotAddComment(record);
}

void CommentBusinessController::slotDeleteAnnotationFinished(QSharedPointer<ovd::AnnotData> record)
{
    m_list->slotDeleteComment(record);
}

void CommentBusinessController::slotParseComment()
{
    const QSharedPointer<DocBusinessController> controller = m_list->docController();
    if (!controller)
        return;
    // The earlier parse would be out of date, so it is cancelled first; -1 means that none was
    // started yet.
    if (m_lastTaskId != -1)
        controller->cancelTask(m_lastTaskId, false);
    auto request = QSharedPointer<CommentReqParam>::create();
    // A null document is allowed here: the task's page loop checks for it and yields no comments.
    request->document = controller->document() ? controller->document()->engineDocument() : nullptr;
    request->pages = controller->document();
    request->mode = 0;
    request->pageRects = CommentHandleTask::snapshotPageRects(controller.data());
    auto* task = new CommentHandleTask(request);
    connect(task, &CommentHandleTask::finishTask, this, &CommentBusinessController::handleFinished);
    m_lastTaskId = controller->addTask(AbstractTask::wrap(task));
}

void CommentBusinessController::handleFinished(QSharedPointer<CommentRspResult> result)
{
    if (!result || result->taskId != m_lastTaskId)
        return; // a superseded parse: its nodes go with the result
    // takeItems() empties the result, so its destructor does not delete the nodes now passed to
    // the list.
    if (result->mode == 0 || result->mode == 1)
        m_list->setComments(result->takeItems());
}
