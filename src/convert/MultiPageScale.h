#pragma once

#include "convert/BasePageScale.h"

// Several pages per sheet: registered for its print type; places nothing yet.
class MultiPageScale final : public BasePageScale {
public:
    void setBaseData(const QSharedPointer<PrintRequest>& job) override;
    int layout() override { return 0; }

private:
    int m_placed = 0;
};
