#pragma once

// The image half of the edit mode: image items for the analysed pages, their refresh when the
// mode changes, and what page-structure messages mean for them.

#include <QList>

class DocumentView;
class EditModeManager;
class IPageObject;
namespace ovd {
class NotifyMsg;
}

namespace editimages {

// An image item for each analysed object; objects no item takes are released.
void createImageItems(DocumentView* view, int pageIndex, const QList<IPageObject*>& images);
// Type 0 asks for an analysis of each visible page; type 1 brings the image items of each
// visible page in line with the engine page at once (editable only while `editable`), leaving
// out pages whose objects were not read yet. Without `waitForEngine`, false when the engine was
// busy and nothing was done.
bool refreshVisibleImages(DocumentView* view, EditModeManager* mode, int type, bool editable,
                          bool waitForEngine = true);
void setVisibleImagesEditable(DocumentView* view, bool editable);
// Pages whose structure changed lose their image items and make their image commands inert.
void notify(DocumentView* view, EditModeManager* mode, const ovd::NotifyMsg& msg);
// Outside the read and edit modes the image items of the visible pages step aside.
void hideVisibleImages(DocumentView* view);

} // namespace editimages
