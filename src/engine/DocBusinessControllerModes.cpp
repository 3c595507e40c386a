#include "engine/DocBusinessController.h"

#include "annot/AnnotModeManager.h"
#include "annot/ReadModeManager.h"
#include "app/CoreHelpers.h"
#include "app/EngineMutexLocker.h"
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
#include "doctab/DocTabPage.h"
#include "doctab/RightStackedView.h"
#include "dunmoor/RenderManager.h"
#include "dunmoor/RenderUtil.h"
#include "engine/DocFindAnnotationTask.h"
#include "engine/DocOpenTask.h"
#include "engine/DocSaveAsTask.h"
#include "engine/DocSaveTask.h"
#include "engine/DocScannedTask.h"
#include "engine/DocSelectTask.h"
#include "engine/DocTraits.h"
#include "engine/GetPermissionTask.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "engine/PagePrintTask.h"
#include "engine/PageRenderTask.h"
#include "engine/PageSizeTask.h"
#include "engine/PrintService.h"
#include "engine/TaskManager.h"
#include "pages/CropModeManager.h"
#include "pages/SearchModeManager.h"
#include "ravelith/Ravelith.h"
#include "view/EditModeManager.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUndoStack>

#include <algorithm>
#include <cstdlib>

void DocBusinessController::connectModes()
{
    auto read = modeManager(0).staticCast<ReadModeManager>();
    auto comment = modeManager(1).staticCast<ReadModeManager>();
    connect(read.data(), &ReadModeManager::toSynchronizeData, comment.data(), &ReadModeManager::onSynchronizeData);
    connect(this, &DocBusinessController::ToSelectFinishedToRead, read.data(), &ReadModeManager::onSelectFinished);
    connect(this, &DocBusinessController::ToShowCharsItemHover, read.data(), &ReadModeManager::onShowCharsHover);
    connect(this, &DocBusinessController::ToSelectFinishedToAnnot, comment.data(), &ReadModeManager::onSelectFinished);
}

QSharedPointer<PDFModeBase> DocBusinessController::makeModeManager(int mode)
{
    switch (mode) {
    case 0:
        return QSharedPointer<ReadModeManager>::create(this, nullptr);
    case 1:
        return QSharedPointer<AnnotModeManager>::create(this, nullptr);
    case 2: {
        auto edit = QSharedPointer<EditModeManager>::create(this, nullptr);
        connect(edit.data(), &EditModeManager::parseParagraph, this, &DocBusinessController::onParseParagraph);
        connect(edit.data(), &EditModeManager::signalAnalyseImage, this, &DocBusinessController::slotAnalyseImage);
        if (m_signalCenter)
            connect(m_signalCenter.data(), &SignalCenter::modeChanged, edit.data(), &EditModeManager::slotImageHide);
        return edit;
    }
    case 3:
        return QSharedPointer<CropModeManager>::create(this, nullptr);
    case 6:
        return QSharedPointer<SearchModeManager>::create(this, nullptr);
    default:
        return {};
    }
}

QSharedPointer<PDFModeBase> DocBusinessController::modeManager(int mode)
{
    if (const auto found = m_modeManagers.constFind(mode); found != m_modeManagers.cend())
        return found.value();
    QSharedPointer<PDFModeBase> made = makeModeManager(mode);
    if (made)
        m_modeManagers.insert(mode, made);
    return made;
}

void DocBusinessController::switchMode(int mode, int operateType)
{
    const QSharedPointer<PDFModeBase> target = modeManager(mode);
    if (!target)
        return;
    if (mode != m_currentMode) {
        if (m_currentModeManager)
            m_currentModeManager->leaveMode();
        m_currentModeManager = target;
        if (RightStackedView* panel = m_tabPage ? m_tabPage->rightStackedView() : nullptr) {
            if (mode == 0 || mode == 1)
                panel->selectView(-1);
            else if (mode == 2)
                panel->selectView(0);
        }
        m_currentMode = mode;
        m_currentModeManager->enterMode();
    }
    m_currentModeManager->setOperateType(operateType);
    if (m_signalCenter)
        emit m_signalCenter->modeChanged(mode, operateType);
}

bool DocBusinessController::checkModePermission(int mode)
{
    if (mode == 1)
        return requestPermission(5, QString());
    if (mode == 2)
        return requestPermission(4, QString());
    return true;
}

void DocBusinessController::changeMode(int mode, int operateType)
{
    if (!checkModePermission(mode)) {
        mode = 0;
        operateType = 0;
    }
    switchMode(mode, operateType);
}

int DocBusinessController::currentOperateType() const
{
    return m_currentModeManager ? m_currentModeManager->operateType() : 0;
}

// The document is going: the modes are dropped without leaving, so none starts new work.
void DocBusinessController::dropModes()
{
    m_currentModeManager.reset();
    m_currentMode = -1;
    const auto modes = std::exchange(m_modeManagers, {});
    for (const auto& mode : modes)
        mode->disconnect(this);
}
