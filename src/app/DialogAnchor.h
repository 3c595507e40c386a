#pragma once

#include <functional>

class QWidget;

// The window that dialogs open over, as a function asked at each dialog; Framework names the
// active main window, DialogMgr::setAnchor replaces it. GUI thread.
namespace DialogAnchor {

using Anchor = std::function<QWidget*()>;
void set(Anchor anchor);
// The window the anchor names now, or none.
QWidget* window();

} // namespace DialogAnchor
