/*
 * Lays out a fixed-size question with a sign and a wrapped sentence, and closes itself through
 * DialogMgr on any button. The check box is not added to this layout: bottomWidget() hands it out
 * for placing, and isDontShowAgainChecked() reads its state.
 */
#include "mainwindow/DefaultProgramDialog.h"

#include "widgets/DialogMgr.h"
#include "widgets/WindowAccessible.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QVBoxLayout>

DefaultProgramDialog::DefaultProgramDialog(QWidget* parent)
    : AbsDialogWidget(parent), m_checkBox(new QCheckBox(tr("Don't Show me again"), this)),
      m_iconLabel(new QLabel(this)),
      m_textLabel(new QLabel(tr("Always use Orvendel PDF as the default application to open PDF files."), this))
{
    setObjectName(QStringLiteral("DefaultProgramDialog"));
    setProperty(WindowAccessible::kQuestionProperty, true);
    setFixedSize(480, 114);
    setWindowTitle(tr("Orvendel PDF"));
    m_checkBox->setObjectName(QStringLiteral("DlgDefaultBox"));
    m_iconLabel->setFixedSize(48, 48);
    m_textLabel->setObjectName(QStringLiteral("DlgDefaultLab"));
    m_textLabel->setWordWrap(true);

    auto* mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    auto* rowLayout = new QHBoxLayout();
    rowLayout->setSpacing(12);
    rowLayout->setContentsMargins(24, 24, 24, 20);
    mainLayout->addLayout(rowLayout);
    auto* textColumn = new QVBoxLayout();
    textColumn->setSpacing(4);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->addWidget(m_textLabel);
    rowLayout->addWidget(m_iconLabel, 0, Qt::AlignTop);
    rowLayout->addLayout(textColumn);

    QPixmap icon(m_iconLabel->size());
    // A new pixmap has undefined pixels, which would show around the sign without this fill.
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    // A question, with the sign the other message boxes give a question.
    QSvgRenderer(QStringLiteral(":/img/common/tip-question.svg")).render(&painter);
    // The painter has to let go of the pixmap before it is copied into the label.
    painter.end();
    m_iconLabel->setPixmap(icon);

    // The button's number is ignored: whichever was pressed, the dialog closes with BtnClose, so
    // the result does not tell the buttons apart.
    connect(this, &AbsDialogWidget::SigButtonClicked, this,
            [this](int) { DialogMgr::close(dialogId(), DialogMgr::BtnClose); });
}

QWidget* DefaultProgramDialog::bottomWidget()
{
    return m_checkBox;
}

bool DefaultProgramDialog::isDontShowAgainChecked() const
{
    return m_checkBox->isChecked();
}
