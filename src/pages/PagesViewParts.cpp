/*
 * Sets the shared cropFrame factory to make a new CropPage for a page item.
 */
#include "pages/PagesViewParts.h"

#include "pages/CropPage.h"
#include "view/ViewPartFactories.h"

void installPagesViewParts()
{
    ViewPartFactories::instance().cropFrame = [](PageItem* page, DocumentView* view) -> PageCropFrame* {
        return new CropPage(page, view);
    };
}
