#include "view/PageOprView.h"

#include "engine/DocBusinessController.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"

#include <QUndoStack>

namespace {

// Pages a command may read itself: each is one lookup in the page tree. Past this the engine
// reads the whole tree at once, which on a manual of thousands of pages holds the window for
// a quarter of a second or more.
constexpr int kPagesReadOnTheSpot = 64;
constexpr int kCheckIntervalMs = 50;
// The background reading ends long before this; a command is not held for ever if it does not.
constexpr int kMostChecks = 400;
// Waits shorter than this show nothing.
constexpr int kChecksBeforeOverlay = 4;

} // namespace

bool PageOprView::pagesRead(const QList<int>& pages, int allowed) const
{
    PDFDocument* document = m_controller ? m_controller->document() : nullptr;
    if (!document)
        return true;
    int unread = 0;
    for (int page : pages) {
        const PDFPage* wrapper = document->page(page);
        if (wrapper && !wrapper->loadedEnginePage() && !wrapper->isEngineMissing() && ++unread > allowed)
            return false;
    }
    return true;
}

void PageOprView::runWhenPagesRead(const QList<int>& pages, std::function<void()> work)
{
    if (m_pendingWork)
        return;
    if (pagesRead(pages, kPagesReadOnTheSpot)) {
        work();
        return;
    }
    m_pendingWork = std::move(work);
    m_pendingPages = pages;
    m_pendingUndoIndex = m_controller->undoStack() ? m_controller->undoStack()->index() : -1;
    m_pendingPageCount = m_controller->document()->pageCount();
    m_pendingChecks = 0;
    if (!m_pendingTimer.isActive()) {
        m_pendingTimer.setInterval(kCheckIntervalMs);
        connect(&m_pendingTimer, &QTimer::timeout, this, &PageOprView::retryPageWork, Qt::UniqueConnection);
        m_pendingTimer.start();
    }
}

void PageOprView::retryPageWork()
{
    if (!m_pendingWork) {
        m_pendingTimer.stop();
        return;
    }
    PDFDocument* document = m_controller ? m_controller->document() : nullptr;
    const int undoIndex = m_controller && m_controller->undoStack() ? m_controller->undoStack()->index() : -1;
    // The pages were chosen in a document that has changed since: they may name other pages now.
    if (!document || document->pageCount() != m_pendingPageCount || undoIndex != m_pendingUndoIndex) {
        finishPageWork(false);
        return;
    }
    if (pagesRead(m_pendingPages, 0) || ++m_pendingChecks >= kMostChecks) {
        finishPageWork(true);
        return;
    }
    if (m_pendingChecks == kChecksBeforeOverlay)
        pageWorkWaiting(true);
}

void PageOprView::cancelPageWork()
{
    finishPageWork(false);
}

void PageOprView::finishPageWork(bool run)
{
    m_pendingTimer.stop();
    std::function<void()> work = std::exchange(m_pendingWork, nullptr);
    m_pendingPages.clear();
    const bool shown = m_pendingChecks >= kChecksBeforeOverlay;
    m_pendingChecks = 0;
    if (shown)
        pageWorkWaiting(false);
    if (run && work)
        work();
}
