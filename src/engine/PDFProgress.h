#pragma once

#include "ravelith/RavelithTypes.h"

// Progress callback of saving: never cancels, ignores the figures.
class PDFProgress final : public IPDF_Progress {
public:
    int needToCancelNow() override { return 0; }
    void setTotal(int) override {}
    void setPosition(int) override {}
};
