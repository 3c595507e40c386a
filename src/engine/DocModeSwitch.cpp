#include "engine/DocModeSwitch.h"

#include "app/SignalCenter.h"
#include "engine/DocBusinessController.h"
#include "engine/DocControllerServices.h"

DocModeSwitch::DocModeSwitch(DocBusinessController& controller) : m_controller(controller) {}

DocModeSwitch::~DocModeSwitch() = default;

QSharedPointer<PDFModeBase> DocModeSwitch::modeManager(ModeType mode)
{
    if (const auto found = m_modeManagers.constFind(mode); found != m_modeManagers.cend())
        return found.value();
    if (!m_controller.takesAnswers())
        return {}; // no new mode for a closing document
    QSharedPointer<PDFModeBase> made = DocControllerServices::instance().makeMode(m_controller, mode);
    if (made)
        m_modeManagers.insert(mode, made);
    return made;
}

void DocModeSwitch::switchMode(ModeType mode, int operateType)
{
    const QSharedPointer<PDFModeBase> target = modeManager(mode);
    if (!target || !m_controller.takesAnswers())
        return;
    const DocControllerServices& services = DocControllerServices::instance();
    if (mode != m_currentMode) {
        if (m_currentModeManager)
            services.leaveMode(*m_currentModeManager);
        m_currentModeManager = target;
        services.showModePanel(m_controller.tabPage(), mode);
        m_currentMode = mode;
        services.enterMode(*m_currentModeManager);
    }
    services.setOperateType(*m_currentModeManager, operateType);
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
    return m_currentModeManager ? DocControllerServices::instance().operateType(*m_currentModeManager) : 0;
}

void DocModeSwitch::dropModes()
{
    m_currentModeManager.reset();
    m_currentMode = ModeType::None;
    const auto modes = std::exchange(m_modeManagers, {});
    // The modes send their requests to the controller and to the parts that serve them.
    const QList<QObject*> receivers = {&m_controller, &m_controller.text(), &m_controller.pageReads()};
    for (const auto& mode : modes) {
        for (QObject* receiver : receivers)
            DocControllerServices::instance().detachMode(*mode, receiver);
    }
}
