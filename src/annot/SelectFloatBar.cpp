/*
 * Builds a floating bar with a copy button and four markup groups, each a button that marks the
 * selection at once and a menu that marks it in a chosen colour. Kinds run from 1 to 4, and the
 * word table, the buttons and the menus are all indexed by kind - 1. Marking asks the comment
 * mode's manager for the new annotation, then clears the read mode's selection and hides the bar.
 * When shown from the keyboard, the bar remembers the focused widget in m_keysFrom, and hideEvent
 * hands the focus back unless closePanel has dropped that widget.
 */
#include "annot/SelectFloatBar.h"

#include "annot/AnnotBars.h"
#include "annot/AnnotColorMenu.h"
#include "annot/AnnotModeManager.h"
#include "annot/ReadModeManager.h"
#include "app/GaDealer.h"
#include "app/GuiUtil.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "engine/DocBusinessController.h"
#include "view/DocumentView.h"
#include "widgets/ImageColorBtn.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>

#include <utility>

namespace {

// The texts of one markup kind. The action word does double duty: translated, it is the tooltip;
// untranslated, it is the label of the event sent to GaDealer.
struct KindWords {
    const char* action;
    const char* frame;
    const char* left;
    const char* right;
    const char* icon;
};

// The order is fixed by the kind number: entry kind - 1 belongs to that kind, so kind 3 reads
// entry 2, Strikethrough. It has to agree with the switch in kindParam.
const KindWords kKinds[4] = {
    {"Highlight", "highLightFrame", "highButtonLeft", "highButtonRight", ":/img/ribbonbar/home/highlight.svg"},
    {"Underline", "underlineFrame", "underlineBtnLeft", "underlineBtnRight", ":/img/ribbonbar/comment/underline.svg"},
    {"Strikethrough", "deleteLineFrame", "deleteLineBtnLeft", "deleteLineBtnRight",
     ":/img/ribbonbar/comment/strikethrough.svg"},
    {"Tilde", "waveLineFrame", "waveLineBtnLeft", "waveLineBtnRight", ":/img/ribbonbar/comment/tilde.svg"},
};

// Returns a reference into the caller's own prefs, so a write through it changes that copy until
// setPreferParam stores it. Kind 1 and any unknown number give the highlight settings.
CommentKindParam& kindParam(PreferParam& prefs, int kind)
{
    switch (kind) {
    case 2:
        return prefs.UnderLine;
    case 3:
        return prefs.strikethrough;
    case 4:
        return prefs.Tilde;
    default:
        return prefs.Highlight;
    }
}

} // namespace

SelectFloatBar::SelectFloatBar(QWidget* parent, QSharedPointer<DocBusinessController> controller, DocumentView* view)
    : ViewFloatingWidget(view, parent), m_controller(std::move(controller)), m_view(view)
{
    setObjectName(QStringLiteral("selectFloatBar"));
    // The row needs 10 + 30 + 8 + 1 + 4 × (8 + 52) + 10 = 299 pixels of width, where 52 is one
    // group: 30 + 20 and a margin of 1 on both sides. Wider buttons need a wider bar.
    setFixedSize(326, 66);
    auto* layout = new QHBoxLayout(visiblePanel());
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    auto* copy = m_copy = new QPushButton(visiblePanel());
    copy->setObjectName(QStringLiteral("SelectCopyBtn"));
    copy->setFixedSize(30, 30);
    copy->setToolTip(tr("Copy Text"));
    copy->setIcon(copyIcon());
    styleBarPanel(visiblePanel());
    connect(copy, &QPushButton::clicked, this, [this] {
        copySelectedText();
        close();
    });
    layout->addWidget(copy);
    auto* line = new QFrame(visiblePanel());
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedSize(1, 16);
    line->setStyleSheet(QStringLiteral("background-color: rgb(231, 231, 233);border:none;"));
    layout->addWidget(line);
    for (int kind = 1; kind <= 4; ++kind) {
        const KindWords& words = kKinds[kind - 1];
        auto* group = new QFrame(visiblePanel());
        group->setObjectName(QString::fromLatin1(words.frame));
        auto* groupLayout = new QHBoxLayout(group);
        groupLayout->setContentsMargins(1, 1, 1, 1);
        groupLayout->setSpacing(0);
        auto* left = new ImageColorBtn(GuiUtil::icon(QString::fromLatin1(words.icon)), group);
        left->setObjectName(QString::fromLatin1(words.left));
        left->setFixedSize(30, 30);
        left->setToolTip(tr(words.action));
        auto* menu = new AnnotColorMenu(this, kind);
        auto* right = new QPushButton(group);
        right->setObjectName(QString::fromLatin1(words.right));
        right->setFixedSize(20, 30);
        right->setMenu(menu);
        right->setAccessibleName(tr("%1 Color").arg(tr(words.action)));
        groupLayout->addWidget(left);
        groupLayout->addWidget(right);
        layout->addWidget(group);
        m_menus.append(menu);
        m_markupButtons.append(left);
        // The lambda copies kind, because the loop variable is gone by the time of the click.
        connect(left, &QPushButton::clicked, this, [this, kind] { markUp(kind); });
        connect(menu, &AnnotColorMenu::ToColorChange, this,
                [this](int type, QColor colour) { onColorChosen(type, colour); });
        // The flag stays off while the colour menu is open and comes back in aboutToHide, so
        // picking a colour outside the bar's own area does not count as a release that closes it.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            closeOnOutsideRelease = false;
            menu->setButtonsUncheckable();
        });
        connect(menu, &QMenu::aboutToHide, this, [this, menu] {
            closeOnOutsideRelease = true;
            menu->setButtonsUncheckable();
        });
    }
    hide();
}

SelectFloatBar::~SelectFloatBar() = default;

void SelectFloatBar::takeKeyboard()
{
    // Has to be read before the next two calls, since both move the focus and the old widget could
    // no longer be found.
    m_keysFrom = QApplication::focusWidget();
    activateWindow();
    m_copy->setFocus(Qt::TabFocusReason);
}

void SelectFloatBar::keyPressEvent(QKeyEvent* event)
{
    // A tool window, unlike a pop-up, does not close on Escape by itself.
    if (event->matches(QKeySequence::Cancel)) {
        close();
        return;
    }
    ViewFloatingWidget::keyPressEvent(event);
}

void SelectFloatBar::closePanel()
{
    // Gone because the user went to another window: the keys are where the user took them.
    m_keysFrom = nullptr;
    // m_keysFrom is already null here, so a hide caused by the base call finds nothing to give the
    // focus back to.
    ViewFloatingWidget::closePanel();
}

void SelectFloatBar::hideEvent(QHideEvent* event)
{
    ViewFloatingWidget::hideEvent(event);
    // Taken and cleared in one step, so one takeKeyboard leads to at most one return of the focus.
    const QPointer<QWidget> back = std::exchange(m_keysFrom, nullptr);
    // Another widget of the program took the keys already: they stay there.
    const QWidget* focus = QApplication::focusWidget();
    // The focus goes back if the old widget still exists and is visible, and if the focus is
    // either nowhere or still inside the bar.
    if (!back || !back->isVisible() || (focus && focus->window() != this))
        return;
    // The window system would hand the keys to the main window, not to the page view in it.
    back->window()->activateWindow();
    back->setFocus(Qt::PopupFocusReason);
}

// A stored colour wins. If it is invalid, the shared colour map is asked, and a kind missing there
// gives an invalid QColor again, which is passed to the button as it is.
void SelectFloatBar::updateMarkupColors()
{
    appConfig* config = PDFClientConfig::instance()->preferences;
    PreferParam prefs = config ? config->preferParam() : PreferParam();
    for (int kind = 1; kind <= 4; ++kind) {
        QColor colour = kindParam(prefs, kind).Color;
        if (!colour.isValid() && m_markupColors)
            colour = m_markupColors->value(kind);
        m_markupButtons.at(kind - 1)->setColor(colour);
    }
}

void SelectFloatBar::copySelectedText()
{
    if (!m_controller)
        return;
    if (auto read = m_controller->modes().modeManager(ModeType::Read).dynamicCast<ReadModeManager>())
        read->copySelectedText();
}

void SelectFloatBar::clearReadSelection()
{
    if (auto read =
            m_controller ? m_controller->modes().modeManager(ModeType::Read).dynamicCast<ReadModeManager>() : nullptr)
        read->clearSelectedPages();
}

// kind must be 1 to 4, as it indexes the word table unchecked. The selection is cleared after the
// comment manager's call, because the annotation is made from it.
void SelectFloatBar::markUp(int kind)
{
    GaDealer::instance()->sendEvent(QStringLiteral("Comment"), QString::fromLatin1(kKinds[kind - 1].action),
                                    QStringLiteral("FromFloatBar"));
    if (auto comment = m_controller
                           ? m_controller->modes().modeManager(ModeType::Comment).dynamicCast<AnnotModeManager>()
                           : nullptr)
        comment->setNewAnnotFromRead(kind, false);
    clearReadSelection();
    hide();
}

// Stores the colour in the shared map and in the preferences before asking for the annotation, so
// the new colour is in place by then. Kinds outside 1 to 4 are ignored.
void SelectFloatBar::onColorChosen(int kind, const QColor& colour)
{
    if (kind < 1 || kind > 4)
        return;
    GaDealer::instance()->sendEvent(QStringLiteral("Comment"), QString::fromLatin1(kKinds[kind - 1].action),
                                    QStringLiteral("FromFloatBar"));
    if (m_markupColors)
        m_markupColors->insert(kind, colour);
    if (appConfig* config = PDFClientConfig::instance()->preferences) {
        // The settings are read, changed in one field and written back whole, so the other kinds
        // keep their values.
        PreferParam prefs = config->preferParam();
        kindParam(prefs, kind).Color = colour;
        config->setPreferParam(prefs);
    }
    if (auto comment = m_controller
                           ? m_controller->modes().modeManager(ModeType::Comment).dynamicCast<AnnotModeManager>()
                           : nullptr)
        comment->setNewAnnotFromRead(kind, false);
    clearReadSelection();
    // Hiding the menu also emits aboutToHide, which switches closeOnOutsideRelease on again.
    m_menus.at(kind - 1)->hide();
    hide();
}
