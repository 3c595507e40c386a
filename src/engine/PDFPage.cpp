#include "engine/PDFPage.h"

#include "ravelith/Ravelith.h"

PDFPage::PDFPage(IPage* page, QObject* parent) : QObject(parent), m_page(page) {}

PDFPage::~PDFPage() = default;

void PDFPage::setViewSize(double width, double height)
{
    m_viewWidth = width;
    m_viewHeight = height;
}

void PDFPage::ensureLayout()
{
    if (!m_page)
        return;
    if (!m_page->isParsed())
        m_page->parse();
    if (!m_layout) {
        m_layout = OVD_CreateLayout();
        if (m_layout)
            m_layout->attach(m_page);
    }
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

void PDFPage::regenerate()
{
    if (!m_paragraphsDirty || !m_page)
        return;
    m_paragraphsDirty = false;
    ensureLayout();
    m_page->regenerateContent();
}

IMatrix* PDFPage::displayMatrix() const
{
    IMatrix* matrix = OVD_CreateMatrix(1, 0, 0, 1, 0, 0);
    if (matrix && m_page)
        m_page->displayMatrix(matrix, 0, 0, static_cast<int>(m_viewWidth), static_cast<int>(m_viewHeight), 0);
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
    return QRectF(QPointF(box.left, box.bottom), QPointF(box.right, box.top)).normalized();
}

std::array<float, 4> PDFPage::mediaBox() const
{
    PDSDK_FloatBox box;
    if (m_page)
        m_page->mediaBox(box);
    return {box.left, box.bottom, box.right, box.top};
}

void PDFPage::releaseEngineObjects()
{
    m_paragraphs.clear();
    if (m_layout) {
        m_layout->release();
        m_layout = nullptr;
    }
    if (m_page) {
        m_page->release();
        m_page = nullptr;
    }
}
