/*
 * Wraps a widget in an action parented to the menu, so it appears as an entry.
 */
#include "ribbon/OfficePopupMenu.h"

#include <QWidgetAction>

namespace Qtitan {

OfficePopupMenu::OfficePopupMenu(QWidget* parent) : QMenu(parent) {}

QWidgetAction* OfficePopupMenu::addWidget(QWidget* widget)
{
    auto* action = new QWidgetAction(this);
    action->setDefaultWidget(widget);
    addAction(action);
    return action;
}

} // namespace Qtitan
