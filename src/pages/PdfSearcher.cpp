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
#include <utility>

namespace {

Q_LOGGING_CATEGORY(lcSearch, "orvendel.search", QtWarningMsg)

constexpr int ContextRadius = 25;
// Reports passed on per turn of the event loop, in milliseconds.
constexpr qint64 DrainBudgetMs = 8;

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
    case Report::Hit:
        emit searchResult(item.hit);
        break;
    case Report::Page:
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

    const QRectF viewRect = pageRect(pageIndex, pageRects);
    const QString fileName = QFileInfo(m_controller->documentInfo().path()).fileName();
    const std::u16string keyword(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
    QList<QRectF> pageRectsFound;
    if (textPage->findStart(keyword.c_str(), flags, 0)) {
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
            const char16_t* context = textPage->contextText(start, ContextRadius, start + int(text.size()));
            // Lines end in "\r\n": the words on either side of a line end keep a space between them.
            data->contextText = QString::fromUtf16(context)
                                    .replace(QLatin1String("\r\n"), QLatin1String(" "))
                                    .replace(QChar(13), QChar(32))
                                    .replace(QChar(10), QChar(32));
            qCDebug(lcSearch) << "Search Result:" << data->contextText;
            const int count = textPage->countRects(start, start + textPage->matchLength() - 1);
            for (int i = 0; i < count; ++i) {
                PDSDK_FloatBox box;
                if (!textPage->rect(i, box))
                    continue;
                if (box.left > box.right)
                    std::swap(box.left, box.right);
                if (box.bottom > box.top)
                    std::swap(box.bottom, box.top);
                const QRectF rect = pdfRectToView(page, {box.left, box.bottom, box.right, box.top}, viewRect);
                data->rects.append(rect);
                pageRectsFound.append(rect);
            }
            report({Report::Hit, generation, data, pageIndex, {}, {}});
        }
    }
    report({Report::Page, generation, {}, pageIndex, pageRectsFound, {}});
    textPage->release();
    if (loadedHere)
        page->unload();
}
