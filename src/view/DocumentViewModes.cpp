// DocumentView's calls into the controller's interaction modes and document services.
#include "view/DocumentView.h"

#include "annot/AnnotModeManager.h"
#include "annot/ReadModeManager.h"
#include "engine/DocBusinessController.h"
#include "pages/CropModeManager.h"
#include "pages/SearchModeManager.h"
#include "view/EditModeManager.h"

PDFModeBase* DocumentView::currentModeObject() const
{
    return nullptr;
}

PDFModeBase* DocumentView::modeObject(int) const
{
    return nullptr;
}

// The mode number of the current mode object; -1 before the first switch.
int DocumentView::currentModeNumber() const
{
    const PDFModeBase* mode = currentModeObject();
    if (!mode)
        return -1;
    if (qobject_cast<const AnnotModeManager*>(mode))
        return 1;
    if (qobject_cast<const ReadModeManager*>(mode))
        return 0;
    if (qobject_cast<const EditModeManager*>(mode))
        return 2;
    if (qobject_cast<const CropModeManager*>(mode))
        return 3;
    if (qobject_cast<const SearchModeManager*>(mode))
        return 6;
    return -1;
}

int DocumentView::currentOperateType() const
{
    const PDFModeBase* mode = currentModeObject();
    return mode ? mode->operateType() : 0;
}

void DocumentView::resetControllerMode() {}

void DocumentView::changeControllerMode(int, int) {}

void DocumentView::printDocument() {}

void DocumentView::reloadParsedPages(const QList<int>& pages)
{
    if (m_controller)
        m_controller->refreshParsedPages(pages);
}
