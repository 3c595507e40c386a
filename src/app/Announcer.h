#pragma once

#include <QString>

class QWidget;

// Says a short message to assistive technology as the desktop says a notification: a page
// reached, a zoom, a search's count, a wrong password, a finished job. Each window holds one
// notification object of no size, which shows again with a message 300 ms after the last of a
// quick run of them. Nothing is made or sent while no assistive technology listens. GUI thread.
class Announcer final {
public:
    Announcer() = delete;

    // In the window of `context`, or in the active window without one; an empty text is not said.
    static void announce(const QString& text, QWidget* context = nullptr);
};
