/*
 * Builds and drives the account window: a stack of three pages (sign in, register, reset password)
 * above a legal line. A submit checks its fields, disables the submit buttons and calls the
 * library; the answer comes back through requestDone to onRequestDone(), which enables them again
 * and closes the window, changes page or shows a message. The page index is the shared key: it
 * selects both the stack page and the message label in m_message. Page changes and messages end in
 * fitToPage(), which sets the window's height.
 */
#include "keelrun/SignInWindow.h"

#include "keelrun/AccountClient.h"
#include "keelrun/Keelrun.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace Keelrun {

namespace {

// The texts shown to the user spell out the 6 themselves and must change together with this value.
constexpr int kMinPasswordLength = 6;

// The # selectors match object names given to the window, labels and buttons, and [error=...]
// matches the property set in showMessage(); a name changed on one side loses its look without an
// error.
const char* const kStyle = R"(
QWidget#keelrunSignIn { background: #ffffff; }
QLabel#keelrunTitle { font-size: 20px; font-weight: 600; color: #1f2329; }
QLabel#keelrunSubtitle { color: #646a73; }
QLabel#keelrunMessage[error="true"] { color: #d83931; }
QLabel#keelrunMessage[error="false"] { color: #2b7a0b; }
QLineEdit { border: 1px solid #d0d3d6; border-radius: 4px; padding: 0 10px; min-height: 36px; }
QLineEdit:focus { border-color: #3370ff; }
QPushButton { border: 1px solid #d0d3d6; border-radius: 4px; min-height: 36px; background: #ffffff; padding: 0 12px; }
QPushButton:hover { background: #f2f3f5; }
QPushButton#keelrunPrimary { background: #3370ff; color: #ffffff; border: none; font-weight: 600; }
QPushButton#keelrunPrimary:hover { background: #4e83fd; }
QPushButton#keelrunPrimary:disabled { background: #a6c1ff; }
QPushButton#keelrunLink { border: none; color: #3370ff; background: transparent; min-height: 20px; padding: 0; }
QLabel#keelrunOr { color: #8f959e; }
QLabel#keelrunLegal { color: #8f959e; }
)";

QLineEdit* makeField(const QString& placeholder, const QString& name, bool secret = false)
{
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setObjectName(name);
    if (secret)
        field->setEchoMode(QLineEdit::Password);
    return field;
}

// `style` becomes the object name that the style sheet selects, shared by several buttons, while
// `name` identifies the button through its "role" property.
QPushButton* makeButton(const QString& text, const QString& name, const QString& style)
{
    auto* button = new QPushButton(text);
    button->setObjectName(style);
    button->setProperty("role", name);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel* makeLabel(const QString& text, const QString& name)
{
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

} // namespace

SignInWindow::SignInWindow(Keelrun* library, QWidget* parent) : QWidget(parent, Qt::Window), m_library(library)
{
    setObjectName(QStringLiteral("keelrunSignIn"));
    // A QWidget subclass needs this attribute to paint the background its style sheet gives.
    setAttribute(Qt::WA_StyledBackground);
    const QString product = library->moduleBag()->productName();
    setWindowTitle(product.isEmpty() ? tr("Sign in") : tr("Sign in - %1").arg(product));
    setStyleSheet(QString::fromLatin1(kStyle));
    // fitToPage() works out its heights for this width.
    setFixedWidth(400);

    m_pages = new QStackedWidget(this);
    // The pages must be added in the order of the Page values, because showPage() passes a Page as
    // the stack index.
    m_pages->addWidget(buildSignInPage());
    m_pages->addWidget(buildRegisterPage());
    m_pages->addWidget(buildResetPage());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(36, 32, 36, 24);
    layout->addWidget(m_pages);
    layout->addWidget(buildLegalLine());

    connect(library, &Keelrun::requestDone, this, &SignInWindow::onRequestDone);
}

QWidget* SignInWindow::buildSignInPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    const QString product = m_library->moduleBag()->productName();
    layout->addWidget(makeLabel(tr("Sign in"), QStringLiteral("keelrunTitle")));
    layout->addWidget(makeLabel(product.isEmpty() ? tr("Use your account to continue.")
                                                  : tr("Use your account to continue to %1.").arg(product),
                                QStringLiteral("keelrunSubtitle")));
    m_signInEmail = makeField(tr("E-mail"), QStringLiteral("signInEmail"));
    m_signInPassword = makeField(tr("Password"), QStringLiteral("signInPassword"), true);
    layout->addWidget(m_signInEmail);
    layout->addWidget(m_signInPassword);

    auto* forgot = makeButton(tr("Forgot password?"), QStringLiteral("forgot"), QStringLiteral("keelrunLink"));
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(forgot);
    layout->addLayout(row);

    m_message[SignInPage] = makeLabel(QString(), QStringLiteral("keelrunMessage"));
    layout->addWidget(m_message[SignInPage]);
    auto* submit = makeButton(tr("Sign in"), QStringLiteral("signIn"), QStringLiteral("keelrunPrimary"));
    submit->setDefault(true);
    // setBusy() works on this list. The Google and Apple buttons are left out, so a user who
    // closed the browser page can start again.
    m_submitButtons.append(submit);
    layout->addWidget(submit);

    auto* orLabel = makeLabel(tr("or"), QStringLiteral("keelrunOr"));
    orLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(orLabel);
    auto* google = makeButton(tr("Continue with Google"), QStringLiteral("google"), QStringLiteral("keelrunOAuth"));
    auto* apple = makeButton(tr("Continue with Apple"), QStringLiteral("apple"), QStringLiteral("keelrunOAuth"));
    layout->addWidget(google);
    layout->addWidget(apple);

    auto* registerRow = new QHBoxLayout;
    registerRow->addStretch();
    registerRow->addWidget(makeLabel(tr("No account yet?"), QStringLiteral("keelrunSubtitle")));
    auto* create = makeButton(tr("Register"), QStringLiteral("register"), QStringLiteral("keelrunLink"));
    registerRow->addWidget(create);
    registerRow->addStretch();
    layout->addLayout(registerRow);
    layout->addStretch();

    connect(submit, &QPushButton::clicked, this, &SignInWindow::submitSignIn);
    // A default button reacts to Enter in a QDialog; this window is a plain QWidget, so Enter in
    // the password field is connected here.
    connect(m_signInPassword, &QLineEdit::returnPressed, this, &SignInWindow::submitSignIn);
    connect(forgot, &QPushButton::clicked, this, [this] {
        emit m_library->sendGaSignal(QStringLiteral("ForgotPassword"), QStringLiteral("Click"));
        // Carries the typed address over. m_resetEmail is created after this page, but before a
        // click can arrive.
        m_resetEmail->setText(m_signInEmail->text());
        showPage(ResetPage);
    });
    connect(create, &QPushButton::clicked, this, [this] {
        emit m_library->sendGaSignal(QStringLiteral("Register"), QStringLiteral("Click"));
        showPage(RegisterPage);
    });
    for (QPushButton* button : {google, apple}) {
        connect(button, &QPushButton::clicked, this, [this, button] {
            const QString provider = button->property("role").toString();
            // True says that the browser opened; the sign-in itself ends later as requestDone
            // "oauth". False brings no requestDone, so the error is shown here.
            if (m_library->signInWith(provider))
                showMessage(tr("Continue in your browser, then return here."), false);
            else
                showMessage(tr("The browser could not be opened."), true);
        });
    }
    return page;
}

QWidget* SignInWindow::buildRegisterPage()
{
    // The two equal words are the prefix of the field names and the purpose sent with the request
    // for a code.
    return buildCodePage({tr("Create an account"), tr("Password (at least 6 characters)"), tr("Register"),
                          QStringLiteral("register"), QStringLiteral("register")},
                         RegisterPage, m_registerEmail, m_registerCode, m_registerPassword,
                         &SignInWindow::submitRegister);
}

QWidget* SignInWindow::buildResetPage()
{
    return buildCodePage({tr("Reset your password"), tr("New password (at least 6 characters)"), tr("Reset password"),
                          QStringLiteral("reset"), QStringLiteral("reset")},
                         ResetPage, m_resetEmail, m_resetCode, m_resetPassword, &SignInWindow::submitReset);
}

// Registering and resetting ask for the same things: an e-mail, the code sent to it and a password.
QWidget* SignInWindow::buildCodePage(const CodePageTexts& texts, Page pageId, QLineEdit*& email, QLineEdit*& code,
                                     QLineEdit*& password, void (SignInWindow::*submitSlot)())
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(makeLabel(texts.title, QStringLiteral("keelrunTitle")));
    // The three references are the window's member pointers, filled here so the submit methods can
    // read the fields later.
    email = makeField(tr("E-mail"), texts.namePrefix + QStringLiteral("Email"));
    code = makeField(tr("Verification code"), texts.namePrefix + QStringLiteral("Code"));
    password = makeField(texts.passwordHint, texts.namePrefix + QStringLiteral("Password"), true);
    layout->addWidget(email);
    auto* codeRow = new QHBoxLayout;
    codeRow->addWidget(code, 1);
    auto* send =
        makeButton(tr("Send code"), texts.namePrefix + QStringLiteral("SendCode"), QStringLiteral("keelrunSendCode"));
    codeRow->addWidget(send);
    layout->addLayout(codeRow);
    layout->addWidget(password);
    m_message[pageId] = makeLabel(QString(), QStringLiteral("keelrunMessage"));
    layout->addWidget(m_message[pageId]);
    auto* submit =
        makeButton(texts.submit, texts.namePrefix + QStringLiteral("Submit"), QStringLiteral("keelrunPrimary"));
    m_submitButtons.append(submit);
    layout->addWidget(submit);
    auto* back = makeButton(tr("Back to sign in"), QStringLiteral("back"), QStringLiteral("keelrunLink"));
    layout->addWidget(back, 0, Qt::AlignHCenter);
    layout->addStretch();

    // The lambda outlives this call and the caller's temporary `texts`, so it holds its own
    // copies.
    QLineEdit* emailField = email;
    const QString purpose = texts.codePurpose;
    connect(send, &QPushButton::clicked, this, [this, emailField, purpose] {
        if (checkEmail(emailField->text().trimmed()))
            m_library->sendCode(emailField->text().trimmed(), purpose);
    });
    connect(submit, &QPushButton::clicked, this, submitSlot);
    connect(back, &QPushButton::clicked, this, &SignInWindow::showSignInPage);
    return page;
}

QWidget* SignInWindow::buildLegalLine()
{
    // The link targets 1 and 2 are the numbers sendLinkSig() reports, so a translation must keep
    // them. QLabel does not open links itself by default and emits linkActivated instead.
    auto* legal = makeLabel(tr("By continuing you agree to the <a href=\"1\">Licence Agreement</a> and the "
                               "<a href=\"2\">Privacy Policy</a>."),
                            QStringLiteral("keelrunLegal"));
    legal->setTextFormat(Qt::RichText);
    legal->setAlignment(Qt::AlignCenter);
    legal->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(legal, &QLabel::linkActivated, this,
            [this](const QString& link) { emit m_library->sendLinkSig(link.toInt()); });
    return legal;
}

// The keypad flag is ignored, but Shift+Escape, for example, goes on to the base class.
void SignInWindow::keyPressEvent(QKeyEvent* event)
{
    // A window asking for the account closes on Escape as a dialog does.
    if (event->key() == Qt::Key_Escape && !(event->modifiers() & ~Qt::KeypadModifier)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SignInWindow::showSignInPage()
{
    showPage(SignInPage);
}

// Clears the messages of all pages and enables the submit buttons; typed text stays in the fields.
// A message meant for the new page must therefore be set after this call.
void SignInWindow::showPage(Page page)
{
    for (QLabel* label : m_message) {
        label->clear();
        label->hide();
    }
    setBusy(false);
    m_pages->setCurrentIndex(page);
    fitToPage();
}

// The window fits the page shown: a stack is otherwise as high as its tallest page (its wrapped
// texts make it ask every page for its height at this width).
void SignInWindow::fitToPage()
{
    QWidget* shown = m_pages->currentWidget();
    const QMargins margins = layout()->contentsMargins();
    // With the window 400 wide and side margins of 36 this gives 328, the width at which the
    // page's texts wrap.
    const int width = this->width() - margins.left() - margins.right();
    m_pages->setFixedHeight(shown->hasHeightForWidth() ? shown->heightForWidth(width) : shown->sizeHint().height());
    // Not adjustSize(): it stops a window at two thirds of the screen's height, and a taller page
    // (a long message, large text) then ran over the lines below it.
    QLayout* frame = layout();
    // Recalculates the layout with the stack's new height before the total is read.
    frame->activate();
    const int height =
        frame->hasHeightForWidth() ? frame->totalHeightForWidth(this->width()) : frame->totalSizeHint().height();
    // Never smaller than what it shows, whatever the window manager asks.
    setMinimumHeight(height);
    // The minimum is set first because resize() is held to it: the old, higher one would keep the
    // window tall on a change to a shorter page.
    resize(this->width(), height);
}

int SignInWindow::currentPage() const
{
    return m_pages->currentIndex();
}

QString SignInWindow::messageText() const
{
    return m_message[m_pages->currentIndex()]->text();
}

void SignInWindow::showMessage(const QString& text, bool error)
{
    // The message goes to the page on show at this moment, so a caller that also changes page must
    // do that first.
    QLabel* label = m_message[m_pages->currentIndex()];
    label->setText(text);
    label->setVisible(!text.isEmpty());
    label->setProperty("error", error);
    // Changing a property does not restyle the label; unpolish and polish make the style sheet
    // pick the colour for the new "error" value.
    label->style()->unpolish(label);
    label->style()->polish(label);
    // The label may have appeared, gone or wrapped to another line, so the height is worked out
    // again.
    fitToPage();
}

void SignInWindow::setBusy(bool busy)
{
    for (QPushButton* button : std::as_const(m_submitButtons))
        button->setEnabled(!busy);
}

bool SignInWindow::checkEmail(const QString& email)
{
    static const QRegularExpression plausible(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    if (plausible.match(email).hasMatch())
        return true;
    // The user is told here, so callers simply stop when the result is false.
    showMessage(tr("Please enter a valid e-mail address."), true);
    return false;
}

void SignInWindow::submitSignIn()
{
    const QString email = m_signInEmail->text().trimmed();
    if (!checkEmail(email))
        return;
    // The length is not tested as it is for a new password. Unlike the e-mail, the password is not
    // trimmed, since spaces may belong to it.
    if (m_signInPassword->text().isEmpty()) {
        showMessage(tr("Please enter your password."), true);
        return;
    }
    // Undone in onRequestDone(). The answer comes after this method has returned, even when the
    // client refuses to send, so it replaces the "Signing in..." text and not the other way round.
    setBusy(true);
    showMessage(tr("Signing in..."), false);
    m_library->signIn(email, m_signInPassword->text());
}

void SignInWindow::submitRegister()
{
    const QString email = m_registerEmail->text().trimmed();
    if (!checkEmail(email))
        return;
    // "abcde" is stopped here without a request, "abcdef" goes on.
    if (m_registerPassword->text().size() < kMinPasswordLength) {
        showMessage(tr("The password needs at least 6 characters."), true);
        return;
    }
    setBusy(true);
    m_library->registerAccount(email, m_registerCode->text().trimmed(), m_registerPassword->text());
}

void SignInWindow::submitReset()
{
    const QString email = m_resetEmail->text().trimmed();
    if (!checkEmail(email))
        return;
    if (m_resetPassword->text().size() < kMinPasswordLength) {
        showMessage(tr("The password needs at least 6 characters."), true);
        return;
    }
    setBusy(true);
    m_library->resetPassword(email, m_resetCode->text().trimmed(), m_resetPassword->text());
}

void SignInWindow::onRequestDone(const QString& what, int code, const QString& message)
{
    // Comes before the branches so the buttons are enabled again whatever the outcome.
    setBusy(false);
    const bool ok = code == 200;
    // The page and its fields stay as they are, so the user can go on to type the code.
    if (what == QLatin1String("send-code")) {
        showMessage(ok ? tr("A code was sent to your e-mail.")
                       : failureText(code, message, tr("The code could not be sent.")),
                    !ok);
        return;
    }
    if (ok && (what == QLatin1String("login") || what == QLatin1String("register") || what == QLatin1String("oauth"))) {
        // Registering ends like a sign-in, since Keelrun emits sendOauthToken for both, so the
        // window has done its work.
        m_signInPassword->clear();
        m_registerPassword->clear();
        close();
        return;
    }
    if (ok && what == QLatin1String("reset-password")) {
        m_resetPassword->clear();
        // Page first, message second: showPage() clears the labels, and showMessage() writes to
        // the page on show.
        showPage(SignInPage);
        showMessage(tr("Your password was changed. Please sign in."), false);
        return;
    }
    if (!ok) {
        // Without a message, code 0 or -11 gives the first text and 403 gives "Sign-in failed
        // (403).".
        const QString fallback =
            code <= 0 ? tr("The account service cannot be reached.") : tr("Sign-in failed (%1).").arg(code);
        showMessage(failureText(code, message, fallback), true);
    }
}

// The https refusal arrives with an empty message, so it is tested first and has its own text.
// Otherwise the reply's message wins; an HTTP status other than 200 brings none, and the fallback
// is shown.
QString SignInWindow::failureText(int code, const QString& message, const QString& fallback)
{
    if (code == AccountReply::NotSecure)
        return tr("The account service's address is not secure (https is required), so nothing was sent.");
    return message.isEmpty() ? fallback : message;
}

} // namespace Keelrun
