#pragma once

#include "convert/BasePageScale.h"

// Booklet: the pages go two to a landscape sheet side in the order that, printed on both sides
// and folded in the middle, reads front to back; the count is made up to a multiple of four with
// blank places (page -1).
class BooklitPageScale final : public BasePageScale {
public:
    void setBaseData(const QSharedPointer<PrintRequest>& job) override;
    int layout() override;
    qsizetype seek(int sheet) override;

    // The job's pages in booklet order, blanks as -1.
    static QList<int> bookletOrder(const QList<int>& pages);

private:
    int m_placed = 0;
};
