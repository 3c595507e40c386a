// The seven pages of the document ribbon.
#include "DocPageRibbonTabBar.h"
#include "annot/AnnotModeManager.h"

#include "annot/AnnotColorMenu.h"
#include "app/GaDealer.h"
#include "app/GuiUtil.h"
#include "app/SignalCenter.h"
#include "engine/DocBusinessController.h"
#include "pages/PageSelectWidget.h"
#include "ribbon/RibbonButton.h"
#include "ribbon/RibbonGroup.h"
#include "ribbon/RibbonPage.h"
#include "view/DocumentView.h"
#include "view/DocumentViewHistory.h"

#include <QActionGroup>
#include <QMenu>
#include <QUndoStack>

namespace {
// One entry of the page mode or fit menu. The two texts are translation keys, passed through tr()
// when used; label is the untranslated name sent with events. Menu and button texts are separate
// so that the button can show a shorter one.
struct ModeItem {
    const char* menuText;
    const char* icon;
    const char* buttonText;
    const char* label;
};

// The order matters: an entry's index is also the value carried by sigChangeViewType and the
// item's position in m_viewModeMenu. Moving an entry would change what a number means to the hub's
// other listeners. Only the last entry has two different texts, Two Page Scrolling in the menu and
// Two Scroll on the button.
const ModeItem kPageModes[] = {
    {QT_TRANSLATE_NOOP("DocPageRibbonTabBar", "&Single Page"), ":/img/ribbonbar/view/one.svg",
     QT_TRANSLATE_NOOP("DocPageRibbonTabBar", "&Single Page"), "SinglePage"},
    {QT_TRANSLATE_NOOP("DocPageRibbonTabBar", "&Single Page Scrolling"), ":/img/ribbonbar/view/oneContinu.svg",
     QT_TRANSLATE_NOOP("DocPageRibbonTabBar", "&Single Page Scrolling"), "SinglePageScrolling"},
    {QT_TRANSLATE_NOOP("DocPageRibbonTabBar", "&Two Page"), ":/img/ribbonbar/view/double.svg",
     QT_TRANSLATE_NOOP("DocPageRibbonTabBar", "&Two Page"), "TwoPage"},
    {QT_TRANSLATE_NOOP("DocPageRibbonTabBar", "&Two Page Scrolling"), ":/img/ribbonbar/view/doubleContinu.svg",
     QT_TRANSLATE_NOOP("DocPageRibbonTabBar", "&Two Scroll"), "TwoPageScrolling"},
};

// Indexes 0 to 3 are the values carried by sigChangeFitViewType. That signal may also carry 4,
// which has no entry here; showFitType handles it separately.
const ModeItem kFitTypes[] = {
    {QT_TRANSLATE_NOOP("DocPageRibbonTabBar", "Fit Height"), ":/img/ribbonbar/view/fitHeight.svg",
     QT_TRANSLATE_NOOP("DocPageRibbonTabBar", "&Fit Height"), "FitHeight"},
    {QT_TRANSLATE_NOOP("DocPageRibbonTabBar", "&Fit Width"), ":/img/ribbonbar/view/fitWidth.svg",
     QT_TRANSLATE_NOOP("DocPageRibbonTabBar", "&Fit Width"), "FitWidth"},
    {QT_TRANSLATE_NOOP("DocPageRibbonTabBar", "&Actual Size"), ":/img/ribbonbar/view/actualSize.svg",
     QT_TRANSLATE_NOOP("DocPageRibbonTabBar", "&Actual Size"), "ActualSize"},
    {QT_TRANSLATE_NOOP("DocPageRibbonTabBar", "&Fit Window"), ":/img/ribbonbar/view/fitwindow.svg",
     QT_TRANSLATE_NOOP("DocPageRibbonTabBar", "&Fit Window"), "FitWindow"},
};
} // namespace

// Must run before the builders of the Edit, Comment and View pages, which place actions made here
// a second time instead of creating their own. Since it is one QAction on several pages, its
// checked state, enabled state and text agree everywhere.
void DocPageRibbonTabBar::buildHomePage(Qtitan::RibbonPage* page)
{
    m_handAction = makeTool(QStringLiteral(":/img/ribbonbar/home/hand.svg"), tr("Hand"));
    m_handAction->setShortcut(QKeySequence(QStringLiteral("Alt+3")));
    m_selectAction = makeTool(QStringLiteral(":/img/ribbonbar/home/select.svg"), tr("Select"));
    m_selectAction->setShortcut(QKeySequence(QStringLiteral("Alt+6")));
    connect(m_handAction, &QAction::triggered, this, &DocPageRibbonTabBar::slotActionHand);
    connect(m_selectAction, &QAction::triggered, this, &DocPageRibbonTabBar::slotActionSelect);
    addCursorGroup(page);

    Qtitan::RibbonGroup* tools = addGroup(page);
    m_highlightAction = makeTool(QStringLiteral(":/img/ribbonbar/home/highlight.svg"), tr("&Highlight"));
    connect(m_highlightAction, &QAction::triggered, this, &DocPageRibbonTabBar::onHighlightTriggered);
    // MenuButtonPopup splits the button: the main part triggers the highlight action, and the
    // arrow opens the color menu.
    addBigButton(tools, m_highlightAction, true, colorMenu(ovd::Highlight), QToolButton::MenuButtonPopup);
    m_editAction = makeTool(QStringLiteral(":/img/ribbonbar/home/editObject.svg"), tr("&Edit"));
    m_editAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
    connect(m_editAction, &QAction::triggered, this, &DocPageRibbonTabBar::slotEdit);
    addBigButton(tools, m_editAction, false);
    m_addTextAction = makeTool(QStringLiteral(":/img/ribbonbar/home/addText.svg"), tr("&Add Text"));
    connect(m_addTextAction, &QAction::triggered, this, &DocPageRibbonTabBar::slotAddText);
    addBigButton(tools, m_addTextAction, false);
    m_ocrAction = makeAction(QStringLiteral(":/img/ribbonbar/home/ocr.svg"), tr("&OCR"));
    connect(m_ocrAction, &QAction::triggered, this, &DocPageRibbonTabBar::slotActionOrc);
    tools->addAction(m_ocrAction, Qt::ToolButtonTextUnderIcon);

    m_toOfficeMenu = makeDropMenu(this);
    m_toOfficeMenu->setWindowFlag(Qt::NoDropShadowWindowHint);
    connect(m_toOfficeMenu->addAction(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/convert/word.svg")), tr("To Word")),
            &QAction::triggered, this, &DocPageRibbonTabBar::slotToWordGA);
    connect(
        m_toOfficeMenu->addAction(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/convert/excel.svg")), tr("To Excel")),
        &QAction::triggered, this, &DocPageRibbonTabBar::slotToExcelGA);
    connect(m_toOfficeMenu->addAction(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/convert/ppt.svg")),
                                      tr("To Powerpoint")),
            &QAction::triggered, this, &DocPageRibbonTabBar::slotToPPTGA);
    QAction* toOffice = makeAction(QStringLiteral(":/img/ribbonbar/convert/word.svg"), tr("&To Office"));
    // InstantPopup makes a click anywhere on the button open the menu, so toOffice needs no
    // triggered connection of its own.
    addBigButton(tools, toOffice, false, m_toOfficeMenu, QToolButton::InstantPopup);
    QAction* toImage = makeAction(QStringLiteral(":/img/ribbonbar/convert/image.svg"), tr("&To Image"));
    connect(toImage, &QAction::triggered, this, &DocPageRibbonTabBar::slotToImageGA);
    addBigButton(tools, toImage, false);

    Qtitan::RibbonGroup* last = addGroup(page);
    m_fullScreenAction = makeAction(QStringLiteral(":/img/ribbonbar/home/fullScreen.svg"), tr("&Full Screen"));
    // The desktop's full-screen key, and F11 where the desktop names none (a plain window manager).
    QList<QKeySequence> fullScreenKeys = QKeySequence::keyBindings(QKeySequence::FullScreen);
    // Keeps F11 from being listed twice. Where the desktop names a different key, F11 is added
    // beside it and both work.
    if (!fullScreenKeys.contains(QKeySequence(Qt::Key_F11)))
        fullScreenKeys.append(QKeySequence(Qt::Key_F11));
    m_fullScreenAction->setShortcuts(fullScreenKeys);
    connect(m_fullScreenAction, &QAction::triggered, this, &DocPageRibbonTabBar::onFullScreenTriggered);
    addBigButton(last, m_fullScreenAction, false);
    last->setLastGroup(true);

    // The comment mode is made on first use: markup asked for from reading mode reaches it
    // through the controller, whether or not comment mode was ever entered.
    connect(this, &DocPageRibbonTabBar::sigSetCharsAnnot, this, [this](ovd::AnnotationType type, bool isSetMode) {
        // The cast gives null for a manager of another type, and the request is then dropped.
        if (const auto comment = m_controller->modes().modeManager(ModeType::Comment).dynamicCast<AnnotModeManager>())
            comment->setNewAnnotFromRead(type, isSetMode);
    });
    SignalCenter* hub = m_controller->signalCenter().data();
    connect(hub, &SignalCenter::endReadMode, this, &DocPageRibbonTabBar::onEndReadMode);
    // The lambda supplies the bool that slotActionOrc takes but does not use.
    connect(hub, &SignalCenter::startOcr, this, [this] { slotActionOrc(true); });
    // Both start as Select, so the first call of slotCursorActionGroup already has a tool to
    // remember and to compare with.
    m_currentTool = m_selectAction;
    m_previousTool = m_selectAction;
}

// Needs buildHomePage to have run, since Edit and Add Text are its actions. The crop action made
// here is in turn reused by buildPagePage.
void DocPageRibbonTabBar::buildEditPage(Qtitan::RibbonPage* page)
{
    addCursorGroup(page);
    Qtitan::RibbonGroup* tools = addGroup(page);
    tools->addAction(m_editAction, Qt::ToolButtonTextUnderIcon);
    // Size and word wrap belong to the control that shows the action in this group, not to the
    // action, so they are set again wherever a shared action is placed.
    tools->controlByAction(m_editAction)
        ->sizeDefinition(Qtitan::RibbonControlSizeDefinition::GroupLarge)
        ->setWordWrap(false);
    tools->addAction(m_addTextAction, Qt::ToolButtonTextUnderIcon);
    tools->controlByAction(m_addTextAction)
        ->sizeDefinition(Qtitan::RibbonControlSizeDefinition::GroupLarge)
        ->setWordWrap(false);
    m_addImageAction = makeTool(QStringLiteral(":/img/ribbonbar/page/addImage.png"), tr("Add Image"));
    connect(m_addImageAction, &QAction::triggered, this, &DocPageRibbonTabBar::slotAddImage);
    addBigButton(tools, m_addImageAction, false);
    m_cropAction = makeTool(QStringLiteral(":/img/ribbonbar/page/cropPage.svg"), tr("Crop Page"));
    connect(m_cropAction, &QAction::triggered, this, &DocPageRibbonTabBar::slotActionCrop);
    addBigButton(tools, m_cropAction, false);
    tools->setLastGroup(true);
}

// Needs m_highlightAction from buildHomePage. The other three markup tools differ only in their
// data and are built from one table; the sticker tool is wired separately because it opens a menu.
void DocPageRibbonTabBar::buildCommentPage(Qtitan::RibbonPage* page)
{
    addCursorGroup(page);
    Qtitan::RibbonGroup* tools = addGroup(page);
    tools->addAction(m_highlightAction, Qt::ToolButtonTextUnderIcon, colorMenu(ovd::Highlight),
                     QToolButton::MenuButtonPopup);
    struct Markup {
        // Points at the member to fill, so the loop stores each new action where slotModeChanged
        // later looks for it.
        QAction** action;
        const char* icon;
        const char* text;
        ovd::AnnotationType kind;
        const char* event;
    };
    const Markup markups[] = {
        {&m_underlineAction, ":/img/ribbonbar/comment/underline.svg", QT_TR_NOOP("Underline"), ovd::Underline,
         "Underline"},
        {&m_strikethroughAction, ":/img/ribbonbar/comment/strikethrough.svg", QT_TR_NOOP("Strikethrough"),
         ovd::Strikethrough, "Strikethrough"},
        {&m_tildeAction, ":/img/ribbonbar/comment/tilde.svg", QT_TR_NOOP("Tilde"), ovd::Tilde, "Tilde"},
    };
    for (const Markup& markup : markups) {
        QAction* action = makeTool(QString::fromLatin1(markup.icon), tr(markup.text));
        *markup.action = action;
        // Kind and event name are copied into locals for the lambda to capture by value: the
        // markups table is gone once this method returns, long before a click.
        const ovd::AnnotationType kind = markup.kind;
        const QString event = QString::fromLatin1(markup.event);
        connect(action, &QAction::triggered, this,
                [this, kind, event](bool checked) { markupRule(kind, event, checked); });
        tools->addAction(action, Qt::ToolButtonTextUnderIcon, colorMenu(kind), QToolButton::MenuButtonPopup);
    }
    m_stickerAction = makeTool(QStringLiteral(":/img/ribbonbar/comment/sticker.svg"), tr("&Sticker"));
    // Toggled, not changed: a new text or enabled state of the checked tool must not pop the menu again.
    connect(m_stickerAction, &QAction::toggled, this, &DocPageRibbonTabBar::onStickerActionToggled);
    addBigButton(tools, m_stickerAction, false);
    tools->setLastGroup(true);
}

// Needs m_fullScreenAction from buildHomePage. Page mode and fit type travel both ways through the
// hub: a menu choice is published there, and a change made elsewhere comes back from there. The
// fromMenu flag keeps the two apart; with false only the display is updated, so a change is not
// sent round in circles.
void DocPageRibbonTabBar::buildViewPage(Qtitan::RibbonPage* page)
{
    addCursorGroup(page);
    Qtitan::RibbonGroup* modes = addGroup(page);
    modes->addAction(m_fullScreenAction, Qt::ToolButtonTextUnderIcon);
    modes->controlByAction(m_fullScreenAction)
        ->sizeDefinition(Qtitan::RibbonControlSizeDefinition::GroupLarge)
        ->setWordWrap(false);

    m_viewModeMenu = makeDropMenu(modes);
    m_viewModeMenu->setWindowFlag(Qt::NoDropShadowWindowHint);
    for (int i = 0; i < 4; ++i) {
        // showPageMode finds the item again with actions().at(value), so nothing else, not even a
        // separator, may be put before or between these four.
        QAction* item = m_viewModeMenu->addAction(GuiUtil::icon(QString::fromLatin1(kPageModes[i].icon)),
                                                  tr(kPageModes[i].menuText));
        connect(item, &QAction::triggered, this, [this, i] { showPageMode(i, true); });
    }
    connect(m_viewModeMenu, &QMenu::aboutToShow, this, [this] {
        // Asked at each opening, so a changed page count is noticed. Items 2 and 3 are the
        // two-page layouts: a document of one page disables both, and any other count enables
        // both.
        const bool several = m_controller->documentInfo().pageCount() != 1;
        m_viewModeMenu->actions().at(2)->setEnabled(several);
        m_viewModeMenu->actions().at(3)->setEnabled(several);
    });
    m_viewModeAction = makeAction(QString::fromLatin1(kPageModes[0].icon), tr(kPageModes[0].buttonText));
    addBigButton(modes, m_viewModeAction, false, m_viewModeMenu, QToolButton::InstantPopup);

    m_fitMenu = makeDropMenu(modes);
    m_fitMenu->setWindowFlag(Qt::NoDropShadowWindowHint);
    m_fitGroup = new QActionGroup(this);
    // With an exclusive group, checking one fit item in showFitType unchecks the one before it.
    m_fitGroup->setExclusive(true);
    for (int i = 0; i < 4; ++i) {
        QAction* item =
            m_fitMenu->addAction(GuiUtil::icon(QString::fromLatin1(kFitTypes[i].icon)), tr(kFitTypes[i].menuText));
        item->setCheckable(true);
        // Fit Height starts checked to agree with m_fitAction, which is created below from entry
        // 0.
        item->setChecked(i == 0);
        m_fitGroup->addAction(item);
        connect(item, &QAction::triggered, this, [this, i] { showFitType(i, true); });
    }
    m_fitAction = makeAction(QString::fromLatin1(kFitTypes[0].icon), tr(kFitTypes[0].buttonText));
    addBigButton(modes, m_fitAction, false, m_fitMenu, QToolButton::InstantPopup);

    Qtitan::RibbonGroup* history = addGroup(page, -1);
    m_previousViewAction = makeAction(QStringLiteral(":/img/ribbonbar/view/previosView.svg"), tr("Previous View"));
    m_nextViewAction = makeAction(QStringLiteral(":/img/ribbonbar/view/nextView.svg"), tr("Next View"));
    for (QAction* action : {m_previousViewAction, m_nextViewAction}) {
        // There is no view to go back or forward to yet; onSnapshotCanUndo enables the buttons
        // when the history has one.
        action->setEnabled(false);
        action->setToolTip(action->text());
        history->addAction(action, Qt::ToolButtonIconOnly);
    }
    history->setLastGroup(true);

    SignalCenter* hub = m_controller->signalCenter().data();
    // A click is passed straight on as a hub signal; the ribbon does not move the view itself.
    connect(m_previousViewAction, &QAction::triggered, hub, &SignalCenter::sigPreviosView);
    connect(m_nextViewAction, &QAction::triggered, hub, &SignalCenter::sigNextView);
    connect(hub, &SignalCenter::sigChangeViewType, this, [this](int value) { showPageMode(value, false); });
    connect(hub, &SignalCenter::sigChangeFitViewType, this, [this](int value) { showFitType(value, false); });
    connect(hub, &SignalCenter::snapshotCanUndo, this, &DocPageRibbonTabBar::onSnapshotCanUndo);
}

// Values arrive from the hub as well as from the menu, so one outside 0 to 3 is ignored before it
// can index past the items. Choosing item 3 emits 3, the echo puts the menu text Two Page
// Scrolling on the button, and this call then replaces it with Two Scroll and sends the label
// TwoPageScrolling.
void DocPageRibbonTabBar::showPageMode(int value, bool fromMenu)
{
    if (value < 0 || value > 3)
        return;
    // The hub's echo of a choice made here shows the menu item; the button's own (shorter) text
    // is set after it.
    if (fromMenu)
        emit m_controller->signalCenter()->sigChangeViewType(value);
    const QAction* item = m_viewModeMenu->actions().at(value);
    m_viewModeAction->setIcon(item->icon());
    m_viewModeAction->setText(fromMenu ? tr(kPageModes[value].buttonText) : item->text());
    if (fromMenu)
        sendEvent(QStringLiteral("View"), QStringLiteral("ViewPageMode"), QString::fromLatin1(kPageModes[value].label));
    // The new text can change the button's width, so the page is laid out again.
    page(ovd::ViewPage)->updateLayout();
}

// Works like showPageMode, but also accepts 4, a scale that matches no menu item and is shown as
// Zoom. A value of 4 must come with fromMenu false: kFitTypes ends at index 3, and the label
// lookup would read past it. The menu built in buildViewPage passes only 0 to 3.
void DocPageRibbonTabBar::showFitType(int value, bool fromMenu)
{
    if (value < 0 || value > 4)
        return;
    if (fromMenu)
        emit m_controller->signalCenter()->sigChangeFitViewType(value);
    if (value == 4) {
        m_fitAction->setIcon(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/view/adjustScale.svg")));
        m_fitAction->setText(tr("Zoom"));
    } else {
        QAction* item = m_fitMenu->actions().at(value);
        // Needed for changes that come from the hub, where no click has checked the item. It does
        // not emit triggered, so the choice is not published a second time.
        item->setChecked(true);
        m_fitAction->setIcon(item->icon());
        m_fitAction->setText(fromMenu ? tr(kFitTypes[value].buttonText) : item->text());
    }
    if (fromMenu)
        sendEvent(QStringLiteral("View"), QStringLiteral("ViewScaleMode"), QString::fromLatin1(kFitTypes[value].label));
    page(ovd::ViewPage)->updateLayout();
}

// Refreshes both buttons, not only the undo side: Previous View follows canUndo of the snapshot
// stack and Next View follows canRedo. With one step to undo and none to redo, Previous is enabled
// and Next is not. Without a view there is no stack, and both are disabled.
void DocPageRibbonTabBar::onSnapshotCanUndo()
{
    const QSharedPointer<DocumentView> view = DocumentView::of(m_controller);
    QUndoStack* stack = view ? view->history()->snapshotStack() : nullptr;
    m_previousViewAction->setEnabled(stack && stack->canUndo());
    m_nextViewAction->setEnabled(stack && stack->canRedo());
}

// Must run after buildEditPage, which creates m_cropAction. Rotating, deleting and extracting are
// only announced from here, through the ribbon's own signals or the hub; no page is changed in
// this class's handlers for them.
void DocPageRibbonTabBar::buildPagePage(Qtitan::RibbonPage* page)
{
    addCursorGroup(page);
    Qtitan::RibbonGroup* select = addGroup(page);
    m_selectPageAction = makeAction(QStringLiteral(":/img/ribbonbar/page/selectPage.svg"), tr("Select Page"));
    addBigButton(select, m_selectPageAction, false, m_pageSelectWidget.data(), QToolButton::InstantPopup);

    Qtitan::RibbonGroup* arrange = addGroup(page);
    m_leftRotateAction = makeAction(QStringLiteral(":/img/ribbonbar/page/leftRotation.svg"), tr("Anticlockwise"));
    connect(m_leftRotateAction, &QAction::triggered, this, [this] { rotatePages(false); });
    m_rightRotateAction = makeAction(QStringLiteral(":/img/ribbonbar/page/rightRotation.svg"), tr("Clockwise"));
    connect(m_rightRotateAction, &QAction::triggered, this, [this] { rotatePages(true); });
    m_deletePageAction = makeAction(QStringLiteral(":/img/ribbonbar/page/delete.svg"), tr("Delete"));
    connect(m_deletePageAction, &QAction::triggered, this, [this] { emit sigPageDelete(true); });
    // Nothing to rotate or delete until the grid reports a selection.
    for (QAction* action : {m_leftRotateAction, m_rightRotateAction, m_deletePageAction}) {
        action->setEnabled(false);
        addBigButton(arrange, action, false);
    }

    Qtitan::RibbonGroup* extract = addGroup(page);
    m_extractAction = makeAction(QStringLiteral(":/img/ribbonbar/page/extract.svg"), tr("Extract"));
    // Extraction goes directly to the hub, without a ribbon slot in between.
    connect(m_extractAction, &QAction::triggered, m_controller->signalCenter().data(), &SignalCenter::pageExtract);
    addBigButton(extract, m_extractAction, false);

    Qtitan::RibbonGroup* tools = addGroup(page);
    tools->addAction(m_cropAction, Qt::ToolButtonTextUnderIcon);
    tools->controlByAction(m_cropAction)
        ->sizeDefinition(Qtitan::RibbonControlSizeDefinition::GroupLarge)
        ->setWordWrap(false);
    tools->setLastGroup(true);
}

// Sends one event with two labels, the direction and the origin, then emits the matching signal:
// clockwise is a right rotation, anticlockwise a left one. Which pages turn is left to the
// receivers.
void DocPageRibbonTabBar::rotatePages(bool clockwise)
{
    GaDealer::instance()->sendEventList(
        QStringLiteral("PageOrganization"), QStringLiteral("RotatePage"),
        {clockwise ? QStringLiteral("Clockwise") : QStringLiteral("AntiClockwise"), QStringLiteral("FromOption")},
        false);
    if (clockwise)
        emit sigPageRightRotate();
    else
        emit sigPageLeftRotate();
}

// Starts with the cursor group, as the other page builders here do, so the cursor tools are within
// reach on this page too. Its single command has no mode of its own to request here and is handed
// to slotEncryption.
void DocPageRibbonTabBar::buildProtectPage(Qtitan::RibbonPage* page)
{
    addCursorGroup(page);
    Qtitan::RibbonGroup* protect = addGroup(page);
    m_encryptAction = makeAction(QStringLiteral(":img/ribbonbar/protect/Encrypt.svg"), tr("Encrypt"));
    connect(m_encryptAction, &QAction::triggered, this, &DocPageRibbonTabBar::slotEncryption);
    addBigButton(protect, m_encryptAction, false);
}
