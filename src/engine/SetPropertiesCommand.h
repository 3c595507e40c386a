#pragma once

#include "app/DocumentInfo.h"
#include "app/UndoCommand.h"

#include <QSharedPointer>

class DocBusinessController;

// Undoable change of the document properties; each redo and undo writes its record through a
// task on the queue, without waiting for it.
class SetPropertiesCommand final : public UndoCommand {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SetPropertiesCommand)

public:
    SetPropertiesCommand(const DocumentInfo& oldInfo, const DocumentInfo& newInfo,
                         QSharedPointer<DocBusinessController> controller, QUndoCommand* parent = nullptr);
    ~SetPropertiesCommand() override;

protected:
    void onRedo() override;
    void onUndo() override;

private:
    void submit(const DocumentInfo& info);

    QSharedPointer<DocBusinessController> m_controller;
    DocumentInfo m_oldInfo;
    DocumentInfo m_newInfo;
};
