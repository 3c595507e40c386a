// DocumentView's calls into the controller's interaction modes and document services.
#include "view/DocumentView.h"

#include "engine/DocBusinessController.h"
#include "view/PDFModeBase.h"

PDFModeBase* DocumentView::currentModeObject() const
{
    return m_controller ? m_controller->currentMode().data() : nullptr;
}

PDFModeBase* DocumentView::modeObject(ModeType mode) const
{
    return m_controller ? m_controller->modeManager(mode).data() : nullptr;
}

// None before the first switch.
ModeType DocumentView::currentModeNumber() const
{
    return m_controller ? m_controller->currentModeType() : ModeType::None;
}

int DocumentView::currentOperateType() const
{
    return m_controller ? m_controller->currentOperateType() : 0;
}

void DocumentView::resetControllerMode()
{
    if (m_controller)
        m_controller->resetMode();
}

void DocumentView::changeControllerMode(ModeType mode, int operateType)
{
    if (m_controller)
        m_controller->changeMode(mode, operateType);
}

void DocumentView::printDocument()
{
    if (m_controller)
        m_controller->print();
}

void DocumentView::reloadParsedPages(const QList<int>& pages)
{
    if (m_controller)
        m_controller->reloadParsedPages(pages);
}
