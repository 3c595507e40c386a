/*
 * Stores the factory by which a document view gets its ConvertTool, made as the view's child, with
 * enterTool and leaveTool both tied to the view's slotConvertToolMove.
 */
#include "convert/ConvertViewParts.h"

#include "convert/ConvertTool.h"
#include "view/DocumentView.h"
#include "view/ViewPartFactories.h"

void installConvertViewParts()
{
    ViewPartFactories::instance().convertTool = [](DocumentView* view) -> QWidget* {
        auto* tool = new ConvertTool(view->controller(), view);
        QObject::connect(tool, &ConvertTool::enterTool, view, &DocumentView::slotConvertToolMove);
        QObject::connect(tool, &ConvertTool::leaveTool, view, &DocumentView::slotConvertToolMove);
        return tool;
    };
}
