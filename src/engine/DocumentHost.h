#pragma once

#include "app/ModeType.h"

#include <QList>
#include <QPair>
#include <QSharedPointer>

class IDocumentView;
class PDFPage;

// What a document controller needs of the tab that shows its document: the page view and its
// pages, and the panel a mode brings. The tab hands one to its controller
// (DocBusinessController::setHost), which keeps it until the document closes. GUI thread.
class DocumentHost {
public:
    virtual ~DocumentHost() = default;

    // The page view; null while there is none.
    virtual QSharedPointer<IDocumentView> pageView() const = 0;
    // The page the view's item of `index` shows; null without that item.
    virtual PDFPage* shownPage(int index) const = 0;
    virtual void reloadPage(int index, bool notify) = 0;
    // One notice that these pages were reloaded (after a save).
    virtual void pagesReloaded(const QList<int>& pages) = 0;
    // Shows the side panel the mode wants.
    virtual void showModePanel(ModeType mode) = 0;
    // The first and last page the tab's thumbnail strip shows; false while it shows none (not
    // built, hidden behind another panel or with the navigation pane).
    virtual bool thumbnailStripRange(QPair<int, int>& visible) const = 0;
};
