#include "engine/DocBusinessController.h"

#include "app/CoreHelpers.h"
#include "app/FileReplace.h"
#include "app/Framework.h"
#include "app/GaDealer.h"
#include "app/HistoryConfig.h"
#include "app/MessageCenter.h"
#include "app/NotifyMsg.h"
#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/TempCopyRegistry.h"
#include "app/ToolUtil.h"
#include "app/ViewState.h"
#include "app/appConfig.h"
#include "dunmoor/RenderManager.h"
#include "dunmoor/RenderUtil.h"
#include "engine/DocControllerServices.h"
#include "engine/DocFindAnnotationTask.h"
#include "engine/DocOpenTask.h"
#include "engine/DocSaveAsTask.h"
#include "engine/DocSaveTask.h"
#include "engine/DocScannedTask.h"
#include "engine/DocSelectTask.h"
#include "engine/DocTraits.h"
#include "engine/EngineLock.h"
#include "engine/GetPermissionTask.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "engine/PagePrintTask.h"
#include "engine/PageRenderTask.h"
#include "engine/PageSizeTask.h"
#include "engine/PrintService.h"
#include "engine/TaskManager.h"
#include "ravelith/Ravelith.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUndoStack>

#include <algorithm>
#include <cstdlib>

QSharedPointer<PDFModeBase> DocBusinessController::makeModeManager(ModeType mode)
{
    return DocControllerServices::instance().makeMode(*this, mode);
}

QSharedPointer<PDFModeBase> DocBusinessController::modeManager(ModeType mode)
{
    if (const auto found = m_modeManagers.constFind(mode); found != m_modeManagers.cend())
        return found.value();
    QSharedPointer<PDFModeBase> made = makeModeManager(mode);
    if (made)
        m_modeManagers.insert(mode, made);
    return made;
}

void DocBusinessController::switchMode(ModeType mode, int operateType)
{
    const QSharedPointer<PDFModeBase> target = modeManager(mode);
    if (!target)
        return;
    const DocControllerServices& services = DocControllerServices::instance();
    if (mode != m_currentMode) {
        if (m_currentModeManager)
            services.leaveMode(*m_currentModeManager);
        m_currentModeManager = target;
        services.showModePanel(m_tabPage, mode);
        m_currentMode = mode;
        services.enterMode(*m_currentModeManager);
    }
    services.setOperateType(*m_currentModeManager, operateType);
    if (m_signalCenter)
        emit m_signalCenter->modeChanged(mode, operateType);
}

bool DocBusinessController::checkModePermission(ModeType mode)
{
    if (mode == ModeType::Comment)
        return requestPermission(5, QString());
    if (mode == ModeType::Edit)
        return requestPermission(4, QString());
    return true;
}

void DocBusinessController::changeMode(ModeType mode, int operateType)
{
    if (!checkModePermission(mode)) {
        mode = ModeType::Read;
        operateType = 0;
    }
    switchMode(mode, operateType);
}

int DocBusinessController::currentOperateType() const
{
    return m_currentModeManager ? DocControllerServices::instance().operateType(*m_currentModeManager) : 0;
}

// The document is going: the modes are dropped without leaving, so none starts new work.
void DocBusinessController::dropModes()
{
    m_currentModeManager.reset();
    m_currentMode = ModeType::None;
    const auto modes = std::exchange(m_modeManagers, {});
    for (const auto& mode : modes)
        DocControllerServices::instance().detachMode(*mode, this);
}
