/*
 * Moves a document from one interaction mode to another and keeps the mode objects for reuse.
 * changeMode asks for permission first and then calls switchMode, which fetches the target through
 * modeManager, leaves the old mode, enters the new one and announces the result. dropModes empties
 * this state when the document goes.
 */
#include "engine/DocModeSwitch.h"

#include "app/SignalCenter.h"
#include "engine/DocBusinessController.h"
#include "engine/DocControllerServices.h"
#include "engine/DocMode.h"

DocModeSwitch::DocModeSwitch(DocBusinessController& controller) : m_controller(controller) {}

DocModeSwitch::~DocModeSwitch() = default;

QSharedPointer<DocMode> DocModeSwitch::modeManager(ModeType mode)
{
    if (const auto found = m_modeManagers.constFind(mode); found != m_modeManagers.cend())
        return found.value();
    if (!m_controller.takesAnswers())
        return {}; // no new mode for a closing document
    QSharedPointer<DocMode> made = DocControllerServices::instance().makeMode(m_controller, mode);
    // A null answer is not stored, so the next request for that mode asks the services again.
    if (made)
        m_modeManagers.insert(mode, made);
    return made;
}

void DocModeSwitch::switchMode(ModeType mode, int operateType)
{
    // modeManager still returns a mode made earlier once the close has begun, so takesAnswers is
    // checked again here.
    const QSharedPointer<DocMode> target = modeManager(mode);
    if (!target || !m_controller.takesAnswers())
        return;
    if (mode != m_currentMode) {
        if (m_currentModeManager)
            m_currentModeManager->leaveMode();
        m_currentModeManager = target;
        if (DocumentHost* host = m_controller.host())
            host->showModePanel(mode);
        // Set after the old mode has left and the panel is shown, but before enterMode: the old
        // mode still sees its own type while leaving, the new one sees its own while entering.
        m_currentMode = mode;
        m_currentModeManager->enterMode();
    }
    // Choosing the current mode again skips leave and enter; it only sets the operation and emits
    // modeChanged.
    m_currentModeManager->setOperateType(operateType);
    if (const auto hub = m_controller.signalCenter())
        emit hub->modeChanged(mode, operateType);
}

void DocModeSwitch::checkModePermission(ModeType mode, const QObject* context, DocPermissionGate::Answer answer)
{
    if (mode == ModeType::Comment)
        m_controller.requestPermission(PermissionOperation::Comment, false, context, std::move(answer));
    else if (mode == ModeType::Edit)
        m_controller.requestPermission(PermissionOperation::Edit, false, context, std::move(answer));
    else
        answer(true);
}

void DocModeSwitch::changeMode(ModeType mode, int operateType)
{
    checkModePermission(mode, this, [this, mode, operateType](bool allowed) {
        if (allowed)
            switchMode(mode, operateType);
        else
            switchMode(ModeType::Read, ReadOperate::Hand);
    });
}

int DocModeSwitch::currentOperateType() const
{
    return m_currentModeManager ? m_currentModeManager->operateType() : 0;
}

void DocModeSwitch::dropModes()
{
    m_currentModeManager.reset();
    m_currentMode = ModeType::None;
    // The map is emptied before the modes are disconnected. A mode that someone else still holds
    // lives on, but its signals no longer reach these receivers.
    const auto modes = std::exchange(m_modeManagers, {});
    // The modes send their requests to the controller and to the parts that serve them.
    const QList<QObject*> receivers = {&m_controller, &m_controller.text(), &m_controller.pageReads()};
    for (const auto& mode : modes) {
        for (QObject* receiver : receivers)
            mode->disconnect(receiver);
    }
}
