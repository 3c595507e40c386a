/*
 * Uses up the skipped first redo() by setting m_executed, so every later redo() goes on to
 * onRedo().
 */
#include "UndoCommand.h"

UndoCommand::UndoCommand(bool executeOnPush, QUndoCommand* parent)
    : QObject(nullptr), QUndoCommand(parent), m_executed(executeOnPush)
{
}

UndoCommand::~UndoCommand() = default;

void UndoCommand::redo()
{
    if (!m_executed) {
        m_executed = true;
        return;
    }
    onRedo();
}

void UndoCommand::undo()
{
    onUndo();
}
