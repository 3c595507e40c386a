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
    const int columns = std::max(1, m_job->sheetColumns);
    const int rows = std::max(1, m_job->sheetRows);
    const int cells = columns * rows;
    const int cell = m_placed++ % cells;
    const QSizeF paper = paperPoints();
    const QSizeF size(paper.width() / columns, paper.height() / rows);
    const QRectF box(QPointF((cell % columns) * size.width(), (cell / columns) * size.height()), size);
    const QSizeF page = SinglePageScale::fitSize(currentPagePoints(size), size);
    const QPointF at(box.left() + (size.width() - page.width()) / 2, box.top() + (size.height() - page.height()) / 2);
    place(at, page, paper, box);
    // The sheet stays open for the next page until its last cell is filled.
    return cell == cells - 1 ? 0 : -1;
}
