#pragma once

#include <QList>
#include <QRectF>
#include <QString>

// A text search that the task worker runs a slice of pages at a time (DocSearchTask); the search
// panel's searcher is one. Worker thread.
class ISliceSearcher {
public:
    virtual ~ISliceSearcher() = default;
    // Searches from page `next` until the pages run out or `budgetMs` has passed; `next` becomes
    // the page to go on from, or -1 once the search is over. False when it cannot run.
    virtual bool searchSlice(const QString& text, int flags, int generation, const QList<QRectF>& pageRects, int& next,
                             int budgetMs) = 0;
};
