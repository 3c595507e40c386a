#include "net/UpdateProgress.h"

#include "net/UpdateDialogParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

UpdateProgress::UpdateProgress(QWidget* parent) : BaseModalDialog(parent)
{
    setTitle(tr("Upgrading"));
    const int margin = 2 * shadowMargin();
    setFixedSize(480 + margin, 208 + margin);
    QWidget* body = contentWidget();
    m_status = new QLabel(tr("Downloading:"), body);
    m_status->setFixedHeight(22);
    m_percent = new QLabel(body);
    m_percent->setObjectName(QStringLiteral("progressLabel"));
    m_percent->setFixedHeight(22);
    m_percent->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_bar = UpdateDialogParts::thinBar(body);
    m_bar->setRange(0, 100);
    m_cancelBtn = UpdateDialogParts::cancelButton(body, tr("Cancel"));

    auto* top = new QHBoxLayout();
    top->setSpacing(0);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(m_status);
    top->addSpacing(4);
    top->addWidget(m_percent);
    top->addStretch();
    UpdateDialogParts::layOut(body, top, m_bar, 36, m_cancelBtn);

    connect(m_cancelBtn, &QPushButton::clicked, this, [this] {
        emit cancelDownload();
        emit closeDialog(Cancelled);
    });
}

void UpdateProgress::setValue(int value)
{
    m_percent->setText(QString::number(value) + QStringLiteral("%..."));
    m_bar->setValue(value);
}

int UpdateProgress::value() const
{
    return m_bar->value();
}

void UpdateProgress::setStatusText(const QString& text)
{
    m_status->setText(text);
}

void UpdateProgress::setCancelEnabled(bool enabled)
{
    m_cancelBtn->setEnabled(enabled);
}

void UpdateProgress::answer(int code)
{
    if (code == Cancelled && m_cancelBtn->isEnabled())
        m_cancelBtn->click();
    else
        BaseModalDialog::answer(code);
}
