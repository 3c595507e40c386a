#pragma once

#include <functional>
#include <memory>

class DocumentView;
class PageAnnotParts;
class PageCropFrame;
class PageEditParts;
class PageItem;
class QStyle;
class QWidget;

// The parts of a page view that the features above the view make. Each feature installs its
// factories once, before the first document view is made (the document tab does); a part whose
// factory is not installed is not made, and the view works without it. GUI thread only.
struct ViewPartFactories {
    // The convert button in the view's top-right corner; the view places it.
    std::function<QWidget*(DocumentView* view)> convertTool;
    // The floating bar over a text selection: `made` is the bar of an earlier showing or null;
    // returns the bar, made if need be and ready to be sized and shown.
    std::function<QWidget*(DocumentView* view, QWidget* made)> selectBar;
    // A page's crop frame, owned by the page item.
    std::function<PageCropFrame*(PageItem* page, DocumentView* view)> cropFrame;

    // The text blocks and image items of the page items.
    std::shared_ptr<PageEditParts> editParts;
    // The annotation children of the page items.
    std::shared_ptr<PageAnnotParts> annotParts;
    // A style over `base` that gives menus icons of `iconSize` pixels (the widget kit's).
    std::function<QStyle*(QStyle* base, int iconSize)> iconSizeStyle;

    static ViewPartFactories& instance();
};
