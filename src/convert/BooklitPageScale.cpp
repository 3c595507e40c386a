/*
 * Puts a job's pages into booklet order and lays them two to a landscape side; setBaseData() must
 * run first, as it reorders the job's list, and a counter then tells layout() which half comes
 * next.
 */
#include "convert/BooklitPageScale.h"

#include "app/PrintRequest.h"
#include "convert/SinglePageScale.h"

#include <QPrinter>

QList<int> BooklitPageScale::bookletOrder(const QList<int>& pages)
{
    // Rounded up to a multiple of four: pages 1 to 5 take 8 places and come out as -1 1, 2 -1, -1
    // 3, 4 5.
    const qsizetype places = (pages.size() + 3) / 4 * 4;
    const auto at = [&pages](qsizetype i) { return i < pages.size() ? pages.at(i) : -1; };
    QList<int> order;
    for (qsizetype side = 0; side < places / 2; ++side) {
        const qsizetype outer = places - 1 - side;
        // Front sides have the later page on the left, back sides the earlier one.
        order << (side % 2 == 0 ? at(outer) : at(side)) << (side % 2 == 0 ? at(side) : at(outer));
    }
    return order;
}

void BooklitPageScale::setBaseData(const QSharedPointer<PrintRequest>& job)
{
    BasePageScale::setBaseData(job);
    m_placed = 0;
    if (!job || !job->printer)
        return;
    job->pages = bookletOrder(job->pages);
    job->printer->setPageOrientation(QPageLayout::Landscape);
}

int BooklitPageScale::layout()
{
    if (!m_job || !m_job->printer)
        return 0;
    const int half = m_placed++ % 2;
    const QSizeF paper = paperPoints();
    const QSizeF size(paper.width() / 2, paper.height());
    const QRectF box(QPointF(half * size.width(), 0), size);
    if (m_job->currentPage < 0) {
        m_job->pageRect = QRectF();
    } else {
        const QSizeF page = SinglePageScale::fitSize(currentPagePoints(size), size);
        place(QPointF(box.left() + (size.width() - page.width()) / 2, (size.height() - page.height()) / 2), page, paper,
              box);
    }
    return half == 1 ? 0 : -1;
}

qsizetype BooklitPageScale::seek(int sheet)
{
    // A side uses two entries, so side 3 starts at entry 6; the counter restarts so that this
    // entry lands on the left half.
    m_placed = 0;
    return qsizetype(sheet) * 2;
}
