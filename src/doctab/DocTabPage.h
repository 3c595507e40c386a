#pragma once

#include "app/TabState.h"
#include "app/ViewState.h"
#include "cloud/OssUploadParam.h"
#include "dunmoor/LifeCheck.h"
#include "engine/DocTaskParams.h"
#include "ribbon/RibbonPage.h"

#include <QRectF>
#include <QSharedPointer>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <vector>
#include <QWidget>

#include <optional>

class BottomStatusBar;
class DocBusinessController;
class DocPageRibbonTabBar;
class DocumentView;
class NavigationBar;
class NavigationView;
class PageManageWidget;
class PageOprView;
class PasswordDialogWidget;
class QHBoxLayout;
class QSplitter;
class QStackedWidget;
class QVBoxLayout;
class RightNavigationBar;
class RightStackedView;

// The widget of one open document. It builds and owns, in a fixed order, the document's
// controller, ribbon, navigation pane, page view, right-hand panel, page-management page and
// status bar, and is the switchboard between them. The main window creates it without parent
// and then emits openFile; the open result comes back to onOpenFileFinish.
class DocTabPage final : public QWidget, public LifeCheck {
    Q_OBJECT
public:
    // InSteps makes the controller only: buildStep makes the rest a piece at a time (a tab built
    // in the background), finishBuild at once.
    enum class Build { Whole, InSteps };
    explicit DocTabPage(QWidget* parent = nullptr, Build build = Build::Whole);
    ~DocTabPage() override;

    QSharedPointer<DocBusinessController> controller() const { return m_controller; }
    QSharedPointer<DocumentView> documentView() const { return m_docView; }
    // The navigation pane and the page-management page are made after the first page is on
    // screen; asking for one makes it at once.
    QSharedPointer<NavigationView> navigationView();
    NavigationBar* navigationBar() const { return m_naviBar; }
    RightStackedView* rightStackedView() const { return m_rightStackedView.data(); }
    QSharedPointer<PageManageWidget> pageManageWidget();
    DocPageRibbonTabBar* ribbonBar() const { return m_ribbonBar; }
    QSharedPointer<RightNavigationBar> rightNaviBar() const { return m_rightNaviBar; }
    BottomStatusBar* bottomBar() const { return m_bottomBar; }
    QStackedWidget* stackedWidget() const { return m_stackedWidget; }
    QSplitter* mainViewSplitter() const { return m_mainViewSplitter; }
    // The parts Tab walks in order: ribbon, navigation pane, page view, right panel, status bar
    // (the page-management page in place of the middle three while it shows). A part not built
    // yet is left out.
    QList<QWidget*> focusRegions() const;
    // The parts F6 moves between, each as its Tab stops, the first the one to land on: ribbon (its
    // page tabs first), navigation pane (its page, then its buttons), page view, right panel,
    // status bar; the page-management page in place of the middle three while it shows.
    QList<QList<QWidget*>> paneParts() const;
    // Makes the next piece of a tab built in steps; false once it is complete.
    bool buildStep();
    // The side panes a tab otherwise makes after its first page, one a call, for a tab made
    // ahead of use; false once all are made.
    bool buildSidePart();
    void finishBuild();
    QTimer* reportTimer() { return &m_reportTimer; }
    // The thumbnail strip; null until the navigation pane has one.
    PageOprView* thumbnailView() const;

    // The path last given to openFile.
    QString filePath() const { return m_openedPath; }
    // Marks the tab as holding a temporary OCR result, deleted with the tab.
    void setOpenFlag(bool temporaryOcrResult) { m_openFlag = temporaryOcrResult; }
    bool openFlag() const { return m_openFlag; }
    // Where the reader stands and which side panels are open, carried to the tab that shows the
    // same document under a new name (after Save As).
    struct CarriedView {
        ViewState state;
        int naviPage = 0;
        int rightView = -1;
    };
    CarriedView carriedView() const;
    // Taken instead of the history and preferences by the next open; set before openFile.
    void carryView(const CarriedView& view) { m_carried = view; }
    // Whether the open waits for the user's answer on the password prompt.
    bool isWaitingForPassword() const { return m_passwordAsked; }
    static constexpr int kFloatBarWidth = 576;
    static constexpr int kReportIntervalMs = 28800000;
    static constexpr int kCoverDelayMs = 100;
    static constexpr int kCoverLatestMs = 1000;

signals:
    void openFileInTab(QString filePath, QVariant variant = QVariant());
    // Starts the load: the tab hands it to its controller.
    void openFile(QString filePath, QString pwd = QString());
    // The document asks for another file (an empty path: the open dialog).
    void openNewFile(QString filePath);
    void openNewFileWithFlag(QString filepath, TabState tabTag);
    // The tab asks its window to close it.
    void toClose();
    // The file could not be opened, or the user gave up on its password.
    void cancelOpenFile(DocTabPage* page);
    void sigFullScreen(bool bChecked);
    // The opened document is laid out, in its first view and in read mode.
    void documentShown();

public slots:
    void onOpenFileFinish(DocOpenRspParam param);
    void slotFullScreen(bool bChecked);
    void slotCropPage(bool bChecked);
    void slotCropPageFromMenu(bool bChecked);
    void slotPageChange(Qtitan::RibbonPage* page);
    void slotViewChange(int index);
    void onUpdateBottomBar(int newWidgetIndex);
    void onUploadProgress(OssUploadParam param);
    void onReportTimeout();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // The tab shows no focus of its own. QWidget repaints a widget whose focus changes, and the
    // tab's repaint is the whole tab: focus passing from it to the page view (every open does
    // that) would draw the ribbon, panels and pages all over again.
    void focusInEvent(QFocusEvent*) override {}
    void focusOutEvent(QFocusEvent*) override {}

private:
    void buildChrome();
    void buildViews();
    void initConnections();
    void makeNavigationView();
    void buildNavigationView();
    void buildPageManageWidget();
    void afterFirstPage(std::function<void()> job);
    void runAfterFirstPage();
    void showOpenedDocument(const DocOpenRspParam& param, QStringList& context);
    static void sendOpenResult(const QStringList& context);
    void sendOpenResultWithTraits(PDFDocument* document, const QStringList& context);
    void readTraits(PDFDocument* document, const QStringList& context);
    void askOpenPassword(const DocOpenRspParam& param);
    void onPasswordAnswered(const QString& path, int button);
    // Where and how a newly opened document is first shown: the preferences, or with Restore on
    // what its history (or its cloud binding) kept.
    struct ViewPlan {
        int page = 0;
        int viewType = 1;
        int fitType = 1;
        double zoom = 1.0;
        QRectF viewRect; // the visible area, from the page's top down; empty: the page's top
        int naviPage = 0;
    };
    ViewPlan viewPlan(const QString& path) const;
    void restoreView(const DocOpenRspParam& param, const ViewPlan& plan);
    void closePasswordPrompt();
    void holdChrome(bool hold);
    void scheduleCover(const DocOpenRspParam& param);
    void updateCover(const DocOpenRspParam& param);
    void storeReadingPosition();
    void removeTemporaryOcrResult(const QString& path) const;
    void toggleBottomBarFloat();
    void updateBottomBarDock();
    void updateBottomBarGeometry();
    void detachSharedWidgets();

    DocPageRibbonTabBar* m_ribbonBar = nullptr;
    BottomStatusBar* m_bottomBar = nullptr;
    QVBoxLayout* m_mainLayout = nullptr;
    QHBoxLayout* m_documentAreaLayout = nullptr;
    QSplitter* m_mainViewSplitter = nullptr;
    NavigationBar* m_naviBar = nullptr;
    QSharedPointer<NavigationView> m_naviView;
    QSharedPointer<DocumentView> m_docView;
    QSharedPointer<DocBusinessController> m_controller;
    QSharedPointer<PasswordDialogWidget> m_passwordDialog;
    QSharedPointer<RightNavigationBar> m_rightNaviBar;
    QSharedPointer<RightStackedView> m_rightStackedView;
    QSharedPointer<PageManageWidget> m_pageManageWidget;
    QStackedWidget* m_stackedWidget = nullptr;
    QWidget* m_documentArea = nullptr;
    int m_floatBarWidth = kFloatBarWidth;
    QTimer m_reportTimer;
    // Builds the edit properties panel once the view has been still for a while.
    QTimer m_panelPrepareTimer;
    QMetaObject::Connection m_panelPrepareOnScroll;
    bool m_openFlag = false;
    QString m_openedPath;
    // The password prompt is up and its answer not given yet.
    bool m_passwordAsked = false;
    bool m_positionStored = false;
    std::optional<CarriedView> m_carried;
    // The last successful open, for the parts made after it.
    std::optional<DocOpenRspParam> m_openResult;
    int m_buildStep = 0;
    // Parts made after the first page, held while an open is on its way to the screen.
    bool m_openPending = false;
    std::vector<std::function<void()>> m_afterFirstPage;
};
