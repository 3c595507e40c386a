#pragma once

#include "widgets/AbsDialogWidget.h"

class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;

// The common form of the password prompts: a prompt text, a password field with a show/hide
// toggle and an error line. It never checks the password; the caller does.
class PasswordPromptWidget : public AbsDialogWidget {
    Q_OBJECT
public:
    QString password() const;
    // Marks the field as wrong and shows the error text until the password is edited again.
    void showPasswordError();
    // The title-bar close is reported like a button, so the caller's wait ends.
    void dismiss() override;

    QLabel* promptLabel() const { return m_promptLabel; }
    QLineEdit* passwordEdit() const { return m_edit; }
    QToolButton* eyeButton() const { return m_eyeBtn; }
    QLabel* errorLabel() const { return m_errorLabel; }
    QFrame* inputFrame() const { return m_inputFrame; }

protected:
    PasswordPromptWidget(const char* labelName, QWidget* parent);
    void setPromptText(const QString& text);

private:
    void setFrameType(const char* type);
    void toggleEcho();

    QLineEdit* m_edit = nullptr;
    QToolButton* m_eyeBtn = nullptr;
    QLabel* m_errorLabel = nullptr;
    QFrame* m_inputFrame = nullptr;
    QLabel* m_promptLabel = nullptr;
};
