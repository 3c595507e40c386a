#include "pages/PdfSearcher.h"

#include "engine/DocBusinessController.h"
#include "engine/PDFPage.h"
#include "engine/PageMapping.h"
#include "ravelith/IPage.h"
#include "ravelith/ITextPage.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QThread>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

Q_LOGGING_CATEGORY(lcSearch, "orvendel.search", QtWarningMsg)

constexpr int ContextRadius = 25;
// Reports passed on per turn of the event loop, in milliseconds.
constexpr qint64 DrainBudgetMs = 8;

// Appends the text around a hit with its line ends as spaces: the words on either side of a line
// end keep a space between them ("\r\n" is one). Returns the length appended.
qsizetype appendContext(std::u16string& to, const char16_t* text)
{
    if (!text)
        return 0;
    const size_t length = std::char_traits<char16_t>::length(text);
    const size_t at = to.size();
    to.resize(at + length);
    char16_t* out = to.data() + at;
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        const char16_t c = text[i];
        if (c == u'\r' && i + 1 < length && text[i + 1] == u'\n')
            ++i;
        out[n++] = (c == u'\r' || c == u'\n') ? u' ' : c;
    }
    to.resize(at + n);
    return qsizetype(n);
}

// A page's hits keep their texts in one string and their rectangles in one list, each hit's own a
// piece of them that holds the whole as a copy would: two allocations a page rather than two a
// hit (a common word has hundreds of thousands). Changing a piece gives it storage of its own, as
// with any shared copy.
struct Piece {
    qsizetype at = 0;
    qsizetype length = 0;
};

// `block` holds every piece's text, each followed by the 0 a string keeps after its end.
QString pieceOf(const QString& block, const Piece& piece)
{
    QString::DataPointer d = block.data_ptr();
    d.ptr += piece.at;
    d.size = piece.length;
    return QString(std::move(d));
}

QList<QRectF> pieceOf(const QArrayDataPointer<QRectF>& block, const Piece& piece)
{
    QArrayDataPointer<QRectF> d = block;
    d.ptr += piece.at;
    d.size = piece.length;
    return QList<QRectF>(d);
}

// What a page's hits are gathered in before their blocks are made, kept from page to page on the
// searching thread.
struct PageScratch {
    std::u16string contexts;
    std::vector<QRectF> rects;
    std::vector<std::pair<Piece, Piece>> pieces; // each hit's context and rectangles
};
thread_local PageScratch t_scratch;

} // namespace

PdfSearcher::PdfSearcher(const QSharedPointer<DocBusinessController>& controller) : m_controller(controller)
{
    qRegisterMetaType<QSharedPointer<SearchResultData>>();
    qRegisterMetaType<QList<QRectF>>();
}

PdfSearcher::~PdfSearcher() = default;

QSharedPointer<PdfSearcher> PdfSearcher::create(const QSharedPointer<DocBusinessController>& controller)
{
    // The last holder may be a finished request on the worker; the QObject must die at home.
    return QSharedPointer<PdfSearcher>(new PdfSearcher(controller), &QObject::deleteLater);
}

void PdfSearcher::report(Report&& item)
{
    if (QThread::currentThread() == thread()) {
        deliver(item);
        return;
    }
    QMutexLocker locker(&m_queueLock);
    m_queue.append(std::move(item));
    if (!m_drainPosted) {
        m_drainPosted = true;
        QMetaObject::invokeMethod(this, &PdfSearcher::drain, Qt::QueuedConnection);
    }
}

void PdfSearcher::deliver(const Report& item)
{
    // Checked here, on the searcher's thread, where a newer search cannot begin meanwhile.
    if (!current(item.generation))
        return;
    switch (item.kind) {
    case Report::Page:
        // A receiver may begin a newer search on any hit: the rest of this one goes unheard.
        for (const QSharedPointer<SearchResultData>& hit : item.hits) {
            emit searchResult(hit);
            if (!current(item.generation))
                return;
        }
        emit pageSearchFinish(item.pageIndex, item.rects);
        break;
    case Report::Document:
        emit docSearchFinish(item.docName);
        break;
    }
}

void PdfSearcher::drain()
{
    QElapsedTimer budget;
    budget.start();
    while (true) {
        Report next;
        {
            QMutexLocker locker(&m_queueLock);
            if (m_queue.isEmpty()) {
                m_drainPosted = false;
                return;
            }
            if (budget.elapsed() >= DrainBudgetMs) {
                // The rest waits for the next turn, after input and painting had theirs.
                QMetaObject::invokeMethod(this, &PdfSearcher::drain, Qt::QueuedConnection);
                return;
            }
            next = m_queue.takeFirst();
        }
        deliver(next);
    }
}

int PdfSearcher::newGeneration() { return m_generation.fetch_add(1, std::memory_order_acq_rel) + 1; }

bool PdfSearcher::search(const QString& text, int flags) { return search(text, flags, generation(), {}); }

bool PdfSearcher::search(const QString& text, int flags, int generation, const QList<QRectF>& pageRects)
{
    int next = 0;
    bool ran = true;
    while (ran && next >= 0)
        ran = searchSlice(text, flags, generation, pageRects, next, std::numeric_limits<int>::max());
    return ran;
}

bool PdfSearcher::searchSlice(const QString& text, int flags, int generation, const QList<QRectF>& pageRects, int& next,
                              int budgetMs)
{
    if (!m_controller || text.isEmpty()) {
        next = -1;
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    // The count is read again after every page: pages may come or go while the search runs.
    while (next >= 0 && next < m_controller->documentInfo().pageCount() && current(generation)) {
        searchPage(next++, text, flags, generation, pageRects);
        if (clock.elapsed() >= budgetMs)
            return true;
    }
    if (current(generation))
        report({Report::Document, generation, {}, 0, {}, QFileInfo(m_controller->documentInfo().path()).fileName()});
    next = -1;
    return true;
}

void PdfSearcher::searchPage(int pageIndex, const QString& text, int flags)
{
    searchPage(pageIndex, text, flags, generation(), {});
}

QRectF PdfSearcher::pageRect(int pageIndex, const QList<QRectF>& pageRects) const
{
    if (pageIndex < pageRects.size())
        return pageRects.at(pageIndex);
    const PDFPage* page = m_controller->page(pageIndex);
    return page ? QRectF(0, 0, page->viewWidth(), page->viewHeight()) : QRectF();
}

void PdfSearcher::searchPage(int pageIndex, const QString& text, int flags, int generation,
                             const QList<QRectF>& pageRects)
{
    if (!m_controller || text.isEmpty() || pageIndex < 0 || pageIndex >= m_controller->documentInfo().pageCount())
        return;
    IPage* page = m_controller->enginePage(pageIndex);
    if (!page)
        return;
    // A page loaded only to be read here goes again once read: the unloading of pages counts
    // only what the views drew, and would never get to these.
    const bool loadedHere = !page->isParsed();
    if (loadedHere)
        page->parse();
    ITextPage* textPage = page->textPage();
    if (!textPage) {
        if (loadedHere)
            page->unload();
        return;
    }
    if (!textPage->isLoaded())
        textPage->load();

    const QString fileName = QFileInfo(m_controller->documentInfo().path()).fileName();
    const std::u16string keyword(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
    // The page's hits travel together, with the page's report: one queued report per page
    // rather than one per hit, however many hits a page has.
    Report pageReport{Report::Page, generation, {}, pageIndex, {}, {}};
    PageScratch& scratch = t_scratch;
    scratch.contexts.clear();
    scratch.rects.clear();
    scratch.pieces.clear();
    if (textPage->findStart(keyword.c_str(), flags, 0)) {
        const PdfToView toView(page, pageRect(pageIndex, pageRects));
        // A newer search ends this one between two matches; the page report still follows.
        while (current(generation) && textPage->findNext()) {
            auto data = QSharedPointer<SearchResultData>::create();
            data->keyword = text;
            data->pageIndex = pageIndex;
            data->fileName = fileName;
            data->flags = flags;
            const int start = textPage->matchStart();
            data->firstChar = start;
            data->charCount = textPage->matchLength();
            Piece context{qsizetype(scratch.contexts.size()), 0};
            context.length = appendContext(
                scratch.contexts, textPage->contextText(start, ContextRadius, start + textPage->matchLength()));
            qCDebug(lcSearch) << "Search Result:" << QStringView(scratch.contexts).sliced(context.at, context.length);
            scratch.contexts.push_back(u'\0');
            const int count = textPage->countRects(start, start + textPage->matchLength() - 1);
            Piece boxes{qsizetype(scratch.rects.size()), 0};
            for (int i = 0; i < count; ++i) {
                PDSDK_FloatBox box;
                if (!textPage->rect(i, box))
                    continue;
                if (box.left > box.right)
                    std::swap(box.left, box.right);
                if (box.bottom > box.top)
                    std::swap(box.bottom, box.top);
                scratch.rects.push_back(toView.map({box.left, box.bottom, box.right, box.top}));
            }
            boxes.length = qsizetype(scratch.rects.size()) - boxes.at;
            scratch.pieces.push_back({context, boxes});
            pageReport.hits.append(std::move(data));
        }
    }
    if (!pageReport.hits.isEmpty()) {
        const QString contexts(reinterpret_cast<const QChar*>(scratch.contexts.data()),
                               qsizetype(scratch.contexts.size()));
        QArrayDataPointer<QRectF> block;
        if (!scratch.rects.empty()) {
            block = QArrayDataPointer<QRectF>(QTypedArrayData<QRectF>::allocate(qsizetype(scratch.rects.size())));
            block->copyAppend(scratch.rects.data(), scratch.rects.data() + scratch.rects.size());
            pageReport.rects = QList<QRectF>(block);
        }
        for (qsizetype i = 0; i < pageReport.hits.size(); ++i) {
            SearchResultData& hit = *pageReport.hits[i];
            const auto& [context, boxes] = scratch.pieces[size_t(i)];
            hit.contextText = pieceOf(contexts, context);
            if (boxes.length > 0)
                hit.rects = pieceOf(block, boxes);
        }
    }
    report(std::move(pageReport));
    textPage->release();
    if (loadedHere)
        page->unload();
}
