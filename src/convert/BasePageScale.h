#pragma once

#include <QSharedPointer>
#include <QSizeF>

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
    // Makes the next layout start on sheet `sheet` (0-based) of the held job; returns the
    // position in the job's pages of the first page on it.
    virtual qsizetype seek(int sheet) { return sheet; }

    // The sheets the job's placement makes of `pages` pages (at least one sheet for one page).
    static int sheetCount(const PrintRequest& job, qsizetype pages);

protected:
    // The job's sheet in points, turned for landscape.
    QSizeF paperPoints() const;
    // The current page's size in points; `fallback` when the document has no such page.
    QSizeF currentPagePoints(const QSizeF& fallback) const;
    // Writes a placement given in points into the job, in its units (printer pixels or points).
    void place(const QPointF& at, const QSizeF& page, const QSizeF& paper, const QRectF& clip);

    QSharedPointer<PrintRequest> m_job;
};
