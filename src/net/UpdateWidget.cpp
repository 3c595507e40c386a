#include "net/UpdateWidget.h"

#include "app/GuiUtil.h"
#include "widgets/ScrollAreaWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* rowLabel(const QString& text, const char* name, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFixedHeight(22);
    return label;
}

QPushButton* textButton(const QString& text, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(qMax(88, GuiUtil::textWidth(text, button->font()) + 24), 32);
    return button;
}

} // namespace

UpdateWidget::UpdateWidget(QWidget* parent) : BaseModalDialog(parent)
{
    setTitle(tr("Software Update"));
    const int margin = 2 * shadowMargin();
    setFixedSize(480 + margin, 394 + margin);
    QWidget* body = contentWidget();
    QLabel* heading = rowLabel(tr("A new version is available. 🎉"), "boldLabel", body);
    m_version = rowLabel(QString(), "normalLabel", body);
    m_date = rowLabel(QString(), "normalLabel", body);
    m_whatsNew = new QLabel(body);
    m_whatsNew->setObjectName(QStringLiteral("infoLabel"));
    m_whatsNew->setWordWrap(true);
    m_whatsNew->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* scroll = new ScrollAreaWidget(body);
    scroll->setFixedSize(432, 200);
    scroll->addWidget(m_whatsNew);
    m_remindBtn = textButton(tr("Remind me later"), "borderBtn", body);
    m_updateBtn = textButton(tr("Update Now"), "fillBtn", body);

    auto* row = new QHBoxLayout();
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(rowLabel(tr("Version:"), "lightLabel", body));
    row->addSpacing(4);
    row->addWidget(m_version);
    row->addSpacing(24);
    row->addWidget(rowLabel(tr("Release Date:"), "lightLabel", body));
    row->addSpacing(4);
    row->addWidget(m_date);
    row->addStretch();
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch();
    buttons->addWidget(m_remindBtn);
    buttons->addWidget(m_updateBtn);
    auto* layout = new QVBoxLayout(body);
    layout->setSpacing(0);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(heading);
    layout->addLayout(row);
    layout->addSpacing(12);
    layout->addWidget(scroll);
    layout->addSpacing(20);
    layout->addLayout(buttons);

    connect(m_remindBtn, &QPushButton::clicked, this, [this] { emit closeDialog(Cancelled); });
    connect(m_updateBtn, &QPushButton::clicked, this, [this] {
        emit updateNow(m_info);
        emit closeDialog(Confirmed);
    });
}

void UpdateWidget::setVersionInfo(const NewVersionInfo& info)
{
    m_info = info;
    m_version->setText(info.version);
    m_date->setText(info.releaseDate);
    m_whatsNew->setText(info.whatsNew);
}

void UpdateWidget::setRemindVisible(bool visible)
{
    m_remindBtn->setVisible(visible);
}

void UpdateWidget::answer(int code)
{
    if (code == Confirmed)
        m_updateBtn->click();
    else if (code == Cancelled && m_remindBtn->isVisible())
        m_remindBtn->click();
    else
        BaseModalDialog::answer(code);
}
