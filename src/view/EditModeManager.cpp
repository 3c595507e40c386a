#include "view/EditModeManager.h"

#include "engine/DocBusinessController.h"
#include "view/DocumentView.h"
#include "view/EditModeImages.h"

EditModeManager::EditModeManager(DocBusinessController* controller, QObject* parent)
    : PDFModeBase(controller, parent)
{
}

EditModeManager::~EditModeManager() = default;

void EditModeManager::setOperateType(int operateType)
{
    PDFModeBase::setOperateType(operateType);
}

void EditModeManager::enterMode()
{
    m_active = true;
    editimages::refreshVisibleImages(documentView().data(), this, 1, true);
}

void EditModeManager::leaveMode()
{
    m_active = false;
    editimages::setVisibleImagesEditable(documentView().data(), false);
    m_pendingImagePath.clear();
    if (!m_pagesToReparse.isEmpty() && m_controller) {
        const QList<int> pages = std::exchange(m_pagesToReparse, {});
        m_controller->refreshParsedPages(pages);
    }
}

void EditModeManager::notify(ovd::MessageType, QSharedPointer<ovd::NotifyMsg>& msg)
{
    if (msg)
        editimages::notify(documentView().data(), this, *msg);
}

void EditModeManager::addPagesToReparse(const QList<int>& pages)
{
    for (int page : pages) {
        if (!m_pagesToReparse.contains(page))
            m_pagesToReparse.append(page);
    }
}

void EditModeManager::createCellItems(int) {}

void EditModeManager::createImageItems(int pageIndex, const QList<IPageObject*>& images)
{
    editimages::createImageItems(documentView().data(), pageIndex, images);
}

void EditModeManager::slotImageHide(int mode, int)
{
    if (mode != 2)
        m_pendingImagePath.clear();
    if (mode != 0 && mode != 2)
        editimages::hideVisibleImages(documentView().data());
}
