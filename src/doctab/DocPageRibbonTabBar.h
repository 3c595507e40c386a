#pragma once

#include "annot/AnnotationType.h"
#include "app/ModeType.h"
#include "doctab/RibbonPageIndex.h"
#include "doctab/StickerMenu.h"
#include "engine/CloudFilePropInfo.h"
#include "ribbon/RibbonBar.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QSharedPointer>
#include <QTimer>

#include <functional>

class AnnotColorMenu;
class CreatePdfMenu;
class DocBusinessController;
class EncryptWidget;
class MoreTabMenu;
class PageSelectWidget;
class PreferencesDlg;
class ProPertiesWidget;
class QActionGroup;
class QListWidgetItem;
class QMenu;
struct DocOpenRspParam;

namespace Qtitan {
class RibbonGroup;
class RibbonPage;
} // namespace Qtitan

// The ribbon of one document tab: seven pages of commands, the quick-access bar with the File
// menu, and the corner actions on the tab row. Commands become requests to the document's
// controller, its hub's signals or the ribbon's own; the tool buttons mirror the interaction
// mode the controller announces and never decide their own checked state.
class DocPageRibbonTabBar final : public Qtitan::RibbonBar {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocPageRibbonTabBar)

public:
    using PageIndex = ovd::TABLEPAGE;

    DocPageRibbonTabBar(QSharedPointer<DocBusinessController> controller, QWidget* parent = nullptr);
    ~DocPageRibbonTabBar() override;

    // Checks Hand or Select by the controller's cursor type and makes it the current tool.
    void updateCursorActions();
    // Set the tool from outside: the checked state, the cursor type and read mode.
    void selectHandTool(bool checked);
    void selectSelectTool(bool checked);
    QAction* cropAction() const { return m_cropAction; }

    // The actions later pages, the tab and the tests reach.
    QAction* handAction() const { return m_handAction; }
    QAction* selectAction() const { return m_selectAction; }
    QAction* highlightAction() const { return m_highlightAction; }
    QAction* underlineAction() const { return m_underlineAction; }
    QAction* strikethroughAction() const { return m_strikethroughAction; }
    QAction* tildeAction() const { return m_tildeAction; }
    QAction* stickerAction() const { return m_stickerAction; }
    QAction* editAction() const { return m_editAction; }
    QAction* addTextAction() const { return m_addTextAction; }
    QAction* addImageAction() const { return m_addImageAction; }
    QAction* fullScreenAction() const { return m_fullScreenAction; }
    QAction* ocrAction() const { return m_ocrAction; }
    QAction* quickSaveAction() const { return m_quickSaveAction; }
    QAction* quickPrintAction() const { return m_quickPrintAction; }
    QAction* undoAction() const { return m_undoAction; }
    QAction* redoAction() const { return m_redoAction; }
    QAction* cloudAction() const { return m_cloudAction; }
    QAction* ocrDownloadAction() const { return m_ocrDownloadAction; }
    QAction* minimizeAction() const { return m_minimizeAction; }
    QAction* searchAction() const { return m_searchAction; }
    QAction* aiAction() const { return m_aiAction; }
    QAction* previousViewAction() const { return m_previousViewAction; }
    QAction* nextViewAction() const { return m_nextViewAction; }
    QAction* selectPageAction() const { return m_selectPageAction; }
    QAction* leftRotateAction() const { return m_leftRotateAction; }
    QAction* rightRotateAction() const { return m_rightRotateAction; }
    QAction* deletePageAction() const { return m_deletePageAction; }
    QAction* extractAction() const { return m_extractAction; }
    QAction* encryptAction() const { return m_encryptAction; }
    // The colour menu of a markup kind (1 Highlight .. 4 Tilde); null for any other kind.
    AnnotColorMenu* colorMenu(int kind) const;
    QSharedPointer<ProPertiesWidget> propertiesDialog() const { return m_propertiesDialog; }
    QSharedPointer<PreferencesDlg> preferencesDialog() const { return m_preferencesDialog; }
    QSharedPointer<EncryptWidget> encryptDialog() const { return m_encryptDialog; }
    QActionGroup* cursorToolGroup() const { return m_toolGroup; }
    QMenu* fileMenu() const { return m_fileMenu; }
    QMenu* exportMenu() const { return m_exportMenu; }
    QMenu* toOfficeMenu() const { return m_toOfficeMenu; }
    QMenu* viewModeMenu() const { return m_viewModeMenu; }
    QMenu* fitMenu() const { return m_fitMenu; }
    MoreTabMenu* recentList() const { return m_recentList; }
    QAction* openRecentAction() const { return m_openRecentAction.get(); }
    QAction* viewModeButtonAction() const { return m_viewModeAction; }
    QAction* fitButtonAction() const { return m_fitAction; }
    // The sticker menu all ribbons share, made by the first that needs it.
    StickerMenu* stickerMenu();
    int leftPageIndex() const { return m_leftPageIndex; }

    // The cloud sync state ("sync-to-cloud", "wait-sync", "syncing", "sync-complete",
    // "sync-fail") and the OCR component download state ("Hide", "OcrDowning", "OcrDownError",
    // "OcrDownComplete", "OcrDownCancel"): the "state" property, the icon and the tip.
    void setCloudSyncState(const QString& state);
    void setOcrDownloadState(const QString& state);

    // Add Image: the picture chooser (parent, caption, filter); tests set their own, an empty
    // function brings back the file dialog.
    using ImageChooser = std::function<QString(QWidget* parent, const QString& caption, const QString& filter)>;
    static void setAddImageChooser(ImageChooser chooser);

signals:
    void signalFullScreen(bool bChecked);
    void sigSetCharsAnnot(ovd::AnnotationType type, bool isSetMode);
    void sigCropButtonClicked(bool bChecked);
    void sigPageLeftRotate();
    void sigPageRightRotate();
    void sigPageDelete(bool isFromOption);
    // Carries the page that was left, not the new one.
    void signalRibbonCurrentPageChanged(ovd::TABLEPAGE index);
    // The File menu's Close, and its Open (an empty path: the file dialog) or a recent file.
    void closeRequested();
    void openFileRequested(QString path);

public slots:
    void onEndReadMode();
    void slotModeChanged(ModeType mode, int operateType);
    void slotCursorActionGroup(QAction* action);
    void slotActionHand(bool bChecked);
    void slotActionSelect(bool bChecked);
    void slotActionOrc(bool bChecked);
    void slotHightLight(bool bChecked);
    void slotStrikethrough(bool bChecked);
    void slotUnderline(bool bChecked);
    void slotTilde(bool bChecked);
    void slotTextBox(bool bChecked);
    void slotEdit(bool bChecked);
    void slotAddText(bool bChecked);
    void slotAddImage(bool bChecked);
    void slotToWord(bool bChecked);
    void slotToWordGA(bool bChecked);
    void slotToExcel(bool bChecked);
    void slotToExcelGA(bool bChecked);
    void slotToPPT(bool bChecked);
    void slotToPPTGA(bool bChecked);
    void slotToImage(bool bChecked);
    void slotToImageGA(bool bChecked);
    void slotToPDFA(bool bChecked);
    void slotToPDFAGA(bool bChecked);
    void slotToRTF(bool bChecked);
    void slotToRTFGA(bool bChecked);
    void slotToEpub(bool bChecked);
    void slotToEpubGA(bool bChecked);
    void slotToImagePdf(bool bChecked);
    void slotToTXT(bool bChecked);
    void slotToTXTGA(bool bChecked);
    void slotBatchConvert(bool bChecked);
    void slotCropFinish();
    void slotActionCrop(bool bChecked);
    void slotPageChange(ovd::TABLEPAGE page);
    void slotStickerMenu(QString filepath);
    void slotColorMenu(int type, QColor color);
    void slotClose();
    void slotProperties();
    void slotPreferences();
    void slotPageSelectFinished(int count);
    PageSelectWidget* getPageSelectWidget();
    void slotEncryption();

protected:
    // The wheel never turns the pages of this ribbon.
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void onSyncAnimationTimeout();
    void onOcrDownProgress();

private:
    // Construction, in the order the constructor runs them.
    void setupBar();
    void buildQuickAccessBar();
    void buildFileMenu();
    void buildExportMenu();
    void buildSharedPopups();
    void buildPages();
    void buildHomePage(Qtitan::RibbonPage* page);
    void buildEditPage(Qtitan::RibbonPage* page);
    void buildCommentPage(Qtitan::RibbonPage* page);
    void buildConvertPage(Qtitan::RibbonPage* page);
    void buildViewPage(Qtitan::RibbonPage* page);
    void buildPagePage(Qtitan::RibbonPage* page);
    void buildProtectPage(Qtitan::RibbonPage* page);
    void buildCornerActions();

    // Helpers of the pages.
    QAction* makeAction(const QString& icon, const QString& text);
    QAction* makeTool(const QString& icon, const QString& text);
    Qtitan::RibbonGroup* addGroup(Qtitan::RibbonPage* page, int spacing = 12);
    void addCursorGroup(Qtitan::RibbonPage* page);
    // A big button that keeps its large image in every size; `wrap` false keeps one text line.
    void addBigButton(Qtitan::RibbonGroup* group, QAction* action, bool wrap = true, QMenu* menu = nullptr,
                      int popupMode = -1);
    QMenu* makeDropMenu(QWidget* parent);

    // Commands.
    void sendEvent(const QString& category, const QString& action, const QString& label = QString()) const;
    QString documentPath() const;
    bool isHomeCurrent() const { return currentPageIndex() == ovd::HomePage; }
    void markupRule(ovd::AnnotationType kind, const QString& eventName, bool checked);
    void onHighlightTriggered(bool checked);
    void onFullScreenTriggered();
    void onRibbonPageChanged(Qtitan::RibbonPage* page);
    void onStickerActionToggled(bool checked);
    void applySaveRuleOnModify(bool modify);
    void applySaveRuleExactly(bool enabled);
    void onOpenFileFinished(const DocOpenRspParam& param);
    void onFileSave();
    void rebuildRecentList();
    void onRecentRowChosen(void* row);
    void exportTo(const QString& label, int target);
    void convertDocument(int target) const;
    void onSaveToCloud();
    void onCloudActionTriggered();
    void uploadToCloud(CloudFilePropInfo info);
    void showPageMode(int value, bool fromMenu);
    void showFitType(int value, bool fromMenu);
    void onSnapshotCanUndo();
    void rotatePages(bool clockwise);
    void print();

    QSharedPointer<DocBusinessController> m_controller;
    QActionGroup* m_toolGroup = nullptr;
    QAction* m_currentTool = nullptr;
    QAction* m_previousTool = nullptr;
    int m_leftPageIndex = 0;

    QAction* m_handAction = nullptr;
    QAction* m_selectAction = nullptr;
    QAction* m_highlightAction = nullptr;
    QAction* m_underlineAction = nullptr;
    QAction* m_strikethroughAction = nullptr;
    QAction* m_tildeAction = nullptr;
    QAction* m_stickerAction = nullptr;
    QAction* m_editAction = nullptr;
    QAction* m_addTextAction = nullptr;
    QAction* m_addImageAction = nullptr;
    QAction* m_cropAction = nullptr;
    QAction* m_ocrAction = nullptr;
    QAction* m_fullScreenAction = nullptr;
    QAction* m_quickSaveAction = nullptr;
    QAction* m_quickPrintAction = nullptr;
    QAction* m_fileSaveAction = nullptr;
    QAction* m_saveToCloudAction = nullptr;
    QAction* m_undoAction = nullptr;
    QAction* m_redoAction = nullptr;
    QAction* m_viewModeAction = nullptr;
    QAction* m_fitAction = nullptr;
    QActionGroup* m_fitGroup = nullptr;
    QAction* m_previousViewAction = nullptr;
    QAction* m_nextViewAction = nullptr;
    QAction* m_minimizeAction = nullptr;
    QAction* m_cloudAction = nullptr;
    QAction* m_ocrDownloadAction = nullptr;
    QAction* m_searchAction = nullptr;
    QAction* m_aiAction = nullptr;
    QAction* m_selectPageAction = nullptr;
    QAction* m_leftRotateAction = nullptr;
    QAction* m_rightRotateAction = nullptr;
    QAction* m_deletePageAction = nullptr;
    QAction* m_extractAction = nullptr;
    QAction* m_encryptAction = nullptr;

    QMenu* m_fileMenu = nullptr;
    QMenu* m_exportMenu = nullptr;
    MoreTabMenu* m_recentList = nullptr;
    QHash<QListWidgetItem*, QString> m_recentRows;
    // Entries whose menus are the recent list and the Export submenu; they have no parent.
    QScopedPointer<QAction> m_openRecentAction;
    QScopedPointer<QAction> m_exportAction;
    QMenu* m_toOfficeMenu = nullptr;
    QMenu* m_viewModeMenu = nullptr;
    QMenu* m_fitMenu = nullptr;
    QPointer<StickerMenu> m_stickerMenu;
    // Parentless pop-ups (their windows float free of the bar), owned by the bar.
    QScopedPointer<AnnotColorMenu> m_colorMenus[4];
    QScopedPointer<PageSelectWidget> m_pageSelectWidget;

    QTimer m_syncAnimationTimer;
    QString m_cloudIconFile; // the file the cloud action's icon was read from; empty while turning
    int m_animationFrame = 0;
    int m_firstShowDone = 0;
    QSharedPointer<ProPertiesWidget> m_propertiesDialog;
    QSharedPointer<PreferencesDlg> m_preferencesDialog;
    QSharedPointer<EncryptWidget> m_encryptDialog;

    // Convert page: the Create PDF menu (made with the shared pop-ups) and the More menu.
public:
    CreatePdfMenu* createPdfMenu() const { return m_createPdfMenu; }
    QMenu* convertMoreMenu() const { return m_convertMoreMenu; }

private:
    void buildCreatePdfMenu();
    // Runs the conversion slot with true on `triggered`, after the page's source event if asked.
    void connectConversion(QAction* action, void (DocPageRibbonTabBar::*slot)(bool), bool sourceEvent);
    CreatePdfMenu* m_createPdfMenu = nullptr;
    QMenu* m_convertMoreMenu = nullptr;

    // OCR command and the cloud and OCR-download indicators (DocPageRibbonOcr.cpp, DocPageRibbonCloud.cpp).
public:
    // What follows the save prompt: the permission, then the OCR dialog or the download offer.
    void startOcrCommand();
    int syncAnimationFrame() const { return m_animationFrame; }
    bool isSyncAnimating() const { return m_syncAnimationTimer.isActive(); }
    int ocrDownloadPercent() const { return m_ocrDownloadPercent; }

private:
    void runOcrCommand();
    QString ocrInputPath() const;
    void connectOcrDownload();
    void onOcrDownloadActionTriggered();
    int m_ocrDownloadPercent = 0;
};
