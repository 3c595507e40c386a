/*
 * Changes document properties through two complete records, the old and the new: redo submits one
 * and undo the other along the same path. Both return before the document has changed.
 */
#include "engine/SetPropertiesCommand.h"

#include "engine/DocBusinessController.h"
#include "engine/SetProPertiesTask.h"
#include "ravelith/Ravelith.h"

SetPropertiesCommand::SetPropertiesCommand(const DocumentInfo& oldInfo, const DocumentInfo& newInfo,
                                           QSharedPointer<DocBusinessController> controller, QUndoCommand* parent)
    : UndoCommand(true, parent), m_controller(std::move(controller)), m_oldInfo(oldInfo), m_newInfo(newInfo)
{
}

SetPropertiesCommand::~SetPropertiesCommand() = default;

void SetPropertiesCommand::onRedo()
{
    OVD_LogPrint("SetPropertiesCommand::onRedo", __LINE__, " called");
    submit(m_newInfo);
}

void SetPropertiesCommand::onUndo()
{
    OVD_LogPrint("SetPropertiesCommand::onUndo", __LINE__, " called");
    submit(m_oldInfo);
}

void SetPropertiesCommand::submit(const DocumentInfo& info)
{
    if (!m_controller || !m_controller->document())
        return;
    // Each submit needs a request of its own, since the previous one may still belong to a task
    // that has not run yet.
    auto request = QSharedPointer<SetProPertiesReqParam>::create();
    request->document = m_controller->document();
    request->info = info;
    m_controller->addTask(AbstractTask::wrap(new SetProPertiesTask(request)));
}
