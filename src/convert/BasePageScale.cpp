/*
 * Works out how many sheets a print job needs and writes a page's placement into the job. A
 * subclass calls setBaseData first, as the other helpers read m_job without a null check. It then
 * measures in points and hands the result to place, which converts it.
 */
#include "convert/BasePageScale.h"

#include "app/PrintRequest.h"
#include "convert/PrintDocumentCall.h"
#include "engine/PDFPage.h"

#include <QDebug>
#include <QPrinter>

#include <algorithm>

BasePageScale::~BasePageScale() = default;

int BasePageScale::sheetCount(const PrintRequest& job, qsizetype pages)
{
    switch (job.printType) {
    case 1: {
        const qsizetype tiles = std::max(1, job.posterTiles);
        return int(pages * tiles * tiles);
    }
    case 2: {
        const qsizetype cells = qsizetype(std::max(1, job.sheetColumns)) * std::max(1, job.sheetRows);
        // Rounds up, so a partly filled sheet counts: 7 pages in 2 x 2 cells give (7 + 3) / 4 = 2.
        return int((pages + cells - 1) / cells);
    }
    case 3:
        // Four pages to a folded sheet, two to each of its sides.
        return int((pages + 3) / 4 * 2);
    default:
        return int(pages);
    }
}

void BasePageScale::setBaseData(const QSharedPointer<PrintRequest>& job)
{
    qDebug() << "set scale base data";
    if (m_job)
        qDebug() << "last data:" << m_job->currentPage;
    m_job = job;
}

QSizeF BasePageScale::paperPoints() const
{
    const QPageLayout layout = m_job->printer->pageLayout();
    QSizeF paper = QSizeF(layout.pageSize().sizePoints());
    if (layout.orientation() == QPageLayout::Landscape)
        paper.transpose();
    return paper;
}

QSizeF BasePageScale::currentPagePoints(const QSizeF& fallback) const
{
    QSizeF page;
    const int index = m_job->currentPage;
    callOnDocument(m_job->document, [&page, index](DocBusinessController* document) {
        if (PDFPage* wrapper = document->page(index)) {
            if (IPage* engine = wrapper->enginePage())
                page = QSizeF(engine->width(), engine->height());
        }
    });
    // Still empty if the document has no such page or the page has no engine object.
    if (page.isEmpty()) {
        qWarning() << "cannot get PDFPage:" << index;
        return fallback;
    }
    return page;
}

void BasePageScale::place(const QPointF& at, const QSizeF& page, const QSizeF& paper, const QRectF& clip)
{
    PrintRequest& job = *m_job;
    // A point is 1/72 inch: at 144 dpi the factor is 2, while a preview stays in points.
    const double sx = job.preview ? 1.0 : job.dpiX / 72.0;
    const double sy = job.preview ? 1.0 : job.dpiY / 72.0;
    job.pageRect = QRectF(0, 0, page.width() * sx, page.height() * sy);
    job.paperRect = QRectF(at.x() * sx, at.y() * sy, paper.width() * sx, paper.height() * sy);
    job.clipRect =
        clip.isNull() ? QRectF() : QRectF(clip.x() * sx, clip.y() * sy, clip.width() * sx, clip.height() * sy);
}
