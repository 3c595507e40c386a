/*
 * Runs the four feature installers in turn, then stores in the shared factory table a function
 * that builds an icon size style over a given base.
 */
#include "doctab/ViewParts.h"

#include "annot/AnnotViewParts.h"
#include "convert/ConvertViewParts.h"
#include "edit/EditPageParts.h"
#include "pages/PagesViewParts.h"
#include "view/ViewPartFactories.h"
#include "widgets/IconSizeProxyStyle.h"

void installViewParts()
{
    installAnnotViewParts();
    installConvertViewParts();
    installEditViewParts();
    installPagesViewParts();
    ViewPartFactories::instance().iconSizeStyle = [](QStyle* base, int iconSize) -> QStyle* {
        return new IconSizeProxyStyle(base, iconSize);
    };
}
