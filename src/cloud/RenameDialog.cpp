#include "cloud/RenameDialog.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace {
constexpr int kTipMs = 3000;
const QString kForbidden = QStringLiteral("\\/:*\"|?<>");
} // namespace

RenameDialog::RenameDialog(QWidget* parent, const QString& initialName) : BaseModalDialog(parent)
{
    setObjectName("RenameDialog");
    setTitle(tr("Rename"));
    const QFileInfo initial(initialName);
    m_suffix = initial.suffix();
    QWidget* body = contentWidget();
    m_edit = new QLineEdit(m_suffix.isEmpty() ? initialName : initial.completeBaseName(), body);
    m_edit->setObjectName("renameEdit");
    m_edit->setFixedHeight(32);
    m_edit->selectAll();
    m_confirmBtn = new QPushButton(tr("OK"), body);
    m_confirmBtn->setObjectName("fillBtn");
    m_confirmBtn->setFixedSize(88, 32);
    m_confirmBtn->setDefault(true);
    m_cancelBtn = new QPushButton(tr("Cancel"), body);
    m_cancelBtn->setObjectName("borderBtn");
    m_cancelBtn->setFixedSize(88, 32);

    auto* layout = new QVBoxLayout(body);
    layout->setSpacing(24);
    layout->setContentsMargins(24, 16, 24, 24);
    layout->addWidget(m_edit);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch();
    buttons->addWidget(m_confirmBtn);
    buttons->addWidget(m_cancelBtn);
    layout->addLayout(buttons);
    setFixedSize(400 + 2 * shadowMargin(), 168 + 2 * shadowMargin());

    connect(m_edit, &QLineEdit::textEdited, this, &RenameDialog::onTextEdited);
    connect(m_edit, &QLineEdit::returnPressed, this, &RenameDialog::onConfirm);
    connect(m_confirmBtn, &QPushButton::clicked, this, &RenameDialog::onConfirm);
    connect(m_cancelBtn, &QPushButton::clicked, this, [this] { emit closeDialog(Cancelled); });
    m_confirmBtn->setEnabled(!m_edit->text().trimmed().isEmpty());
    m_edit->setFocus();
}

QString RenameDialog::forbiddenCharacters()
{
    return kForbidden;
}

void RenameDialog::onTextEdited(const QString& text)
{
    QString kept = text;
    kept.removeIf([](QChar c) { return kForbidden.contains(c); });
    if (kept != text) {
        int cursor = m_edit->cursorPosition() - int(text.size() - kept.size());
        m_edit->setText(kept);
        m_edit->setCursorPosition(qMax(0, cursor));
        showTip(tr("A file name can't contain any of the following characters:") + QStringLiteral("\n") +
                QStringLiteral("\\ / : * \" | ? < >"));
    }
    if (kept.isEmpty())
        showTip(tr("Name can not be empty"));
    // A blank name would leave only the extension.
    m_confirmBtn->setEnabled(!kept.trimmed().isEmpty());
}

void RenameDialog::showTip(const QString& text)
{
    QToolTip::showText(m_edit->mapToGlobal(QPoint(0, m_edit->height())), text, m_edit, QRect(), kTipMs);
}

void RenameDialog::onConfirm()
{
    const QString name = m_edit->text().trimmed();
    if (name.isEmpty()) {
        showTip(tr("Name can not be empty"));
        return;
    }
    emit getRename(m_suffix.isEmpty() ? name : name + QLatin1Char('.') + m_suffix);
    emit closeDialog(Confirmed);
}

void RenameDialog::answer(int code)
{
    if (code == Confirmed)
        m_confirmBtn->click();
    else if (code == Cancelled)
        m_cancelBtn->click();
    else
        BaseModalDialog::answer(code);
}
