#pragma once

#include "app/OpenFollowUp.h"
#include "app/TabState.h"
#include "doctab/DocTabPage.h"
#include "engine/DocTaskParams.h"

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AboutWidget;
struct CloudFilePropInfo;
class DocBusinessController;
class DocTabPage;
class HomeTabPage;
class QAction;
class QMenu;
class nTabWidget;
namespace QWK {
class WidgetWindowAgent;
class WindowBar;
class WindowButton;
} // namespace QWK

// The program's frameless top-level window: the tab strip is its title bar, under it the start
// page or the current document tab. Deleted when closed; registered with the framework for its
// whole life.
class QTimer;

class MainWindow final : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;
    Q_DISABLE_COPY_MOVE(MainWindow)

    // Opening (every road ends in openDocument).
    void openDocument(const QString& path, TabState openTag, OpenFollowUp openOperator);
    void openFile(const QString& path);
    // The documents the program starts with: each opens in a tab of its own. The start page is
    // hidden before the window first shows, so that nothing of it is made for a frame nobody
    // sees; it comes back when none of them opened.
    void hideStartPageForDocuments();
    void openStartDocuments(const QStringList& paths);
    // Brings a tab of the same file, in any window, to the front; false when none holds it.
    bool findOpenTab(const QString& path);
    // Settles a working copy of `path` left on disk; true when the user is asked about it, and
    // their answer opens what they chose (or nothing).
    bool askAboutKeptWorkingCopy(const QString& path, TabState openTag, OpenFollowUp openOperator);
    // Opens `path` in a new tab; a kept working copy of it is settled.
    void openSettledDocument(const QString& path, TabState openTag, OpenFollowUp openOperator);

    // Closing, without a loop of its own: a tab with unsaved changes is asked about, and `then`
    // hears whether the user went on (true: the tab is closed, or goes once its save has
    // finished; also when it went meanwhile) or cancelled (false).
    using CloseThen = std::function<void(bool goOn)>;
    void askToCloseTab(int pageId, CloseThen then = {});
    // Asks about each document in turn and closes the window once its tabs are gone; `then`
    // hears false when the user cancelled a question (the tabs after it stay).
    void closeAllTabsAndWindow(CloseThen then = {});
    void saveAndCloseTab(int pageId);
    void saveTab(int saveAction, int pageId);
    void closeWindowLater();
    // Both tell `asked` false at the first tab whose closing the user cancelled. After true, the
    // window emits tabsClosed once those tabs are gone, or tabsCloseFailed when a save for them
    // failed or its dialog was cancelled (connect before calling).
    void closeAllDocumentTabs(CloseThen asked = {});
    void closeCloudFileTabs(CloseThen asked = {});
    bool hasCloudFileTab() const;
    // A tab whose document has not loaded yet (it may still ask for a password).
    bool hasTabStillOpening() const;
    // Shut-down only: every tab goes at once without asking (working copies are put in place).
    void closeAllTabs();
    // Closes the busy overlay of a running save; nothing while there is none.
    void closeProcessing() {}

    nTabWidget* tabWidget() const { return m_tabWidget; }
    HomeTabPage* homeTabPage() const { return m_homePage; }
    // The tips (document paths) of the tabs, in page-stack order.
    QStringList tabTips() const;
    // The document tabs, in page-stack order.
    QList<DocTabPage*> tabPages() const;
    // Every path this window was asked to open, in order.
    QStringList openedFiles() const { return m_openedFiles; }
    DocTabPage* docTabPage(int pageId) const;

    void reportStartupTime(bool startedWithFile);
    // The letter picture on the user button: the e-mail's first character, "U" without one.
    void setUserLetterIcon();
    // The automatic update check, once per process (deploy.ini "Update/AutoCheck" may turn it off).
    static void runAutomaticUpdateCheck();
    static QString startupSecondsLabel(qint64 ms);

    // Test seam: called instead of the "Open PDF Files" dialog when set.
    using OpenFilesChooser = std::function<QStringList(QWidget* parent)>;
    static void setOpenFilesChooser(OpenFilesChooser chooser);
    // A document tab is built this long after the window shows or a tab opens, while the window
    // is idle, and taken by the next open; below 0 (the default) every open builds its own.
    static void setSpareTabDelay(int milliseconds);
    // What the program uses: long enough that a tab being opened has painted first.
    static constexpr int ProgramSpareTabDelayMs = 1000;
    // The tab built in advance, if one is ready.
    DocTabPage* spareTab() const;

signals:
    void winShow();
    void homePageChange(int num);
    void tabsClosed();
    void tabsCloseFailed();

public slots:
    void OnNewWindow(QWidget* page, QString title, QString tip);
    void OnTabDragEmpty(QWidget* tabWidget);
    void OnTabChanged(int pageIndex);
    void OnLogoBtnClicked();
    void onResizeContent(QSize size);
    void OnAddNew();
    void OnOpenFileWithTag(QString filePath, TabState tabTag);
    void OnCloseBtnClicked();
    void OnCloseTab(int tabIndex);
    void OnTryCloseTab(int tabIndex);
    void onContact();
    void onGuide();
    void onLoginStateChange(bool login);
    void onAbout();

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    enum class CloseRequest { None, AllTabs, CloudTabs };

    void setupUi();
    void setupCorners();
    void scheduleSpareTab();
    void buildSpareTab();
    // The later steps of a spare tab, each on a turn of its own (step 0 makes its next piece, 1
    // styles it, 2 draws it).
    void finishSpareTab(int step);
    void dropSpareTab();
    // The tab kept ready, or one still being made (`laidOut` false then); null when there is none.
    DocTabPage* takeSpareTab(bool* laidOut);
    void setupHelpMenu();
    void setupQuitAction();
    QList<QWidget*> tabStops() const;
    // The window's parts for F6: the title bar (the current document's tab first), then the
    // start page or the document tab's parts.
    QList<QList<QWidget*>> paneParts() const;
    void connectHelpHooks();
    void showHomePage();
    void setFullScreen(bool checked);

    // Wiring of a page that joined the tab widget (opened here or dragged in).
    void wirePage(QWidget* page);
    void unwirePage(QWidget* page);
    void setPageState(DocTabPage* page, TabStateBit bit, bool on);
    void applyOperator(DocTabPage* page, const DocOpenRspParam& response);
    void replaceCloudCopy(DocTabPage* page, const CloudFilePropInfo& record);
    void onWidgetCommand(const QString& name, const QString& eventName, const QVariant& value);

    // Saving by the state bits.
    int saveByStateBits(DocTabPage* page, int pageId, int saveAsFollowUp, SaveRspAction action);
    using SaveDone = std::function<void(MainWindow* window, int pageId, const DocSaveRspParam& response)>;
    void whenSaved(DocTabPage* page, TaskId taskId, SaveDone done);
    void onSaveFinished(DocTabPage* page, const DocSaveRspParam& response);
    void runSaveAction(DocTabPage* page, SaveRspAction action, const QString& path);
    void runSaveAsFollowUp(DocTabPage* page, SaveAsFollowUp followUp, const QString& path);
    QString copyToCloudSaveTarget(const DocTabPage* page, const CloudFilePropInfo& record);
    void startOcr(DocTabPage* page);
    void removeAutoSaveCopyLater(const QString& copyPath);

    void closeTabsWhere(CloseRequest kind, const std::function<bool(DocTabPage*)>& which, CloseThen asked);
    void askToCloseTabs(QList<QPointer<DocTabPage>> pages, CloseThen then);
    QList<QPointer<DocTabPage>> documentPages(const std::function<bool(DocTabPage*)>& which) const;
    // Whether the page is one of this window's tabs (it may have gone or moved to another window).
    bool holdsPage(const DocTabPage* page) const;
    static void quitInTurn(QList<QPointer<MainWindow>> windows);
    bool isCloudTab(const DocTabPage* page) const;
    void noteCloseFailure();
    void checkCloseRequest();

    QWidget* m_centerWidget = nullptr;
    QWK::WidgetWindowAgent* m_agent = nullptr;
    QWK::WindowBar* m_titleBar = nullptr;
    QWK::WindowButton* m_logoBtn = nullptr;
    QWK::WindowButton* m_userBtn = nullptr;
    QWK::WindowButton* m_loginBtn = nullptr;
    QWK::WindowButton* m_menuBtn = nullptr;
    QWK::WindowButton* m_minBtn = nullptr;
    QWK::WindowButton* m_maxBtn = nullptr;
    QWK::WindowButton* m_closeBtn = nullptr;
    nTabWidget* m_tabWidget = nullptr;
    HomeTabPage* m_homePage = nullptr;
    QSharedPointer<AboutWidget> m_about;
    bool m_maximizedBeforeFullScreen = false;
    std::unique_ptr<QMenu> m_helpMenu;
    QWidget* m_rightCorner = nullptr;
    QAction* m_contactAction = nullptr;
    QAction* m_guideAction = nullptr;
    QAction* m_aboutAction = nullptr;
    QAction* m_updateAction = nullptr;

    QHash<QWidget*, QList<QMetaObject::Connection>> m_pageConnections;
    // Closed pages not yet deleted: the window stays until they are gone.
    QList<QPointer<QWidget>> m_takenPages;
    QStringList m_openedFiles;
    // Documents whose kept working copy the user is being asked about.
    QStringList m_keptCopyAsked;
    // The view the next opened tab takes over (a Save As reopening the document).
    std::optional<DocTabPage::CarriedView> m_carriedView;
    CloseRequest m_closeRequest = CloseRequest::None;
    bool m_closeRequestFailed = false;
    bool m_closeCheckQueued = false;
    QPointer<DocTabPage> m_spareTab;
    QPointer<DocTabPage> m_spareInProgress; // made, not yet styled and drawn
    QString m_spareTabPrefs;
    QTimer* m_spareTimer = nullptr;
};
