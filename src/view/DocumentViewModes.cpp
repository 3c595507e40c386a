// DocumentView's calls into the controller's interaction modes.
#include "view/DocumentView.h"

#include "engine/DocBusinessController.h"
#include "view/PDFModeBase.h"

// Lets the view reach the controller's modes with neutral answers when there is no controller: a
// null mode object, ModeType::None or operate type 0. A mode object that is not a PDFModeBase
// comes back null too.
PDFModeBase* DocumentView::currentModeObject() const
{
    return m_controller ? qobject_cast<PDFModeBase*>(m_controller->modes().currentMode().data()) : nullptr;
}

PDFModeBase* DocumentView::modeObject(ModeType mode) const
{
    return m_controller ? qobject_cast<PDFModeBase*>(m_controller->modes().modeManager(mode).data()) : nullptr;
}

QSharedPointer<DocumentView> DocumentView::of(const DocBusinessController* controller)
{
    // Also null when the controller's page view is not a DocumentView.
    return controller ? qSharedPointerObjectCast<DocumentView>(controller->pageView()) : QSharedPointer<DocumentView>();
}

// None before the first switch.
ModeType DocumentView::currentModeNumber() const
{
    return m_controller ? m_controller->modes().currentModeType() : ModeType::None;
}

int DocumentView::currentOperateType() const
{
    return m_controller ? m_controller->modes().currentOperateType() : 0;
}
