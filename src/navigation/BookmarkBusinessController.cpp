/*
 * Turns what the user does in the bookmark view into undoable commands, and fills the view's model
 * from a parsed document. Each editing slot pushes one command on the document's undo stack;
 * QUndoStack::push() runs the command's redo() at once and takes ownership, so the slots neither
 * change the model themselves nor delete anything. Loading takes another path: parseBookmarks()
 * queues a task, and handleFinished() adds its items to the model without pushing a command.
 */
#include "navigation/BookmarkBusinessController.h"

#include "engine/DocBusinessController.h"
#include "navigation/BookmarkCommands.h"
#include "navigation/BookmarkHandleTask.h"
#include "navigation/BookmarkModel.h"
#include "navigation/BookmarkView.h"

#include <QUndoStack>

// The view is used at once and kept as a plain pointer, so it must not be null and has to stay
// alive as long as slots or results can arrive.
BookmarkBusinessController::BookmarkBusinessController(BookmarkView* view) : m_view(view)
{
    connect(view, &BookmarkView::signalAddBtnClicked, this, &BookmarkBusinessController::slotAddBookmark);
    connect(view, &BookmarkView::signalDeleteBtnClicked, this, &BookmarkBusinessController::slotDeleteBookmark);
    connect(view, &BookmarkView::signalMoveBookmark, this, &BookmarkBusinessController::slotMoveBookmark);
    connect(view, &BookmarkView::signalChangeTitle, this, &BookmarkBusinessController::slotChangeTitle);
    connect(view, &BookmarkView::signalChangePageNumber, this, &BookmarkBusinessController::slotChangePageNumber);
}

void BookmarkBusinessController::parseBookmarks(IDocument* document)
{
    auto request = QSharedPointer<BookmarkReqParam>::create();
    request->operation = BookmarkReqParam::Parse;
    request->document = document;
    auto* task = new BookmarkHandleTask(request);
    // Connected before the task is queued, so its result cannot arrive unheard.
    connect(task, &BookmarkHandleTask::finishTask, this, &BookmarkBusinessController::handleFinished);
    m_view->docController()->addTask(AbstractTask::wrap(task));
}

void BookmarkBusinessController::handleFinished(QSharedPointer<BookmarkRspResult> result)
{
    if (!result || result->operation != BookmarkReqParam::Parse)
        return;
    const auto tree = result.dynamicCast<BookmarkParaseTreeRsp>();
    // dynamicCast() gives null for a result of another type, so that counts as a failure too. The
    // model then stays as it was.
    if (!result->success || !tree) {
        qWarning("Bookmark Parase error");
        return;
    }
    BookmarkModel* model = m_view->bookmarkModel();
    model->appendItems(model->rootItem(), tree->takeItems());
    // Comes after the items are in, so the view judges the filled model.
    m_view->updateEmptyPage();
}

void BookmarkBusinessController::slotAddBookmark(QString title, PDSDK_Dest dest, int position, QModelIndex parentIndex)
{
    m_view->docController()->undoStack()->push(new BookmarkCreateCommand(title, dest, position, parentIndex, m_view));
}

void BookmarkBusinessController::slotMoveBookmark(QModelIndex sourceParent, int sourceStart,
                                                  QModelIndex destinationParent, int destinationRow)
{
    m_view->docController()->undoStack()->push(
        new BookmarkMoveCommand(sourceParent, sourceStart, destinationParent, destinationRow, m_view));
}

void BookmarkBusinessController::slotDeleteBookmark(QModelIndexList index)
{
    // The whole selection goes into one command, so it makes a single undo step.
    m_view->docController()->undoStack()->push(new BookmarkDeleteCommand(index, m_view));
}

void BookmarkBusinessController::slotChangeTitle(QString oldTitle, QString newTitle, QModelIndex index)
{
    m_view->docController()->undoStack()->push(new BookmarkTitleChangeCommand(oldTitle, newTitle, index, m_view));
}

void BookmarkBusinessController::slotChangePageNumber(PDSDK_Dest dest, QModelIndex index)
{
    m_view->docController()->undoStack()->push(new BookmarkPageChangeCommand(dest, index, m_view));
}
