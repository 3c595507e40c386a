/*
 * Builds the panel that edits a text box's frame and font, and turns its controls into plain value
 * records and back. The constructor makes two pages in a stack, names the controls and lets Qt
 * connect the slots to them by those names; the slots then send the panel's signals, which carry
 * no arguments. A listener answers by calling textProperty() or frameStyle() to read the controls.
 * In the other direction setTextProperty() and setFrameStyle() fill the controls with signals
 * blocked, so loading a text box is not reported as an edit.
 */
#include "annot/TextStyleWidget.h"

#include "engine/AnnotData.h"
#include "engine/PDFBase.h"
#include "widgets/ColorSettingButton.h"
#include "widgets/PopupColorMenu.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDebug>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Sets the object name along with the size, because connectSlotsByName() finds the slot by that
// name: a spin box called opacitySpin is what on_opacitySpin_valueChanged() listens to. Returning
// the widget with its own type lets a member be assigned in the same expression.
template <typename W> W* fixed(W* widget, const char* name, int width, int height)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setFixedSize(width, height);
    return widget;
}

// The button's swatch: ColorSettingButton draws its bar below a 20-unit button's edge.
void showColor(ColorSettingButton* button, const QColor& colour)
{
    // The button gets the true colour, alpha included, since textProperty() and frameStyle() read
    // it back from there; the white fill below is only for the picture.
    button->setColor(colour);
    QPixmap swatch(12, 12);
    swatch.fill(colour.alpha() == 0 ? QColor(Qt::white) : colour);
    if (colour.alpha() == 0) {
        QPainter painter(&swatch);
        painter.setPen(Qt::red);
        painter.drawLine(0, 11, 11, 0); // transparent
    }
    button->setIcon(QIcon(swatch));
    button->setIconSize(QSize(12, 12));
}

QToolButton* toolButton(QWidget* parent, const char* name, bool checkable)
{
    auto* button = fixed(new QToolButton(parent), name, 20, 20);
    button->setCheckable(checkable);
    return button;
}

} // namespace

// The controls are filled first and connected near the end, so the starting values reach no slot
// and send no signal.
TextStyleWidget::TextStyleWidget(QWidget* parent) : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TextStyleWidget"));
    setWindowTitle(tr("Form"));
    setStyleSheet(QString());
    resize(240, 158);
    setMinimumSize(240, 128);
    setMaximumSize(240, 158);

    auto* outer = new QHBoxLayout(this);
    outer->setObjectName(QStringLiteral("horizontalLayout"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("textBoxStyleframe"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    frame->setAutoFillBackground(true);
    outer->addWidget(frame);
    auto* column = new QVBoxLayout(frame);
    column->setObjectName(QStringLiteral("verticalLayout"));
    const QMargins m = column->contentsMargins();
    column->setContentsMargins(m.left(), 0, m.right(), m.bottom());

    auto* tabsRow = new QHBoxLayout;
    tabsRow->setObjectName(QStringLiteral("horizontalLayout_2"));
    tabsRow->setSpacing(0);
    m_styleTab = new QPushButton(tr("Style"), frame);
    m_styleTab->setObjectName(QStringLiteral("TbStyleBtn"));
    m_fontTab = new QPushButton(tr("Font"), frame);
    m_fontTab->setObjectName(QStringLiteral("TbFontBtn"));
    for (QPushButton* tab : {m_styleTab, m_fontTab}) {
        tab->setCheckable(true);
        tab->setFixedHeight(40);
        tabsRow->addWidget(tab);
    }
    m_styleTab->setChecked(true);
    m_tabs = new QButtonGroup(this);
    m_tabs->setObjectName(QStringLiteral("buttonGroup"));
    m_tabs->setExclusive(true);
    m_tabs->addButton(m_styleTab);
    m_tabs->addButton(m_fontTab);
    column->addLayout(tabsRow);

    m_stack = new QStackedWidget(frame);
    m_stack->setObjectName(QStringLiteral("stackedWidget"));
    column->addWidget(m_stack);

    // Style page.
    auto* stylePage = new QWidget;
    stylePage->setObjectName(QStringLiteral("StylePage"));
    auto* styleColumn = new QVBoxLayout(stylePage);
    styleColumn->setObjectName(QStringLiteral("verticalLayout_2"));
    styleColumn->setContentsMargins(0, 0, 0, 0);
    auto* row3 = new QHBoxLayout;
    row3->setObjectName(QStringLiteral("horizontalLayout_3"));
    row3->setSpacing(12);
    auto* widthLabel = fixed(new QLabel(QStringLiteral("\u2261"), stylePage), "linewidthLab", 20, 20);
    widthLabel->setToolTip(tr("Border width"));
    row3->addWidget(widthLabel);
    m_frameWidth = fixed(new QSpinBox(stylePage), "frameWidthSpin", 61, 20);
    m_frameWidth->setRange(0, 99);
    row3->addWidget(m_frameWidth);
    m_lineStyle = toolButton(stylePage, "linestyleBtn", false);
    m_lineStyle->setFixedSize(26, 20);
    m_lineStyle->setEnabled(false);
    m_lineStyle->setText(QStringLiteral("\u2500"));
    row3->addWidget(m_lineStyle);
    m_backColor = fixed(new ColorSettingButton(stylePage), "backcolorBtn", 20, 20);
    m_frameColor = fixed(new ColorSettingButton(stylePage), "framecolorBtn", 20, 20);
    row3->addWidget(m_backColor);
    row3->addWidget(m_frameColor);
    row3->addSpacerItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    styleColumn->addLayout(row3);
    auto* row4 = new QHBoxLayout;
    row4->setObjectName(QStringLiteral("horizontalLayout_4"));
    row4->setSpacing(12);
    auto* opacityLabel = fixed(new QLabel(QStringLiteral("\u25D0"), stylePage), "opacityLab", 20, 20);
    opacityLabel->setToolTip(tr("Opacity"));
    row4->addWidget(opacityLabel);
    m_opacitySlider = fixed(new QSlider(Qt::Horizontal, stylePage), "opacitySlider", 113, 12);
    m_opacitySlider->setMaximum(100);
    m_opacitySlider->setValue(100);
    row4->addWidget(m_opacitySlider);
    m_opacitySpin = fixed(new QSpinBox(stylePage), "opacitySpin", 63, 20);
    m_opacitySpin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    m_opacitySpin->setMaximum(100);
    m_opacitySpin->setSingleStep(10);
    m_opacitySpin->setValue(100);
    m_opacitySpin->setSuffix(tr("%"));
    m_opacitySpin->setSpecialValueText(QString());
    row4->addWidget(m_opacitySpin);
    styleColumn->addLayout(row4);
    // The order of the two addWidget() calls fixes the page numbers the tab slots use: this page
    // is 0, the font page 1.
    m_stack->addWidget(stylePage);

    // Font page.
    auto* fontPage = new QWidget;
    fontPage->setObjectName(QStringLiteral("FontPage"));
    auto* grid = new QGridLayout(fontPage);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(0, 0, 0, 0);
    m_fontFamily = fixed(new QComboBox(fontPage), "fontfam", 84, 20);
    m_fontFamily->setEditable(true);
    grid->addWidget(m_fontFamily, 0, 0, 1, 3);
    m_fontSize = fixed(new QComboBox(fontPage), "fontsize", 52, 20);
    m_fontSize->setEditable(true);
    grid->addWidget(m_fontSize, 0, 3, 1, 2);
    m_sizeUp = toolButton(fontPage, "fsadd", false);
    m_sizeDown = toolButton(fontPage, "fssub", false);
    grid->addWidget(m_sizeUp, 0, 5);
    grid->addWidget(m_sizeDown, 0, 6);
    m_textColor = fixed(new ColorSettingButton(fontPage), "textcolor", 20, 20);
    grid->addWidget(m_textColor, 1, 0);
    m_bold = toolButton(fontPage, "bold", true);
    m_italic = toolButton(fontPage, "italic", true);
    m_underline = toolButton(fontPage, "underline", true);
    m_strike = toolButton(fontPage, "strike", true);
    m_superscript = toolButton(fontPage, "superscript", true);
    m_subscript = toolButton(fontPage, "subscript", true);
    // Column 0 of this row is the text colour, so the six buttons run from column 1 (bold) to 6
    // (subscript).
    int column1 = 1;
    for (QToolButton* b : {m_bold, m_italic, m_underline, m_strike, m_superscript, m_subscript})
        grid->addWidget(b, 1, column1++);
    // The position in this array is the alignment number in TextProperty: leftjustify is 0 and
    // aligntext is 3. Reordering the names would change what textProperty() reports and part the
    // buttons from their click slots.
    const char* alignNames[4] = {"leftjustify", "centeralign", "rightjustify", "aligntext"};
    for (int i = 0; i < 4; ++i) {
        m_align[i] = toolButton(fontPage, alignNames[i], true);
        grid->addWidget(m_align[i], 2, i);
    }
    // Without icons from the style sheet the buttons still say what they do.
    const std::pair<QToolButton*, const char*> labels[] = {
        {m_sizeUp, "+"},   {m_sizeDown, "-"},     {m_bold, "B"},        {m_italic, "I"},
        {m_underline, "U"}, {m_strike, "S"},      {m_superscript, "x\u00B2"}, {m_subscript, "x\u2082"},
        {m_align[0], "\u2261"}, {m_align[1], "\u2263"}, {m_align[2], "\u2261"}, {m_align[3], "\u2630"}};
    for (const auto& [button, text] : labels)
        button->setText(QString::fromUtf8(text));
    m_bold->setStyleSheet(QStringLiteral("font-weight: bold"));
    m_italic->setStyleSheet(QStringLiteral("font-style: italic"));
    m_underline->setStyleSheet(QStringLiteral("text-decoration: underline"));
    m_strike->setStyleSheet(QStringLiteral("text-decoration: line-through"));
    m_stack->addWidget(fontPage);
    m_stack->setCurrentIndex(0);

    // Filling the empty box makes its first entry current, so the size starts at 6. The entries
    // must stay in rising order for the + and - buttons, which step by index.
    m_fontSize->addItems({"6", "8", "9", "10", "12", "14", "16", "18", "20", "22", "24", "26", "28", "30", "36", "48", "72"});
    if (const auto base = PDFBase::instance())
        m_fontFamily->addItems(base->systemFontNames());
    showColor(m_textColor, QColor(0, 0, 255));
    showColor(m_frameColor, QColor(255, 0, 0));
    showColor(m_backColor, QColor(0, 0, 0, 0));

    // Looks up the children by object name, so it has to come after the names are set and after
    // both pages have joined the stack; a control renamed without its slot would go silent.
    QMetaObject::connectSlotsByName(this);
    // Steps one entry and stops at the end: from index 16, the last of the 17 sizes, qMin(16, 17)
    // stays at 16. A real change of entry alters the text and so reaches
    // on_fontsize_currentTextChanged().
    connect(m_sizeUp, &QToolButton::clicked, this,
            [this] { m_fontSize->setCurrentIndex(qMin(m_fontSize->count() - 1, m_fontSize->currentIndex() + 1)); });
    connect(m_sizeDown, &QToolButton::clicked, this,
            [this] { m_fontSize->setCurrentIndex(qMax(0, m_fontSize->currentIndex() - 1)); });
    connect(m_frameColor, &QPushButton::clicked, this,
            [this] { openColorMenu(m_frameColor, &TextStyleWidget::toBorderColorChanged); });
    connect(m_textColor, &QPushButton::clicked, this,
            [this] { openColorMenu(m_textColor, &TextStyleWidget::toTextColorChange); });
    connect(m_backColor, &QPushButton::clicked, this,
            [this] { openColorMenu(m_backColor, &TextStyleWidget::toBackColorChanged); });
    setFixedSize(240, 128);
}

TextStyleWidget::~TextStyleWidget() = default;

// Sets a fixed height, as the constructor pinned both size limits and a plain resize would have no
// effect. The two rows here take 128; the Font page has three and takes 158.
void TextStyleWidget::on_TbStyleBtn_clicked()
{
    m_stack->setCurrentIndex(0);
    setFixedHeight(128);
}

void TextStyleWidget::on_TbFontBtn_clicked()
{
    m_stack->setCurrentIndex(1);
    setFixedHeight(158);
}

// Slider and spin box set each other, and the exchange ends because setValue() with the current
// value sends nothing. Moving the slider to 40 sets the spin box to 40, whose slot finds the
// slider already there. Both slots emit, so a listener hears toOpacityChanged() twice, each time
// with the two controls in agreement.
void TextStyleWidget::on_opacitySlider_valueChanged(int value)
{
    m_opacitySpin->setValue(value);
    emit toOpacityChanged();
}

void TextStyleWidget::on_opacitySpin_valueChanged(int value)
{
    m_opacitySlider->setValue(value);
    emit toOpacityChanged();
}

void TextStyleWidget::on_frameWidthSpin_valueChanged(int) { emit toBorderWidthChanged(); }
void TextStyleWidget::on_fontfam_currentTextChanged(const QString&) { emit toTextFontChange(); }
// The box is editable, so this also fires while the user types: on the way to 12 a listener may
// read 1, and an emptied box reads as 0.
void TextStyleWidget::on_fontsize_currentTextChanged(const QString&) { emit toTextFontSizeChange(); }

void TextStyleWidget::on_textcolor_clicked()
{
    // The pop-up opens from its own connection in the constructor.
}

// The button slots follow clicked(), which setChecked() does not send, so setTextProperty() can
// set the buttons without passing through here.
void TextStyleWidget::on_bold_clicked() { emit toTextBoldChange(); }
void TextStyleWidget::on_italic_clicked() { emit toTextItalicChange(); }
void TextStyleWidget::on_underline_clicked() { emit toTextUnderlineChange(); }
void TextStyleWidget::on_strike_clicked() { emit toTextStrikeoutChange(); }
void TextStyleWidget::on_superscript_clicked() { emit toTextSuperScriptChange(); }
void TextStyleWidget::on_subscript_clicked() { emit toTextSubScriptChange(); }
void TextStyleWidget::on_leftjustify_clicked() { alignClicked(m_align[0]); }
void TextStyleWidget::on_centeralign_clicked() { alignClicked(m_align[1]); }
void TextStyleWidget::on_rightjustify_clicked() { alignClicked(m_align[2]); }
void TextStyleWidget::on_aligntext_clicked() { alignClicked(m_align[3]); }

// Qt has already toggled the button when this runs. Unchecked therefore means the user clicked the
// alignment in force: it is checked again and nothing is reported. Otherwise the other three are
// cleared before the signal, so textProperty() finds exactly one checked.
void TextStyleWidget::alignClicked(QToolButton* button)
{
    if (!button->isChecked()) {
        button->setChecked(true); // one alignment always stays chosen
        return;
    }
    for (QToolButton* other : m_align)
        if (other != button)
            other->setChecked(false);
    emit toTextAlignChange();
}

// One routine serves the three colour buttons; the caller passes the signal to send as a member
// pointer. The swatch is updated before that signal, so a listener that calls textProperty() or
// frameStyle() at once gets the new colour.
void TextStyleWidget::openColorMenu(ColorSettingButton* button, void (TextStyleWidget::*signal)())
{
    auto* menu = new PopupColorMenu(this);
    connect(menu, &PopupColorMenu::colorChange, this, [this, menu, button, signal](const QColor& colour) {
        showColor(button, colour);
        // Deferred, because the menu is still in the middle of sending colorChange().
        menu->deleteLater();
        emit(this->*signal)();
    });
    const QPoint local(button->pos().x(), button->pos().y() + button->height() + 64);
    menu->exec(mapToGlobal(local));
}

TextProperty TextStyleWidget::textProperty() const
{
    TextProperty p;
    p.face = m_fontFamily->currentText();
    // Text that is not a number gives 0, which setTextProperty() in turn skips.
    p.size = m_fontSize->currentText().toFloat();
    p.fontColor = m_textColor->color().rgba();
    p.style = (m_bold->isChecked() ? TextProperty::Bold : 0) | (m_italic->isChecked() ? TextProperty::Italic : 0);
    p.decoration = (m_underline->isChecked() ? TextProperty::Underline : 0) |
                   (m_strike->isChecked() ? TextProperty::Strikeout : 0);
    // Superscript wins if both buttons are checked, as each can be switched on by itself.
    p.script = m_superscript->isChecked() ? 1 : m_subscript->isChecked() ? 2 : 0;
    // -1 stands for no button checked, as before the first click or load; the loop stops at the
    // first checked one.
    p.alignment = -1;
    for (int i = 0; i < 4 && p.alignment < 0; ++i)
        if (m_align[i]->isChecked())
            p.alignment = i;
    return p;
}

void TextStyleWidget::setTextProperty(const TextProperty& p)
{
    // Blocking the panel holds back its own signals, and blocking the combo boxes keeps their
    // slots from running at all. The blockers put the earlier state back on return.
    const QSignalBlocker blocker(this);
    const QSignalBlocker familyBlocker(m_fontFamily);
    const QSignalBlocker sizeBlocker(m_fontSize);
    if (!p.face.isEmpty())
        m_fontFamily->setCurrentText(p.face);
    // Written with one decimal: 12 is shown as "12.0" and 10.26 as "10.3", and toFloat() reads
    // either back.
    if (p.size > 0)
        m_fontSize->setCurrentText(QString::number(double(p.size), 'f', 1));
    showColor(m_textColor, QColor::fromRgba(p.fontColor));
    // Here 1 means bold, 2 italic and 3 both; the decoration below works the same way with
    // underline and strikeout.
    m_bold->setChecked(p.style == 1 || p.style == 3);
    m_italic->setChecked(p.style == 2 || p.style == 3);
    m_underline->setChecked(p.decoration == 1 || p.decoration == 3);
    m_strike->setChecked(p.decoration == 2 || p.decoration == 3);
    m_superscript->setChecked(p.script == 1);
    m_subscript->setChecked(p.script == 2);
    for (int i = 0; i < 4; ++i)
        m_align[i]->setChecked(p.alignment == i);
}

TextBoxFrameStyle TextStyleWidget::frameStyle() const
{
    TextBoxFrameStyle s;
    s.width = m_frameWidth->value();
    s.opacity = m_opacitySpin->value();
    s.borderColor = m_frameColor->color();
    s.backColor = m_backColor->color();
    return s;
}

void TextStyleWidget::setFrameStyle(const QSharedPointer<ovd::TextBoxData>& record)
{
    if (!record)
        return;
    const QSignalBlocker blocker(this);
    // With their signals blocked the slider and spin box no longer copy to each other, so both are
    // set below.
    const QSignalBlocker b1(m_frameWidth), b2(m_opacitySlider), b3(m_opacitySpin);
    m_frameWidth->setValue(int(record->borderWidth));
    // The record holds a fraction and the controls a percentage: 0.5 becomes 50.
    const int opacity = int(record->opacity * 100);
    m_opacitySlider->setValue(opacity);
    m_opacitySpin->setValue(opacity);
    showColor(m_frameColor, record->color);
    showColor(m_backColor, record->fillColor);
}

void TextStyleWidget::mouseReleaseEvent(QMouseEvent* event)
{
    qDebug() << "TextStyleWidget Release";
    // Accepting the release ends it here; otherwise Qt would pass it on to the parent widget.
    event->accept();
}
