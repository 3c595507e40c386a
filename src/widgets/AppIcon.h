#pragma once

#include <QIcon>

// The program's icon, the one the desktop entry names: every window and dialog shows it.
class AppIcon final {
public:
    AppIcon() = delete;

    // The icon in all its drawn sizes plus the scalable picture.
    static QIcon icon();
    // Makes it the icon of every window of the application. GUI thread.
    static void install();
};
