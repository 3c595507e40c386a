#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace Keelrun {

class Keelrun;

// The library's own window: sign in by e-mail and password or with Google or Apple, register,
// reset a forgotten password. Non-modal; answers arrive through the library.
class SignInWindow final : public QWidget {
    Q_OBJECT
public:
    explicit SignInWindow(Keelrun* library, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(SignInWindow)

    enum Page { SignInPage = 0, RegisterPage = 1, ResetPage = 2 };
    void showSignInPage();
    int currentPage() const;
    // The message line of the current page.
    QString messageText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildSignInPage();
    QWidget* buildRegisterPage();
    QWidget* buildResetPage();
    struct CodePageTexts {
        QString title;
        QString passwordHint;
        QString submit;
        QString namePrefix;  // object names: <prefix>Email, <prefix>Code, ...
        QString codePurpose; // what the account host sends the code for
    };
    QWidget* buildCodePage(const CodePageTexts& texts, Page pageId, QLineEdit*& email, QLineEdit*& code,
                           QLineEdit*& password, void (SignInWindow::*submitSlot)());
    QWidget* buildLegalLine();
    void showPage(Page page);
    void fitToPage();
    void showMessage(const QString& text, bool error);
    // What a failed request tells the user: the service's own message, else `fallback`.
    static QString failureText(int code, const QString& message, const QString& fallback);
    void setBusy(bool busy);
    void onRequestDone(const QString& what, int code, const QString& message);
    void submitSignIn();
    void submitRegister();
    void submitReset();
    // False (with the message shown) when the e-mail is not plausible.
    bool checkEmail(const QString& email);

    Keelrun* m_library = nullptr;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_message[3] = {};
    QLineEdit* m_signInEmail = nullptr;
    QLineEdit* m_signInPassword = nullptr;
    QLineEdit* m_registerEmail = nullptr;
    QLineEdit* m_registerCode = nullptr;
    QLineEdit* m_registerPassword = nullptr;
    QLineEdit* m_resetEmail = nullptr;
    QLineEdit* m_resetCode = nullptr;
    QLineEdit* m_resetPassword = nullptr;
    QList<QPushButton*> m_submitButtons;
};

} // namespace Keelrun
