/*
 * Records where the view stands once scrolling has paused and puts earlier positions back through
 * an undo stack. Scrolling restarts a timer whose end pushes a command with the states before and
 * after, and m_lastState carries the later one over to the next entry. Moves made by the view
 * itself lock the recording for a while.
 */
#include "view/DocumentViewHistory.h"

#include "app/SignalCenter.h"
#include "app/SnapShotCommand.h"
#include "dunmoor/DocumentLayout.h"
#include "view/DocumentView.h"

#include <QScrollBar>
#include <QUndoStack>

namespace {

constexpr int kSnapshotIntervalMs = 1000;
constexpr int kUnlockIntervalMs = 500;
constexpr int kBaselineDelayMs = 400;

} // namespace

DocumentViewHistory::DocumentViewHistory(DocumentView& view) : m_view(view)
{
    m_snapshotStack = new QUndoStack(this);
    m_snapshotStack->setUndoLimit(DocumentView::kHistoryLimit);
    m_snapshotTimer.setInterval(kSnapshotIntervalMs);
    m_unlockTimer.setInterval(kUnlockIntervalMs);
    connect(&m_snapshotTimer, &QTimer::timeout, this, &DocumentViewHistory::onRecordSnapshot);
    // The timer repeats, which does no harm: lockSnapshots restarts it, so a new lock gets its
    // full time.
    connect(&m_unlockTimer, &QTimer::timeout, this, [this] { m_snapshotLocked = false; });
}

DocumentViewHistory::~DocumentViewHistory()
{
    m_snapshotTimer.stop();
    m_unlockTimer.stop();
    // Keeps the stack from signalling its change while the view goes away.
    const QSignalBlocker blocker(m_snapshotStack);
    m_snapshotStack->clear();
}

void DocumentViewHistory::lockSnapshots()
{
    m_snapshotLocked = true;
    m_unlockTimer.start();
}

void DocumentViewHistory::onViewSliderChange()
{
    // Each move starts the wait anew, so a long scroll gives one entry.
    if (!m_snapshotLocked)
        m_snapshotTimer.start();
    if (const auto hub = m_view.signalCenter())
        emit hub->ScrollBarValueChanged();
}

void DocumentViewHistory::onRecordSnapshot()
{
    m_snapshotTimer.stop();
    // Without a baseline the entry starts and ends at the present state.
    if (m_lastState.scale == 0)
        m_lastState = m_view.currentViewState();
    const ViewState after = m_view.currentViewState();
    m_snapshotStack->push(new SnapShotCommand(this, after, m_lastState));
    m_lastState = after;
}

void DocumentViewHistory::previousView()
{
    replay(false);
}

void DocumentViewHistory::nextView()
{
    replay(true);
}

// The scroll bars stay quiet while a history entry is put back: the move is not a new entry.
void DocumentViewHistory::replay(bool forward)
{
    if (forward ? !m_snapshotStack->canRedo() : !m_snapshotStack->canUndo())
        return;
    const QSignalBlocker h(m_view.horizontalScrollBar());
    const QSignalBlocker v(m_view.verticalScrollBar());
    if (forward)
        m_snapshotStack->redo();
    else
        m_snapshotStack->undo();
}

void DocumentViewHistory::restoreViewState(const ViewState& state)
{
    // The steps below scroll the view and must not record entries.
    lockSnapshots();
    emit m_view.signalCenter()->sigChangeViewType(state.viewType);
    QTimer::singleShot(0, this, [this, state] {
        DocumentLayout* layout = m_view.layout();
        layout->setCurrentPage(state.currentPage, false, false, false);
        layout->setScale(state.scale, false);
        // The whole view rectangle serves when the page area cannot be shown.
        if (!layout->showPageArea(state.currentPage, state.areaOnPage()))
            layout->setShowViewRect(state.viewRect);
        emit m_view.signalCenter()->ScrollBarValueChanged();
    });
}

void DocumentViewHistory::showEventBaseline()
{
    lockSnapshots();
    QTimer::singleShot(kBaselineDelayMs, this, [this] {
        m_lastState = m_view.currentViewState();
        // Locked again, until about 900 ms after the show.
        lockSnapshots();
    });
}
