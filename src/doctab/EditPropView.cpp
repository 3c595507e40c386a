/*
 * Builds the panel that shows the text or image properties of the edited selection and sends the
 * user's changes to it. Reports arrive as signals of the shared SignalCenter and fill the widgets;
 * a click, a list choice or a finished edit goes out through the same hub. The constructor makes
 * the widgets, then fills the lists, then connects, so filling sends nothing. The full face name
 * and the last known size are kept beside the widgets, because an elided name cannot be read back.
 * Two short-lived flags keep one size change from being sent twice.
 */
#include "doctab/EditPropView.h"

#include "app/CommonValues.h"
#include "app/GuiUtil.h"
#include "app/SignalCenter.h"
#include "doctab/EditAngleValidator.h"
#include "engine/DocBusinessController.h"
#include "engine/PDFBase.h"
#include "widgets/AccessibleNames.h"
#include "widgets/AdjustCombo.h"
#include "widgets/ClickableLineEdit.h"
#include "widgets/ColorSettingButton.h"
#include "widgets/PanelStyle.h"
#include "widgets/PopupColorMenu.h"

#include <QAction>
#include <QButtonGroup>
#include <QDoubleValidator>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Life of the two size flags, m_listChoice and sizeEditing. One user action raises its signals
// close together: the flags have to outlast that burst and fall again before the user makes a
// separate edit.
constexpr int kFlagMs = 20;
// Limit for a typed size, applied in onSizeEdited; sizes chosen from the list or reported by the
// selection are not cut to it.
constexpr double kMaxFontSize = 300;
// Looked up with findText, so it must be spelled as sizeText writes it and be one of
// CommonValues::fontSizes; otherwise the lookup gives -1 and the fallback in onSizeEdited does
// nothing.
const QString kDefaultSize = QStringLiteral("16");

// One for the whole process: a Return followed at once by the loss of focus is one edit.
bool sizeEditing = false;

// Writes a size without trailing zeros: 12.0 gives "12" and 10.5 gives "10.5". The list is filled
// with this form and stepSize searches with it, so both must keep using the same one.
QString sizeText(double size)
{
    return QString::number(size, 'g', 6);
}

QVBoxLayout* columnLayout(QWidget* column)
{
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

} // namespace

// The controller must not be null: its signal centre is taken in the initializer list, before the
// body runs.
EditPropView::EditPropView(const QSharedPointer<DocBusinessController>& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_hub(controller->signalCenter())
{
    setupUi();
    fillLists();
    // Comes last because setting the first face and the default size changes both boxes; with the
    // slots connected, that would go out as a font and size change to the selection.
    initConnections();
    // Pictures only, no tips: named for assistive technology.
    AccessibleNames::nameChildren(this, {{"closeBtn", tr("Close")},
                                         {"fontComboBox", tr("Font")},
                                         {"fontSizeComboBox", tr("Font Size")},
                                         {"fontZoomInBtn", tr("Increase Font Size")},
                                         {"fontZoomOutBtn", tr("Decrease Font Size")},
                                         {"colorSetBtn", tr("Font Color")},
                                         {"boldBtn", tr("Bold")},
                                         {"italicBtn", tr("Italic")},
                                         {"underlineBtn", tr("Underline")},
                                         {"strikeoutBtn", tr("Strikethrough")},
                                         {"supperScriptBtn", tr("Superscript")},
                                         {"subScriptBtn", tr("Subscript")},
                                         {"leftAlignBtn", tr("Align Left")},
                                         {"centerAlignBtn", tr("Center")},
                                         {"rightAlignBtn", tr("Align Right")},
                                         {"adjustAlignBtn", tr("Justify")},
                                         {"m_leftRatotionImageBtn", tr("Rotate Left")},
                                         {"m_rightRatotionImageBtn", tr("Rotate Right")},
                                         {"m_horizontalFlipImageBtn", tr("Flip Horizontally")},
                                         {"m_verticalFlipImageBtn", tr("Flip Vertically")},
                                         {"m_replaceImageBtn", tr("Replace Image")},
                                         {"objAlignCombo", tr("Align")},
                                         {"objDistributeCombo", tr("Distribute")},
                                         {"m_angleLineEdit", tr("Rotation Angle")}});
}

EditPropView::~EditPropView()
{
    // The size list hides with the panel's children after this part of the panel is gone.
    disconnect(m_sizeBox, nullptr, this, nullptr);
}

// The name must equal the key in the constructor's list of accessible names, letter for letter.
// The button has no parent yet; the layout it is put in hands it to the section, which then owns
// it.
QPushButton* EditPropView::makeButton(const QString& name, bool checkable)
{
    auto* button = new QPushButton;
    button->setObjectName(name);
    button->setFixedSize(28, 28);
    button->setCheckable(checkable);
    return button;
}

// A width of 0 leaves the width free, so QSize(0, 1) gives a line one pixel high that stretches
// with the panel; a positive width fixes both sides.
QFrame* EditPropView::makeLine(const QString& name, const QSize& fixed)
{
    auto* line = new QFrame;
    line->setObjectName(name);
    if (fixed.width() > 0)
        line->setFixedSize(fixed);
    else
        line->setFixedHeight(fixed.height());
    return line;
}

QLabel* EditPropView::makeLabel(const QString& text, const QString& name)
{
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setFixedHeight(22);
    return label;
}

// Makes the widgets that fillLists and initConnections use without a null check, so it has to run
// before them.
void EditPropView::setupUi()
{
    setObjectName(QStringLiteral("EditPropView"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 20);
    layout->setSpacing(0);

    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    m_titleLabel = makeLabel(tr("Properties"), QStringLiteral("titleLabel"));
    m_closeBtn = new QPushButton;
    m_closeBtn->setObjectName(QStringLiteral("closeBtn"));
    m_closeBtn->setFixedSize(24, 24);
    titleRow->addWidget(m_titleLabel);
    titleRow->addStretch();
    titleRow->addWidget(m_closeBtn);

    m_typeLine = makeLine(QStringLiteral("lineFrame"), QSize(0, 1));
    m_fontLine = makeLine(QStringLiteral("lineFrame"), QSize(0, 1));
    m_objectLine = makeLine(QStringLiteral("lineFrame"), QSize(0, 1));
    m_typeSection = buildTypeSection();
    m_fontSection = buildFontSection();
    m_objectSection = buildObjectSection();

    layout->addLayout(titleRow);
    layout->addSpacing(12);
    layout->addWidget(m_typeLine);
    layout->addWidget(m_typeSection);
    layout->addWidget(m_fontLine);
    layout->addWidget(m_fontSection);
    layout->addWidget(m_objectLine);
    layout->addSpacing(20);
    layout->addWidget(m_objectSection);
    layout->addStretch();

    // Nothing announced yet: no type, font and object sections disabled.
    m_typeLine->hide();
    m_typeSection->hide();
    PanelStyle::apply(this);
}

// Visible for an image selection alone (see onVisibleComponet), which is why its text can be
// fixed.
QWidget* EditPropView::buildTypeSection()
{
    auto* section = new QWidget;
    QVBoxLayout* layout = columnLayout(section);
    layout->addSpacing(20);
    layout->addWidget(makeLabel(tr("Type"), QStringLiteral("m_typeTitle")));
    layout->addSpacing(8);
    layout->addWidget(makeLabel(tr("image"), QStringLiteral("m_typeImage")));
    layout->addSpacing(20);
    return section;
}

QWidget* EditPropView::buildFontSection()
{
    auto* section = new QWidget;
    QVBoxLayout* layout = columnLayout(section);

    m_fontBox = new AdjustCombo;
    m_fontBox->setObjectName(QStringLiteral("fontComboBox"));
    m_fontBox->setFixedSize(244, 28);
    m_fontBox->setFocusPolicy(Qt::NoFocus);
    // Editable so that the text on show can differ from the list's item, as an elided face does.
    // The line edit itself is read-only, and a click in it opens the list instead.
    m_fontBox->setEditable(true);
    auto* faceEdit = new ClickableLineEdit;
    faceEdit->setObjectName(QStringLiteral("clickableLineEdit"));
    faceEdit->setReadOnly(true);
    faceEdit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_fontBox->setLineEdit(faceEdit);
    m_fontBox->setInsertPolicy(QComboBox::NoInsert);
    connect(faceEdit, &ClickableLineEdit::clicked, m_fontBox, &AdjustCombo::showPopup);

    m_sizeBox = new AdjustCombo;
    m_sizeBox->setObjectName(QStringLiteral("fontSizeComboBox"));
    m_sizeBox->setFixedSize(172, 28);
    m_sizeBox->setEditable(true);
    m_sizeEdit = new QLineEdit;
    m_sizeEdit->setObjectName(QStringLiteral("clickableLineEdit"));
    m_sizeEdit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The upper bound is no real limit on the size: a larger number can be typed in full, and
    // onSizeEdited brings it down to kMaxFontSize. Standard notation refuses exponents such as
    // "1e2".
    auto* sizeValidator = new QDoubleValidator(0, 99999999, 1, m_sizeEdit);
    sizeValidator->setNotation(QDoubleValidator::StandardNotation);
    m_sizeEdit->setValidator(sizeValidator);
    m_sizeBox->setLineEdit(m_sizeEdit);
    // With the default policy, Return would add a typed size to the list. The default completer
    // would also fill a typed "1" up to an item that begins with it.
    m_sizeBox->setInsertPolicy(QComboBox::NoInsert);
    m_sizeBox->setCompleter(nullptr);
    m_sizeUpBtn = makeButton(QStringLiteral("fontZoomInBtn"));
    m_sizeDownBtn = makeButton(QStringLiteral("fontZoomOutBtn"));
    auto* sizeRow = new QHBoxLayout;
    sizeRow->setSpacing(8);
    sizeRow->addWidget(m_sizeBox);
    sizeRow->addWidget(m_sizeUpBtn);
    sizeRow->addWidget(m_sizeDownBtn);
    sizeRow->addStretch();

    m_colorBtn = new ColorSettingButton;
    m_colorBtn->setObjectName(QStringLiteral("colorSetBtn"));
    m_colorBtn->setFixedSize(28, 28);
    m_colorBtn->setColor(QColor(0, 0, 0, 255));
    m_boldBtn = makeButton(QStringLiteral("boldBtn"), true);
    m_italicBtn = makeButton(QStringLiteral("italicBtn"), true);
    m_underlineBtn = makeButton(QStringLiteral("underlineBtn"), true);
    m_strikeoutBtn = makeButton(QStringLiteral("strikeoutBtn"), true);
    m_superscriptBtn = makeButton(QStringLiteral("supperScriptBtn"), true);
    m_subscriptBtn = makeButton(QStringLiteral("subScriptBtn"), true);
    auto* styleRow = new QHBoxLayout;
    styleRow->setSpacing(8);
    for (QWidget* w : {static_cast<QWidget*>(m_colorBtn), static_cast<QWidget*>(m_boldBtn),
                       static_cast<QWidget*>(m_italicBtn), static_cast<QWidget*>(m_underlineBtn),
                       static_cast<QWidget*>(m_strikeoutBtn), static_cast<QWidget*>(m_superscriptBtn),
                       static_cast<QWidget*>(m_subscriptBtn)})
        styleRow->addWidget(w);
    styleRow->addStretch();

    m_alignGroup = new QButtonGroup(section);
    m_alignGroup->setExclusive(true);
    auto* alignRow = new QHBoxLayout;
    alignRow->setSpacing(8);
    // The position in this list is the button's id, and the id is the alignment value: it is sent
    // with editTextAlignChange and compared with TextProperty::alignment. Left is 0, centre 1,
    // right 2 and justify 3, so a new order would change what is sent.
    const QStringList alignNames{QStringLiteral("leftAlignBtn"), QStringLiteral("centerAlignBtn"),
                                 QStringLiteral("rightAlignBtn"), QStringLiteral("adjustAlignBtn")};
    for (int id = 0; id < alignNames.size(); ++id) {
        QPushButton* button = makeButton(alignNames.at(id), true);
        m_alignGroup->addButton(button, id);
        alignRow->addWidget(button);
    }
    alignRow->addStretch();

    layout->addSpacing(20);
    layout->addWidget(makeLabel(tr("Font"), QStringLiteral("fontTitle")));
    layout->addSpacing(16);
    layout->addWidget(m_fontBox);
    layout->addSpacing(12);
    layout->addLayout(sizeRow);
    layout->addSpacing(20);
    layout->addLayout(styleRow);
    layout->addSpacing(20);
    layout->addLayout(alignRow);
    layout->addSpacing(20);
    return section;
}

void EditPropView::fillLists()
{
    m_fontSection->setEnabled(false);
    m_objectSection->setEnabled(false);
    m_alignBox->setEnabled(false);
    m_distributeBox->setEnabled(false);

    // Without an instance the list stays empty, and so does m_fullFace; newTextProperty then falls
    // back to the box's own text.
    if (const auto base = PDFBase::instance())
        m_fontBox->addItems(base->systemFontNames());
    if (m_fontBox->count() > 0) {
        m_fontBox->setCurrentIndex(0);
        // Set by hand, since onFontChosen, which keeps it up to date later, is not connected yet.
        m_fullFace = m_fontBox->itemText(0);
    }
    for (double size : CommonValues::fontSizes)
        m_sizeBox->addItem(sizeText(size));
    m_sizeBox->setCurrentIndex(m_sizeBox->findText(kDefaultSize));

    showBoxAction(m_alignBox, m_alignDisabledAction);
    showBoxAction(m_distributeBox, m_distributeDisabledAction);
}

void EditPropView::initConnections()
{
    SignalCenter* hub = m_hub.data();
    hub->editAnswers().setPanel(this, this);
    connect(m_closeBtn, &QPushButton::clicked, this, &EditPropView::closeView);
    connect(hub, &SignalCenter::textPropertyFromItem, this, &EditPropView::onTextPropertyFromItem);
    connect(hub, &SignalCenter::editPropViewEnable, this, &EditPropView::onEditPropEnable);
    connect(hub, &SignalCenter::editVisibleComponet, this, &EditPropView::onVisibleComponet);
    connect(hub, &SignalCenter::editImageEnable, this, &EditPropView::onEditImageEnable);
    connect(hub, &SignalCenter::editImageReplaceEnable, this, &EditPropView::onEditImageReplaceEnable);
    connect(hub, &SignalCenter::editImageAngle, this, &EditPropView::onEditImageAngle);
    connect(hub, &SignalCenter::editImageAlign, this, &EditPropView::onEditImageAlign);

    connect(m_fontBox, &QComboBox::currentTextChanged, this, &EditPropView::onFontChosen);
    connect(m_sizeBox, &QComboBox::currentIndexChanged, this, &EditPropView::onSizeIndexChanged);
    // Opening the list takes the focus from the edit, which would end the edit and send the old
    // text. The edit stays silent until the list hides, so each show needs its matching hide.
    connect(m_sizeBox, &AdjustCombo::showItemView, this, [this] { m_sizeEdit->blockSignals(true); });
    connect(m_sizeBox, &AdjustCombo::hideItemView, this, [this] { m_sizeEdit->blockSignals(false); });
    connect(m_sizeEdit, &QLineEdit::editingFinished, this, &EditPropView::onSizeEdited);
    connect(m_sizeUpBtn, &QPushButton::clicked, this, &EditPropView::onFontZoomInBtn);
    connect(m_sizeDownBtn, &QPushButton::clicked, this, &EditPropView::onFontZoomOutBtn);
    connect(m_colorBtn, &QPushButton::clicked, this, &EditPropView::onColorBtn);

    // The buttons are connected by clicked and not by toggled: setChecked in
    // onTextPropertyFromItem emits toggled as well, and showing a selection's style would then be
    // sent back as a change. The same holds for idClicked below.
    connect(m_boldBtn, &QPushButton::clicked, hub, &SignalCenter::editTextBoldChange);
    connect(m_italicBtn, &QPushButton::clicked, hub, &SignalCenter::editTextItalicChange);
    connect(m_underlineBtn, &QPushButton::clicked, hub, &SignalCenter::editTextUnderlineChange);
    connect(m_strikeoutBtn, &QPushButton::clicked, hub, &SignalCenter::editTextStrikeoutChange);
    connect(m_superscriptBtn, &QPushButton::clicked, hub, &SignalCenter::editTextSuperScriptChange);
    connect(m_subscriptBtn, &QPushButton::clicked, hub, &SignalCenter::editTextSubScriptChange);
    connect(m_alignGroup, &QButtonGroup::idClicked, hub, &SignalCenter::editTextAlignChange);

    connect(m_rotateLeftBtn, &QPushButton::clicked, hub, &SignalCenter::signalRotateLeft);
    connect(m_rotateRightBtn, &QPushButton::clicked, hub, &SignalCenter::signalRotateRight);
    connect(m_hFlipBtn, &QPushButton::clicked, hub, &SignalCenter::signalHorizontalFlip);
    connect(m_vFlipBtn, &QPushButton::clicked, hub, &SignalCenter::signalVerticalFlip);
    connect(m_replaceBtn, &QPushButton::clicked, hub, &SignalCenter::signalReplaceImage);
    // The angle is sent on Return; leaving the field by other means does not send it.
    connect(m_angleEdit, &QLineEdit::returnPressed, this, &EditPropView::onAngleReturn);

    // A click in the text part raises the box's own showItemView signal, and the connections below
    // answer that with a menu. Both line edits must be ClickableLineEdit objects, or the cast
    // gives null and the click does nothing.
    connect(qobject_cast<ClickableLineEdit*>(m_alignBox->lineEdit()), &ClickableLineEdit::clicked, m_alignBox,
            &AdjustCombo::showItemView);
    connect(qobject_cast<ClickableLineEdit*>(m_distributeBox->lineEdit()), &ClickableLineEdit::clicked,
            m_distributeBox, &AdjustCombo::showItemView);
    connect(m_alignBox, &AdjustCombo::showItemView, this, [this] { popupBoxMenu(m_alignBox, true); });
    connect(m_distributeBox, &AdjustCombo::showItemView, this, [this] { popupBoxMenu(m_distributeBox, false); });
}

// ---- showing and reading text properties ----

void EditPropView::showElidedFace(const QString& face)
{
    QLineEdit* edit = m_fontBox->lineEdit();
    // Without the blocker the shortened text would come back through currentTextChanged to
    // onFontChosen, which would store it as the full face and send it to the selection.
    const QSignalBlocker blocker(m_fontBox);
    edit->setText(GuiUtil::elidedText(face, edit->font(), edit->width() - 8, Qt::ElideRight));
}

// Shows the selection's properties and sends nothing back. An empty face leaves the face on show
// as it is, while the other properties are still taken over.
void EditPropView::onTextPropertyFromItem(TextProperty property)
{
    // Eliding is repeated when the reported face differs, when the text was changed since (a
    // choice from the list) or when the edit has another width, as the cut depends on it.
    if (!property.face.isEmpty() &&
        (property.face != m_shownFace || m_fontBox->lineEdit()->text() != m_shownFaceText ||
         m_fontBox->lineEdit()->width() != m_shownFaceWidth)) {
        // A document's "DejaVuSerif-Bold" is the list's "DejaVu Serif" (the Bold button shows the rest).
        if (m_listedFacesCount != m_fontBox->count()) {
            // The cache maps a reported face to its name in the list and holds for one state of
            // the list, recognised by the item count. Code that swaps items without changing their
            // number has to clear it too.
            m_listedFaces.clear();
            m_listedFacesCount = m_fontBox->count();
        }
        auto listed = m_listedFaces.constFind(property.face);
        if (listed == m_listedFaces.cend()) {
            QStringList names;
            for (int i = 0; i < m_fontBox->count(); ++i)
                names << m_fontBox->itemText(i);
            // The item names are gathered on a miss alone; a face seen before costs one lookup,
            // which matters as reports can come with each change of selection.
            listed = m_listedFaces.insert(property.face, PDFBase::listedFamily(property.face, names));
        }
        m_fullFace = *listed;
        showElidedFace(m_fullFace);
        m_shownFace = property.face;
        m_shownFaceText = m_fontBox->lineEdit()->text();
        m_shownFaceWidth = m_fontBox->lineEdit()->width();
    }
    const double size = property.size;
    m_shownSize = size;
    // A whole size must look like a list item for findText: 12.0 becomes "12", where one fixed
    // decimal would give "12.0" and miss. Other sizes show one decimal, such as "10.5".
    const QString text = qFuzzyCompare(size, double(qint64(size))) ? QString::number(size, 'g', 6)
                                                                   : QString::number(size, 'f', 1);
    // The list's current item follows, or the edit ending later would pick the old item.
    const int item = m_sizeBox->findText(text);
    if (m_sizeBox->currentText() != text || (item >= 0 && m_sizeBox->currentIndex() != item)) {
        // Showing the selection's size is no choice: neither the edit nor the list may send it.
        const QSignalBlocker blocker(m_sizeEdit);
        const QSignalBlocker boxBlocker(m_sizeBox);
        if (item >= 0)
            m_sizeBox->setCurrentIndex(item);
        // Written after the index, because setCurrentIndex puts the item's text into the edit. A
        // size that is not in the list keeps the old index with its own text over it, the case
        // chooseSizeItem allows for.
        m_sizeBox->setCurrentText(text);
    }
    if (m_colorBtn->color().rgba() != property.fontColor)
        m_colorBtn->setRgba(property.fontColor);
    // Style and decoration are two-bit sums: 1 is bold or underline, 2 is italic or strikeout, 3
    // is both. Script is a choice instead: 1 superscript, 2 subscript, anything else neither.
    m_boldBtn->setChecked(property.style == 1 || property.style == 3);
    m_italicBtn->setChecked(property.style == 2 || property.style == 3);
    m_underlineBtn->setChecked(property.decoration == 1 || property.decoration == 3);
    m_strikeoutBtn->setChecked(property.decoration == 2 || property.decoration == 3);
    m_superscriptBtn->setChecked(property.script == 1);
    m_subscriptBtn->setChecked(property.script == 2);
    // An alignment without a button (outside 0 to 3) gives null here, and the button checked
    // before stays checked.
    if (QAbstractButton* button = m_alignGroup->button(property.alignment))
        button->setChecked(true);
}

// The reverse of onTextPropertyFromItem: it reads the widgets into a property, with the same codes
// for style, decoration and script.
TextProperty EditPropView::newTextProperty() const
{
    TextProperty property;
    // The full name: an elided face ("Times New Ro...") is unknown to the font mapper.
    property.face = m_fullFace.isEmpty() ? m_fontBox->currentText() : m_fullFace;
    // Taken from the text and not from the current item, so a typed or reported size between two
    // items counts. Text that is no number gives 0.
    property.size = m_sizeBox->currentText().toFloat();
    property.fontColor = m_colorBtn->color().rgba();
    // The two script buttons are in no exclusive group; if both are checked, superscript wins.
    property.script = m_superscriptBtn->isChecked() ? 1 : (m_subscriptBtn->isChecked() ? 2 : 0);
    if (m_boldBtn->isChecked())
        property.style |= 1;
    if (m_italicBtn->isChecked())
        property.style |= 2;
    if (m_underlineBtn->isChecked())
        property.decoration |= 1;
    if (m_strikeoutBtn->isChecked())
        property.decoration |= 2;
    // This is -1 as long as no alignment button is checked.
    property.alignment = m_alignGroup->checkedId();
    return property;
}

// ---- font face and size ----

void EditPropView::onFontChosen(const QString& face)
{
    if (face.isEmpty())
        return;
    // Stored before the signal, so a slot that calls newTextProperty while handling it already
    // gets the new face. Eliding comes last, as the box has just written the full name into its
    // edit.
    m_fullFace = face;
    emit m_hub->editFontChange(face);
    showElidedFace(face);
}

void EditPropView::onSizeIndexChanged(int index)
{
    if (index < 0)
        return;
    // The edit may finish right after a list choice, and onSizeEdited would then send the size
    // again; the flag makes it return early. The timer is bound to this panel, so it cannot fire
    // on a destroyed one.
    m_listChoice = true;
    QTimer::singleShot(kFlagMs, this, [this] { m_listChoice = false; });
    const double value = m_sizeBox->itemText(index).toDouble();
    m_shownSize = value;
    emit m_hub->editFontSizeChange(float(value));
}

// A list choice of the item already current changes no index: it is sent all the same, or a
// step from a reported size between two items (current 14, shown 12.5) would do nothing.
void EditPropView::chooseSizeItem(int index)
{
    // findText gives -1 for a size the list lacks; the size then stays as it is.
    if (index < 0)
        return;
    // Changing the index already calls onSizeIndexChanged through the box's signal, so returning
    // here keeps the size from being sent twice.
    if (index != m_sizeBox->currentIndex()) {
        m_sizeBox->setCurrentIndex(index);
        return;
    }
    {
        const QSignalBlocker blocker(m_sizeEdit);
        m_sizeBox->setEditText(m_sizeBox->itemText(index));
    }
    onSizeIndexChanged(index);
}

void EditPropView::onSizeEdited()
{
    if (sizeEditing)
        return;
    sizeEditing = true;
    // Deliberately without a context object: the flag is shared by all panels, and if this one
    // were destroyed within the delay, a bound timer would be dropped and the flag would block
    // size edits for the rest of the process.
    QTimer::singleShot(kFlagMs, [] { sizeEditing = false; });
    if (m_listChoice)
        return;
    const QString text = m_sizeEdit->text();
    double value = text.toDouble();
    // Empty text, a zero or something that is no number falls back to the default: typing "0"
    // shows and sends 16.
    if (text.isEmpty() || value <= 0) {
        chooseSizeItem(m_sizeBox->findText(kDefaultSize));
        return;
    }
    // Capped before the comparison below: 450 becomes 300 in the edit, and if 300 was the size
    // already, nothing is sent.
    if (value >= kMaxFontSize) {
        value = kMaxFontSize;
        const QSignalBlocker blocker(m_sizeEdit);
        m_sizeEdit->setText(sizeText(kMaxFontSize));
    }
    // Leaving the field without a change also ends an edit; a size equal to the last one reported
    // or sent must not become a new change to the document.
    if (qFuzzyCompare(value, m_shownSize))
        return;
    m_shownSize = value;
    emit m_hub->editFontSizeChange(float(value));
}

// Goes to the nearest list size strictly above or below the text on show. With 12 and 14 as
// neighbours in the list, 12.5 steps up to 14 and down to 12. The sizes must be positive and
// ascending; past either end the target stays -1 and nothing happens.
void EditPropView::stepSize(bool up)
{
    const double current = m_sizeBox->currentText().toDouble();
    const QList<double>& sizes = CommonValues::fontSizes;
    double target = -1;
    if (up) {
        for (double size : sizes) {
            if (size > current) {
                target = size;
                break;
            }
        }
    } else {
        for (qsizetype i = sizes.size() - 1; i >= 0; --i) {
            if (sizes.at(i) < current) {
                target = sizes.at(i);
                break;
            }
        }
    }
    if (target > 0)
        chooseSizeItem(m_sizeBox->findText(sizeText(target)));
}

void EditPropView::onFontZoomInBtn()
{
    stepSize(true);
}

void EditPropView::onFontZoomOutBtn()
{
    stepSize(false);
}

void EditPropView::onColorBtn()
{
    auto* menu = new PopupColorMenu(this);
    connect(menu, &PopupColorMenu::colorChange, this, [this](const QColor& color) {
        // An invalid colour changes neither the button nor the text. A valid one is set on the
        // button first, since newTextProperty reads it from there.
        if (!color.isValid())
            return;
        m_colorBtn->setColor(color);
        emit m_hub->editColorChange(color.rgba());
    });
    const QPoint at = m_colorBtn->pos() + QPoint(20, m_colorBtn->height() + 75);
    menu->exec(mapToGlobal(at));
    menu->deleteLater();
}

// ---- selection kind and enabling ----

void EditPropView::onVisibleComponet(VisibleComponetType type)
{
    m_visibleType = type;
    // Relies on VisibleText being the lowest and VisibleTextAndImage the highest of the kinds
    // handled here; a type outside that range is stored but leaves the panel as it was.
    if (type < VisibleText || type > VisibleTextAndImage)
        return;
    // Both flags are false for a mixed selection, so the type and font sections are hidden and the
    // object section stays in view, disabled.
    const bool text = type == VisibleText;
    const bool image = type == VisibleImage;
    m_typeLine->setVisible(image);
    m_typeSection->setVisible(image);
    m_fontLine->setVisible(text);
    m_fontSection->setVisible(text);
    m_objectSection->setEnabled(type != VisibleTextAndImage);
    m_imageRow1->setVisible(image);
    m_row2Line->setVisible(image);
    m_angleLabel->setVisible(image);
    m_angleEdit->setVisible(image);

    SignalCenter* hub = m_hub.data();
    // The distribute box listens to a different signal for images than for other selections. This
    // slot can run again for the same kind, and UniqueConnection keeps a repeat from connecting
    // the slot twice.
    if (image) {
        disconnect(hub, &SignalCenter::editDistributeEnableChange, this, &EditPropView::onEditDistributeEnableChange);
        connect(hub, &SignalCenter::editImageDistribute, this, &EditPropView::onEditImageDistribute,
                Qt::UniqueConnection);
    } else {
        connect(hub, &SignalCenter::editDistributeEnableChange, this, &EditPropView::onEditDistributeEnableChange,
                Qt::UniqueConnection);
        if (text)
            disconnect(hub, &SignalCenter::editImageDistribute, this, &EditPropView::onEditImageDistribute);
    }
    if (type == VisibleTextAndImage) {
        m_alignBox->setEnabled(false);
        m_distributeBox->setEnabled(false);
        showBoxAction(m_alignBox, m_alignDisabledAction);
        showBoxAction(m_distributeBox, m_distributeDisabledAction);
    }
}

// Enabling switches on the align box but not the distribute box, which follows the signals
// connected in onVisibleComponet.
void EditPropView::onEditPropEnable(bool enable)
{
    m_fontSection->setEnabled(enable);
    m_objectSection->setEnabled(enable);
    m_alignBox->setEnabled(enable);
    showBoxAction(m_alignBox, enable ? m_alignAction : m_alignDisabledAction);
    if (!enable)
        showBoxAction(m_distributeBox, m_distributeDisabledAction);
}

void EditPropView::onEditImageEnable(bool bEnable)
{
    for (QWidget* w : {static_cast<QWidget*>(m_rotateLeftBtn), static_cast<QWidget*>(m_rotateRightBtn),
                       static_cast<QWidget*>(m_hFlipBtn), static_cast<QWidget*>(m_vFlipBtn),
                       static_cast<QWidget*>(m_replaceBtn), static_cast<QWidget*>(m_angleLabel),
                       static_cast<QWidget*>(m_angleEdit)})
        w->setEnabled(bEnable);
}

// onEditImageEnable sets this button as well, so the later of the two calls decides its state.
void EditPropView::onEditImageReplaceEnable(bool bEnable)
{
    m_replaceBtn->setEnabled(bEnable);
}

// ---- image angle: shown clockwise 0..359, the items count counter-clockwise ----

void EditPropView::onEditImageAngle(int nAngle)
{
    // Expects an angle between -359 and 359. A counter-clockwise 90 is shown as 360 - 90 = 270,
    // and -90 as 90; 0 is kept apart, or it would have to show as 360.
    const int shown = nAngle == 0 ? 0 : (nAngle > 0 ? 360 - nAngle : -nAngle);
    m_angleEdit->setText(QString::number(shown));
}

void EditPropView::onAngleReturn()
{
    bool ok = false;
    const int value = m_angleEdit->text().toInt(&ok);
    // Turns the shown angle back into the items' direction, within half a turn: 270 is sent as 90,
    // 90 as -90 and 180 as -180. Text that is no number sends nothing, but the field still gives
    // up the focus.
    if (ok)
        emit m_hub->signalEditImageAngle(value > 180 ? 360 - value : -value);
    m_angleEdit->clearFocus();
}
