#include "pages/PdfSearcher.h"

#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "ravelith/IPage.h"
#include "ravelith/ITextPage.h"

#include <QFileInfo>

namespace {

constexpr int ContextRadius = 20;

} // namespace

PdfSearcher::PdfSearcher(QObject* parent) : QObject(parent) {}

PdfSearcher::~PdfSearcher() = default;

void PdfSearcher::setDocument(PDFDocument* document)
{
    m_document = document;
}

QList<PdfSearchHit> PdfSearcher::hits() const
{
    QMutexLocker locker(&m_hitsLock);
    return m_hits;
}

bool PdfSearcher::search(const QString& keyword, int flags)
{
    if (!m_document || keyword.isEmpty())
        return false;
    QList<PdfSearchHit> found;
    for (int index = 0; index < m_document->pageCount(); ++index)
        found += searchPage(index, keyword, flags);
    {
        QMutexLocker locker(&m_hitsLock);
        m_hits = found;
    }
    emit docSearchFinish(QFileInfo(m_document->documentInfo().path()).fileName());
    return true;
}

QList<PdfSearchHit> PdfSearcher::searchPage(int pageIndex, const QString& keyword, int flags) const
{
    QList<PdfSearchHit> found;
    PDFPage* wrapper = m_document->page(pageIndex);
    IPage* page = wrapper ? wrapper->enginePage() : nullptr;
    ITextPage* text = page ? page->textPage() : nullptr;
    if (!text)
        return found;
    const std::u16string needle(reinterpret_cast<const char16_t*>(keyword.utf16()), size_t(keyword.size()));
    if (text->load() && text->findStart(needle.c_str(), flags, 0)) {
        while (text->findNext()) {
            PdfSearchHit hit;
            hit.pageIndex = pageIndex;
            hit.start = text->matchStart();
            hit.length = text->matchLength();
            const int last = hit.start + hit.length - 1;
            for (int i = 0, n = text->countRects(hit.start, last); i < n; ++i) {
                PDSDK_FloatBox box;
                if (text->rect(i, box))
                    hit.pdfRects.append(QRectF(box.left, box.bottom, box.right - box.left, box.top - box.bottom));
            }
            hit.context = QString::fromUtf16(text->contextText(hit.start, ContextRadius, hit.start + hit.length));
            found.append(hit);
        }
    }
    text->release();
    return found;
}
