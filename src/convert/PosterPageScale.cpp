/*
 * Scales a page to fit a square of sheets and places it once per sheet, moving it so that each
 * sheet shows its own part.
 */
#include "convert/PosterPageScale.h"

#include "app/PrintRequest.h"
#include "convert/SinglePageScale.h"

#include <QPrinter>

#include <algorithm>

void PosterPageScale::setBaseData(const QSharedPointer<PrintRequest>& job)
{
    BasePageScale::setBaseData(job);
    m_tile = 0;
}

int PosterPageScale::layout()
{
    if (!m_job || !m_job->printer)
        return 0;
    const int tiles = std::max(1, m_job->posterTiles);
    const QSizeF paper = paperPoints();
    const QSizeF poster = paper * tiles;
    const QSizeF page = SinglePageScale::fitSize(currentPagePoints(paper), poster);
    const int tile = m_tile;
    // With 2 tiles, tile 3 is column 1 (3 % 2) and row 1 (3 / 2), so the page moves one paper
    // width left and one height up.
    const QPointF at((poster.width() - page.width()) / 2 - (tile % tiles) * paper.width(),
                     (poster.height() - page.height()) / 2 - (tile / tiles) * paper.height());
    place(at, page, paper, QRectF());
    // The same page again on the next sheet until every tile is out.
    m_tile = (tile + 1) % (tiles * tiles);
    return m_tile == 0 ? 0 : 1;
}

qsizetype PosterPageScale::seek(int sheet)
{
    const int tiles = std::max(1, m_job->posterTiles);
    // With 2 tiles, sheet 5 is tile 1 of page index 1.
    m_tile = sheet % (tiles * tiles);
    return sheet / (tiles * tiles);
}
