#include "net/UpdateCheckDialog.h"

#include "app/GuiUtil.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

UpdateCheckDialog::UpdateCheckDialog(QWidget* parent) : BaseModalDialog(parent)
{
    setObjectName(QStringLiteral("updateCheckDialog"));
    setTitle(tr("Check for Update"));
    const int margin = 2 * shadowMargin();
    setFixedSize(480 + margin, 180 + margin);
    QWidget* body = contentWidget();
    auto* status = new QLabel(tr("Checking for updates..."), body);
    status->setObjectName(QStringLiteral("updateCheckStatus"));
    status->setFixedHeight(22);
    auto* bar = new QProgressBar(body);
    bar->setObjectName(QStringLiteral("progressBar"));
    bar->setRange(0, 0); // how long the service takes is not known
    bar->setTextVisible(false);
    bar->setFixedHeight(6);
    m_cancelBtn = new QPushButton(tr("Cancel"), body);
    m_cancelBtn->setObjectName(QStringLiteral("borderBtn"));
    m_cancelBtn->setFixedSize(qMax(88, GuiUtil::textWidth(m_cancelBtn->text(), m_cancelBtn->font()) + 24), 32);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch();
    buttons->addWidget(m_cancelBtn);
    auto* layout = new QVBoxLayout(body);
    layout->setSpacing(0);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(status);
    layout->addSpacing(12);
    layout->addWidget(bar);
    layout->addSpacing(28);
    layout->addLayout(buttons);
    layout->addStretch();

    connect(m_cancelBtn, &QPushButton::clicked, this, [this] {
        emit cancelCheck();
        emit closeDialog(Cancelled);
    });
    connect(closeButton(), &QPushButton::clicked, this, &UpdateCheckDialog::cancelCheck);
}

void UpdateCheckDialog::answer(int code)
{
    if (code == Cancelled)
        m_cancelBtn->click();
    else
        BaseModalDialog::answer(code);
}
