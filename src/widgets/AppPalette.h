#pragma once

#include <QPalette>

// The program's own light colours. Its style sheets are drawn for them, so they replace whatever
// palette the desktop's theme hands over (a dark one left text dark on dark). GUI thread.
class AppPalette final {
public:
    AppPalette() = delete;

    static QPalette light();
    // Makes the light palette the application's, for every widget and every later theme change.
    static void install();
};
