/*
 * Words the password prompt for one file and gives the password field the keyboard whenever the
 * prompt shows.
 */
#include "widgets/CheckPermissionWidget.h"

#include <QLabel>
#include <QLineEdit>

CheckPermissionWidget::CheckPermissionWidget(const QString& fileName, const QString& message, QWidget* parent)
    : PasswordPromptWidget("CheckPermissionLable", parent)
{
    promptLabel()->setFixedSize(372, 48);
    // One arg() call fills both places, so a "%2" inside the file name is left alone.
    setPromptText(tr("%1 is an encrypted file. %2").arg(fileName, message));
}

void CheckPermissionWidget::showEvent(QShowEvent* event)
{
    PasswordPromptWidget::showEvent(event);
    passwordEdit()->setFocus(Qt::OtherFocusReason);
}
