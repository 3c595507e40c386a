/*
 * Registers the maker of the selection bar and the annotation parts with the view's shared
 * factories.
 */
#include "annot/AnnotViewParts.h"

#include "annot/AnnotModeManager.h"
#include "annot/AnnotPageParts.h"
#include "annot/SelectFloatBar.h"
#include "view/DocumentView.h"
#include "view/ViewPartFactories.h"

namespace {

QWidget* prepareSelectBar(DocumentView* view, QWidget* made)
{
    // A bar handed in is used again; null or another widget type makes the cast null, and a new
    // bar is built.
    auto* bar = qobject_cast<SelectFloatBar*>(made);
    if (!bar)
        bar = new SelectFloatBar(view, view->controller(), view);
    if (!bar->markupColors()) {
        if (auto* annot = qobject_cast<AnnotModeManager*>(view->modeObject(ModeType::Comment)))
            bar->setMarkupColors(annot->markupColors());
    }
    bar->updateMarkupColors();
    return bar;
}

} // namespace

void installAnnotViewParts()
{
    ViewPartFactories& factories = ViewPartFactories::instance();
    factories.selectBar = prepareSelectBar;
    // Parts already registered are kept.
    if (!factories.annotParts)
        factories.annotParts = std::make_shared<AnnotPageParts>();
}
