#pragma once

class QWidget;

namespace Compositor {

// Whether a compositing manager draws translucent top-level windows. Without one the clear
// parts of a translucent frameless window show black. The answer is kept for two seconds:
// asking waits for the X server.
bool running();

// Translucent where a compositor draws it; otherwise the window paints its palette background
// under its rounded panel and shadow, which looks far better than black corners. Call it after
// the window flags are set.
void setTranslucentBackground(QWidget* window);

} // namespace Compositor
