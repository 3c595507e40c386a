#pragma once

class QWidget;

// Style rules of the document tab's panels, bars and menus, kept in their own resource so the
// application style sheet stays small: they apply to the widget and its children.
namespace PanelStyle {

void apply(QWidget* widget);

} // namespace PanelStyle
