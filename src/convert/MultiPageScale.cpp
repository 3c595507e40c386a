/*
 * Places successive pages in the cells of a sheet and tells the caller when the sheet is full.
 * setBaseData() must come before layout() or seek(), which read the job; the running count of
 * placed pages picks the next cell.
 */
#include "convert/MultiPageScale.h"

#include "app/PrintRequest.h"
#include "convert/SinglePageScale.h"

#include <QDebug>
#include <QPrinter>

#include <algorithm>

void MultiPageScale::setBaseData(const QSharedPointer<PrintRequest>& job)
{
    qDebug() << "set scale multi data";
    m_job = job;
    m_placed = 0;
}

int MultiPageScale::layout()
{
    if (!m_job || !m_job->printer)
        return 0;
    const QSizeF paper = paperPoints();
    const QSize grid = gridOn(paper, m_job->sheetColumns, m_job->sheetRows);
    const int columns = grid.width();
    const int rows = grid.height();
    const int cells = columns * rows;
    // With a 3 x 2 grid the eleventh page has m_placed 10, so cell 10 % 6 = 4: column 1, row 1,
    // the middle of the lower row.
    const int cell = m_placed++ % cells;
    const QSizeF size(paper.width() / columns, paper.height() / rows);
    const QRectF box(QPointF((cell % columns) * size.width(), (cell / columns) * size.height()), size);
    const QSizeF page = SinglePageScale::fitSize(currentPagePoints(size), size);
    const QPointF at(box.left() + (size.width() - page.width()) / 2, box.top() + (size.height() - page.height()) / 2);
    place(at, page, paper, box);
    // The sheet stays open for the next page until its last cell is filled.
    return cell == cells - 1 ? 0 : -1;
}

qsizetype MultiPageScale::seek(int sheet)
{
    // Starts at the first cell again and returns the index of the sheet's first page: sheet 3 of a
    // 2 x 2 grid begins with page 12, both counted from 0. Swapping columns and rows would not
    // change the product.
    m_placed = 0;
    return qsizetype(sheet) * std::max(1, m_job->sheetColumns) * std::max(1, m_job->sheetRows);
}

QSize MultiPageScale::gridOn(const QSizeF& paper, int columns, int rows)
{
    columns = std::max(1, columns);
    rows = std::max(1, rows);
    // More cells along the sheet's longer side: two pages side by side on a landscape sheet.
    if ((paper.width() > paper.height() && rows > columns) || (paper.width() < paper.height() && columns > rows))
        std::swap(columns, rows);
    return {columns, rows};
}

QPageLayout::Orientation MultiPageScale::bestOrientation(const QSizeF& page, const QSizeF& paper, int columns, int rows)
{
    if (page.isEmpty() || paper.isEmpty())
        return QPageLayout::Portrait;
    const auto pageScale = [&](const QSizeF& sheet) {
        const QSize grid = gridOn(sheet, columns, rows);
        const QSizeF cell(sheet.width() / grid.width(), sheet.height() / grid.height());
        return std::min(cell.width() / page.width(), cell.height() / page.height());
    };
    const QSizeF portrait(std::min(paper.width(), paper.height()), std::max(paper.width(), paper.height()));
    // Two A4 pages (595 x 842) scale to 0.5 on portrait paper and about 0.71 on landscape, so
    // landscape wins. The factor keeps rounding noise from turning a tie into landscape.
    return pageScale(portrait.transposed()) > pageScale(portrait) * 1.0001 ? QPageLayout::Landscape
                                                                           : QPageLayout::Portrait;
}
