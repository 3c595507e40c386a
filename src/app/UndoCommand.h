#pragma once

#include <QObject>
#include <QUndoCommand>

// Base of every undoable command. Built with executeOnPush false, the push's redo() does
// nothing because the caller already made the change; later redo() calls run onRedo().
// undo() always runs onUndo().
class UndoCommand : public QObject, public QUndoCommand {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UndoCommand)

public:
    explicit UndoCommand(bool executeOnPush, QUndoCommand* parent = nullptr);
    ~UndoCommand() override;

    void undo() override;
    void redo() override;

protected:
    virtual void onRedo() {}
    virtual void onUndo() {}

private:
    bool m_executed;
};
