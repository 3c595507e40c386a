#pragma once

#include "convert/BasePageScale.h"

#include <QPageLayout>
#include <QSize>
#include <QSizeF>

// Several pages per sheet: the sheet is cut into the job's grid, the larger count along the
// sheet's longer side, and each page in turn is fitted and centred in the next cell, left to
// right, then down; a page never reaches into its neighbour's cell.
class MultiPageScale final : public BasePageScale {
public:
    void setBaseData(const QSharedPointer<PrintRequest>& job) override;
    int layout() override;
    qsizetype seek(int sheet) override;

    // The grid of `columns` x `rows` cells as it lies on a sheet of `paper` size.
    static QSize gridOn(const QSizeF& paper, int columns, int rows);
    // The sheet orientation on which pages of `page` size come out largest in the grid (portrait
    // when both are equal); `paper` in either orientation.
    static QPageLayout::Orientation bestOrientation(const QSizeF& page, const QSizeF& paper, int columns, int rows);

private:
    int m_placed = 0;
};
