// The quick-access bar, the File menu with its Export submenu and recent files, the save rule,
// and the shared pop-ups of the ribbon.
#include "DocPageRibbonTabBar.h"

#include "annot/AnnotColorMenu.h"
#include "app/GaDealer.h"
#include "app/GuiUtil.h"
#include "app/HistoryConfig.h"
#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/StartupPhase.h"
#include "app/ToolUtil.h"
#include "app/UserGuidePath.h"
#include "app/appConfig.h"
#include "doctab/StickerMenu.h"
#include "engine/DocBusinessController.h"
#include "pages/PageSelectWidget.h"
#include "ribbon/RibbonQuickAccessBar.h"
#include "view/DocumentView.h"
#include "widgets/MenuStyle.h"
#include "widgets/MoreTabMenu.h"

#include <QDebug>
#include <QFileInfo>
#include <QListWidgetItem>
#include <QMenu>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>

#include <algorithm>

namespace {
// Builds the quick-access bar and, from within it, the File menu, the Export submenu, the recent
// list and the pop-ups. The save state arrives as signals from the controller's SignalCenter and
// is applied to the bar's and the menu's save action together. The recent list is rebuilt from the
// history whenever that reports a change, and a chosen row is turned back into a path through a
// map. Opening and closing are only signalled outwards, while saving, printing and exporting go
// through the controller or the conversion slots.
constexpr int kPrintDelayMs = 100;
constexpr int kFileMenuMinWidth = 162;
constexpr int kExportMenuWidth = 136;

// Shared by the File menu and its Export submenu, so a change here shows in both. It is read as
// Latin-1 and must stay within that character set.
const char kFileMenuSheet[] =
    "QMenu { background: #FFFFFF; border: 1px solid #E1E4E8; border-radius: 6px; padding: 6px; }"
    "QMenu::item { padding: 7px 24px 7px 10px; border-radius: 4px; color: #262B33; }"
    "QMenu::item:selected { background: #EEF2F8; }"
    "QMenu::item:disabled { color: #A8ADB5; }"
    "QMenu::icon { padding-left: 8px; }"
    "QMenu::separator { height: 1px; background: #E6E8EB; margin: 4px 6px; }"
    "QMenu::right-arrow { image: url(:/img/ribbonbar/file/arrow-right.svg); width: 12px; height: 12px; "
    "margin-right: 6px; }";

// The sticker menu is made once and lives as long as the process.
QPointer<StickerMenu>& processStickerMenu()
{
    // A QPointer turns null if the menu is ever destroyed, which lets stickerMenu() notice and
    // make a new one instead of handing out a dangling pointer.
    static QPointer<StickerMenu> menu;
    return menu;
}
} // namespace

// Order matters here: buildFileMenu must run before the button takes m_fileMenu, and both save
// actions must exist before the SignalCenter is connected, because the save rule sets the two
// without testing for null.
void DocPageRibbonTabBar::buildQuickAccessBar()
{
    Qtitan::RibbonQuickAccessBar* quick = quickAccessBar();
    quick->setVisible(true);
    quick->actionCustomizeButton()->setVisible(false);

    m_quickSaveAction = makeAction(QStringLiteral(":/img/ribbonbar/quickbar/save.svg"), tr("&Save"));
    m_quickSaveAction->setToolTip(tr("Save"));
    m_quickPrintAction = makeAction(QStringLiteral(":/img/ribbonbar/quickbar/print.svg"), tr("&Print..."));
    m_quickPrintAction->setPriority(QAction::LowPriority);

    auto* fileButton = new QToolButton(quick);
    fileButton->setIcon(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/quickbar/file_toolbtn.svg")));
    fileButton->setText(QStringLiteral("File"));
    fileButton->setPopupMode(QToolButton::InstantPopup);
    fileButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    fileButton->setObjectName(QStringLiteral("FileButton"));
    buildFileMenu();
    fileButton->setMenu(m_fileMenu);
    // Alt+F opens the File menu, as in every program with one.
    auto* fileKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F), this);
    fileKey->setContext(Qt::WindowShortcut);
    connect(fileKey, &QShortcut::activated, fileButton, &QToolButton::showMenu);

    quick->addWidget(fileButton);
    quick->addSeparator();
    quick->addAction(m_quickSaveAction);
    quick->addAction(m_quickPrintAction);

    // The undo stack itself keeps the enabled state and text of the actions it creates in step
    // with its contents, so nothing else in this file enables or disables them.
    QUndoStack* stack = m_controller->undoStack().data();
    m_undoAction = stack->createUndoAction(this, tr("&Undo"));
    m_undoAction->setIcon(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/quickbar/undo.svg")));
    m_undoAction->setShortcuts(QKeySequence::Undo);
    m_undoAction->setToolTip(tr("Undo"));
    m_redoAction = stack->createRedoAction(this, tr("&Redo"));
    m_redoAction->setIcon(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/quickbar/redo.svg")));
    m_redoAction->setShortcuts(QKeySequence::Redo);
    m_redoAction->setToolTip(tr("Redo"));
    quick->addAction(m_undoAction);
    quick->addAction(m_redoAction);
    quick->addSeparator();

    connect(m_quickSaveAction, &QAction::triggered, this, [this] { emit m_controller->signalCenter()->saveFile(SaveOnly); });
    connect(m_quickPrintAction, &QAction::triggered, this, [this] { print(); });

    // The two signals differ in one point: docModify keeps saving possible for a temporary
    // document, while docNoUndoModify sets exactly the state it carries.
    SignalCenter* hub = m_controller->signalCenter().data();
    connect(hub, &SignalCenter::docModify, this, &DocPageRibbonTabBar::applySaveRuleOnModify);
    connect(hub, &SignalCenter::docNoUndoModify, this, &DocPageRibbonTabBar::applySaveRuleExactly);
}

// A temporary document can be saved even when unmodified. With modify false, saving is enabled for
// a temporary document and disabled for an ordinary one; with modify true it is enabled for both.
void DocPageRibbonTabBar::applySaveRuleOnModify(bool modify)
{
    applySaveRuleExactly(modify || m_controller->isTemporaryDocument());
}

// The one place that sets the save actions; both change together so that the bar and the menu
// cannot disagree.
void DocPageRibbonTabBar::applySaveRuleExactly(bool enabled)
{
    m_quickSaveAction->setEnabled(enabled);
    m_fileSaveAction->setEnabled(enabled);
}

// Sets the starting state after an open: saving is offered only for a temporary document, and the
// cloud action shows a completed sync when the document already has a cloud file id.
void DocPageRibbonTabBar::onOpenFileFinished(const DocOpenRspParam&)
{
    applySaveRuleExactly(m_controller->isTemporaryDocument());
    setCloudSyncState(m_controller->fileRecords().cloudFileId().isEmpty() ? QStringLiteral("sync-to-cloud")
                                                                          : QStringLiteral("sync-complete"));
}

void DocPageRibbonTabBar::print()
{
    if (m_controller)
        m_controller->printRoute().print();
}

// Entries appear in the order they are added. The recent action and its list must exist before
// rebuildRecentList runs at the end, and the Export submenu before the action that carries it.
// Most shortcuts of the document commands live on these entries.
void DocPageRibbonTabBar::buildFileMenu()
{
    m_fileMenu = new QMenu(this);
    m_fileMenu->setMinimumWidth(kFileMenuMinWidth);
    m_fileMenu->setStyle(new MenuStyle(m_fileMenu));
    m_fileMenu->setStyleSheet(QString::fromLatin1(kFileMenuSheet));
    m_fileMenu->setObjectName(QStringLiteral("RibbonFileMenu"));

    QAction* open = m_fileMenu->addAction(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/file/open.svg")), tr("Open"));
    open->setShortcuts(QKeySequence::Open);
    connect(open, &QAction::triggered, this, [this] {
        sendEvent(QStringLiteral("File"), QStringLiteral("Open"));
        QStringList context = GaDealer::instance()->openContext();
        // Entry 0 is overwritten just below, so an empty list needs one element first; further
        // entries are kept as they were.
        if (context.isEmpty())
            context.append(QString());
        context[0] = QStringLiteral("FromFileMenu");
        GaDealer::instance()->setOpenContext(context);
        emit openFileRequested(QString());
    });

    m_recentList = new MoreTabMenu(this);
    m_recentList->setListName(tr("Recent Files"));
    m_recentList->setListSizeLimits(550, 600, 0, 550);
    // QMenu does not take ownership of an action added by pointer, so the member keeps it alive
    // and deletes it. The Export action further down is held the same way.
    m_openRecentAction.reset(
        new QAction(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/file/recent.svg")), tr("Open Recent")));
    m_openRecentAction->setMenu(m_recentList);
    m_fileMenu->addAction(m_openRecentAction.get());
    connect(m_recentList, &MoreTabMenu::ToTriggered, this, &DocPageRibbonTabBar::onRecentRowChosen);
    m_fileMenu->addSeparator();

    m_fileSaveAction =
        m_fileMenu->addAction(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/file/save.svg")), tr("&Save"));
    // The save key belongs to this entry alone. Were the quick-access action to carry it too, Qt
    // would find the shortcut ambiguous and trigger neither.
    m_fileSaveAction->setShortcuts(QKeySequence::Save);
    connect(m_fileSaveAction, &QAction::triggered, this, &DocPageRibbonTabBar::onFileSave);
    QAction* saveAs =
        m_fileMenu->addAction(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/file/saveas.svg")), tr("Save as"));
    saveAs->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    connect(saveAs, &QAction::triggered, this, [this] {
        sendEvent(QStringLiteral("File"), QStringLiteral("SAVEAS"));
        m_controller->saveRoute().saveAs(documentPath(), QString(), SaveAsFollowUp::ReplaceTab);
    });
    m_saveToCloudAction =
        m_fileMenu->addAction(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/file/savecloud.svg")), tr("Save to Cloud"));
    m_saveToCloudAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+C")));
    connect(m_saveToCloudAction, &QAction::triggered, this, &DocPageRibbonTabBar::onSaveToCloud);
    m_fileMenu->addSeparator();

    QAction* printEntry =
        m_fileMenu->addAction(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/file/print.svg")), tr("Print"));
    printEntry->setShortcuts(QKeySequence::Print);
    // Printing starts from the event loop 100 ms after the click, not inside the menu's own
    // trigger. Passing this as the timer's context drops the call if the ribbon is destroyed in
    // between.
    connect(printEntry, &QAction::triggered, this, [this] { QTimer::singleShot(kPrintDelayMs, this, [this] { print(); }); });
    buildExportMenu();
    m_exportAction.reset(new QAction(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/file/export.svg")), tr("Export")));
    m_exportAction->setMenu(m_exportMenu);
    m_fileMenu->addAction(m_exportAction.get());
    m_fileMenu->addSeparator();

    QAction* close =
        m_fileMenu->addAction(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/file/close.svg")), tr("Close"));
    close->setShortcuts(QKeySequence::Close);
    connect(close, &QAction::triggered, this, &DocPageRibbonTabBar::slotClose);
    QAction* properties =
        m_fileMenu->addAction(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/file/properties.svg")), tr("Properties"));
    properties->setShortcut(QKeySequence(QStringLiteral("Ctrl+D")));
    connect(properties, &QAction::triggered, this, &DocPageRibbonTabBar::slotProperties);
    m_fileMenu->addSeparator();
    QAction* preferences =
        m_fileMenu->addAction(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/file/preferences.svg")), tr("Preferences"));
    preferences->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
    connect(preferences, &QAction::triggered, this, &DocPageRibbonTabBar::slotPreferences);

    // Checked at each opening, as a document can gain a cloud file id while its ribbon exists;
    // once it has one, the entry is disabled.
    connect(m_fileMenu, &QMenu::aboutToShow, this,
            [this] { m_saveToCloudAction->setEnabled(m_controller->fileRecords().cloudFileId().isEmpty()); });

    // Filled once by hand, since the signal connected below only reports later changes.
    rebuildRecentList();
    if (HistoryConfig* history = PDFClientConfig::instance()->history)
        connect(history, &HistoryConfig::ToUpdateOpenHis, this, &DocPageRibbonTabBar::rebuildRecentList);
    buildSharedPopups();
}

// A document inside the ocrTemp folder of the application data is not saved in place: it goes to
// Save As with a path that ToolUtil derives for the desktop. The slash that ends the folder name
// matters, so a file in ocrTemp is caught but one in a sibling folder ocrTemp2 is not. Every other
// document takes the normal save signal.
void DocPageRibbonTabBar::onFileSave()
{
    sendEvent(QStringLiteral("File"), QStringLiteral("SAVE"));
    const QString path = documentPath();
    const QString ocrFolder =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/ocrTemp/");
    if (path.contains(ocrFolder, Qt::CaseSensitive))
        m_controller->saveRoute().saveAs(ToolUtil::desktopFilePath(path), QString(), SaveAsFollowUp::ReplaceTab);
    else
        emit m_controller->signalCenter()->saveFile(SaveOnly);
}

namespace {

// The documents of the recent list as the start page shows them: most recently opened first, as
// many as the preferences keep. The user guide the first start lists stays out until it has been
// read (a view of it kept).
QList<PdfConfigPtr> recentRecords(const QList<PdfConfigPtr>& history)
{
    const QString guide = userGuidePath();
    QList<PdfConfigPtr> records;
    for (const PdfConfigPtr& record : history) {
        // Negative flags count as none. Without qMax, a value of -1 has every bit set and would
        // pass the Recent test.
        if (!record || !record->docInfo || !(qMax(0, record->fileFlags) & PdfHistoryConfig::Recent))
            continue;
        // A scale of 0 stands for a guide that has not been viewed yet; any other document with
        // that scale stays in the list.
        if (record->docInfo->path() == guide && record->scale == 0)
            continue;
        records.append(record);
    }
    // The stable sort leaves records with equal open times in history order. The comparison may
    // dereference freely because null records were dropped above.
    std::stable_sort(records.begin(), records.end(),
                     [](const PdfConfigPtr& a, const PdfConfigPtr& b) { return a->openTime > b->openTime; });
    // At least one record is kept even if the preference is 0 or negative. With a limit of 10, 14
    // records are cut to the 10 newest, while 6 stay as they are.
    const int limit = qMax(1, PDFClientConfig::instance()->preferences->preferParam().Recent);
    if (records.size() > limit)
        records.resize(limit);
    return records;
}

} // namespace

// Replaces the rows with the current records. When there are none, or no history object exists,
// the entry is disabled and the method returns early; old rows may remain but cannot be reached
// through the disabled entry.
void DocPageRibbonTabBar::rebuildRecentList()
{
    HistoryConfig* history = PDFClientConfig::instance()->history;
    const QList<PdfConfigPtr> records = recentRecords(history ? history->historyList() : QList<PdfConfigPtr>());
    if (records.isEmpty()) {
        m_openRecentAction->setEnabled(false);
        return;
    }
    // Once disabled by an empty history, the entry comes back as soon as there is a record.
    m_openRecentAction->setEnabled(true);
    // The map is keyed by row pointers, so it must be emptied together with the list; a key left
    // behind would refer to a row that is no longer shown.
    m_recentRows.clear();
    m_recentList->clearItems();
    for (const PdfConfigPtr& record : records) {
        const QString path = record->docInfo->path();
        // The row shows only the file name, so two files of the same name in different folders
        // look alike; the map keeps the full path of each.
        QListWidgetItem* row = m_recentList->addItem(QFileInfo(path).fileName());
        m_recentRows.insert(row, path);
    }
}

// The pointer serves only as a key and is never dereferenced; one that is not in the map gives an
// empty path. The path is copied out before the signal, since opening a document can update the
// history and rebuild the rows. The File menu is hidden explicitly afterwards.
void DocPageRibbonTabBar::onRecentRowChosen(void* row)
{
    sendEvent(QStringLiteral("File"), QStringLiteral("OpenRecent"));
    const QString path = m_recentRows.value(static_cast<QListWidgetItem*>(row));
    emit openFileRequested(path);
    m_fileMenu->hide();
}

void DocPageRibbonTabBar::buildExportMenu()
{
    m_exportMenu = new QMenu(this);
    m_exportMenu->setFixedWidth(kExportMenuWidth);
    m_exportMenu->setStyle(new MenuStyle(m_exportMenu));
    m_exportMenu->setStyleSheet(QString::fromLatin1(kFileMenuSheet));
    struct Entry {
        const char* text;
        const char* icon;
        // The label goes into the usage event and stays untranslated, so events read the same in
        // every interface language; text is what the user sees.
        const char* label;
        int target;
    };
    // The targets must match the numbers the conversion slots pass to convertDocument, such as 11
    // for text in slotToTXT, and exportTo switches on 12, 13 and 14.
    static const Entry entries[] = {
        {QT_TR_NOOP("Word"), ":/img/ribbonbar/convert/word.svg", "Word", 0},
        {QT_TR_NOOP("Excel"), ":/img/ribbonbar/convert/excel.svg", "Excel", 2},
        {QT_TR_NOOP("Powerpoint"), ":/img/ribbonbar/convert/ppt.svg", "Powerpoint", 4},
        {QT_TR_NOOP("Image"), ":/img/ribbonbar/convert/image.svg", "Image", 6},
        {QT_TR_NOOP("Text"), ":/img/ribbonbar/convert/txt.svg", "Text", 11},
        {QT_TR_NOOP("RTF"), ":/img/ribbonbar/convert/rtf.svg", "RTF", 12},
        {QT_TR_NOOP("EPUB"), ":/img/ribbonbar/convert/epub.svg", "EPUB", 13},
        {QT_TR_NOOP("PDF/A"), ":/img/ribbonbar/convert/pdf.svg", "PDF/A", 14},
    };
    for (const Entry& entry : entries) {
        QAction* action = m_exportMenu->addAction(GuiUtil::icon(QString::fromLatin1(entry.icon)), tr(entry.text));
        const QString label = QString::fromLatin1(entry.label);
        const int target = entry.target;
        connect(action, &QAction::triggered, this, [this, label, target] { exportTo(label, target); });
    }
}

// Reports the export and its source, then converts. EPUB and PDF/A use the plain slots because
// their GA versions would send ConvertSource again, naming the Convert page as the source. RTF
// goes through its slot, which adds the ToRTF event. The remaining targets, such as 0 for Word, go
// straight to convertDocument without an event of their own.
void DocPageRibbonTabBar::exportTo(const QString& label, int target)
{
    sendEvent(QStringLiteral("File"), QStringLiteral("Export"), label);
    sendEvent(QStringLiteral("Convert"), QStringLiteral("ConvertSource"), QStringLiteral("FromFileExport"));
    switch (target) {
    case 12:
        slotToRTFGA(true);
        break;
    case 13:
        slotToEpub(true);
        break;
    case 14:
        slotToPDFA(true);
        break;
    default:
        convertDocument(target);
    }
}

void DocPageRibbonTabBar::buildSharedPopups()
{
    // The sticker menu is shared by every ribbon of the process.
    for (int kind = ovd::Highlight; kind <= ovd::Tilde; ++kind) {
        // The kinds are numbered from 1 and the array from 0, hence kind - 1, the same mapping
        // slotColorMenu uses. The menus have no parent widget, so the member pointers own them.
        m_colorMenus[kind - 1].reset(new AnnotColorMenu(nullptr, kind));
        connect(m_colorMenus[kind - 1].data(), &AnnotColorMenu::ToColorChange, this, &DocPageRibbonTabBar::slotColorMenu);
    }
    // Made without a parent as well, so its lifetime rests on the member alone.
    m_pageSelectWidget.reset(new PageSelectWidget(m_controller, nullptr));
    // Preparing the stickers reads their package: done after the first frame, or when needed.
    StartupPhase::later(this, [this] { stickerMenu(); });
    buildCreatePdfMenu();
}

// Returns the shared menu, making it if no ribbon has done so yet. It has no parent, so it
// outlives the ribbon that made it. Every ribbon connects to the same menu and hears each choice,
// which is why slotStickerMenu checks that its own document is on screen.
StickerMenu* DocPageRibbonTabBar::stickerMenu()
{
    if (m_stickerMenu)
        return m_stickerMenu;
    QPointer<StickerMenu>& shared = processStickerMenu();
    if (!shared)
        shared = new StickerMenu;
    // Remembering the menu makes later calls return early. Without that, each call would connect
    // again and one choice would run slotStickerMenu several times.
    m_stickerMenu = shared;
    connect(m_stickerMenu, &StickerMenu::ToStickerSelected, this, &DocPageRibbonTabBar::slotStickerMenu);
    return m_stickerMenu;
}
