#pragma once

#include <QSharedPointer>

class PrintRequest;

// Places a job's current page on its sheet: writes the job's pageRect, paperRect and rotation.
// Print thread (a preview's placement may run anywhere the job's document can be read).
class BasePageScale {
public:
    BasePageScale() = default;
    virtual ~BasePageScale();
    Q_DISABLE_COPY_MOVE(BasePageScale)

    // Takes the job to place; the previous one is let go.
    virtual void setBaseData(const QSharedPointer<PrintRequest>& job);
    // Places the current page; the sheet code: 0 the page alone on its sheet, > 0 the same page
    // again on a further sheet, < 0 the next page on this sheet.
    virtual int layout() = 0;

protected:
    QSharedPointer<PrintRequest> m_job;
};
