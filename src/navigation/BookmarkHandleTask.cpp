/*
 * Runs one bookmark request against the document's bookmark manager. Parse copies the engine's
 * outline into BookmarkData trees, and the other operations edit the engine and fill a
 * BookmarkRspResult. run() returns true on every path, so the outcome lies in the response;
 * callback() then adds the operation and emits finishTask for the command that asked.
 */
#include "navigation/BookmarkHandleTask.h"

#include "ravelith/IDocument.h"

#include <QDebug>

BookmarkParaseTreeRsp::~BookmarkParaseTreeRsp()
{
    // Nodes nobody took are deleted here, which also releases their engine bookmarks.
    qDeleteAll(items);
}

QList<BookmarkData*> BookmarkParaseTreeRsp::takeItems()
{
    QList<BookmarkData*> taken;
    // The swap empties the response, so its destructor cannot delete what the caller now owns.
    taken.swap(items);
    return taken;
}

BookmarkHandleTask::BookmarkHandleTask(const QSharedPointer<BookmarkReqParam>& request)
    : AbstractTask(request), m_bookmarkRequest(request)
{
    // Lets the result type travel through a queued signal between threads.
    qRegisterMetaType<QSharedPointer<BookmarkRspResult>>();
}

int BookmarkHandleTask::styleOf(const QFont& font)
{
    // Bit 1 is italic, oblique included, and bit 2 is any weight above 500. An italic font of
    // weight 700 gives 1 | 2 = 3.
    return (font.style() != QFont::StyleNormal ? 1 : 0) | (font.weight() > 500 ? 2 : 0);
}

// Reverses styleOf, though not exactly: a weight of 600 is stored as bold and comes back as 700.
QFont BookmarkHandleTask::fontOf(int style)
{
    QFont font;
    font.setItalic(style & 1);
    if (style & 2)
        font.setWeight(QFont::Bold);
    return font;
}

BookmarkData* BookmarkHandleTask::makeNode(IBookmark* bookmark, BookmarkData* parent)
{
    BookmarkInfo info;
    info.tsBookmark = bookmark;
    info.title = QString::fromStdString(bookmark->title());
    info.color = bookmarkcolor::fromEngine(bookmark->color());
    info.font = fontOf(bookmark->style());
    PDSDK_Dest dest;
    // A bookmark without a destination gets a default one, whatever the failed call left in
    // `dest`.
    if (!bookmark->destination(dest))
        dest = PDSDK_Dest();
    info.dest = dest;
    return new BookmarkData(info, parent);
}

// Walks depth first, in sibling order, recursing once per outline level.
void BookmarkHandleTask::buildChildren(BookmarkData* node, IBookmark* bookmark)
{
    for (IBookmark* child = m_manager->firstChild(bookmark); child; child = m_manager->nextSibling(child)) {
        BookmarkData* childNode = makeNode(child, node);
        node->appendChild(childNode);
        buildChildren(childNode, child);
    }
}

void BookmarkHandleTask::parseBookmarkTree(BookmarkParaseTreeRsp& response)
{
    // A null bookmark asks for the top level. These nodes get no parent here.
    for (IBookmark* top = m_manager->firstChild(nullptr); top; top = m_manager->nextSibling(top)) {
        BookmarkData* node = makeNode(top, nullptr);
        response.items.append(node);
        buildChildren(node, top);
    }
    // An empty outline therefore reports no success.
    response.success = !response.items.isEmpty();
}

bool BookmarkHandleTask::run(QSharedPointer<ovd::TaskRspParam>& response)
{
    const BookmarkReqParam& request = *m_bookmarkRequest;
    if (request.operation == BookmarkReqParam::Parse) {
        auto tree = QSharedPointer<BookmarkParaseTreeRsp>::create();
        response = tree;
        m_manager = request.document ? request.document->bookmarkManager() : nullptr;
        if (m_manager)
            parseBookmarkTree(*tree);
        return true;
    }
    auto result = QSharedPointer<BookmarkRspResult>::create();
    response = result;
    m_manager = request.document ? request.document->bookmarkManager() : nullptr;
    // Without a manager the result goes back with nothing done.
    if (!m_manager)
        return true;
    switch (request.operation) {
    case BookmarkReqParam::Create: {
        qDebug() << "BookmarkHandleTask::createChildBookmark parent:" << request.parent << "afterItem:" << request.after;
        IBookmark* made = m_manager->createBookmark(request.title.toUtf8().constData(), request.parent, request.after);
        if (made)
            made->setDestination(request.dest, request.document);
        qDebug() << "BookmarkHandleTask::createChildBookmark bookmark:" << made;
        result->bookmark = made;
        result->success = made != nullptr;
        break;
    }
    case BookmarkReqParam::Insert:
        // Order matters, as an entry may name one inserted just before it as its parent or
        // sibling.
        for (const auto& entry : request.insertItems) {
            qDebug() << "BookmarkHandleTask::insertBookmark parent:" << entry.parent << "afterItem:" << entry.after;
            if (entry.bookmark)
                m_manager->insertBookmark(entry.bookmark, entry.parent, entry.after);
        }
        result->success = true;
        break;
    case BookmarkReqParam::MoveBack:
    case BookmarkReqParam::Move:
        qDebug() << "BookmarkHandleTask::createChildBookmark parentMoveto" << request.move.parent << "insertAfter"
                 << request.move.after;
        // Only a return value of 1, or a missing bookmark, counts as failure.
        result->success =
            request.move.bookmark && m_manager->moveBookmark(request.move.bookmark, request.move.parent, request.move.after) != 1;
        break;
    case BookmarkReqParam::Delete:
        qDebug() << "BookmarkHandleTask::deleteBookmark" << request.items.size();
        // Handles are removed from the outline but not released; the nodes keep them, so Insert
        // can put the same bookmarks back.
        for (IBookmark* bookmark : request.items) {
            if (bookmark)
                m_manager->removeBookmark(bookmark);
        }
        result->success = true;
        break;
    case BookmarkReqParam::SetTitle:
        qDebug() << "BookmarkHandleTask::setTitle new" << request.newTitle;
        if (request.editItem)
            request.editItem->setTitle(request.newTitle.toUtf8().constData());
        // Sent back so the command can update its node without asking the engine.
        result->title = request.newTitle;
        result->dest = request.newDest;
        break;
    case BookmarkReqParam::SetDest:
        if (request.editItem)
            request.editItem->setDestination(request.newDest, request.document);
        result->title = request.newTitle;
        result->dest = request.newDest;
        break;
    case BookmarkReqParam::SetColor:
        if (const auto colors = m_bookmarkRequest.dynamicCast<BookmarkColorReq>()) {
            for (const auto& entry : colors->colors) {
                if (entry.first)
                    entry.first->setColor(bookmarkcolor::toEngine(entry.second));
            }
        }
        break;
    case BookmarkReqParam::SetFont:
        if (const auto fonts = m_bookmarkRequest.dynamicCast<BookmarkFontReq>()) {
            for (const auto& entry : fonts->fonts) {
                if (entry.first)
                    entry.first->setStyle(styleOf(entry.second));
            }
        }
        break;
    default:
        break;
    }
    return true;
}

void BookmarkHandleTask::callback(TaskId /*taskId*/, QSharedPointer<ovd::TaskRspParam> rsp)
{
    const auto result = rsp.dynamicCast<BookmarkRspResult>();
    if (!result)
        return;
    // Commands use this to tell which of their requests was answered.
    result->operation = m_bookmarkRequest->operation;
    emit finishTask(result);
}
