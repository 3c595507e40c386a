/*
 * Builds a fixed-size modal box with an icon, two stacked texts and two buttons. The constructor
 * lays out the widgets without content; setContent then fills in the texts, works out the window
 * size from their measured heights and restyles the icon. A click on a button emits that button's
 * own signal and then closeDialog with a result code. Codes that arrive through answer are turned
 * into clicks where the matching button is visible, so both routes end in the same signals.
 */
#include "widgets/MessageDialog.h"

#include "app/GuiUtil.h"
#include "widgets/WindowAccessible.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {
// Width in pixels at which setContent measures the wrapped height of both texts.
constexpr int kTextWidth = 380;

// The name becomes the icon label's `type` property. Info and values outside the enum both fall
// through to "info".
const char* iconTypeName(int type)
{
    switch (type) {
    case MessageDialog::Warn: return "warn";
    case MessageDialog::Error: return "error";
    case MessageDialog::Checked: return "checked";
    default: return "info";
    }
}

QLabel* wrappedLabel(const char* name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}
} // namespace

MessageDialog::MessageDialog(QWidget* parent) : BaseModalDialog(parent)
{
    setProperty(WindowAccessible::kQuestionProperty, true);
    QWidget* body = contentWidget();
    m_iconLabel = new QLabel(body);
    m_iconLabel->setObjectName("iconLabel");
    m_iconLabel->setFixedSize(48, 48);
    m_tipLabel = wrappedLabel("tipLabel", body);
    m_topSpacer = new QLabel(body);
    m_infoLabel = wrappedLabel("infoLabel", body);
    m_cancelBtn = new QPushButton(tr("Cancel"), body);
    m_cancelBtn->setObjectName("borderBtn");
    m_cancelBtn->setFixedSize(88, 32);
    m_confirmBtn = new QPushButton(tr("OK"), body);
    m_confirmBtn->setObjectName("fillBtn");
    m_confirmBtn->setFixedSize(88, 32);
    m_confirmBtn->setShortcut(QKeySequence(Qt::Key_Enter));
    setTitle(tr("Orvendel PDF"));

    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setSpacing(0);
    bodyLayout->setContentsMargins(24, 24, 24, 24);
    auto* row = new QHBoxLayout();
    row->setSpacing(12);
    row->setContentsMargins(0, 0, 0, 0);
    auto* iconColumn = new QVBoxLayout();
    iconColumn->setContentsMargins(0, 0, 0, 0);
    iconColumn->addWidget(m_iconLabel);
    iconColumn->addStretch();
    auto* textColumn = new QVBoxLayout();
    textColumn->setSpacing(0);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->addWidget(m_topSpacer);
    textColumn->addWidget(m_tipLabel);
    textColumn->addWidget(m_infoLabel);
    row->addLayout(iconColumn);
    row->addLayout(textColumn, 1);
    bodyLayout->addLayout(row);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch();
    buttons->addWidget(m_confirmBtn);
    buttons->addWidget(m_cancelBtn);
    bodyLayout->addLayout(buttons);

    // The button's own signal goes out first, so directly connected handlers have run by the time
    // closeDialog is emitted. Cancel below keeps the same order.
    connect(m_confirmBtn, &QPushButton::clicked, this, [this] {
        emit confirmClicked();
        emit closeDialog(Confirmed);
    });
    connect(m_cancelBtn, &QPushButton::clicked, this, [this] {
        emit cancelClicked();
        emit closeDialog(Cancelled);
    });
}

// The window height is the text height plus 140, and the tip counts as at least 64. A tip 20 high
// without info gives 64 + 140 = 204; with an info text 100 high it gives 164 + 140 = 304. The
// shadow margin is added on both sides afterwards.
void MessageDialog::setContent(const QString& tip, int iconType, const QString& info)
{
    m_tipLabel->setText(tip);
    const int t = GuiUtil::textHeight(tip, m_tipLabel->font(), kTextWidth);
    int b = qMax(t, 64);
    if (!info.isEmpty()) {
        m_infoLabel->setText(info);
        // Room for the info text is measured from the info text itself, so a long one fits.
        b += qMax(GuiUtil::textHeight(info, m_infoLabel->font(), kTextWidth), 40);
    }
    // Pushes a short tip down so that it sits about level with the middle of the 48-pixel icon: a
    // height of 20 gets 16 above it (centre at 26), a height of 30 gets 10 (centre at 25). Taller
    // tips start at the top.
    m_topSpacer->setFixedHeight(t <= 24 ? 16 : (t <= 36 ? 10 : 0));
    const int margin = 2 * shadowMargin();
    setFixedSize(480 + margin, qMax(204, b + 140) + margin);
    m_iconLabel->setProperty("type", iconTypeName(iconType));
    // Qt does not re-evaluate style sheet rules that select on a property when the property
    // changes; taking the style off and putting it on again makes it do so.
    m_iconLabel->style()->unpolish(m_iconLabel);
    m_iconLabel->style()->polish(m_iconLabel);
}

void MessageDialog::setConfirmText(const QString& text)
{
    m_confirmBtn->setText(text);
    // Text width plus 24 for padding, but never below the default 88: a text 60 wide keeps 88, one
    // 100 wide gets 124.
    m_confirmBtn->setFixedWidth(qMax(88, GuiUtil::textWidth(text, m_confirmBtn->font()) + 24));
}

void MessageDialog::setCancelText(const QString& text)
{
    m_cancelBtn->setText(text);
    m_cancelBtn->setFixedWidth(qMax(88, GuiUtil::textWidth(text, m_cancelBtn->font()) + 24));
}

void MessageDialog::hideConfirmButton()
{
    m_confirmBtn->hide();
}

void MessageDialog::hideCancelButton()
{
    m_cancelBtn->hide();
}

void MessageDialog::tell(const QString& tip, int iconType)
{
    auto* box = new MessageDialog;
    box->setContent(tip, iconType);
    // With Cancel hidden before the dialog opens, defaultFocus returns OK.
    box->hideCancelButton();
    box->open();
}

// Clicking the button, rather than closing directly, makes confirmClicked or cancelClicked go out
// as for a mouse click. A code whose button is hidden goes to the base class instead.
void MessageDialog::answer(int code)
{
    if (code == Confirmed && m_confirmBtn->isVisible())
        m_confirmBtn->click();
    else if (code == Cancelled && m_cancelBtn->isVisible())
        m_cancelBtn->click();
    else
        BaseModalDialog::answer(code);
}

// The test is isVisibleTo because isVisible is false for each child until the dialog is on screen;
// asked before that, the choice would always fall on OK.
QWidget* MessageDialog::defaultFocus() const
{
    // Return presses the focused button: on a question that is Cancel, so that Return never says
    // yes to a deletion; the keypad's Enter stays the confirm button's key.
    QPushButton* answer = m_cancelBtn->isVisibleTo(this) ? m_cancelBtn : m_confirmBtn;
    // The button carries the question, for a screen reader that comes to it first.
    answer->setAccessibleDescription(WindowAccessible::messageOf(this));
    return answer;
}
