/*
 * Carries out undoable edits of the bookmark tree in two steps. A command's constructor records
 * node ids and old values; onRedo and onUndo then queue a request through send(), a
 * BookmarkHandleTask applies it to the engine, and handleFinished brings the model into line.
 * Deletes and moves are already visible in the model when their first redo runs, so those commands
 * ignore the first answer with m_firstRedo. While a created or deleted node is out of the tree,
 * its command is the one that discards it.
 */
#include "navigation/BookmarkCommands.h"

#include "engine/DocBusinessController.h"
#include "navigation/BookmarkHandleTask.h"
#include "navigation/BookmarkModel.h"
#include "navigation/BookmarkRequestQueue.h"
#include "navigation/BookmarkTreeView.h"
#include "navigation/BookmarkView.h"

#include "ravelith/Ravelith.h"

#include <QDebug>

// A macro rather than a function, so that __LINE__ is the line of the caller.
#define ORV_LOG_CALL(name) OVD_LogPrint(name, __LINE__, " called")

namespace {

// A null handle has a meaning further on: the task skips it as the bookmark to edit, while as a
// parent it stands for the top level, because the root node has no engine bookmark.
IBookmark* handleOf(BookmarkData* node)
{
    return node ? node->bookmark() : nullptr;
}

} // namespace

BookmarkCommand::BookmarkCommand(BookmarkView* view, QUndoCommand* parent) : UndoCommand(true, parent), m_view(view)
{
}

BookmarkCommand::~BookmarkCommand() = default;

// Queues a closure instead of a finished request. `make` holds a raw `this` from the calling
// command, so `self` has to be checked before it is called; a command or view that has gone by
// then yields an empty task pointer.
void BookmarkCommand::send(std::function<QSharedPointer<BookmarkReqParam>()> make)
{
    if (!m_view)
        return;
    QPointer<BookmarkCommand> self(this);
    QPointer<BookmarkView> view = m_view;
    m_view->requestQueue()->post([self, view, make = std::move(make)]() -> QSharedPointer<AbstractTask> {
        if (!self || !view)
            return {};
        const QSharedPointer<BookmarkReqParam> request = make();
        // Filled in here for all commands, with the document the view has when the request goes
        // out, so the makers leave it alone.
        request->document = view->engineDocument();
        auto* task = new BookmarkHandleTask(request);
        // The command is the receiver, so Qt drops the connection if the command is deleted while
        // the task is under way, and the answer then reaches nobody.
        connect(task, &BookmarkHandleTask::finishTask, self.data(), &BookmarkCommand::handleFinished);
        return AbstractTask::wrap(task);
    });
}

QModelIndex BookmarkCommand::indexOf(BookmarkData::Id id) const
{
    return m_view ? m_view->bookmarkModel()->indexOfItem(nodeOf(id)) : QModelIndex();
}

BookmarkData* BookmarkCommand::nodeOf(BookmarkData::Id id) const
{
    return m_view && id != 0 ? m_view->bookmarkModel()->node(id) : nullptr;
}

// Gives 0 when there is no node, which nodeOf turns back into null.
BookmarkData::Id BookmarkCommand::idOf(const QModelIndex& index) const
{
    BookmarkData* node = m_view ? m_view->bookmarkModel()->itemOf(index) : nullptr;
    return node ? node->id() : 0;
}

// ---- create

BookmarkCreateCommand::BookmarkCreateCommand(const QString& title, const PDSDK_Dest& dest, int position,
                                             const QModelIndex& parentIndex, BookmarkView* view, QUndoCommand* parent)
    : BookmarkCommand(view, parent), m_position(position), m_dest(dest)
{
    BookmarkModel* model = view->bookmarkModel();
    BookmarkData* parentNode = model->itemOf(parentIndex);
    // The sibling just before the wanted position: position 3 gives child(2), while position 0
    // asks for child(-1), which is null, so m_after becomes 0 and the bookmark goes first.
    BookmarkData* after = parentNode->child(position - 1);
    m_parentItem = parentNode->id();
    m_after = after ? after->id() : 0;
    // The node knows its parent, but the parent does not list it yet, so its row() is -1. It
    // enters the tree in handleFinished, once the engine bookmark exists.
    auto* node = new BookmarkData(parentNode);
    node->setTitle(title);
    node->setDest(dest);
    m_item = model->adopt(node);
    qDebug() << "BookmarkCreateCommand" << title << position;
}

BookmarkCreateCommand::~BookmarkCreateCommand()
{
    // A node in the tree is deleted with its parent. Only one that was never inserted, or was
    // taken out by an undo, still has to be discarded here.
    if (!m_inTree && m_view)
        m_view->bookmarkModel()->discard(m_item);
}

void BookmarkCreateCommand::onRedo()
{
    ORV_LOG_CALL("BookmarkCreateCommand::onRedo");
    send([this]() -> QSharedPointer<BookmarkReqParam> {
        auto request = QSharedPointer<BookmarkReqParam>::create();
        request->operation = BookmarkReqParam::Create;
        request->title = tr("New Bookmark");
        BookmarkData* parentNode = nodeOf(m_parentItem);
        BookmarkData* after = nodeOf(m_after);
        request->parent = handleOf(parentNode);
        // The sibling counts only if it still is a listed child of the same parent. If it was
        // moved elsewhere or taken out, null is sent, matching row 0 in handleFinished.
        request->after = after && after->parentItem() == parentNode && after->row() >= 0 ? handleOf(after) : nullptr;
        request->dest = m_dest;
        return request;
    });
}

void BookmarkCreateCommand::onUndo()
{
    ORV_LOG_CALL("BookmarkCreateCommand::onUndo");
    send([this]() -> QSharedPointer<BookmarkReqParam> {
        auto request = QSharedPointer<BookmarkReqParam>::create();
        request->operation = BookmarkReqParam::Delete;
        // The handle is looked up when the request goes out. An undo queued right behind its redo
        // thus finds the engine bookmark that the redo's answer has just stored in the node.
        request->items = {handleOf(nodeOf(m_item))};
        return request;
    });
}

// Applies the answer by its operation: Create puts the node into the tree, Delete takes it out
// again. A failed request leaves the model and m_inTree as they were.
void BookmarkCreateCommand::handleFinished(QSharedPointer<BookmarkRspResult> result)
{
    if (!m_view || !result)
        return;
    BookmarkModel* model = m_view->bookmarkModel();
    BookmarkData* item = nodeOf(m_item);
    BookmarkData* parentNode = nodeOf(m_parentItem);
    if (!item || !parentNode)
        return;
    const QModelIndex parentIndex = indexOf(m_parentItem);
    if (result->operation == BookmarkReqParam::Create) {
        if (!result->success) {
            qWarning("Bookmark Add error");
            return;
        }
        if (IBookmark* old = item->bookmark(); old && old != result->bookmark)
            old->release();
        // Every Create makes a new engine bookmark, so a redo after an undo gives the same node a
        // different handle. Ids stay valid across this, which is why other commands can go on
        // naming the node.
        item->setBookmark(result->bookmark);
        // Right after the sibling it follows in the engine, wherever that sibling is now.
        BookmarkData* after = nodeOf(m_after);
        // With the sibling at row 2 the new node gets row 3; without a usable sibling it gets row
        // 0.
        int row = after && after->parentItem() == parentNode && after->row() >= 0 ? after->row() + 1 : 0;
        row = std::clamp(row, 0, parentNode->childCount());
        if (!model->insertItem(row, item, parentIndex))
            return;
        // Set only after the insert has worked, since from here on the destructor leaves the node
        // to the tree.
        m_inTree = true;
        const QModelIndex index = model->index(row, 0, parentIndex);
        QTreeView* tree = m_view->treeView();
        tree->setCurrentIndex(index);
        tree->scrollTo(index, QAbstractItemView::EnsureVisible);
        tree->update(index);
        m_view->updateEmptyPage();
        // The title editor opens only when the bookmark is first made; a later redo just selects
        // and shows it.
        if (m_firstRedo) {
            m_firstRedo = false;
            m_view->editIndex(index);
        }
        tree->expand(parentIndex);
    } else if (result->operation == BookmarkReqParam::Delete) {
        if (!result->success) {
            qWarning("Bookmark delete error");
            return;
        }
        // The row is read now, because siblings may have come or gone since the insert. The node
        // stays alive for a redo, and clearing m_inTree makes the destructor responsible for it
        // again.
        if (model->takeItem(item->row(), parentIndex))
            m_inTree = false;
        m_view->updateEmptyPage();
    }
}

// ---- delete

BookmarkDeleteCommand::BookmarkDeleteCommand(const QModelIndexList& indexes, BookmarkView* view, QUndoCommand* parent)
    : BookmarkCommand(view, parent)
{
    // The rows leave the model here, before any request is sent; the first redo only tells the
    // engine.
    BookmarkModel* model = view->bookmarkModel();
    // Persistent indexes keep the remaining rows right while earlier ones leave.
    QList<QPersistentModelIndex> rows;
    for (const QModelIndex& index : indexes)
        rows.append(QPersistentModelIndex(index));
    for (const QPersistentModelIndex& index : std::as_const(rows)) {
        // When a bookmark and one of its descendants are both selected, taking out the ancestor
        // invalidates the descendant's index. The descendant stays inside the ancestor's subtree
        // and needs no entry of its own.
        if (!index.isValid())
            continue;
        BookmarkData* node = model->itemOf(index);
        BookmarkData* parentNode = node->parentItem();
        // Looked up at the moment of removal, so it never names a node already taken out. For A B
        // C D with B and C selected in that order, B is recorded after A, and then C, now at row
        // 1, is also recorded after A.
        BookmarkData* after = parentNode ? parentNode->child(index.row() - 1) : nullptr;
        if (model->takeItem(index.row(), index.parent()))
            m_items.append({node->id(), parentNode ? parentNode->id() : 0, after ? after->id() : 0});
    }
    view->updateEmptyPage();
}

BookmarkDeleteCommand::~BookmarkDeleteCommand()
{
    // m_outOfTree starts true because the constructor took the nodes out. After an undo has put
    // them back, the tree owns them and they must not be discarded here.
    if (m_outOfTree && m_view) {
        for (const Entry& entry : std::as_const(m_items))
            m_view->bookmarkModel()->discard(entry.item);
    }
}

void BookmarkDeleteCommand::onRedo()
{
    ORV_LOG_CALL("BookmarkDeleteCommand::onRedo");
    send([this]() -> QSharedPointer<BookmarkReqParam> {
        auto request = QSharedPointer<BookmarkReqParam>::create();
        request->operation = BookmarkReqParam::Delete;
        for (const Entry& entry : std::as_const(m_items))
            request->items.append(handleOf(nodeOf(entry.item)));
        return request;
    });
}

void BookmarkDeleteCommand::onUndo()
{
    ORV_LOG_CALL("BookmarkDeleteCommand::onUndo");
    send([this]() -> QSharedPointer<BookmarkReqParam> {
        auto request = QSharedPointer<BookmarkReqParam>::create();
        request->operation = BookmarkReqParam::Insert;
        // Put back in reverse order of removal, so each preceding sibling is there again first.
        for (auto it = m_items.crbegin(); it != m_items.crend(); ++it)
            request->insertItems.append(
                {handleOf(nodeOf(it->item)), handleOf(nodeOf(it->parent)), handleOf(nodeOf(it->after))});
        return request;
    });
}

void BookmarkDeleteCommand::handleFinished(QSharedPointer<BookmarkRspResult> result)
{
    if (!m_view || !result)
        return;
    BookmarkModel* model = m_view->bookmarkModel();
    if (result->operation == BookmarkReqParam::Insert) {
        if (!result->success) {
            qWarning("Bookmark Add error");
            return;
        }
        // The same reverse order as in the request, so that the model's siblings end up in the
        // order the engine has.
        for (auto it = m_items.crbegin(); it != m_items.crend(); ++it) {
            BookmarkData* parentNode = nodeOf(it->parent);
            BookmarkData* after = nodeOf(it->after);
            // One below the recorded sibling wherever it stands now, or row 0 if it is no longer
            // listed under this parent.
            const int row = after && after->parentItem() == parentNode && after->row() >= 0 ? after->row() + 1 : 0;
            model->insertItem(row, nodeOf(it->item), indexOf(it->parent));
        }
        m_outOfTree = false;
        m_view->updateEmptyPage();
    } else if (result->operation == BookmarkReqParam::Delete) {
        // The constructor has already taken the rows out, so the first Delete answer has nothing
        // to change in the model. Later ones come from a redo after an undo and do remove rows.
        if (m_firstRedo) {
            m_firstRedo = false;
            return;
        }
        if (!result->success) {
            qWarning("Bookmark delete error");
            return;
        }
        for (const Entry& entry : std::as_const(m_items)) {
            BookmarkData* item = nodeOf(entry.item);
            // A row of -1 means the parent does not list the node, so there is nothing to take
            // out.
            if (item && item->row() >= 0)
                model->takeItem(item->row(), indexOf(entry.parent));
        }
        // From here on the destructor discards the nodes, unless an undo brings them back first.
        m_outOfTree = true;
        m_view->updateEmptyPage();
    }
}

// ---- move

BookmarkMoveCommand::BookmarkMoveCommand(const QModelIndex& sourceParent, int sourceStart,
                                         const QModelIndex& destinationParent, int destinationRow, BookmarkView* view,
                                         QUndoCommand* parent)
    : BookmarkCommand(view, parent)
{
    BookmarkModel* model = view->bookmarkModel();
    BookmarkData* destParent = model->itemOf(destinationParent);
    BookmarkData* sourceParentNode = model->itemOf(sourceParent);
    const auto id = [](const BookmarkData* node) { return node ? node->id() : BookmarkData::Id(0); };
    m_destParentItem = id(destParent);
    m_sourceParentItem = id(sourceParentNode);
    // The move is already done in the model, so destinationRow is the row the bookmark has now,
    // and the row before it holds the sibling it follows. Row 0 gives a null sibling and id 0.
    m_movedItem = id(destParent->child(destinationRow));
    m_destAfter = id(destParent->child(destinationRow - 1));
    // Made after the move: a bookmark moved up among its own siblings pushed its old neighbour
    // one row down.
    const bool movedUp = destParent == sourceParentNode && destinationRow < sourceStart;
    // In A B C D, moving D from row 3 to row 1 gives A D B C, and its old neighbour C is now at
    // row 3, the source row. Moving B from row 1 to row 2 gives A C B D, and its old neighbour A
    // is still at row 0. Another parent's list keeps the rows before the gap too.
    m_sourceAfter = id(sourceParentNode->child(movedUp ? sourceStart : sourceStart - 1));
}

void BookmarkMoveCommand::onRedo()
{
    ORV_LOG_CALL("BookmarkMoveCommand::onRedo");
    send([this]() -> QSharedPointer<BookmarkReqParam> {
        auto request = QSharedPointer<BookmarkReqParam>::create();
        request->operation = BookmarkReqParam::Move;
        request->move = {handleOf(nodeOf(m_movedItem)), handleOf(nodeOf(m_destParentItem)),
                         handleOf(nodeOf(m_destAfter))};
        return request;
    });
}

void BookmarkMoveCommand::onUndo()
{
    ORV_LOG_CALL("BookmarkMoveCommand::onUndo");
    send([this]() -> QSharedPointer<BookmarkReqParam> {
        auto request = QSharedPointer<BookmarkReqParam>::create();
        // The task treats MoveBack just like Move. The separate value comes back in the answer and
        // is how handleFinished tells an undo from a redo.
        request->operation = BookmarkReqParam::MoveBack;
        request->move = {handleOf(nodeOf(m_movedItem)), handleOf(nodeOf(m_sourceParentItem)),
                         handleOf(nodeOf(m_sourceAfter))};
        return request;
    });
}

// Moves the node by naming its parent and preceding sibling, not rows, so changes made around it
// in the meantime do not matter.
void BookmarkMoveCommand::handleFinished(QSharedPointer<BookmarkRspResult> result)
{
    BookmarkData* moved = nodeOf(m_movedItem);
    if (!m_view || !result || !moved)
        return;
    BookmarkModel* model = m_view->bookmarkModel();
    if (result->operation == BookmarkReqParam::MoveBack) {
        model->moveItem(moved, nodeOf(m_sourceParentItem), nodeOf(m_sourceAfter));
    } else if (result->operation == BookmarkReqParam::Move) {
        // The drop had already moved the row, so only a redo after an undo has to move it again.
        if (m_firstRedo) {
            m_firstRedo = false;
            return;
        }
        model->moveItem(moved, nodeOf(m_destParentItem), nodeOf(m_destAfter));
    }
}

// ---- title

BookmarkTitleChangeCommand::BookmarkTitleChangeCommand(const QString& oldTitle, const QString& newTitle,
                                                       const QModelIndex& index, BookmarkView* view,
                                                       QUndoCommand* parent)
    : BookmarkCommand(view, parent), m_item(idOf(index)), m_newTitle(newTitle), m_oldTitle(oldTitle)
{
}

void BookmarkTitleChangeCommand::sendTitle(const QString& title)
{
    // The title is captured by value because the closure runs after this call has returned.
    send([this, title]() -> QSharedPointer<BookmarkReqParam> {
        auto request = QSharedPointer<BookmarkReqParam>::create();
        request->operation = BookmarkReqParam::SetTitle;
        request->newTitle = title;
        request->editItem = handleOf(nodeOf(m_item));
        return request;
    });
}

void BookmarkTitleChangeCommand::onRedo()
{
    ORV_LOG_CALL("BookmarkTitleChangeCommand::onRedo");
    sendTitle(m_newTitle);
}

void BookmarkTitleChangeCommand::onUndo()
{
    ORV_LOG_CALL("BookmarkTitleChangeCommand::onUndo");
    sendTitle(m_oldTitle);
}

void BookmarkTitleChangeCommand::handleFinished(QSharedPointer<BookmarkRspResult> result)
{
    // nodeOf is also null once the view is gone, so m_view needs no check of its own below.
    BookmarkData* item = nodeOf(m_item);
    if (!item || !result || result->operation != BookmarkReqParam::SetTitle)
        return;
    // The answer carries back the title that was sent, so this one path serves both redo and undo.
    item->setTitle(result->title);
    const QModelIndex index = indexOf(m_item);
    if (index.isValid()) {
        m_view->bookmarkModel()->setData(index, result->title, Qt::DisplayRole);
        m_view->treeView()->update(index);
    }
}

// ---- destination

BookmarkPageChangeCommand::BookmarkPageChangeCommand(const PDSDK_Dest& dest, const QModelIndex& index,
                                                     BookmarkView* view, QUndoCommand* parent)
    : BookmarkCommand(view, parent), m_item(idOf(index)), m_dest(dest),
      m_oldDest(view->bookmarkModel()->itemOf(index)->dest())
{
}

void BookmarkPageChangeCommand::sendDest(const PDSDK_Dest& dest)
{
    send([this, dest]() -> QSharedPointer<BookmarkReqParam> {
        auto request = QSharedPointer<BookmarkReqParam>::create();
        request->operation = BookmarkReqParam::SetDest;
        request->newDest = dest;
        request->editItem = handleOf(nodeOf(m_item));
        return request;
    });
}

void BookmarkPageChangeCommand::onRedo()
{
    ORV_LOG_CALL("BookmarkPageChangeCommand::onRedo");
    // Undo returns to the destination the node holds when this redo starts. The value read by the
    // constructor remains only if the node cannot be found.
    if (BookmarkData* item = nodeOf(m_item))
        m_oldDest = item->dest();
    sendDest(m_dest);
}

void BookmarkPageChangeCommand::onUndo()
{
    ORV_LOG_CALL("BookmarkPageChangeCommand::onUndo");
    sendDest(m_oldDest);
}

void BookmarkPageChangeCommand::handleFinished(QSharedPointer<BookmarkRspResult> result)
{
    BookmarkData* item = nodeOf(m_item);
    if (!item || !result || result->operation != BookmarkReqParam::SetDest)
        return;
    // The task copies the requested destination into the answer, so redo and undo need no flag to
    // tell them apart here.
    item->setDest(result->dest);
    const QModelIndex index = indexOf(m_item);
    if (index.isValid())
        m_view->treeView()->update(index);
}

// ---- colour and font

BookmarkColorCommand::BookmarkColorCommand(const QColor& color, const QModelIndexList& indexes, BookmarkView* view,
                                           QUndoCommand* parent)
    : BookmarkCommand(view, parent), m_color(color)
{
    // One entry per bookmark, because the selection may hold different colours and undo has to
    // restore each.
    for (const QModelIndex& index : indexes)
        m_oldColors.append({idOf(index), index.data(Qt::ForegroundRole).value<QColor>()});
}

void BookmarkColorCommand::onRedo()
{
    ORV_LOG_CALL("BookmarkColorCommand::onRedo");
    // Both directions send SetColor, so the answer cannot tell them apart; handleFinished reads
    // this flag to choose between the new colour and the old ones.
    m_redone = true;
    send([this]() -> QSharedPointer<BookmarkReqParam> {
        // Must be the derived request type: the task casts to it to find the colour list and
        // changes nothing if the cast fails.
        auto request = QSharedPointer<BookmarkColorReq>::create();
        request->operation = BookmarkReqParam::SetColor;
        for (const auto& entry : std::as_const(m_oldColors))
            request->colors.append({handleOf(nodeOf(entry.first)), m_color});
        return request;
    });
}

void BookmarkColorCommand::onUndo()
{
    ORV_LOG_CALL("BookmarkColorCommand::onUndo");
    m_redone = false;
    send([this]() -> QSharedPointer<BookmarkReqParam> {
        auto request = QSharedPointer<BookmarkColorReq>::create();
        request->operation = BookmarkReqParam::SetColor;
        for (const auto& entry : std::as_const(m_oldColors))
            request->colors.append({handleOf(nodeOf(entry.first)), entry.second});
        return request;
    });
}

void BookmarkColorCommand::handleFinished(QSharedPointer<BookmarkRspResult> result)
{
    if (!m_view || !result || result->operation != BookmarkReqParam::SetColor)
        return;
    for (const auto& entry : std::as_const(m_oldColors)) {
        // Colours are written straight to the nodes, and those deleted meanwhile are skipped. The
        // task does not set `success` for SetColor, so it is not tested here.
        if (BookmarkData* item = nodeOf(entry.first))
            item->setColor(m_redone ? m_color : entry.second);
    }
    // One repaint covers all changed rows, since setting a node's colour does not notify the tree.
    m_view->treeView()->viewport()->update();
}

BookmarkChangeFontCommand::BookmarkChangeFontCommand(const QFont& font, const QModelIndexList& indexes,
                                                     BookmarkView* view, QUndoCommand* parent)
    : BookmarkCommand(view, parent), m_font(font)
{
    // Each bookmark's own font is kept, so undo can restore a mixed selection.
    for (const QModelIndex& index : indexes)
        m_oldFonts.append({idOf(index), index.data(Qt::FontRole).value<QFont>()});
}

void BookmarkChangeFontCommand::onRedo()
{
    ORV_LOG_CALL("BookmarkChangeFontCommand::onRedo");
    // Serves as in the colour command: SetFont is sent both ways, and this picks the font that
    // handleFinished writes.
    m_redone = true;
    send([this]() -> QSharedPointer<BookmarkReqParam> {
        auto request = QSharedPointer<BookmarkFontReq>::create();
        request->operation = BookmarkReqParam::SetFont;
        for (const auto& entry : std::as_const(m_oldFonts))
            request->fonts.append({handleOf(nodeOf(entry.first)), m_font});
        return request;
    });
}

void BookmarkChangeFontCommand::onUndo()
{
    ORV_LOG_CALL("BookmarkChangeFontCommand::onUndo");
    m_redone = false;
    send([this]() -> QSharedPointer<BookmarkReqParam> {
        auto request = QSharedPointer<BookmarkFontReq>::create();
        request->operation = BookmarkReqParam::SetFont;
        for (const auto& entry : std::as_const(m_oldFonts))
            request->fonts.append({handleOf(nodeOf(entry.first)), entry.second});
        return request;
    });
}

void BookmarkChangeFontCommand::handleFinished(QSharedPointer<BookmarkRspResult> result)
{
    if (!m_view || !result || result->operation != BookmarkReqParam::SetFont)
        return;
    for (const auto& entry : std::as_const(m_oldFonts)) {
        // The node takes the whole font, while the engine is sent only its italic and bold flags.
        if (BookmarkData* item = nodeOf(entry.first))
            item->setFont(m_redone ? m_font : entry.second);
    }
    m_view->treeView()->viewport()->update();
}
