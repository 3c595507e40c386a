/*
 * A password prompt whose sentence names the file and the action.
 */
#include "widgets/PasswordDialogWidget.h"

PasswordDialogWidget::PasswordDialogWidget(const QString& fileName, const QString& verb, QWidget* parent)
    : PasswordPromptWidget("PasswdInputLabel", parent)
{
    const QString action = verb.isEmpty() ? QStringLiteral("open") : verb;
    // Passing both values to one arg() call replaces both markers in a single pass, so a "%2"
    // inside the file name stays as it is.
    setPromptText(tr("%1 is an encrypted file. Please enter the password to %2 the file.").arg(fileName, action));
}
