#include "pages/SearchModeManager.h"

SearchModeManager::SearchModeManager(DocBusinessController* controller, QObject* parent)
    : PDFModeBase(controller, parent)
{
}

SearchModeManager::~SearchModeManager() = default;

void SearchModeManager::setOperateType(int operateType)
{
    PDFModeBase::setOperateType(operateType);
}

void SearchModeManager::notify(ovd::MessageType, QSharedPointer<ovd::NotifyMsg>&) {}

void SearchModeManager::paintPage(QPainter*, int) {}
