/*
 * Runs the colour drop-down of one text-markup kind, putting off its widgets until the menu first
 * opens or a caller asks for them. Each opening goes through ensureUi and then checks the swatch
 * of the kind's stored colour. A click on a preset and a colour from the pop-up both end in
 * ToColorChange and set m_chosen, after which the stored colour no longer moves the check mark. A
 * null m_group means that nothing has been built yet.
 */
#include "annot/AnnotColorMenu.h"

#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "widgets/Compositor.h"
#include "widgets/PanelStyle.h"
#include "widgets/PopupColorMenu.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QWidgetAction>

namespace {

constexpr int kButtonCount = 8;
// Ids run from 1, so the last button's id equals the count; loops over the presets stop before it.
constexpr int kCustomButton = 8;

} // namespace

AnnotColorMenu::AnnotColorMenu(QWidget* parent, int type) : QMenu(parent), m_type(type)
{
    setObjectName(QStringLiteral("annotColorMenu"));
    // paintEvent draws the shadow, so the window system's own is turned off.
    setWindowFlags(windowFlags() | Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    Compositor::setTranslucentBackground(this);
    setFixedSize(326, 56);
    // Every ribbon makes four of these with its first page; the swatches are made as one opens.
    connect(this, &QMenu::aboutToShow, this, [this] {
        ensureUi();
        markCurrentColor();
    });
}

// Until a colour is chosen here, the swatch of the colour the kind is drawn in is the checked
// one; none is when that colour is not one of the presets.
void AnnotColorMenu::markCurrentColor()
{
    // Expects ensureUi to have run, as m_group is used unchecked. Button 1 stands for the whole
    // row here: setButtonsUncheckable clears the flag on every button, and such a menu shows no
    // current colour.
    if (m_chosen || !m_group->button(1)->isCheckable())
        return;
    appConfig* config = PDFClientConfig::instance()->preferences;
    if (!config)
        return;
    const PreferParam prefs = config->preferParam();
    const CommentKindParam* kinds[] = {&prefs.Highlight, &prefs.UnderLine, &prefs.strikethrough, &prefs.Tilde};
    if (m_type < 1 || m_type > 4)
        return;
    const QColor current = kinds[m_type - 1]->Color;
    if (!current.isValid())
        return;
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while the
    // marks are set. The comparison takes red, green and blue only: a stored 255, 165, 61 checks
    // button 3 whatever its alpha.
    m_group->setExclusive(false);
    for (int id = 1; id < kCustomButton; ++id)
        m_group->button(id)->setChecked(presetColor(id).rgb() == current.rgb());
    m_group->button(kCustomButton)->setChecked(false);
    m_group->setExclusive(true);
}

QColor AnnotColorMenu::presetColor(int buttonId)
{
    switch (buttonId) {
    case 1: return QColor(187, 191, 196);
    case 2: return QColor(247, 105, 100);
    case 3: return QColor(255, 165, 61);
    case 4: return QColor(255, 233, 40);
    case 5: return QColor(98, 210, 86);
    case 6: return QColor(158, 187, 254);
    case 7: return QColor(196, 164, 250);
    default: return QColor();
    }
}

void AnnotColorMenu::ensureUi()
{
    if (m_group)
        return;
    m_action = new QWidgetAction(this);
    m_action->setText(tr("Colors"));
    m_panel = new QWidget(this);
    auto* layout = new QHBoxLayout(m_panel);
    m_group = new QButtonGroup(m_panel);
    m_group->setExclusive(true);
    m_popup = new PopupColorMenu(m_panel);

    m_panel->setObjectName(QStringLiteral("colorPanelWidget"));
    m_action->setDefaultWidget(m_panel);
    // The swatches show only their colour: a screen reader reads its name.
    const QString names[kButtonCount] = {tr("Gray"),  tr("Red"),  tr("Orange"), tr("Yellow"),
                                         tr("Green"), tr("Blue"), tr("Purple"), tr("Other Colors")};
    for (int id = 1; id <= kButtonCount; ++id) {
        auto* button = new QPushButton(m_panel);
        button->setObjectName(QStringLiteral("colorPanelBtn%1").arg(id));
        button->setAccessibleName(names[id - 1]);
        button->setCheckable(true);
        button->setFixedSize(30, 30);
        layout->addWidget(button);
        m_group->addButton(button, id);
    }
    m_panel->setFixedSize(316, 46);
    // setMenu takes no ownership: the pop-up belongs to m_panel, its parent.
    static_cast<QPushButton*>(m_group->button(kCustomButton))->setMenu(m_popup);
    addAction(m_action);
    m_group->button(1)->setChecked(true);
    PanelStyle::apply(this);
    // idClicked reports clicks only, so the setChecked calls in this class don't pass for a
    // choice.
    connect(m_group, &QButtonGroup::idClicked, this, [this](int id) {
        // Button 8 only opens the colour pop-up; its colour comes through onCustomColor.
        if (id != kCustomButton)
            onColorChange(id);
    });
    connect(m_popup, &PopupColorMenu::colorChange, m_group->button(kCustomButton),
            [this](const QColor& color) { onCustomColor(color); });
}

QButtonGroup* AnnotColorMenu::buttonGroup()
{
    ensureUi();
    return m_group;
}

PopupColorMenu* AnnotColorMenu::colorPopup()
{
    ensureUi();
    return m_popup;
}

void AnnotColorMenu::onColorChange(int buttonId)
{
    m_chosen = true;
    emit ToColorChange(m_type, presetColor(buttonId));
    hide();
}

// Runs only from the pop-up's signal, which is connected in ensureUi, so m_group exists. Unlike a
// preset click, it doesn't hide the menu itself.
void AnnotColorMenu::onCustomColor(const QColor& color)
{
    // An invalid colour is a cancelled colour dialog.
    if (!color.isValid())
        return;
    if (QAbstractButton* custom = m_group->button(kCustomButton); custom->isCheckable())
        custom->setChecked(true);
    m_chosen = true;
    emit ToColorChange(m_type, color);
}

void AnnotColorMenu::setButtonsUncheckable()
{
    ensureUi();
    for (QAbstractButton* button : m_group->buttons()) {
        button->setChecked(false);
        // Making a button uncheckable also drops its check, even where the exclusive group would
        // keep it.
        button->setCheckable(false);
    }
}

void AnnotColorMenu::hideColorPopup()
{
    if (m_popup && m_popup->isVisible())
        m_popup->hide();
}

void AnnotColorMenu::setAnnotType(int type)
{
    m_type = type;
}

void AnnotColorMenu::paintEvent(QPaintEvent* event)
{
    QMenu::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // A soft 10 px shadow, fading outward around the panel.
    for (int i = 0; i < 10; ++i) {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        // Each ring grows by 1 px a side as its alpha falls: for the 326 by 56 menu, i = 0 draws
        // 306 by 36 at alpha 0.1 and i = 9 draws 324 by 54 at 0.01.
        path.addRoundedRect(QRectF(10 - i, 10 - i, width() - 20 + 2 * i, height() - 20 + 2 * i), 12, 12);
        QColor shade(Qt::black);
        shade.setAlphaF(float((1.0 - i / 10.0) * 0.1));
        painter.setPen(shade);
        painter.drawPath(path);
    }
}
