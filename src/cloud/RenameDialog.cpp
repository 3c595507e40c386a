#include "cloud/RenameDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace {
constexpr int kTipMs = 3000;
const QString kForbidden = QStringLiteral("\\/:*\"|?<>");
} // namespace

RenameDialog::RenameDialog(QWidget* parent) : BaseModalDialog(parent)
{
    setObjectName("RenameDialog");
    setTitle(tr("Rename"));
    setFixedSize(480 + 2 * shadowMargin(), 204 + 2 * shadowMargin());

    QWidget* body = contentWidget();
    m_label = new QLabel(tr("The file already exists, you need to rename it."), body);
    m_label->setFixedHeight(32);
    m_edit = new QLineEdit(body);
    m_edit->setObjectName("renameEdit");
    m_edit->setFixedHeight(32);
    m_confirmBtn = new QPushButton(tr("OK"), body);
    m_confirmBtn->setObjectName("fillBtn");
    m_confirmBtn->setFixedSize(88, 32);
    // Enter in the field must not confirm: only the button does.
    m_confirmBtn->setAutoDefault(false);

    auto* layout = new QVBoxLayout(body);
    layout->setSpacing(0);
    layout->setContentsMargins(24, 0, 24, 24);
    layout->addWidget(m_label);
    layout->addWidget(m_edit);
    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch();
    buttons->addWidget(m_confirmBtn);
    layout->addLayout(buttons);

    connect(m_edit, &QLineEdit::textChanged, this, &RenameDialog::onTextChanged);
    connect(m_confirmBtn, &QPushButton::clicked, this, &RenameDialog::onConfirmClicked);
    m_edit->setFocus();
}

QString RenameDialog::forbiddenCharacters()
{
    return kForbidden;
}

void RenameDialog::setFileName(const QString& fileName)
{
    m_fileName = fileName;
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    m_edit->setText(dot >= 0 ? fileName.left(dot) : fileName);
}

void RenameDialog::onTextChanged(const QString& text)
{
    if (text.isEmpty()) {
        showTip(tr("Name can not be empty"));
        return;
    }
    int first = -1;
    for (int i = 0; i < text.size() && first < 0; ++i) {
        if (kForbidden.contains(text.at(i)))
            first = i;
    }
    if (first < 0)
        return;
    QString kept = text;
    kept.remove(text.at(first));
    // setText runs this check again, which drops the next kind of refused character.
    m_edit->setText(kept);
    m_edit->setCursorPosition(first);
    showTip(tr("Filename can not contain characters:/ \\ : * ? \" < > |"));
}

void RenameDialog::showTip(const QString& text)
{
    // One tip at a time: a tip on screen is left to run out.
    if (QToolTip::isVisible())
        return;
    // Shown for no widget: a tip Qt makes for the field takes its place from the last window a
    // tip was shown for (a tool window of the page view), and came up far from the field.
    QToolTip::showText(m_edit->mapToGlobal(QPoint(-5, 20)), text, nullptr, QRect(), kTipMs);
}

void RenameDialog::onConfirmClicked()
{
    const QString name = m_edit->text().trimmed();
    // A blank name would send the extension alone.
    if (name.isEmpty()) {
        showTip(tr("Name can not be empty"));
        return;
    }
    const int dot = m_fileName.lastIndexOf(QLatin1Char('.'));
    emit getRename(dot >= 0 ? name + m_fileName.mid(dot) : name);
    emit closeDialog(Confirmed);
}

void RenameDialog::endDialog()
{
    QToolTip::hideText();
    BaseModalDialog::endDialog();
}

void RenameDialog::answer(int code)
{
    if (code == Confirmed)
        m_confirmBtn->click();
    else
        BaseModalDialog::answer(code);
}
