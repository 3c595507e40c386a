// Commands whose subsystems come later (OCR, images): each is
// reachable from the ribbon and reports what it was asked. The document dialogs are made once,
// refreshed before each showing and run modally.
#include "DocPageRibbonTabBar.h"

#include "annot/AnnotModeManager.h"
#include "app/DocumentInfo.h"
#include "app/GaDealer.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "cloud/CloudServiceEnvironment.h"
#include "convert/ConvertInstance.h"
#include "engine/AnnotData.h"
#include "engine/DocBusinessController.h"
#include "view/DocumentView.h"
#include "widgets/DialogMgr.h"
#include "widgets/EncryptWidget.h"
#include "widgets/PreferencesDlg.h"
#include "widgets/ProPertiesWidget.h"

#include <QDebug>
#include <QHash>

// Carries out ribbon commands once they are triggered: conversions, sticker and markup colour
// choices, closing, and the modal document dialogs. Conversion slots meet in convertDocument,
// which passes the document's path and a numeric target to the shared ConvertInstance and does
// nothing without a controller. Slots ending in GA are the counted entry points and forward to the
// plain slot, so a caller that has sent its own events can use the plain one. Sticker and colour
// choices go through the controller's Comment mode manager, which may be absent and is tested
// before use.
void DocPageRibbonTabBar::convertDocument(int target) const
{
    if (m_controller)
        ConvertInstance::instance()->convertDocument(m_controller->documentInfo().path(), target);
}

// Receives the answer of the shared sticker menu. An empty path means nothing was chosen, and this
// ribbon at most lets go of its own sticker tool. A real path arms the Comment mode with a sticker
// and puts the picture into the annotation data that is waiting to be placed.
void DocPageRibbonTabBar::slotStickerMenu(QString filepath)
{
    if (filepath.isEmpty()) {
        // Closed without a choice. Only a ribbon holding the sticker tool gives it up (Select is
        // checked, the tool's handler returns to read mode); another ribbon's tool and mode stay.
        if (m_stickerAction && m_stickerAction->isChecked())
            m_selectAction->setChecked(true);
        return;
    }
    // The one sticker menu answers every ribbon: only the document on screen in the active window acts.
    const QSharedPointer<DocumentView> view = DocumentView::of(m_controller);
    if (!view || !view->isVisible() || !view->isActiveWindow())
        return;
    // The mode changes first, because the armed data fetched below must be that of the sticker
    // tool. With another kind armed, the cast to StickerData gives null and the path is dropped.
    m_controller->modes().changeMode(ModeType::Comment, ovd::Sticker);
    sendEvent(QStringLiteral("Comment"), QStringLiteral("Sticky"));
    const auto comment = m_controller->modes().modeManager(ModeType::Comment).dynamicCast<AnnotModeManager>();
    if (!comment)
        return;
    if (const auto sticker = comment->armedAnnotData().dynamicCast<ovd::StickerData>())
        sticker->imageFile = filepath;
}

// Applies a colour chosen for an annotation type. The four markup types also send a usage event,
// become the current tool and have the colour stored in the preferences. Any other type only
// reaches the mode manager, and the preferences are written back without a colour change from
// here.
void DocPageRibbonTabBar::slotColorMenu(int type, QColor color)
{
    // When permission is not granted at once, nothing has been changed yet. The callback repeats
    // the whole call with the same type and colour, which it holds by value.
    if (!m_controller->permissions().permissionGranted(PermissionOperation::Comment, this,
                                                       [this, type, color] { slotColorMenu(type, color); }))
        return;
    static const QHash<int, QString> kActions{{ovd::Highlight, QStringLiteral("Highlight")},
                                              {ovd::Underline, QStringLiteral("Underline")},
                                              {ovd::Strikethrough, QStringLiteral("Strikethrough")},
                                              {ovd::Tilde, QStringLiteral("Tilde")}};
    const bool markup = kActions.contains(type);
    if (markup) {
        GaDealer::instance()->sendEventList(QStringLiteral("Comment"), kActions.value(type),
                                            {QStringLiteral("FromOption"), color.name()});
    }
    const auto comment = m_controller->modes().modeManager(ModeType::Comment).dynamicCast<AnnotModeManager>();
    if (comment)
        comment->onAnnotColorChange(type, color);
    appConfig* config = PDFClientConfig::instance()->preferences;
    // This is a local copy: the pointers in kinds below aim into it, so the new colour reaches the
    // configuration only through setPreferParam.
    PreferParam prefs = config->preferParam();
    if (markup) {
        m_controller->modes().changeMode(ModeType::Comment, type);
        // Both arrays are indexed by type - 1 and must list the kinds in the numeric order of
        // their types, starting at 1. Type 1 picks entry 0 in each, type 4 picks entry 3. The
        // markup test above keeps other types from indexing past the four entries.
        QAction* const actions[] = {m_highlightAction, m_underlineAction, m_strikethroughAction, m_tildeAction};
        if (QAction* action = actions[type - 1])
            action->setChecked(true);
        CommentKindParam* const kinds[] = {&prefs.Highlight, &prefs.UnderLine, &prefs.strikethrough, &prefs.Tilde};
        kinds[type - 1]->Color = color;
    }
    config->setPreferParam(prefs);
    if (comment)
        comment->createDefaultAnnotData(type);
}

void DocPageRibbonTabBar::slotToWord(bool)
{
    convertDocument(0);
}

// The event depends on the page the click came from: the Home page counts Word, Excel and
// PowerPoint alike as ToOffice, while elsewhere each has its own name.
void DocPageRibbonTabBar::slotToWordGA(bool bChecked)
{
    isHomeCurrent() ? sendEvent(QStringLiteral("Home"), QStringLiteral("ToOffice"))
                    : sendEvent(QStringLiteral("Convert"), QStringLiteral("ToWord"));
    slotToWord(bChecked);
}

void DocPageRibbonTabBar::slotToExcel(bool)
{
    convertDocument(2);
}

void DocPageRibbonTabBar::slotToExcelGA(bool bChecked)
{
    isHomeCurrent() ? sendEvent(QStringLiteral("Home"), QStringLiteral("ToOffice"))
                    : sendEvent(QStringLiteral("Convert"), QStringLiteral("ToExcel"));
    slotToExcel(bChecked);
}

void DocPageRibbonTabBar::slotToPPT(bool)
{
    convertDocument(4);
}

void DocPageRibbonTabBar::slotToPPTGA(bool bChecked)
{
    isHomeCurrent() ? sendEvent(QStringLiteral("Home"), QStringLiteral("ToOffice"))
                    : sendEvent(QStringLiteral("Convert"), QStringLiteral("ToPPT"));
    slotToPPT(bChecked);
}

void DocPageRibbonTabBar::slotToImage(bool)
{
    convertDocument(6);
}

void DocPageRibbonTabBar::slotToImageGA(bool bChecked)
{
    isHomeCurrent() ? sendEvent(QStringLiteral("Home"), QStringLiteral("ToImage"))
                    : sendEvent(QStringLiteral("Convert"), QStringLiteral("ToImage"));
    slotToImage(bChecked);
}

void DocPageRibbonTabBar::slotToPDFA(bool)
{
    convertDocument(14);
}

void DocPageRibbonTabBar::slotToPDFAGA(bool bChecked)
{
    sendEvent(QStringLiteral("Convert"), QStringLiteral("ToPDF_A"));
    sendEvent(QStringLiteral("Convert"), QStringLiteral("ConvertSource"), QStringLiteral("FromConvertModule"));
    slotToPDFA(bChecked);
}

// Unlike the other plain conversion slots, this one sends its own event, so slotToRTFGA only
// forwards; an event added there would count each conversion twice.
void DocPageRibbonTabBar::slotToRTF(bool)
{
    sendEvent(QStringLiteral("Convert"), QStringLiteral("ToRTF"));
    convertDocument(12);
}

void DocPageRibbonTabBar::slotToRTFGA(bool bChecked)
{
    slotToRTF(bChecked);
}

void DocPageRibbonTabBar::slotToEpub(bool)
{
    convertDocument(13);
}

// Sends the ConvertSource event itself. A button wired to this slot must therefore not ask
// connectConversion for that event too.
void DocPageRibbonTabBar::slotToEpubGA(bool bChecked)
{
    sendEvent(QStringLiteral("Convert"), QStringLiteral("ConvertSource"), QStringLiteral("FromConvertModule"));
    sendEvent(QStringLiteral("Convert"), QStringLiteral("ToEpub"));
    slotToEpub(bChecked);
}

void DocPageRibbonTabBar::slotToImagePdf(bool)
{
    // Counted only: no button converts to an image PDF.
    sendEvent(QStringLiteral("Convert"), QStringLiteral("ToImagePDF"));
}

void DocPageRibbonTabBar::slotToTXT(bool)
{
    convertDocument(11);
}

void DocPageRibbonTabBar::slotToTXTGA(bool bChecked)
{
    sendEvent(QStringLiteral("Convert"), QStringLiteral("ToTXT"));
    slotToTXT(bChecked);
}

void DocPageRibbonTabBar::slotBatchConvert(bool bChecked)
{
    // The batch dialog opens with this document, Word preselected.
    slotToWord(bChecked);
}

void DocPageRibbonTabBar::slotClose()
{
    sendEvent(QStringLiteral("File"), QStringLiteral("Close"));
    emit closeRequested();
}

// The dialog is made at the first call and kept, so its contents are reloaded before each showing.
void DocPageRibbonTabBar::slotProperties()
{
    sendEvent(QStringLiteral("File"), QStringLiteral("Properties"));
    if (!m_propertiesDialog)
        m_propertiesDialog = QSharedPointer<ProPertiesWidget>::create(m_controller);
    m_propertiesDialog->loadDocumentInfo();
    DialogMgr::exec(m_propertiesDialog, DialogMgr::BtnClose);
}

void DocPageRibbonTabBar::slotPreferences()
{
    sendEvent(QStringLiteral("File"), QStringLiteral("Preferences"));
    installServiceEnvironment();
    if (!m_preferencesDialog)
        m_preferencesDialog = QSharedPointer<PreferencesDlg>::create();
    m_preferencesDialog->loadSettings();
    // Only Apply writes; any other ending is forgotten by the next reload.
    if (DialogMgr::exec(m_preferencesDialog, DialogMgr::BtnClose) == DialogMgr::BtnApply)
        m_preferencesDialog->saveSettings();
}

// Rotating and deleting act on selected pages, so a count of 0 disables all three actions and any
// other count enables them.
void DocPageRibbonTabBar::slotPageSelectFinished(int count)
{
    for (QAction* action : {m_leftRotateAction, m_rightRotateAction, m_deletePageAction})
        action->setEnabled(count != 0);
}

// Everything after the event waits for the permission answer, and a refusal opens nothing. The
// dialog is made at the first allowed call. Existing security is loaded only then, and only if an
// open or a permission password is set; collectInput runs before every showing.
void DocPageRibbonTabBar::slotEncryption()
{
    sendEvent(QStringLiteral("PasswordProtect"), QStringLiteral("Protect"), QStringLiteral("Click"));
    m_controller->permissions().requestAllPermissions(this, [this](bool allowed) {
        if (!allowed)
            return;
        if (!m_encryptDialog) {
            m_encryptDialog = QSharedPointer<EncryptWidget>::create(m_controller);
            const DocumentInfo info = m_controller->documentInfo();
            if (!info.openPassword().isEmpty() || !info.permissionPassword().isEmpty())
                m_encryptDialog->loadCurrentSecurity();
        }
        m_encryptDialog->collectInput();
        m_encryptDialog->exec();
    });
}
