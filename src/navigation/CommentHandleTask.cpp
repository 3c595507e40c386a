/*
 * Turns a document's annotations into comment nodes on a worker thread. The GUI thread first
 * records the page rectangles, then run parses either one page or a time-limited slice of the
 * whole document, and callback stamps the result and emits it. Both modes go through collectPage,
 * which filters by subtype and builds one node per annotation record. m_nextPage carries the
 * position from one slice to the next, and -1 means that no slice is pending.
 */
#include "navigation/CommentHandleTask.h"

#include "engine/AnnotData.h"
#include "engine/DocBusinessController.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "engine/PageMapping.h"
#include "navigation/CommentTreeItem.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"

#include "dunmoor/RenderUtil.h"
#include "ravelith/IDocument.h"
#include "ravelith/IPage.h"

#include <QDebug>
#include <QElapsedTimer>

CommentRspResult::~CommentRspResult()
{
    qDeleteAll(items);
}

QList<CommentTreeItem*> CommentRspResult::takeItems()
{
    QList<CommentTreeItem*> taken;
    taken.swap(items);
    return taken;
}

CommentHandleTask::CommentHandleTask(const QSharedPointer<ovd::TaskReqParam>& request)
    : AbstractTask(request), m_commentRequest(request.dynamicCast<CommentReqParam>())
{
    // The shared pointer type must be registered before a queued connection can carry it between
    // threads.
    qRegisterMetaType<QSharedPointer<CommentRspResult>>();
}

QHash<int, QRectF> CommentHandleTask::snapshotPageRects(DocBusinessController* controller)
{
    QHash<int, QRectF> rects;
    PDFDocument* document = controller ? controller->document() : nullptr;
    if (!document)
        return rects;
    const QSharedPointer<DocumentView> view = DocumentView::of(controller);
    const int count = document->pageCount();
    rects.reserve(count);
    for (int i = 0; i < count; ++i) {
        // The page item's rectangle comes first, then the page's own view size. A page with
        // neither is left out of the map, and pageRect works out its size later.
        if (PageItem* item = view ? view->pageItemAt(i) : nullptr) {
            rects.insert(i, item->boundingRect());
        } else if (PDFPage* page = document->page(i); page && page->viewWidth() > 0) {
            rects.insert(i, QRectF(0, 0, page->viewWidth(), page->viewHeight()));
        }
    }
    return rects;
}

bool CommentHandleTask::run(QSharedPointer<ovd::TaskRspParam>& response)
{
    // A result that is passed in again is reused, so a later slice appends to the nodes of the
    // earlier ones.
    auto result = response.dynamicCast<CommentRspResult>();
    if (!result) {
        result = QSharedPointer<CommentRspResult>::create();
        response = result;
    }
    // Without a usable request the task still succeeds, with an empty result.
    if (!m_commentRequest)
        return true;
    m_document = m_commentRequest->document;
    m_pages = m_commentRequest->pages;
    if (m_commentRequest->mode == 0)
        parseSlice(result->items);
    else if (m_commentRequest->mode == 1)
        result->items = parsePageComments(m_commentRequest->pageIndex);
    return true;
}

void CommentHandleTask::parseSlice(QList<CommentTreeItem*>& items)
{
    if (isCancelled()) {
        // Makes hasMore() return false, so a cancelled parse asks for no further slice.
        m_nextPage = -1;
        return;
    }
    QElapsedTimer clock;
    clock.start();
    if (m_nextPage < 0)
        m_nextPage = 0;
    // The count is read again after every page: the document may shrink between two slices.
    while (m_document && m_nextPage < m_document->pageCount()) {
        collectPage(m_nextPage++, items, true);
        // The time is checked after a page, so each slice gets through at least one page if any is
        // left. If the last of 3 pages uses up the time, m_nextPage is 3, hasMore() stays true,
        // and one more slice finds no page and sets -1.
        if (clock.elapsed() >= SliceMs)
            return;
    }
    m_nextPage = -1;
}

void CommentHandleTask::callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response)
{
    QSharedPointer<CommentRspResult> result = response.dynamicCast<CommentRspResult>();
    if (!result)
        return;
    result->taskId = taskId;
    result->mode = m_commentRequest ? m_commentRequest->mode : 0;
    emit finishTask(result);
}

QList<CommentTreeItem*> CommentHandleTask::paraseComment()
{
    QList<CommentTreeItem*> items;
    m_nextPage = -1;
    // The count is read again after every page: the document may shrink under a slow parse.
    for (int p = 0; m_document && p < m_document->pageCount(); ++p)
        collectPage(p, items, true);
    return items;
}

QList<CommentTreeItem*> CommentHandleTask::parsePageComments(int pageIndex)
{
    QList<CommentTreeItem*> items;
    collectPage(pageIndex, items, false);
    return items;
}

QRectF CommentHandleTask::pageRect(int pageIndex, IPage* page) const
{
    // The snapshot is used whenever it has the page, so that comment positions agree with what the
    // view showed.
    const auto it = m_commentRequest->pageRects.constFind(pageIndex);
    if (it != m_commentRequest->pageRects.constEnd())
        return *it;
    // A page that came after the snapshot: its size as a page item would show it.
    const double scale = RenderUtil::winDpiScale();
    return QRectF(0, 0, page->width() * scale, page->height() * scale);
}

bool CommentHandleTask::collectPage(int pageIndex, QList<CommentTreeItem*>& items, bool logMissing)
{
    PDFPage* wrapper = m_pages ? m_pages->page(pageIndex) : nullptr;
    IPage* page = wrapper ? wrapper->enginePage() : nullptr;
    if (!page) {
        if (logMissing)
            qInfo() << "CommentHandleTask::paraseComment page nullptr";
        return false;
    }
    IAnnotManager* annots = page->annotManager();
    if (!annots) {
        if (logMissing)
            qInfo() << "CommentHandleTask::paraseComment annotList nullptr";
        return false;
    }
    const QList<int>& shown = ovd::commentAnnotSubtypes();
    // One walk of the page's list: the task holds the engine mutex over the whole page, so
    // nothing can add or take away an annotation meanwhile.
    const PdfToView toView(page, pageRect(pageIndex, page));
    for (IAnnot* annot : annots->annots()) {
        const int subtype = annot->subtype();
        if (!shown.contains(subtype)) {
            // Each annotation from the list is released exactly once: here when its subtype is not
            // shown, otherwise right after its record is built.
            annot->release();
            continue;
        }
        QSharedPointer<ovd::AnnotData> record = annotDataFromAnnot(annot, page, toView, pageIndex);
        annot->release();
        if (!record)
            continue;
        // The node has no parent; the list it is appended to is what leads to its deletion or
        // handover.
        auto* node = new CommentTreeItem(nullptr, record);
        node->setType(1);
        node->setPageIndex(pageIndex);
        items.append(node);
    }
    return true;
}
