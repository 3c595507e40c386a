#include "pages/CropModeManager.h"

CropModeManager::CropModeManager(DocBusinessController* controller, QObject* parent)
    : PDFModeBase(controller, parent)
{
}

CropModeManager::~CropModeManager() = default;

void CropModeManager::setOperateType(int operateType)
{
    PDFModeBase::setOperateType(operateType);
}

void CropModeManager::enterMode() {}

void CropModeManager::leaveMode()
{
    m_cropActive = false;
    m_buttonsShown = false;
}

void CropModeManager::notify(ovd::MessageType, QSharedPointer<ovd::NotifyMsg>&) {}
