#pragma once

#include "convert/BasePageScale.h"

// Several pages per sheet: the sheet is cut into the job's grid, and each page in turn is fitted
// and centred in the next cell, left to right, then down; a page never reaches into its
// neighbour's cell.
class MultiPageScale final : public BasePageScale {
public:
    void setBaseData(const QSharedPointer<PrintRequest>& job) override;
    int layout() override;

private:
    int m_placed = 0;
};
