/*
 * A password form with a prompt, a masked field with a button to reveal it, and a line for errors.
 * It does not check the password: callers read it through password() and report a failed try
 * through showPasswordError, which marks the field, fills the error line and announces the
 * message. The error line and the field's accessible description are set and cleared together, and
 * the description doubles as the sign that an error is showing.
 */
#include "widgets/PasswordPromptWidget.h"

#include "app/Announcer.h"
#include "app/GuiUtil.h"
#include "widgets/DialogMgr.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

PasswordPromptWidget::PasswordPromptWidget(const char* labelName, QWidget* parent) : AbsDialogWidget(parent)
{
    // The height is fixed and nearly used up: margins, image, gaps, field and error line take 24 +
    // 48 + 20 + 32 + 3 + 20 + 24 = 171 of 172. A taller row needs a larger value here and on the
    // main frame.
    setFixedSize(480, 172);
    setWindowTitle(tr("Encrypted File"));
    setWindowModality(Qt::ApplicationModal);

    auto* mainFrame = new QFrame(this);
    mainFrame->setObjectName("c_checkMainFrame");
    mainFrame->setFixedSize(480, 172);
    auto* column = new QVBoxLayout(mainFrame);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);

    auto* topRow = new QHBoxLayout();
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->setSpacing(12);
    auto* image = new QLabel(mainFrame);
    image->setObjectName("checkPwdImgLab");
    image->setFixedSize(48, 48);
    m_promptLabel = new QLabel(mainFrame);
    // The subclass chooses the object name, so a style sheet can address each kind of prompt
    // separately.
    m_promptLabel->setObjectName(labelName);
    m_promptLabel->setWordWrap(true);
    topRow->addWidget(image);
    topRow->addWidget(m_promptLabel);
    column->addLayout(topRow);

    auto* bottom = new QVBoxLayout();
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(3);
    m_inputFrame = new QFrame(mainFrame);
    m_inputFrame->setObjectName("checkInputPwdFrame");
    m_inputFrame->setFixedSize(432, 32);
    auto* inputRow = new QHBoxLayout(m_inputFrame);
    inputRow->setContentsMargins(3, 3, 3, 3);
    inputRow->setSpacing(0);
    m_edit = new QLineEdit(m_inputFrame);
    m_edit->setObjectName("CheckPermissionEdit");
    m_edit->setFixedSize(388, 22);
    m_edit->setEchoMode(QLineEdit::Password);
    m_edit->setClearButtonEnabled(false);
    m_edit->setPlaceholderText(tr("Please enter the password."));
    m_eyeBtn = new QToolButton(m_inputFrame);
    m_eyeBtn->setObjectName("viewpwd");
    m_eyeBtn->setFixedSize(20, 20);
    m_eyeBtn->setAccessibleName(tr("Show Password"));
    inputRow->addWidget(m_edit);
    // The row adds up to 3 + 388 + 10 + 20 + 3 = 424, within the frame's 432.
    inputRow->addSpacerItem(new QSpacerItem(10, 20));
    inputRow->addWidget(m_eyeBtn);
    m_errorLabel = new QLabel(" ", mainFrame);
    m_errorLabel->setObjectName("CheckPermissionErrLab");
    // The line keeps its place while blank, so nothing moves when an error appears.
    m_errorLabel->setFixedSize(432, 20);
    bottom->addWidget(m_inputFrame);
    bottom->addWidget(m_errorLabel);
    column->addLayout(bottom);

    // The error stays until the next try begins, however long reading it takes.
    connect(m_edit, &QLineEdit::textEdited, this, [this] {
        // An empty description means no error is showing, so ordinary typing ends here. The
        // signal, textEdited, comes from the user's edits only; setting the text from code would
        // leave the error up.
        if (m_edit->accessibleDescription().isEmpty())
            return;
        m_errorLabel->setText(" ");
        m_edit->setAccessibleDescription(QString());
    });
    connect(m_eyeBtn, &QToolButton::clicked, this, &PasswordPromptWidget::toggleEcho);
    // The field takes the keyboard when the dialog opens; Return reaches the frame's OK.
    setFocusProxy(m_edit);
    setFrameType("normal");
}

void PasswordPromptWidget::setPromptText(const QString& text)
{
    m_promptLabel->setText(text);
}

// The typed text itself, whatever the echo mode; the field's display text would be the mask
// characters while hidden.
QString PasswordPromptWidget::password() const
{
    return m_edit->text();
}

// The frame's look follows its `type` property. Style sheet rules are matched again only after the
// unpolish and polish pair, and they compare the value as plain text, so its spelling matters.
void PasswordPromptWidget::setFrameType(const char* type)
{
    m_inputFrame->setProperty("type", type);
    m_inputFrame->style()->unpolish(m_inputFrame);
    m_inputFrame->style()->polish(m_inputFrame);
}

void PasswordPromptWidget::showPasswordError()
{
    setFrameType("warming");
    const QString error = tr("Incorrect password. Please try again.");
    m_errorLabel->setText(error);
    // The field says why it is marked; the message is said as it comes.
    m_edit->setAccessibleDescription(error);
    Announcer::announce(error, this);
}

// Reported through the same signal as a button press, with the close button's code.
void PasswordPromptWidget::dismiss()
{
    emit SigButtonClicked(DialogMgr::BtnClose);
}

void PasswordPromptWidget::toggleEcho()
{
    // The mode before the click decides both the new mode and the icon: from hidden, the text
    // becomes readable and the icon permitEye.svg; the next click reverses both. The typed text is
    // not changed.
    const bool hidden = m_edit->echoMode() == QLineEdit::Password;
    m_edit->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
    m_eyeBtn->setIcon(GuiUtil::icon(hidden ? ":/img/common/permitEye.svg" : ":/img/common/prohibitEye.svg"));
}
