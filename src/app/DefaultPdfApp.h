#pragma once

#include <QString>

#include <functional>

class QObject;

// Whether the desktop opens PDF files with this program, and the registration as the default,
// through xdg-mime and the desktop entry the installation put in place. GUI thread.
class DefaultPdfApp final {
public:
    DefaultPdfApp() = delete;

    // The desktop entry that names this program to the desktop.
    static QString desktopFileName();
    // Absolute path of xdg-mime, empty when it is not installed.
    static QString xdgMimePath();
    // True when xdg-mime names our desktop entry as the default for application/pdf.
    static bool isDefault();
    // The same question without waiting: `answer` runs once on the GUI thread when xdg-mime has
    // replied, failed or timed out (false for the last two). Nothing runs after `context` went.
    static void queryDefault(QObject* context, std::function<void(bool isDefault)> answer);
    // The installed desktop entry (outside the user's folder) whose Exec starts this program;
    // empty when there is none.
    static QString installedEntry();
    // Starts `xdg-mime default com.orvendel.pdf.desktop application/pdf` without waiting for it;
    // false when xdg-mime or the installed entry is missing (nothing is written then).
    static bool startRegistration();
    // The next interval of the question in days: 0, 1, 7, 14, then 30 for good.
    static int nextCheckDay(int checkDay);
};
