// The tool buttons of the ribbon: what each asks the controller for, and how the ribbon follows
// the interaction mode the controller announces.
#include "DocPageRibbonTabBar.h"

#include "doctab/StickerMenu.h"
#include "engine/DocBusinessController.h"
#include "ribbon/RibbonButton.h"
#include "ribbon/RibbonGroup.h"
#include "ribbon/RibbonPage.h"

#include <QActionGroup>

// Checks the button matching the controller's cursor type, Select for every type but Hand, and
// records it as the current tool. setChecked does not emit triggered, so slotActionHand and
// slotActionSelect do not run and no mode is requested from here.
void DocPageRibbonTabBar::updateCursorActions()
{
    QAction* tool = m_controller->modes().cursorType() == ReadOperate::Hand ? m_handAction : m_selectAction;
    tool->setChecked(true);
    m_currentTool = tool;
}

void DocPageRibbonTabBar::selectHandTool(bool checked)
{
    m_handAction->setChecked(checked);
    m_controller->modes().setCursorType(ReadOperate::Hand);
    m_controller->modes().changeMode(ModeType::Read, ReadOperate::Hand);
}

void DocPageRibbonTabBar::selectSelectTool(bool checked)
{
    m_selectAction->setChecked(checked);
    // Both cursor tools request the same Read/Hand mode, so the cursor type is what tells them
    // apart. It is set before the mode change because slotModeChanged, through
    // updateCursorActions, reads it to pick the button.
    m_controller->modes().setCursorType(ReadOperate::SelectText);
    m_controller->modes().changeMode(ModeType::Read, ReadOperate::Hand);
}

void DocPageRibbonTabBar::slotCursorActionGroup(QAction* action)
{
    // The outgoing tool is kept before either path overwrites m_currentTool. Clicking Highlight
    // while it is current leaves Highlight as the previous tool and Hand or Select as the current
    // one.
    m_previousTool = m_currentTool;
    // Clicking the checked tool unchecks it; the cursor tool takes its place.
    if (action == m_currentTool)
        updateCursorActions();
    else
        m_currentTool = action;
}

// Follows a mode the controller has announced, so it checks buttons instead of asking for a mode;
// only the added-image case queues a request. Modes without a case, such as Crop, leave the
// buttons as they are.
void DocPageRibbonTabBar::slotModeChanged(ModeType mode, int operateType)
{
    switch (mode) {
    case ModeType::Read:
        if (operateType == int(ReadOperate::Hand) || operateType == int(ReadOperate::SelectText))
            updateCursorActions();
        break;
    case ModeType::Comment: {
        // The array follows the operate types 1 to 4: type 1 picks index 0, Highlight, and type 4
        // picks index 3, Tilde. Other values check nothing, and the null test covers a button that
        // has not been created.
        QAction* const markups[] = {m_highlightAction, m_underlineAction, m_strikethroughAction, m_tildeAction};
        if (operateType >= 1 && operateType <= 4 && markups[operateType - 1])
            markups[operateType - 1]->setChecked(true);
        break;
    }
    case ModeType::Edit:
        // Adding text has a button of its own, so Edit must not take the check mark from it.
        if (operateType == int(EditOperate::AddText))
            break;
        if (operateType == int(EditOperate::ImageAdded)) {
            // Asking for (2, 0) from inside the announcement of (2, 2) would make later listeners
            // hear (2, 2) last; the request follows once this announcement is over.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Checking the button alone would not request anything, so slotEdit is called
                    // as well. With this as the context, the queued call is dropped if the ribbon
                    // is destroyed first.
                    slotEdit(true);
                    m_editAction->setChecked(true);
                },
                Qt::QueuedConnection);
            break;
        }
        m_editAction->setChecked(true);
        break;
    default:
        break;
    }
}

void DocPageRibbonTabBar::slotActionHand(bool bChecked)
{
    sendEvent(QStringLiteral("PublicMode"), QStringLiteral("HandMode"));
    m_handAction->setChecked(bChecked);
    m_controller->modes().setCursorType(ReadOperate::Hand);
    m_controller->modes().changeMode(ModeType::Read, ReadOperate::Hand);
}

void DocPageRibbonTabBar::slotActionSelect(bool bChecked)
{
    sendEvent(QStringLiteral("PublicMode"), QStringLiteral("SelectMode"));
    m_selectAction->setChecked(bChecked);
    m_controller->modes().setCursorType(ReadOperate::SelectText);
    m_controller->modes().changeMode(ModeType::Read, ReadOperate::Hand);
}

// Shared rule of the markup buttons. Unchecking resets the mode. Checking outside Read mode
// switches straight to Comment; in Read mode it emits sigSetCharsAnnot instead, which
// buildHomePage routes to the comment mode's manager.
void DocPageRibbonTabBar::markupRule(ovd::AnnotationType kind, const QString& eventName, bool checked)
{
    if (!checked) {
        m_controller->modes().resetMode();
        return;
    }
    sendEvent(QStringLiteral("Comment"), eventName, QStringLiteral("FromOption"));
    if (m_controller->modes().currentModeType() != ModeType::Read)
        m_controller->modes().changeMode(ModeType::Comment, kind);
    else
        emit sigSetCharsAnnot(kind, true);
}

void DocPageRibbonTabBar::onHighlightTriggered(bool checked)
{
    if (isHomeCurrent())
        sendEvent(QStringLiteral("Home"), QStringLiteral("Hightlight"));
    markupRule(ovd::Highlight, QStringLiteral("Highlight"), checked);
}

void DocPageRibbonTabBar::onFullScreenTriggered()
{
    if (isHomeCurrent())
        sendEvent(QStringLiteral("Home"), QStringLiteral("FullScreen"));
    emit signalFullScreen(true);
}

// Switches directly to Comment or resets, with no event and without the Read mode detour of
// markupRule; the next three slots work the same way.
void DocPageRibbonTabBar::slotHightLight(bool bChecked)
{
    bChecked ? m_controller->modes().changeMode(ModeType::Comment, ovd::Highlight) : m_controller->modes().resetMode();
}

void DocPageRibbonTabBar::slotUnderline(bool bChecked)
{
    bChecked ? m_controller->modes().changeMode(ModeType::Comment, ovd::Underline) : m_controller->modes().resetMode();
}

void DocPageRibbonTabBar::slotStrikethrough(bool bChecked)
{
    bChecked ? m_controller->modes().changeMode(ModeType::Comment, ovd::Strikethrough)
             : m_controller->modes().resetMode();
}

void DocPageRibbonTabBar::slotTilde(bool bChecked)
{
    bChecked ? m_controller->modes().changeMode(ModeType::Comment, ovd::Tilde) : m_controller->modes().resetMode();
}

void DocPageRibbonTabBar::slotTextBox(bool bChecked)
{
    if (!bChecked) {
        m_controller->modes().resetMode();
        return;
    }
    sendEvent(QStringLiteral("Comment"), QStringLiteral("AddTextBox"));
    m_controller->modes().changeMode(ModeType::Comment, ovd::TextBox);
}

void DocPageRibbonTabBar::slotEdit(bool bChecked)
{
    if (isHomeCurrent())
        sendEvent(QStringLiteral("Home"), QStringLiteral("EditText"));
    if (!bChecked) {
        m_controller->modes().resetMode();
        return;
    }
    sendEvent(QStringLiteral("Edit"), QStringLiteral("EditText"));
    m_controller->modes().changeMode(ModeType::Edit, EditOperate::Edit);
}

void DocPageRibbonTabBar::slotAddText(bool bChecked)
{
    if (isHomeCurrent())
        sendEvent(QStringLiteral("Home"), QStringLiteral("AddText"));
    if (!bChecked) {
        m_controller->modes().resetMode();
        return;
    }
    sendEvent(QStringLiteral("Edit"), QStringLiteral("AddText"), QStringLiteral("Click"));
    m_controller->modes().changeMode(ModeType::Edit, EditOperate::AddText);
}

// All the work waits for the permission answer. A refusal requests Read mode and neither sends an
// event nor emits sigCropButtonClicked.
void DocPageRibbonTabBar::slotActionCrop(bool bChecked)
{
    m_controller->requestPermission(PermissionOperation::Edit, false, this, [this, bChecked](bool allowed) {
        if (!allowed) {
            m_controller->modes().changeMode(ModeType::Read, ReadOperate::Hand);
            return;
        }
        if (currentPageIndex() == ovd::PagePage)
            sendEvent(QStringLiteral("PageOrganization"), QStringLiteral("CropPage"), QStringLiteral("FromOption"));
        else
            sendEvent(QStringLiteral("Edit"), QStringLiteral("CropPage"), QStringLiteral("Click"));
        // Cropping runs with the Hand cursor type, and leaving it goes back to text selection. In
        // both directions the mode is requested before sigCropButtonClicked goes out.
        if (bChecked) {
            m_controller->modes().setCursorType(ReadOperate::Hand);
            m_controller->modes().changeMode(ModeType::Crop, CropOperate::Frame);
        } else {
            m_controller->modes().setCursorType(ReadOperate::SelectText);
            m_controller->modes().changeMode(ModeType::Read, ReadOperate::Hand);
        }
        emit sigCropButtonClicked(bChecked);
    });
}

void DocPageRibbonTabBar::slotCropFinish()
{
    m_selectAction->setChecked(true);
    m_controller->modes().changeMode(ModeType::Read, ReadOperate::Hand);
}

void DocPageRibbonTabBar::onEndReadMode()
{
    m_controller->modes().setCursorType(ReadOperate::SelectText);
}

void DocPageRibbonTabBar::onStickerActionToggled(bool checked)
{
    // Leaving the sticker tool (also when the tool group unchecks it) goes back to read mode.
    if (!checked) {
        m_controller->modes().resetMode();
        return;
    }
    // The search stops at the first group that has a button for the action. Without one the menu
    // stays closed, as there is nothing to anchor it to.
    Qtitan::RibbonButton* button = nullptr;
    for (Qtitan::RibbonGroup* group : page(ovd::CommentPage)->groups()) {
        if ((button = group->buttonByAction(m_stickerAction)))
            break;
    }
    if (button)
        stickerMenu()->popup(button->mapToGlobal(button->rect().bottomLeft()));
}

// Keeps the mode in step with the page shown. Crop survives only a move to the Edit page; reaching
// that page in another mode starts editing, and reaching any other page ends Edit mode. With Add
// Text active on Home, opening the Edit page replaces it with plain editing.
void DocPageRibbonTabBar::onRibbonPageChanged(Qtitan::RibbonPage* newPage)
{
    const bool toEdit = newPage == page(ovd::EditPage);
    if (m_controller->modes().currentModeType() == ModeType::Crop && !toEdit)
        m_controller->modes().resetMode();
    if (toEdit) {
        if (m_controller->modes().currentModeType() != ModeType::Crop) {
            m_editAction->setChecked(true);
            slotEdit(true);
        }
        return;
    }
    if (m_controller->modes().currentModeType() == ModeType::Edit) {
        m_controller->modes().resetMode();
        updateCursorActions();
    }
}
