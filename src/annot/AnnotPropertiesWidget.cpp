/*
 * Edits one annotation's look and author data in a dialog, working on a clone of the record.
 * setAnnotData comes first: it clones the record, fills the widgets and picks the page for the
 * kind. From then on the widgets' signals write edits into the clone and set bits in a change set.
 * applyTo copies just the fields whose bits are set into a target, while saveDefaults stores the
 * clone's values as preferences for its kind. Without a record, edits are not kept and neither
 * applyTo nor saveDefaults writes anything.
 */
#include "annot/AnnotPropertiesWidget.h"

#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "widgets/PopupColorMenu.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

PaintBtn::PaintBtn(QWidget* parent, const QColor& overlay, const QColor& fill)
    : QPushButton(parent), m_overlay(overlay), m_fill(fill), m_menu(new PopupColorMenu(this))
{
    setFlat(true);
    setMenu(m_menu);
    connect(m_menu, &PopupColorMenu::colorChange, this, &PaintBtn::choose);
}

// An invalid colour, such as a default-made QColor, changes nothing and is not announced. The fill
// is stored before the signal goes out, so a slot that reads color() already sees the new value.
void PaintBtn::choose(const QColor& colour)
{
    if (!colour.isValid())
        return;
    m_fill = colour;
    emit ToColorChange(colour);
    update();
}

// Sends no signal, unlike choose, so setAnnotData can show a record's colour without the dialog
// taking it for an edit.
void PaintBtn::setColor(const QColor& colour)
{
    m_fill = colour;
    update();
}

void PaintBtn::enableTransparent()
{
    m_menu->setTransparentEnabled(true);
}

// The base class draws the button first, and the swatch then goes on top of it.
void PaintBtn::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    // QColor compares alpha as well as the colour parts, so opaque black does not count as
    // transparent. A transparent fill is drawn as a grey box with a red stroke through it.
    if (m_fill == QColor(Qt::transparent)) {
        painter.setPen(QPen(Qt::red, 2));
        painter.drawLine(4, 24, 24, 4);
        painter.setPen(QColor(180, 180, 180));
        // The box runs from 4 to 24 in both directions, which centres it in the 28 by 28 size the
        // dialog gives its swatches.
        painter.drawRect(4, 4, 20, 20);
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is the fill darkened by the overlay's alpha. The dialog's overlay has alpha 25,
    // so keep is about 0.902, and a fill of (233, 60, 28) gets an outline of (210, 54, 25).
    const double keep = 1.0 - m_overlay.alphaF();
    painter.setPen(QPen(QColor(int(m_fill.red() * keep), int(m_fill.green() * keep), int(m_fill.blue() * keep)), 1));
    painter.setBrush(m_fill);
    painter.drawEllipse(QPoint(width() / 2, height() / 2), 10, 10);
}

namespace {

// The layout is made without a parent: the caller must set it on a widget or add it to another
// layout, which then owns it.
QHBoxLayout* row(int spacing)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QLabel* fixedLabel(const QString& text, int width, int height, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFixedSize(width, height);
    return label;
}

} // namespace

// Builds the widgets first and connects them last, so the start values set here run none of the
// handlers. The order of the addWidget calls on m_pages fixes the indexes used in the rest of the
// class: 0 for highlight and sticker, 1 for lines and boxes, 2 for general.
AnnotPropertiesWidget::AnnotPropertiesWidget(QWidget* parent) : AbsDialogWidget(parent)
{
    setObjectName(QStringLiteral("annotProWidget"));
    setWindowTitle(tr("Properties"));
    setFixedSize(480, 290);
    const QColor overlay(0, 0, 0, 25);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("annotProFrame"));
    outer->addWidget(frame);
    auto* main = new QVBoxLayout(frame);
    main->setContentsMargins(24, 24, 24, 24);
    main->setSpacing(14);

    auto* tabs = new QFrame(frame);
    tabs->setObjectName(QStringLiteral("btnGroupFrame"));
    tabs->setFixedSize(432, 32);
    auto* tabLayout = new QHBoxLayout(tabs);
    tabLayout->setContentsMargins(2, 2, 2, 2);
    tabLayout->setSpacing(0);
    m_appearance = new QPushButton(tr("Appearance"), tabs);
    m_appearance->setObjectName(QStringLiteral("annotAppearanceBtn"));
    auto* general = new QPushButton(tr("General"), tabs);
    general->setObjectName(QStringLiteral("annotGeneralBtn"));
    auto* group = new QButtonGroup(this);
    for (QPushButton* button : {m_appearance, general}) {
        button->setFlat(true);
        button->setCheckable(true);
        button->setFixedSize(214, 28);
        tabLayout->addWidget(button);
    }
    // In an exclusive group, checking one button unchecks the other, so setAnnotData needs to
    // check the Appearance button and nothing more.
    group->setExclusive(true);
    group->addButton(m_appearance, 1);
    group->addButton(general, 2);
    m_appearance->setChecked(true);
    main->addWidget(tabs);
    main->addSpacerItem(new QSpacerItem(20, 32, QSizePolicy::Minimum, QSizePolicy::Expanding));

    m_pages = new QStackedWidget(frame);
    m_pages->setObjectName(QStringLiteral("annotFuncFrame"));
    m_pages->setFixedSize(432, 172);
    main->addWidget(m_pages);

    // Page 1: highlight and sticker.
    auto* markup = new QWidget(m_pages);
    auto* markupLayout = new QVBoxLayout(markup);
    markupLayout->setContentsMargins(16, 16, 0, 0);
    markupLayout->setSpacing(8);
    // The colour row is a frame of its own, not a bare layout, so that one hide() takes the label
    // and the swatch away together for a sticker.
    m_colorRow = new QFrame(markup);
    m_colorRow->setFixedSize(300, 30);
    auto* colorRow = row(6);
    m_colorRow->setLayout(colorRow);
    colorRow->addWidget(fixedLabel(tr("Color : "), 63, 16, m_colorRow));
    m_color = new PaintBtn(m_colorRow, overlay, QColor(115, 209, 61));
    m_color->setObjectName(QStringLiteral("proColorBtn"));
    m_color->setFixedSize(28, 28);
    colorRow->addWidget(m_color);
    colorRow->addStretch();
    markupLayout->addWidget(m_colorRow);
    auto* opacityRow = row(12);
    opacityRow->addWidget(fixedLabel(tr("Opacity ："), 63, 16, markup));
    m_slider = new QSlider(Qt::Horizontal, markup);
    m_slider->setObjectName(QStringLiteral("hightLightSlider"));
    m_slider->setFixedSize(152, 16);
    // Opacity is edited in whole percent from 1 to 100, so this dialog cannot make an annotation
    // fully invisible.
    m_slider->setRange(1, 100);
    m_spin = new QSpinBox(markup);
    m_spin->setObjectName(QStringLiteral("hightLightSpinbox"));
    m_spin->setFixedSize(100, 28);
    m_spin->setRange(1, 100);
    m_spin->setValue(50);
    m_spin->setSuffix(QStringLiteral("%"));
    opacityRow->addWidget(m_slider);
    opacityRow->addWidget(m_spin);
    opacityRow->addStretch();
    markupLayout->addLayout(opacityRow);
    markupLayout->addStretch();
    m_pages->addWidget(markup);

    // Page 2: lines and boxes.
    auto* line = new QWidget(m_pages);
    auto* lineLayout = new QVBoxLayout(line);
    lineLayout->setContentsMargins(16, 16, 0, 0);
    lineLayout->setSpacing(12);
    auto* thickRow = row(14);
    thickRow->addWidget(fixedLabel(tr("Thickness : "), 68, 16, line));
    m_thick = new QSpinBox(line);
    m_thick->setObjectName(QStringLiteral("thickSpinbox"));
    m_thick->setFixedSize(60, 22);
    m_thick->setRange(1, 12);
    m_thick->setValue(1);
    thickRow->addWidget(m_thick);
    auto* borderLabel = fixedLabel(tr("Border style : "), 81, 16, line);
    auto* border = new QComboBox(line);
    border->setObjectName(QStringLiteral("borderComboBox"));
    border->setFixedSize(90, 22);
    borderLabel->hide();
    border->hide();
    thickRow->addWidget(borderLabel);
    thickRow->addWidget(border);
    thickRow->addStretch();
    lineLayout->addLayout(thickRow);
    auto* lineColorRow = row(20);
    lineColorRow->addWidget(fixedLabel(tr("Color : "), 65, 16, line));
    m_lineColor = new PaintBtn(line, overlay, QColor(233, 60, 28));
    m_lineColor->setObjectName(QStringLiteral("proLineColorBtn"));
    m_lineColor->setFixedSize(28, 28);
    lineColorRow->addWidget(m_lineColor);
    // The fill label and swatch are kept as members because setAnnotData hides them for kinds 2 to
    // 4 and shows them for kind 5, which shares this page.
    m_fillLabel = fixedLabel(tr("Fill Color :"), 65, 16, line);
    lineColorRow->addWidget(m_fillLabel);
    m_fillColor = new PaintBtn(line, overlay, QColor(233, 60, 28));
    m_fillColor->setObjectName(QStringLiteral("proFillColorBtn"));
    m_fillColor->setFixedSize(28, 28);
    // Of the three swatches, the fill alone offers transparent, so a box can go without a fill but
    // not without a line colour.
    m_fillColor->enableTransparent();
    lineColorRow->addWidget(m_fillColor);
    lineColorRow->addStretch();
    lineLayout->addLayout(lineColorRow);
    auto* lineOpacityRow = row(12);
    lineOpacityRow->addWidget(fixedLabel(tr("Opacity ："), 63, 16, line));
    m_lineSlider = new QSlider(Qt::Horizontal, line);
    m_lineSlider->setObjectName(QStringLiteral("lineSlider"));
    m_lineSlider->setFixedSize(152, 16);
    m_lineSlider->setRange(1, 100);
    m_lineSpin = new QSpinBox(line);
    m_lineSpin->setObjectName(QStringLiteral("lineSpinbox"));
    m_lineSpin->setFixedSize(100, 28);
    m_lineSpin->setRange(1, 100);
    m_lineSpin->setValue(50);
    m_lineSpin->setSuffix(QStringLiteral("%"));
    lineOpacityRow->addWidget(m_lineSlider);
    lineOpacityRow->addWidget(m_lineSpin);
    lineOpacityRow->addStretch();
    lineLayout->addLayout(lineOpacityRow);
    lineLayout->addStretch();
    m_pages->addWidget(line);

    // Page 3: general.
    auto* info = new QWidget(m_pages);
    auto* infoLayout = new QVBoxLayout(info);
    infoLayout->setContentsMargins(16, 16, 0, 16);
    infoLayout->setSpacing(12);
    auto addRow = [info, infoLayout](const QString& label, int width, QWidget* value) {
        auto* layout = row(12);
        layout->addWidget(fixedLabel(label, width, 20, info));
        layout->addWidget(value);
        layout->addStretch();
        infoLayout->addLayout(layout);
    };
    m_author = new QLineEdit(info);
    m_author->setObjectName(QStringLiteral("authorEdit"));
    m_author->setFixedSize(200, 32);
    m_subject = new QLineEdit(info);
    m_subject->setObjectName(QStringLiteral("subjectEdit"));
    m_subject->setFixedSize(200, 32);
    // Both dates are placeholders until setAnnotData puts the record's own dates in.
    m_created = new QLabel(QStringLiteral("2099/9/9 09:09:09"), info);
    m_created->setFixedHeight(20);
    m_modified = new QLabel(QStringLiteral("2099/9/9 09:09:09"), info);
    m_modified->setFixedHeight(20);
    addRow(tr("Author:"), 54, m_author);
    addRow(tr("Subject:"), 54, m_subject);
    addRow(tr("Created:"), 60, m_created);
    addRow(tr("Modified:"), 60, m_modified);
    m_pages->addWidget(info);

    auto* checkRow = row(0);
    m_default = new QCheckBox(tr("Set Current Properties as Default"), frame);
    m_default->setObjectName(QStringLiteral("annotDefaultCheckBox"));
    m_default->setFixedHeight(16);
    checkRow->addWidget(m_default);
    checkRow->addStretch();
    main->addLayout(checkRow);

    // Slider and spin box of a pair report to the same method with the same two widgets, so either
    // one can lead and the other follows.
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) { onOpacity(v, m_slider, m_spin); });
    connect(m_spin, &QSpinBox::valueChanged, this, [this](int v) { onOpacity(v, m_slider, m_spin); });
    connect(m_lineSlider, &QSlider::valueChanged, this, [this](int v) { onOpacity(v, m_lineSlider, m_lineSpin); });
    connect(m_lineSpin, &QSpinBox::valueChanged, this, [this](int v) { onOpacity(v, m_lineSlider, m_lineSpin); });
    connect(m_thick, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_record)
            return;
        // The width goes into the clone for kinds 2 to 5, which are the kinds whose appearance
        // page holds this spin box.
        if (m_record->kind >= 2 && m_record->kind <= 5)
            ovd::setAnnotWidth(*m_record, v);
        m_changes |= 0x8;
    });
    // Shared by the swatches of both appearance pages: whichever page is in use, its colour lands
    // in the same field under the same bit.
    auto strokeChanged = [this](const QColor& colour) {
        if (!m_record)
            return;
        m_record->color = colour;
        m_changes |= 0x1;
    };
    connect(m_color, &PaintBtn::ToColorChange, this, strokeChanged);
    connect(m_lineColor, &PaintBtn::ToColorChange, this, strokeChanged);
    connect(m_fillColor, &PaintBtn::ToColorChange, this, [this](const QColor& colour) {
        if (!m_record)
            return;
        m_record->fillColor = colour;
        m_changes |= 0x2;
    });
    // textChanged also fires when setAnnotData calls setText, not just on typing. The same holds
    // for the subject below.
    connect(m_author, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!m_record)
            return;
        m_record->author = text;
        m_changes |= 0x40;
    });
    connect(m_subject, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!m_record)
            return;
        m_record->subject = text;
        m_changes |= 0x80;
    });
    connect(m_appearance, &QPushButton::clicked, this, [this] {
        // Without a record the kind counts as 0. Neither branch takes that, so the current page
        // stays.
        const int kind = m_record ? m_record->kind : 0;
        if (kind == 1 || kind == 6)
            m_pages->setCurrentIndex(0);
        else if (kind >= 2 && kind <= 5)
            m_pages->setCurrentIndex(1);
    });
    connect(general, &QPushButton::clicked, this, [this] { m_pages->setCurrentIndex(2); });
}

// Brings slider and spin box to the same value, then stores it in the clone as a fraction: 40
// becomes 0.4. The pair is kept equal even when there is no record to write to.
void AnnotPropertiesWidget::onOpacity(int value, QSlider* slider, QSpinBox* spin)
{
    {
        // While the blockers live, setValue sends no valueChanged, so setting the other widget
        // does not lead back into this method. They end with the inner block, and signals flow
        // again after it.
        const QSignalBlocker blockSlider(slider);
        const QSignalBlocker blockSpin(spin);
        slider->setValue(value);
        spin->setValue(value);
    }
    if (!m_record)
        return;
    m_record->opacity = value / 100.0;
    // A sticker holds its opacity twice, and setAnnotData reads drawOpacity back for kind 6, so
    // both values have to move together. The cast gives null for other records.
    if (auto sticker = m_record.dynamicCast<ovd::StickerData>())
        sticker->drawOpacity = m_record->opacity;
    m_changes |= 0x4;
}

void AnnotPropertiesWidget::setOpacityPair(QSlider* slider, QSpinBox* spin, double opacity)
{
    Q_UNUSED(spin)
    const int value = int(opacity * 100);
    // The percentage is cut, not rounded: 0.505 is shown as 50. A slider that moves sends its
    // signal, and onOpacity then sets the spin box.
    if (slider->value() != value)
        slider->setValue(value);
}

// Takes a clone, so the caller's record stays as it is until applyTo. A null record just drops the
// old clone: the widgets keep their contents, but edits in them are no longer stored.
void AnnotPropertiesWidget::setAnnotData(const QSharedPointer<ovd::AnnotData>& record)
{
    // The clone must be in place before the widgets are filled, because their signals write into
    // m_record. Set later, the old clone would take the new values.
    m_record = record ? record->clone() : QSharedPointer<ovd::AnnotData>();
    // setChecked does not send clicked, so the button's page handler does not run here; the page
    // is chosen by kind below.
    m_appearance->setChecked(true);
    if (!m_record)
        return;
    m_author->setText(m_record->author);
    m_subject->setText(m_record->subject);
    m_created->setText(m_record->creationDate.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")));
    m_modified->setText(m_record->modificationDate.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")));
    const int kind = m_record->kind;
    if (kind == 1) {
        // Needed because an earlier sticker may have hidden the row: the same dialog can be loaded
        // with one record after another.
        m_colorRow->show();
        m_pages->setCurrentIndex(0);
        m_color->setColor(m_record->color);
        setOpacityPair(m_slider, m_spin, m_record->opacity);
    } else if (kind >= 2 && kind <= 4) {
        m_pages->setCurrentIndex(1);
        m_fillLabel->hide();
        m_fillColor->hide();
        m_lineColor->setColor(m_record->color);
        setOpacityPair(m_lineSlider, m_lineSpin, m_record->opacity);
        // The spin box clamps to its range of 1 to 12, so a width of 20 is shown as 12.
        m_thick->setValue(int(ovd::annotWidth(*m_record)));
    } else if (kind == 5) {
        m_lineColor->show();
        // Brings back what a record of kind 2 to 4 may have hidden.
        m_fillLabel->show();
        m_fillColor->show();
        m_pages->setCurrentIndex(1);
        m_lineColor->setColor(m_record->color);
        m_fillColor->setColor(m_record->fillColor);
        setOpacityPair(m_lineSlider, m_lineSpin, m_record->opacity);
        m_thick->setValue(int(ovd::annotWidth(*m_record)));
    } else if (kind == 6) {
        m_colorRow->hide();
        m_pages->setCurrentIndex(0);
        setOpacityPair(m_slider, m_spin, m_record.staticCast<ovd::StickerData>()->drawOpacity);
    } else {
        // Other kinds have no appearance page and start on the general one.
        m_pages->setCurrentIndex(2);
    }
    // Must stay last. Filling the widgets sets bits through their signals, such as 0x40 when the
    // author text differs from the one before, and without this reset untouched fields would count
    // as edited.
    m_changes = 0;
}

// Copies by bit: 0x1 colour, 0x2 fill, 0x4 opacity, 0x8 width, 0x40 author, 0x80 subject. With
// 0x44 the target takes opacity and author and keeps the rest. The bits stay set afterwards;
// clearChangeFlags resets them.
void AnnotPropertiesWidget::applyTo(const QSharedPointer<ovd::AnnotData>& target) const
{
    if (!target || !m_record)
        return;
    if (m_changes & 0x1)
        target->color = m_record->color;
    if (m_changes & 0x2)
        target->fillColor = m_record->fillColor;
    if (m_changes & 0x4) {
        target->opacity = m_record->opacity;
        if (auto sticker = target.dynamicCast<ovd::StickerData>())
            sticker->drawOpacity = m_record->opacity;
    }
    // The target may be another record than the one edited. A width is taken over just when both
    // are of the same kind.
    if ((m_changes & 0x8) && target->kind == m_record->kind)
        ovd::setAnnotWidth(*target, ovd::annotWidth(*m_record));
    if (m_changes & 0x40)
        target->author = m_record->author;
    if (m_changes & 0x80)
        target->subject = m_record->subject;
}

// Works on a local copy of the preferences and hands it back at the end. With the box unticked,
// only the isDefault flag in it changes.
void AnnotPropertiesWidget::saveDefaults()
{
    appConfig* config = PDFClientConfig::instance()->preferences;
    if (!config || !m_record)
        return;
    PreferParam prefs = config->preferParam();
    if (m_default->isChecked()) {
        // Points into the local copy, so nothing reaches the configuration before setPreferParam.
        // It stays null for kinds outside 1 to 6, for which the author alone is stored.
        CommentKindParam* param = nullptr;
        switch (m_record->kind) {
        case 1:
            param = &prefs.Highlight;
            break;
        case 2:
            param = &prefs.UnderLine;
            break;
        case 3:
            param = &prefs.strikethrough;
            break;
        case 4:
            param = &prefs.Tilde;
            break;
        case 5:
            param = &prefs.TextBox;
            break;
        case 6:
            param = &prefs.sticker;
            break;
        default:
            break;
        }
        if (param) {
            param->Opacity = m_record->opacity;
            param->Subject = m_record->subject;
            // The dialog hides the colour row for a sticker, so its default colour is left alone.
            if (m_record->kind != 6)
                param->Color = m_record->color;
            if (m_record->kind >= 2 && m_record->kind <= 5)
                param->Thickness = m_thick->value();
        }
        // The author is one value shared by all kinds, while the other defaults are kept per kind.
        prefs.Author = m_record->author;
    }
    prefs.isDefault = m_default->isChecked();
    config->setPreferParam(prefs);
}

void AnnotPropertiesWidget::showEvent(QShowEvent* event)
{
    // Unticks the box at each showing, so a choice made for one annotation does not carry over to
    // the next. Code that wants it ticked has to do so after the dialog is shown.
    m_default->setChecked(false);
    AbsDialogWidget::showEvent(event);
}
