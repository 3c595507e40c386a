#pragma once

#include <QString>

// A permission-password prompt on screen (DocControllerServices::showPermissionPrompt): the
// password entered, a wrong one said, the prompt taken away. GUI thread.
class PasswordPrompt {
public:
    virtual ~PasswordPrompt() = default;

    virtual QString password() const = 0;
    virtual void showPasswordError() = 0;
    // Takes the prompt off the screen.
    virtual void close() = 0;
};
