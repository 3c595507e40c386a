// DocBusinessController: the interaction modes.
#include "engine/DocBusinessController.h"

#include "app/SignalCenter.h"
#include "engine/DocControllerServices.h"

// Makes a mode on first request and keeps it, so later calls return the same object; the result
// can be null.
QSharedPointer<PDFModeBase> DocBusinessController::modeManager(ModeType mode)
{
    if (const auto found = m_modeManagers.constFind(mode); found != m_modeManagers.cend())
        return found.value();
    if (m_closeState != CloseState::Open)
        return {}; // no new mode for a closing document
    QSharedPointer<PDFModeBase> made = DocControllerServices::instance().makeMode(*this, mode);
    // A null result is not stored, so the next call asks the services again.
    if (made)
        m_modeManagers.insert(mode, made);
    return made;
}

void DocBusinessController::switchMode(ModeType mode, int operateType)
{
    const QSharedPointer<PDFModeBase> target = modeManager(mode);
    // modeManager can return a mode made earlier even when the document is no longer open, hence
    // the second check.
    if (!target || m_closeState != CloseState::Open)
        return;
    const DocControllerServices& services = DocControllerServices::instance();
    if (mode != m_currentMode) {
        // The old mode is left while m_currentModeManager still holds it; the new one is entered
        // only after its panel is shown and m_currentMode is set.
        if (m_currentModeManager)
            services.leaveMode(*m_currentModeManager);
        m_currentModeManager = target;
        services.showModePanel(m_tabPage, mode);
        m_currentMode = mode;
        services.enterMode(*m_currentModeManager);
    }
    // Runs for an unchanged mode too: going from Comment with type 1 to Comment with type 3 skips
    // leave and enter but still sets 3 and emits modeChanged.
    services.setOperateType(*m_currentModeManager, operateType);
    if (m_signalCenter)
        emit m_signalCenter->modeChanged(mode, operateType);
}

void DocBusinessController::checkModePermission(ModeType mode, const QObject* context, PermissionAnswer answer)
{
    if (mode == ModeType::Comment)
        requestPermission(5, false, context, std::move(answer));
    else if (mode == ModeType::Edit)
        requestPermission(4, false, context, std::move(answer));
    else
        answer(true);
}

// A refused mode (the prompt cancelled) ends in read mode.
void DocBusinessController::changeMode(ModeType mode, int operateType)
{
    // The answer may come after this call has returned, so mode and operateType are captured by
    // value.
    checkModePermission(mode, this, [this, mode, operateType](bool allowed) {
        if (allowed)
            switchMode(mode, operateType);
        else
            switchMode(ModeType::Read, 0);
    });
}

int DocBusinessController::currentOperateType() const
{
    return m_currentModeManager ? DocControllerServices::instance().operateType(*m_currentModeManager) : 0;
}

void DocBusinessController::dropModes()
{
    m_currentModeManager.reset();
    m_currentMode = ModeType::None;
    // Emptying the member first means a lookup during detachMode finds no old mode, while the
    // local map keeps each one alive until the loop ends.
    const auto modes = std::exchange(m_modeManagers, {});
    for (const auto& mode : modes)
        DocControllerServices::instance().detachMode(*mode, this);
}
