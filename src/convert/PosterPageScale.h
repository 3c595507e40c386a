#pragma once

#include "convert/BasePageScale.h"

// Poster: each page is enlarged across the job's tiles x tiles sheets and printed a sheet at a
// time, left to right, then down, each sheet showing its part of the page.
class PosterPageScale final : public BasePageScale {
public:
    void setBaseData(const QSharedPointer<PrintRequest>& job) override;
    int layout() override;
    qsizetype seek(int sheet) override;

private:
    int m_tile = 0;
};
