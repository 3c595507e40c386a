/*
 * Lets the user set an open password, a permission password and a set of restrictions for one
 * document, and hands them over as pending security. The document's record is read once, at
 * construction; loadCurrentSecurity() fills the controls from it, and collectInput() has to follow
 * if Cancel is to return to those values. Save checks the input, passes it on and makes it the new
 * saved state. Both ways of closing then restore the saved state, which undoes the edits after
 * Cancel and changes nothing after Save.
 */
#include "widgets/EncryptWidget.h"

#include "app/GaDealer.h"
#include "app/GuiUtil.h"
#include "engine/DocumentPropertiesAccess.h"
#include "widgets/MessageDialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Printable ASCII without space, backslash, tilde and backquote.
const char* const PasswordPattern = R"([A-Za-z0-9!#$%^&*()_+\-=\[\]{};':|,.<>/?@"]+)";

// The bits each restriction box clears from the permission word.
constexpr quint32 RestrictionBits[EncryptWidget::RestrictionCount] = {0x4, 0x10, 0x20, 0x400, 0x100 | 0x20};

// Several boxes share one object name, so a lookup by name does not single out a box; use the
// members instead.
QCheckBox* checkBox(const QString& text, const char* name, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    return box;
}

} // namespace

EncryptWidget::EncryptWidget(QSharedPointer<DocumentPropertiesAccess> document, QWidget* parent)
    : BaseModalDialog(parent), m_document(std::move(document))
{
    setTitle(tr("Encrypt"));
    // Has to come first: the width, the enabling and the connections below all use the widgets it
    // creates.
    buildForm();
    // 480 wide, unless the restriction texts in this font need more.
    const int width = qMax(480, contentWidget()->layout()->minimumSize().width());
    m_bottomFrame->setFixedWidth(width);
    const int margin = 2 * shadowMargin();
    // The shadow lies outside the visible form and is added on both sides. With a margin of 10 and
    // a width of 480, the dialog measures 500 x 404.
    setFixedSize(width + margin, 384 + margin);

    // Everything starts disabled, then the two main boxes and the bottom bar are released. The bar
    // itself is in that list because children of a disabled widget stay disabled. Rows and
    // restrictions wait for their box to be checked.
    for (QWidget* widget : contentWidget()->findChildren<QWidget*>())
        widget->setEnabled(false);
    for (QWidget* widget :
         {static_cast<QWidget*>(m_openBox), static_cast<QWidget*>(m_editBox), static_cast<QWidget*>(m_bottomFrame),
          static_cast<QWidget*>(m_saveBtn), static_cast<QWidget*>(m_cancelBtn)})
        widget->setEnabled(true);

    // Runs for every close code, Confirmed included; onSave() has stored the accepted input by
    // then, so restoring it has no effect.
    connect(this, &BaseModalDialog::closeDialog, this, &EncryptWidget::restoreSavedState);
    connect(m_openBox, &QCheckBox::toggled, this, &EncryptWidget::onOpenBox);
    connect(m_editBox, &QCheckBox::toggled, this, &EncryptWidget::onEditBox);
    connect(m_cancelBtn, &QPushButton::clicked, this, [this] { emit closeDialog(Cancelled); });
    // Refused input emits nothing, which keeps the dialog open with what the user typed.
    connect(m_saveBtn, &QPushButton::clicked, this, [this] {
        if (onSave())
            emit closeDialog(Confirmed);
    });
    // A snapshot, not a live view: later changes to the document do not reach it. Without a
    // document the record keeps its defaults.
    if (m_document)
        m_info = m_document->documentInfo();
}

EncryptWidget::~EncryptWidget() = default;

// All controls are made children of the content widget, which is how the constructor finds them to
// disable them.
void EncryptWidget::buildForm()
{
    QWidget* body = contentWidget();
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setSpacing(0);
    bodyLayout->setContentsMargins(0, 0, 0, 0);

    auto* form = new QVBoxLayout();
    form->setSpacing(8);
    form->setContentsMargins(24, 24, 24, 24);
    m_openBox = checkBox(tr("Set Open Password"), "encryptBoldBox", body);
    form->addWidget(m_openBox);
    form->addLayout(buildPasswordRow(m_openRow, tr("Enter password")));
    form->addSpacing(8);
    m_editBox = checkBox(tr("Set Editing and Page Extraction Password"), "encryptBoldBox", body);
    form->addWidget(m_editBox);
    form->addLayout(buildPasswordRow(m_editRow, tr("Enter a different from open password")));
    form->addSpacing(8);
    form->addLayout(buildRestrictions());
    form->addStretch();

    bodyLayout->addLayout(form);
    bodyLayout->addWidget(buildBottomFrame());
}

// Creates the widgets of one row and stores them in `row`. The returned layout has no owner until
// the caller adds it to another layout.
QLayout* EncryptWidget::buildPasswordRow(PasswordRow& row, const QString& placeholder)
{
    QWidget* body = contentWidget();
    auto* layout = new QHBoxLayout();
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    row.label = new QLabel(tr("Password:"), body);
    row.label->setObjectName("encrypyLabel");
    // 56 x 22 and 348 x 32 where the font allows; a wider font takes room from the frame
    // instead of cutting the label.
    row.label->setFixedHeight(22);
    row.label->setMinimumWidth(56);
    row.label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row.frame = new QFrame(body);
    row.frame->setObjectName("encrypyFrame");
    row.frame->setFixedHeight(32);
    row.frame->setMaximumWidth(348);
    row.frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* frameLayout = new QHBoxLayout(row.frame);
    frameLayout->setSpacing(8);
    frameLayout->setContentsMargins(8, 5, 8, 5);
    row.edit = new QLineEdit(row.frame);
    row.edit->setObjectName("CheckPermissionEdit");
    row.edit->setFixedHeight(22);
    row.edit->setMaximumWidth(300);
    row.edit->setPlaceholderText(placeholder);
    row.edit->setEchoMode(QLineEdit::Password);
    row.edit->setClearButtonEnabled(false);
    // This counts characters while the constant counts bytes. The two agree for typed text because
    // the validator below admits only ASCII, one byte per character; widening the pattern would
    // break that.
    row.edit->setMaxLength(MaxPasswordLength);
    // The validator matches the whole text, so one character outside the pattern rejects the
    // keystroke or paste. An empty field is still possible, which is why onSave() tests for it.
    row.edit->setValidator(new QRegularExpressionValidator(QRegularExpression(PasswordPattern), row.edit));
    row.eye = new QToolButton(row.frame);
    row.eye->setObjectName("viewpwd");
    row.eye->setFixedSize(20, 20);
    row.eye->setAccessibleName(tr("Show Password"));
    frameLayout->addWidget(row.edit);
    frameLayout->addWidget(row.eye);

    // Copied out of the row so that the handler holds the widget pointers and not a reference to
    // the parameter.
    QLineEdit* edit = row.edit;
    QToolButton* eye = row.eye;
    connect(eye, &QToolButton::clicked, this, [edit, eye] {
        // True when the text is readable now, so it describes the state after this click: a Normal
        // edit goes back to Password, and the icon follows.
        const bool hidden = edit->echoMode() != QLineEdit::Password;
        edit->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
        eye->setIcon(GuiUtil::icon(hidden ? QStringLiteral(":/img/common/prohibitEye.svg")
                                          : QStringLiteral(":/img/common/permitEye.svg")));
    });

    layout->addSpacing(16);
    layout->addWidget(row.label);
    layout->addSpacing(12);
    layout->addWidget(row.frame, 1);
    return layout;
}

QLayout* EncryptWidget::buildRestrictions()
{
    QWidget* body = contentWidget();
    auto* column = new QVBoxLayout();
    column->setSpacing(8);
    column->setContentsMargins(16, 0, 16, 0);
    m_restrictionsLabel = new QLabel(tr("Encrypt the Following Functions"), body);
    m_restrictionsLabel->setObjectName("encrypyLabel");
    m_restrictionsLabel->setFixedSize(410, 22);
    column->addWidget(m_restrictionsLabel);

    // The order must match the Restriction enum and RestrictionBits, since all three share one
    // index. "Comment" is at 2, which is CommentBox and clears 0x20.
    const QString texts[RestrictionCount] = {tr("Print"), tr("Copy"), tr("Comment"), tr("Inserting and Deleting Pages"),
                                             tr("Filling Forms and Comments")};
    for (const QString& text : texts)
        m_restrictions.append(checkBox(text, "encryptNormalBox", body));
    // Print, Copy and Comment on the first row; pages and forms on the second.
    for (const auto& range : {std::pair{0, 3}, std::pair{3, 5}}) {
        auto* row = new QHBoxLayout();
        row->setSpacing(24);
        row->setContentsMargins(0, 0, 0, 0);
        for (int i = range.first; i < range.second; ++i)
            row->addWidget(m_restrictions.at(i));
        row->addStretch();
        column->addLayout(row);
    }
    return column;
}

QWidget* EncryptWidget::buildBottomFrame()
{
    m_bottomFrame = new QFrame(contentWidget());
    m_bottomFrame->setObjectName("encryptLowFrame");
    // The width is provisional; the constructor replaces it once the minimum width of the form is
    // known.
    m_bottomFrame->setFixedSize(480, 64);
    auto* layout = new QHBoxLayout(m_bottomFrame);
    layout->setSpacing(12);
    layout->setContentsMargins(24, 16, 24, 16);
    m_saveBtn = new QPushButton(tr("Save"), m_bottomFrame);
    m_saveBtn->setObjectName("fillBtn");
    m_saveBtn->setFixedSize(88, 32);
    m_cancelBtn = new QPushButton(tr("Cancel"), m_bottomFrame);
    m_cancelBtn->setObjectName("borderBtn");
    m_cancelBtn->setFixedSize(88, 32);
    layout->addStretch();
    layout->addWidget(m_saveBtn);
    layout->addWidget(m_cancelBtn);
    return m_bottomFrame;
}

// Each widget is switched by itself: the constructor disabled them one by one, and enabling only
// the frame would leave the edit and the eye inside it disabled.
void EncryptWidget::setRowEnabled(const PasswordRow& row, bool enabled)
{
    for (QWidget* widget : {static_cast<QWidget*>(row.label), static_cast<QWidget*>(row.frame),
                            static_cast<QWidget*>(row.edit), static_cast<QWidget*>(row.eye)})
        widget->setEnabled(enabled);
}

void EncryptWidget::onOpenBox(bool state)
{
    // Turning the box off discards the password, so turning it on again starts with an empty
    // field.
    if (!state)
        m_openRow.edit->clear();
    setRowEnabled(m_openRow, state);
}

void EncryptWidget::onEditBox(bool state)
{
    // Restrictions depend on the permission password, so they are cleared along with it; onSave()
    // then writes the unrestricted word.
    if (!state) {
        m_editRow.edit->clear();
        for (QCheckBox* box : std::as_const(m_restrictions))
            box->setChecked(false);
    }
    setRowEnabled(m_editRow, state);
    m_restrictionsLabel->setEnabled(state);
    for (QCheckBox* box : std::as_const(m_restrictions))
        box->setEnabled(state);
}

// Checking a box fires its toggled handler, which enables the row before the text is set. A
// missing password leaves its box as it is, and without a permission password the recorded
// permissions are not looked at.
void EncryptWidget::loadCurrentSecurity()
{
    if (!m_info.openPassword().isEmpty()) {
        m_openBox->setChecked(true);
        m_openRow.edit->setText(m_info.openPassword());
    }
    if (m_info.permissionPassword().isEmpty())
        return;
    m_editBox->setChecked(true);
    m_editRow.edit->setText(m_info.permissionPassword());
    // The sense is reversed: the record says what is allowed, while a checked box forbids it.
    m_restrictions.at(PrintBox)->setChecked(!m_info.isPrintPermission());
    m_restrictions.at(CopyBox)->setChecked(!m_info.isCopyTextPermission());
    m_restrictions.at(CommentBox)->setChecked(!m_info.isCommentPermission());
    m_restrictions.at(PagesBox)->setChecked(!m_info.isPageManagePermission());
    m_restrictions.at(FormsBox)->setChecked(!m_info.isFillFormPermission());
}

// The result is indexed by Restriction, because the boxes were appended in that order.
QList<bool> EncryptWidget::checkedRestrictions() const
{
    QList<bool> checked;
    for (const QCheckBox* box : m_restrictions)
        checked.append(box->isChecked());
    return checked;
}

void EncryptWidget::collectInput()
{
    m_saved.openOn = m_openBox->isChecked();
    m_saved.openText = m_openRow.edit->text();
    m_saved.editOn = m_editBox->isChecked();
    m_saved.editText = m_editRow.edit->text();
    m_saved.restrictions = checkedRestrictions();
}

void EncryptWidget::restoreSavedState()
{
    // Boxes first: unchecking one clears its edit and restrictions.
    m_openBox->setChecked(m_saved.openOn);
    // A box that already has the saved state fires no toggled signal and leaves its field alone,
    // so the texts and restrictions are written explicitly afterwards.
    m_editBox->setChecked(m_saved.editOn);
    m_openRow.edit->setText(m_saved.openText);
    m_editRow.edit->setText(m_saved.editText);
    for (int i = 0; i < m_restrictions.size(); ++i)
        m_restrictions.at(i)->setChecked(m_saved.restrictions.value(i));
}

// Starts from a word in which bit 0x8 is already clear and removes the bits of each checked box.
// Print and Copy turn 0xFFFFFFF4 into 0xFFFFFFE0. Forms alone gives 0xFFFFFED4, and adding Comment
// changes nothing, since both clear 0x20. Missing list entries count as unchecked.
quint32 EncryptWidget::permissionWord(const QList<bool>& checked)
{
    quint32 word = PermissionStart;
    for (int i = 0; i < RestrictionCount; ++i) {
        if (checked.value(i))
            word &= ~RestrictionBits[i];
    }
    return word;
}

void EncryptWidget::refuse(const QString& text)
{
    auto* box = new MessageDialog;
    box->setContent(text, MessageDialog::Warn);
    box->hideCancelButton();
    const QRect area = frameGeometry();
    // Centres the message over this dialog. With the dialog's centre at (500, 300), a 300 x 160
    // box has its own centre at (149, 79) and moves to (351, 221).
    if (area.isValid())
        box->move(area.center() - box->rect().center());
    box->open();
}

// Makes all its checks before changing anything, so a refusal leaves the record, the document and
// the saved state untouched. Both boxes off is valid input: it hands over two empty passwords and
// the unrestricted word.
bool EncryptWidget::onSave()
{
    const QString emptyText = tr("Password cannot be empty, please enter a password.");
    const bool openOn = m_openBox->isChecked();
    const bool editOn = m_editBox->isChecked();
    const QString openPassword = openOn ? m_openRow.edit->text() : QString();
    const QString permissionPassword = editOn ? m_editRow.edit->text() : QString();
    if ((openOn && openPassword.isEmpty()) || (editOn && permissionPassword.isEmpty())) {
        refuse(emptyText);
        return false;
    }
    // Compared only when both boxes are on; otherwise two unused, empty passwords would count as
    // equal.
    if (openOn && editOn && openPassword == permissionPassword) {
        refuse(tr("The open password and the permission password must be different."));
        return false;
    }
    const quint32 word = editOn ? permissionWord(checkedRestrictions()) : AllAllowed;
    // Fails without a message, and the dialog stays open.
    if (!m_document || !m_document->hasOpenDocument())
        return false;

    // The dialog's own record is updated too, so a later loadCurrentSecurity() shows the accepted
    // settings.
    m_info.setOpenPassword(openPassword);
    m_info.setPermissionPassword(permissionPassword);
    // The cast keeps the bit pattern and only changes how it reads as a number: 0xFFFFFFFC becomes
    // -4.
    m_info.setNewPermission(int(word));
    m_info.setApplySecurity(true);
    // Only the security settings go to the document: the rest of this record dates from the
    // dialog's creation, and the document's entries may have changed since.
    m_document->setPendingSecurity(openPassword, permissionPassword, int(word));
    // Must happen before the Save handler emits closeDialog; otherwise the restore would bring
    // back the previous input.
    collectInput();
    // Sent after acceptance, with three fixed words and nothing the user typed.
    GaDealer::instance()->sendEvent(QStringLiteral("PasswordProtect"), QStringLiteral("Protect"),
                                    QStringLiteral("AddFinish"));
    return true;
}

void EncryptWidget::endDialog()
{
    // Hiding keeps the controls and the saved state for the next time the dialog is shown.
    hide();
}

// Presses the real buttons, so a scripted Confirmed goes through the same checks as a user's click
// and can leave the dialog open when the input is refused.
void EncryptWidget::answer(int code)
{
    if (code == Confirmed)
        m_saveBtn->click();
    else if (code == Cancelled)
        m_cancelBtn->click();
    else
        BaseModalDialog::answer(code);
}
