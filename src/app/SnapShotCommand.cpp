/*
 * Moves a page view between two stored positions: redo and undo each hand one saved state to the
 * same view, without reading where the view stands now.
 */
#include "SnapShotCommand.h"

#include "ViewStateTarget.h"

#include <ravelith/Ravelith.h>

SnapShotCommand::SnapShotCommand(ViewStateTarget* view, const ViewState& after, const ViewState& before,
                                 QUndoCommand* parent)
    : UndoCommand(false, parent), m_view(view), m_after(after), m_before(before)
{
}

void SnapShotCommand::onRedo()
{
    OVD_LogPrint("SnapShotCommand::onRedo", __LINE__, " called");
    // With a null view the step only logs.
    if (m_view)
        m_view->restoreViewState(m_after);
}

void SnapShotCommand::onUndo()
{
    OVD_LogPrint("SnapShotCommand::onUndo", __LINE__, " called");
    if (m_view)
        m_view->restoreViewState(m_before);
}
