#include "navigation/BookmarkCommands.h"

#include "engine/DocBusinessController.h"
#include "navigation/BookmarkHandleTask.h"
#include "navigation/BookmarkModel.h"
#include "navigation/BookmarkTreeView.h"
#include "navigation/BookmarkView.h"

#include "ravelith/Ravelith.h"

#include <QDebug>

#define ORV_LOG_CALL(name) OVD_LogPrint(name, __LINE__, " called")

namespace {

IBookmark* handleOf(BookmarkData* node)
{
    return node ? node->bookmark() : nullptr;
}

} // namespace

BookmarkCommand::BookmarkCommand(BookmarkView* view, QUndoCommand* parent) : UndoCommand(true, parent), m_view(view)
{
}

BookmarkCommand::~BookmarkCommand() = default;

void BookmarkCommand::send(const QSharedPointer<BookmarkReqParam>& request)
{
    if (!m_view)
        return;
    request->document = m_view->engineDocument();
    auto* task = new BookmarkHandleTask(request);
    connect(task, &BookmarkHandleTask::finishTask, this, &BookmarkCommand::handleFinished);
    m_view->docController()->addTask(AbstractTask::wrap(task));
}

QModelIndex BookmarkCommand::indexOf(BookmarkData* node) const
{
    return m_view ? m_view->bookmarkModel()->indexOfItem(node) : QModelIndex();
}

// ---- create

BookmarkCreateCommand::BookmarkCreateCommand(const QString& title, const PDSDK_Dest& dest, int position,
                                             const QModelIndex& parentIndex, BookmarkView* view, QUndoCommand* parent)
    : BookmarkCommand(view, parent), m_position(position), m_dest(dest)
{
    BookmarkModel* model = view->bookmarkModel();
    m_parentItem = model->itemOf(parentIndex);
    m_after = m_parentItem->child(position - 1);
    m_item = new BookmarkData(m_parentItem);
    m_item->setTitle(title);
    m_item->setDest(dest);
    qDebug() << "BookmarkCreateCommand" << title << position;
}

BookmarkCreateCommand::~BookmarkCreateCommand()
{
    if (!m_inTree && m_view)
        delete m_item;
}

void BookmarkCreateCommand::onRedo()
{
    ORV_LOG_CALL("BookmarkCreateCommand::onRedo");
    auto request = QSharedPointer<BookmarkReqParam>::create();
    request->operation = BookmarkReqParam::Create;
    request->title = tr("New Bookmark");
    request->parent = handleOf(m_parentItem);
    request->after = m_after && m_after->parentItem() == m_parentItem && m_after->row() >= 0 ? handleOf(m_after) : nullptr;
    request->dest = m_dest;
    send(request);
}

void BookmarkCreateCommand::onUndo()
{
    ORV_LOG_CALL("BookmarkCreateCommand::onUndo");
    auto request = QSharedPointer<BookmarkReqParam>::create();
    request->operation = BookmarkReqParam::Delete;
    request->items = {m_item->bookmark()};
    send(request);
}

void BookmarkCreateCommand::handleFinished(QSharedPointer<BookmarkRspResult> result)
{
    if (!m_view || !result)
        return;
    BookmarkModel* model = m_view->bookmarkModel();
    const QModelIndex parentIndex = indexOf(m_parentItem);
    if (result->operation == BookmarkReqParam::Create) {
        if (!result->success) {
            qWarning("Bookmark Add error");
            return;
        }
        if (IBookmark* old = m_item->bookmark(); old && old != result->bookmark)
            old->release();
        m_item->setBookmark(result->bookmark);
        // Right after the sibling it follows in the engine, wherever that sibling is now.
        int row = m_after && m_after->parentItem() == m_parentItem && m_after->row() >= 0 ? m_after->row() + 1 : 0;
        if (!m_after)
            row = 0;
        row = std::clamp(row, 0, m_parentItem->childCount());
        if (!model->insertItem(row, m_item, parentIndex))
            return;
        m_inTree = true;
        const QModelIndex index = model->index(row, 0, parentIndex);
        QTreeView* tree = m_view->treeView();
        tree->setCurrentIndex(index);
        tree->scrollTo(index, QAbstractItemView::EnsureVisible);
        tree->update(index);
        m_view->updateEmptyPage();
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
        if (model->takeItem(m_item->row(), parentIndex))
            m_inTree = false;
        m_view->updateEmptyPage();
    }
}

// ---- delete

BookmarkDeleteCommand::BookmarkDeleteCommand(const QModelIndexList& indexes, BookmarkView* view, QUndoCommand* parent)
    : BookmarkCommand(view, parent)
{
    BookmarkModel* model = view->bookmarkModel();
    // Persistent indexes keep the remaining rows right while earlier ones leave.
    QList<QPersistentModelIndex> rows;
    for (const QModelIndex& index : indexes)
        rows.append(QPersistentModelIndex(index));
    for (const QPersistentModelIndex& index : std::as_const(rows)) {
        if (!index.isValid())
            continue;
        BookmarkData* node = model->itemOf(index);
        BookmarkData* parentNode = node->parentItem();
        BookmarkData* after = parentNode ? parentNode->child(index.row() - 1) : nullptr;
        if (model->takeItem(index.row(), index.parent()))
            m_items.append({node, parentNode, after});
    }
    view->updateEmptyPage();
}

BookmarkDeleteCommand::~BookmarkDeleteCommand()
{
    if (m_outOfTree && m_view) {
        for (const Entry& entry : std::as_const(m_items))
            delete entry.item;
    }
}

void BookmarkDeleteCommand::onRedo()
{
    ORV_LOG_CALL("BookmarkDeleteCommand::onRedo");
    auto request = QSharedPointer<BookmarkReqParam>::create();
    request->operation = BookmarkReqParam::Delete;
    for (const Entry& entry : std::as_const(m_items))
        request->items.append(entry.item->bookmark());
    send(request);
}

void BookmarkDeleteCommand::onUndo()
{
    ORV_LOG_CALL("BookmarkDeleteCommand::onUndo");
    auto request = QSharedPointer<BookmarkReqParam>::create();
    request->operation = BookmarkReqParam::Insert;
    // Put back in reverse order of removal, so each preceding sibling is there again first.
    for (auto it = m_items.crbegin(); it != m_items.crend(); ++it)
        request->insertItems.append({it->item->bookmark(), handleOf(it->parent), handleOf(it->after)});
    send(request);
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
        for (auto it = m_items.crbegin(); it != m_items.crend(); ++it) {
            const int row = it->after && it->after->parentItem() == it->parent && it->after->row() >= 0
                                ? it->after->row() + 1
                                : 0;
            model->insertItem(row, it->item, indexOf(it->parent));
        }
        m_outOfTree = false;
        m_view->updateEmptyPage();
    } else if (result->operation == BookmarkReqParam::Delete) {
        if (m_firstRedo) {
            m_firstRedo = false;
            return;
        }
        if (!result->success) {
            qWarning("Bookmark delete error");
            return;
        }
        for (const Entry& entry : std::as_const(m_items)) {
            if (entry.item->row() >= 0)
                model->takeItem(entry.item->row(), indexOf(entry.parent));
        }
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
    m_destParentItem = model->itemOf(destinationParent);
    m_sourceParentItem = model->itemOf(sourceParent);
    m_movedItem = m_destParentItem->child(destinationRow);
    m_destAfter = m_destParentItem->child(destinationRow - 1);
    m_sourceAfter = m_sourceParentItem->child(sourceStart - 1);
}

void BookmarkMoveCommand::onRedo()
{
    ORV_LOG_CALL("BookmarkMoveCommand::onRedo");
    auto request = QSharedPointer<BookmarkReqParam>::create();
    request->operation = BookmarkReqParam::Move;
    request->move = {handleOf(m_movedItem), handleOf(m_destParentItem), handleOf(m_destAfter)};
    send(request);
}

void BookmarkMoveCommand::onUndo()
{
    ORV_LOG_CALL("BookmarkMoveCommand::onUndo");
    auto request = QSharedPointer<BookmarkReqParam>::create();
    request->operation = BookmarkReqParam::MoveBack;
    request->move = {handleOf(m_movedItem), handleOf(m_sourceParentItem), handleOf(m_sourceAfter)};
    send(request);
}

void BookmarkMoveCommand::handleFinished(QSharedPointer<BookmarkRspResult> result)
{
    if (!m_view || !result || !m_movedItem)
        return;
    BookmarkModel* model = m_view->bookmarkModel();
    if (result->operation == BookmarkReqParam::MoveBack) {
        model->moveItem(m_movedItem, m_sourceParentItem, m_sourceAfter);
    } else if (result->operation == BookmarkReqParam::Move) {
        if (m_firstRedo) {
            m_firstRedo = false;
            return;
        }
        model->moveItem(m_movedItem, m_destParentItem, m_destAfter);
    }
}

// ---- title

BookmarkTitleChangeCommand::BookmarkTitleChangeCommand(const QString& oldTitle, const QString& newTitle,
                                                       const QModelIndex& index, BookmarkView* view,
                                                       QUndoCommand* parent)
    : BookmarkCommand(view, parent), m_item(view->bookmarkModel()->itemOf(index)), m_newTitle(newTitle),
      m_oldTitle(oldTitle)
{
}

void BookmarkTitleChangeCommand::sendTitle(const QString& title)
{
    auto request = QSharedPointer<BookmarkReqParam>::create();
    request->operation = BookmarkReqParam::SetTitle;
    request->newTitle = title;
    request->editItem = handleOf(m_item);
    send(request);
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
    if (!m_view || !result || result->operation != BookmarkReqParam::SetTitle)
        return;
    m_item->setTitle(result->title);
    const QModelIndex index = indexOf(m_item);
    if (index.isValid()) {
        m_view->bookmarkModel()->setData(index, result->title, Qt::DisplayRole);
        m_view->treeView()->update(index);
    }
}

// ---- destination

BookmarkPageChangeCommand::BookmarkPageChangeCommand(const PDSDK_Dest& dest, const QModelIndex& index,
                                                     BookmarkView* view, QUndoCommand* parent)
    : BookmarkCommand(view, parent), m_item(view->bookmarkModel()->itemOf(index)), m_dest(dest), m_oldDest(m_item->dest())
{
}

void BookmarkPageChangeCommand::sendDest(const PDSDK_Dest& dest)
{
    auto request = QSharedPointer<BookmarkReqParam>::create();
    request->operation = BookmarkReqParam::SetDest;
    request->newDest = dest;
    request->editItem = handleOf(m_item);
    send(request);
}

void BookmarkPageChangeCommand::onRedo()
{
    ORV_LOG_CALL("BookmarkPageChangeCommand::onRedo");
    m_oldDest = m_item->dest();
    sendDest(m_dest);
}

void BookmarkPageChangeCommand::onUndo()
{
    ORV_LOG_CALL("BookmarkPageChangeCommand::onUndo");
    sendDest(m_oldDest);
}

void BookmarkPageChangeCommand::handleFinished(QSharedPointer<BookmarkRspResult> result)
{
    if (!m_view || !result || result->operation != BookmarkReqParam::SetDest)
        return;
    m_item->setDest(result->dest);
    const QModelIndex index = indexOf(m_item);
    if (index.isValid())
        m_view->treeView()->update(index);
}

// ---- colour and font

BookmarkColorCommand::BookmarkColorCommand(const QColor& color, const QModelIndexList& indexes, BookmarkView* view,
                                           QUndoCommand* parent)
    : BookmarkCommand(view, parent), m_color(color)
{
    for (const QModelIndex& index : indexes)
        m_oldColors.append({view->bookmarkModel()->itemOf(index), index.data(Qt::ForegroundRole).value<QColor>()});
}

void BookmarkColorCommand::onRedo()
{
    ORV_LOG_CALL("BookmarkColorCommand::onRedo");
    m_redone = true;
    auto request = QSharedPointer<BookmarkColorReq>::create();
    request->operation = BookmarkReqParam::SetColor;
    for (const auto& entry : std::as_const(m_oldColors))
        request->colors.append({handleOf(entry.first), m_color});
    send(request);
}

void BookmarkColorCommand::onUndo()
{
    ORV_LOG_CALL("BookmarkColorCommand::onUndo");
    m_redone = false;
    auto request = QSharedPointer<BookmarkColorReq>::create();
    request->operation = BookmarkReqParam::SetColor;
    for (const auto& entry : std::as_const(m_oldColors))
        request->colors.append({handleOf(entry.first), entry.second});
    send(request);
}

void BookmarkColorCommand::handleFinished(QSharedPointer<BookmarkRspResult> result)
{
    if (!m_view || !result || result->operation != BookmarkReqParam::SetColor)
        return;
    for (const auto& entry : std::as_const(m_oldColors))
        entry.first->setColor(m_redone ? m_color : entry.second);
    m_view->treeView()->viewport()->update();
}

BookmarkChangeFontCommand::BookmarkChangeFontCommand(const QFont& font, const QModelIndexList& indexes,
                                                     BookmarkView* view, QUndoCommand* parent)
    : BookmarkCommand(view, parent), m_font(font)
{
    for (const QModelIndex& index : indexes)
        m_oldFonts.append({view->bookmarkModel()->itemOf(index), index.data(Qt::FontRole).value<QFont>()});
}

void BookmarkChangeFontCommand::onRedo()
{
    ORV_LOG_CALL("BookmarkChangeFontCommand::onRedo");
    m_redone = true;
    auto request = QSharedPointer<BookmarkFontReq>::create();
    request->operation = BookmarkReqParam::SetFont;
    for (const auto& entry : std::as_const(m_oldFonts))
        request->fonts.append({handleOf(entry.first), m_font});
    send(request);
}

void BookmarkChangeFontCommand::onUndo()
{
    ORV_LOG_CALL("BookmarkChangeFontCommand::onUndo");
    m_redone = false;
    auto request = QSharedPointer<BookmarkFontReq>::create();
    request->operation = BookmarkReqParam::SetFont;
    for (const auto& entry : std::as_const(m_oldFonts))
        request->fonts.append({handleOf(entry.first), entry.second});
    send(request);
}

void BookmarkChangeFontCommand::handleFinished(QSharedPointer<BookmarkRspResult> result)
{
    if (!m_view || !result || result->operation != BookmarkReqParam::SetFont)
        return;
    for (const auto& entry : std::as_const(m_oldFonts))
        entry.first->setFont(m_redone ? m_font : entry.second);
    m_view->treeView()->viewport()->update();
}
