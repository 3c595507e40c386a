/*
 * Builds a fixed-size modal window with a busy bar and signals when the user gives up waiting. The
 * Cancel button emits cancelCheck and then closeDialog, and the base dialog's close button is
 * connected to cancelCheck as well.
 */
#include "net/UpdateCheckDialog.h"

#include "net/UpdateDialogParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

UpdateCheckDialog::UpdateCheckDialog(QWidget* parent) : BaseModalDialog(parent)
{
    setObjectName(QStringLiteral("updateCheckDialog"));
    setTitle(tr("Check for Update"));
    const int margin = 2 * shadowMargin();
    // The shadow margin is added for both sides, leaving 480 by 180 pixels inside it.
    setFixedSize(480 + margin, 180 + margin);
    QWidget* body = contentWidget();
    auto* status = new QLabel(tr("Checking for updates..."), body);
    status->setObjectName(QStringLiteral("updateCheckStatus"));
    status->setFixedHeight(22);
    QProgressBar* bar = UpdateDialogParts::thinBar(body);
    bar->setRange(0, 0); // how long the service takes is not known
    m_cancelBtn = UpdateDialogParts::cancelButton(body, tr("Cancel"));
    auto* top = new QHBoxLayout();
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(status);
    UpdateDialogParts::layOut(body, top, bar, 28, m_cancelBtn);

    connect(m_cancelBtn, &QPushButton::clicked, this, [this] {
        emit cancelCheck();
        emit closeDialog(Cancelled);
    });
    connect(closeButton(), &QPushButton::clicked, this, &UpdateCheckDialog::cancelCheck);
}

void UpdateCheckDialog::answer(int code)
{
    // Clicking the button sends a cancel made in code through the same handler as the user's, so
    // cancelCheck is emitted too.
    if (code == Cancelled)
        m_cancelBtn->click();
    else
        BaseModalDialog::answer(code);
}
