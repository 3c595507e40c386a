#include "net/UpdateProgress.h"

#include "app/GuiUtil.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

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
    m_bar = new QProgressBar(body);
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setRange(0, 100);
    m_bar->setOrientation(Qt::Horizontal);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    m_cancelBtn = new QPushButton(tr("Cancel"), body);
    m_cancelBtn->setObjectName(QStringLiteral("borderBtn"));
    m_cancelBtn->setFixedSize(qMax(88, GuiUtil::textWidth(m_cancelBtn->text(), m_cancelBtn->font()) + 24), 32);

    auto* top = new QHBoxLayout();
    top->setSpacing(0);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(m_status);
    top->addSpacing(4);
    top->addWidget(m_percent);
    top->addStretch();
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch();
    buttons->addWidget(m_cancelBtn);
    auto* layout = new QVBoxLayout(body);
    layout->setSpacing(0);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addLayout(top);
    layout->addSpacing(12);
    layout->addWidget(m_bar);
    layout->addSpacing(36);
    layout->addLayout(buttons);
    layout->addStretch();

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
