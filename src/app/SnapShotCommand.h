#pragma once

#include "app/UndoCommand.h"
#include "app/ViewState.h"

class ViewStateTarget;

// One entry of a page view's own history of positions: redo restores the state when the entry
// was made, undo the state before. Pushing it applies nothing. The view owns the stack that
// holds the command, so it outlives it.
class SnapShotCommand final : public UndoCommand {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SnapShotCommand)

public:
    SnapShotCommand(ViewStateTarget* view, const ViewState& after, const ViewState& before,
                    QUndoCommand* parent = nullptr);

protected:
    void onRedo() override;
    void onUndo() override;

private:
    ViewStateTarget* m_view;
    ViewState m_after;
    ViewState m_before;
};
