/*
 * Holds one page's engine handle and layout, and converts between page space and view units. The
 * engine page is fetched on demand, and ensureLayout() must succeed before paragraphs can be
 * found, added or removed. Paragraph edits set a dirty flag that regenerate() clears once the
 * content is written. The mapping calls each build a matrix from the current view size and release
 * it again.
 */
#include "engine/PDFPage.h"

#include "ravelith/Ravelith.h"

PDFPage::PDFPage(IPage* page, QObject* parent) : QObject(parent), m_page(page) {}

PDFPage::PDFPage(IDocument* document, int index, double width, double height, QObject* parent)
    : QObject(parent), m_page(nullptr), m_source(document), m_sizeKnown(false), m_viewWidth(width),
      m_viewHeight(height), m_pageIndex(index)
{
}

// Releases no engine object; that is left to releaseEngineObjects().
PDFPage::~PDFPage() = default;

qint64 PDFPage::memoryCost() const
{
    // Looks only at a page already fetched, so asking for the cost never triggers a fetch.
    const IPage* page = loadedEnginePage();
    return page ? qint64(page->memoryUse()) : 0;
}

IPage* PDFPage::enginePage() const
{
    IPage* page = m_page.load(std::memory_order_acquire);
    if (page)
        return page;
    IDocument* source = m_source.load(std::memory_order_acquire);
    if (!source)
        return nullptr;
    // A null result is stored as well: the exchange succeeds, the source is cleared, and later
    // calls return null without asking the engine again.
    IPage* fetched = source->page(m_pageIndex);
    // Two threads may fetch at once: the engine gives both the same page, one reference goes back.
    if (m_page.compare_exchange_strong(page, fetched, std::memory_order_acq_rel)) {
        m_source.store(nullptr, std::memory_order_release);
        return fetched;
    }
    if (fetched)
        fetched->release();
    // The failed exchange has loaded the other thread's pointer into `page`, so both callers get
    // the same handle.
    return page;
}

void PDFPage::setViewSize(double width, double height)
{
    m_viewWidth = width;
    m_viewHeight = height;
}

void PDFPage::ensureLayout()
{
    IPage* page = enginePage();
    if (!page)
        return;
    if (!page->isParsed())
        page->parse();
    if (!m_layout) {
        m_layout = OVD_CreateLayout();
        // A layout that cannot attach is dropped, so m_layout is either null or usable and the
        // next call tries again.
        if (m_layout && !m_layout->attach(page)) {
            m_layout->release();
            m_layout = nullptr;
        }
    }
}

IParagraph* PDFPage::paragraphAt(const float point[2]) const
{
    return m_layout ? m_layout->paragraphAt(PDSDK_FloatPoint{point[0], point[1]}) : nullptr;
}

void PDFPage::reloadParagraphs()
{
    m_paragraphsLoaded = true;
    m_paragraphsDirty = true;
    m_paragraphs.clear();
    if (!m_layout)
        return;
    const int count = m_layout->paragraphCount();
    for (int i = 0; i < count; ++i) {
        if (IParagraph* paragraph = m_layout->paragraph(i))
            m_paragraphs.append(paragraph);
    }
}

bool PDFPage::regenerate()
{
    // A page never fetched counts as success, with nothing to write.
    if (!m_paragraphsDirty || !loadedEnginePage())
        return true;
    ensureLayout();
    // On failure the dirty flag stays set, so a later call tries again.
    if (!loadedEnginePage()->regenerateContent())
        return false;
    m_paragraphsDirty = false;
    return true;
}

IParagraph* PDFPage::insertParagraph(const float point[2], float width, float height)
{
    IParagraph* paragraph = m_layout ? m_layout->newParagraph(PDSDK_FloatPoint{point[0], point[1]}, width, height)
                                     : nullptr;
    if (paragraph) {
        m_paragraphs.append(paragraph);
        m_paragraphsDirty = true;
    }
    return paragraph;
}

bool PDFPage::removeParagraph(IParagraph* paragraph, IParaUndoItem* rec)
{
    // The list and the flag change only after the engine has removed the paragraph.
    if (!m_layout || !paragraph || !m_layout->remove(paragraph, rec))
        return false;
    m_paragraphs.removeAll(paragraph);
    m_paragraphsDirty = true;
    return true;
}

// Stays the identity when there is no engine page, so mapping then leaves coordinates unchanged.
// The view size is truncated: 612.7 x 792.2 is passed as 612 x 792.
IMatrix* PDFPage::displayMatrix() const
{
    IMatrix* matrix = OVD_CreateMatrix(1, 0, 0, 1, 0, 0);
    if (IPage* page = matrix ? enginePage() : nullptr)
        page->displayMatrix(matrix, 0, 0, static_cast<int>(m_viewWidth), static_cast<int>(m_viewHeight), 0);
    return matrix;
}

QPointF PDFPage::mapPoint(float x, float y, bool inverse) const
{
    IMatrix* matrix = displayMatrix();
    if (!matrix)
        return {x, y};
    if (inverse)
        matrix->invert();
    matrix->mapPoint(x, y);
    matrix->release();
    return {x, y};
}

QRectF PDFPage::mapRect(const QRectF& rect) const
{
    IMatrix* matrix = displayMatrix();
    if (!matrix)
        return rect;
    PDSDK_FloatBox box{float(rect.left()), float(rect.top()), float(rect.right()), float(rect.bottom())};
    matrix->mapRect(box);
    matrix->release();
    // Mapping may swap the edges; normalized() keeps width and height from being negative.
    return QRectF(QPointF(box.left, box.bottom), QPointF(box.right, box.top)).normalized();
}

void PDFPage::mapQuad(PDSDK_FloatQuad& quad) const
{
    IMatrix* matrix = displayMatrix();
    if (!matrix)
        return;
    for (PDSDK_FloatPoint& p : quad.p)
        matrix->mapPoint(p.x, p.y);
    matrix->release();
}

std::array<float, 4> PDFPage::mediaBox() const
{
    PDSDK_FloatBox box;
    if (IPage* page = enginePage())
        page->mediaBox(box);
    return {box.left, box.bottom, box.right, box.top};
}

void PDFPage::releaseEngineObjects()
{
    m_paragraphs.clear();
    if (m_layout) {
        m_layout->release();
        m_layout = nullptr;
    }
    // Cleared so that enginePage() cannot fetch the page again after the release.
    m_source.store(nullptr, std::memory_order_release);
    if (IPage* page = m_page.exchange(nullptr, std::memory_order_acq_rel))
        page->release();
}
