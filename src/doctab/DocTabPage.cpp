#include "doctab/DocTabPage.h"

#include "app/HistoryConfig.h"
#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/StartupPhase.h"
#include "app/StartupTrace.h"
#include "cloud/CloudManager.h"
#include "convert/ConvertBusinessController.h"
#include "convert/ConvertInstance.h"
#include "doctab/BottomStatusBar.h"
#include "doctab/DocControllerWiring.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "doctab/DocTabAccessible.h"
#include "doctab/RightNavigationBar.h"
#include "doctab/RightStackedView.h"
#include "doctab/ViewParts.h"
#include "engine/DocBusinessController.h"
#include "navigation/NavigationBar.h"
#include "navigation/NavigationView.h"
#include "navigation/ThumbnailView.h"
#include "pages/CropModeManager.h"
#include "pages/PageManageView.h"
#include "pages/PageManageWidget.h"
#include "pages/PageSelectWidget.h"
#include "view/DocumentView.h"
#include "ribbon/RibbonTabBar.h"
#include "widgets/DialogMgr.h"
#include "widgets/FocusWalk.h"
#include "widgets/PasswordDialogWidget.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <utility>

DocTabPage::DocTabPage(QWidget* parent, Build build) : QWidget(parent)
{
    StartupTrace::mark("tabBegin");
    setFocusPolicy(Qt::ClickFocus);
    installDocTabAccessibility();
    installViewParts();
    installDocControllerServices();
    m_controller = QSharedPointer<DocBusinessController>(new DocBusinessController());
    m_mainLayout = new QVBoxLayout();
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->setSpacing(0);
    if (build == Build::Whole)
        finishBuild();
}

// Every later part takes the controller, and the controller's tab binding needs the page view:
// the order matters. The ribbon alone is the largest piece.
bool DocTabPage::buildStep()
{
    switch (m_buildStep) {
    case 0:
        m_ribbonBar = new DocPageRibbonTabBar(m_controller, this);
        m_mainLayout->addWidget(m_ribbonBar);
        connect(m_ribbonBar, &DocPageRibbonTabBar::closeRequested, this, &DocTabPage::toClose);
        connect(m_ribbonBar, &DocPageRibbonTabBar::openFileRequested, this, &DocTabPage::openNewFile);
        break;
    case 1:
        buildChrome();
        break;
    case 2:
        buildViews();
        initConnections();
        StartupTrace::mark("tabBuilt");
        break;
    default:
        return false;
    }
    return ++m_buildStep < 3;
}

void DocTabPage::finishBuild()
{
    while (buildStep()) {
    }
}

void DocTabPage::buildChrome()
{
    m_stackedWidget = new QStackedWidget(this);
    m_stackedWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_mainLayout->addWidget(m_stackedWidget);

    m_documentArea = new QWidget(m_stackedWidget);
    m_documentArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_stackedWidget->addWidget(m_documentArea);
    m_documentAreaLayout = new QHBoxLayout(m_documentArea);
    m_documentAreaLayout->setContentsMargins(0, 0, 0, 0);
    m_documentAreaLayout->setSpacing(1);

    m_naviBar = new NavigationBar();
    m_naviBar->setObjectName(QStringLiteral("NavigationBar"));
    m_documentAreaLayout->addWidget(m_naviBar);
    // A button pressed before the pane is made makes it and passes the press on.
    connect(m_naviBar, &NavigationBar::toSwitchNaviView, this, [this](PdfCommon::NaviPage page) {
        const bool made = m_naviView != nullptr;
        buildNavigationView();
        if (!made)
            m_naviView->onSwitchNaviView(page);
    });

    m_mainViewSplitter = new QSplitter(Qt::Horizontal);
    m_mainViewSplitter->setObjectName(QStringLiteral("MainViewSplitter"));
    m_mainViewSplitter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_mainViewSplitter->setHandleWidth(2);
    m_documentAreaLayout->addWidget(m_mainViewSplitter);

    m_rightNaviBar = QSharedPointer<RightNavigationBar>(new RightNavigationBar(this));
    m_documentAreaLayout->addWidget(m_rightNaviBar.data());

    m_bottomBar = new BottomStatusBar(m_controller, this);
    connect(m_bottomBar, &BottomStatusBar::signalBottomFloatBtnClicked, this, &DocTabPage::toggleBottomBarFloat);
    m_mainLayout->addWidget(m_bottomBar);
    setLayout(m_mainLayout);
}

void DocTabPage::buildViews()
{
    m_docView = QSharedPointer<DocumentView>(new DocumentView(m_controller, m_mainViewSplitter));
    m_docView->setObjectName(QStringLiteral("ViewWidget"));
    // While the page area waits for the first page, the ribbon and status bar take their new
    // state without painting it: the page goes on screen first, they follow in the next paint.
    connect(m_docView->pages(), &DocumentViewPages::pageAreaHeld, this, [this] { holdChrome(true); });
    connect(m_docView->pages(), &DocumentViewPages::pageAreaShown, this, [this] { holdChrome(false); });

    m_rightStackedView = QSharedPointer<RightStackedView>(new RightStackedView(m_controller, m_rightNaviBar, this));
    hostDocumentInTab(*m_controller, *this);

    m_mainViewSplitter->addWidget(m_docView.data());
    m_mainViewSplitter->addWidget(m_rightStackedView.data());
    m_rightStackedView->setMinimumWidth(285);
    m_rightStackedView->setMaximumWidth(320);
    for (QWidget* pane : {static_cast<QWidget*>(m_docView.data()), static_cast<QWidget*>(m_rightStackedView.data())}) {
        const int index = m_mainViewSplitter->indexOf(pane);
        m_mainViewSplitter->setStretchFactor(index, pane == m_docView.data() ? 9 : 1);
        m_mainViewSplitter->setCollapsible(index, false);
    }
    m_mainViewSplitter->setSizes({1000, 200});
    m_rightStackedView->hide();
    m_stackedWidget->setCurrentIndex(0);

    // Neither shows in a new tab's first frame (the pane opens hidden, the page-management page
    // behind the document area): they are made after it, unless something asks for them first.
    afterFirstPage([this] { makeNavigationView(); });
    afterFirstPage([this] { buildNavigationView(); });
    afterFirstPage([this] { buildPageManageWidget(); });
    // An open asked meanwhile goes to the screen first.
    connect(this, &DocTabPage::openFile, this, [this] { m_openPending = true; });
    connect(m_docView->pages(), &DocumentViewPages::pageAreaShown, this, &DocTabPage::runAfterFirstPage);
    connect(this, &DocTabPage::documentShown, this, [this] {
        if (!m_docView->pages()->isPageAreaHeld())
            runAfterFirstPage();
    });
}

bool DocTabPage::buildSidePart()
{
    if (!m_naviView) {
        makeNavigationView();
        return true;
    }
    if (m_mainViewSplitter->indexOf(m_naviView.data()) < 0) {
        buildNavigationView();
        return true;
    }
    buildPageManageWidget();
    return false;
}

void DocTabPage::afterFirstPage(std::function<void()> job)
{
    StartupPhase::later(this, [this, job = std::move(job)] {
        if (m_openPending)
            m_afterFirstPage.push_back(job);
        else
            job();
    });
}

void DocTabPage::runAfterFirstPage()
{
    m_openPending = false;
    for (auto& job : std::exchange(m_afterFirstPage, {}))
        StartupPhase::later(this, std::move(job));
}

// Made on one turn and placed on another: taking the window's style in its place costs as much
// as making it.
void DocTabPage::makeNavigationView()
{
    if (m_naviView)
        return;
    m_naviView = QSharedPointer<NavigationView>(new NavigationView(m_controller, m_naviBar, nullptr));
    // Page 0 has no button: the pane starts hidden. Said to the pane alone, not through the
    // button column, which keeps a button pressed before the pane was made.
    m_naviView->onSwitchNaviView(PdfCommon::NaviNone);
}

// The pane goes in front of the page view, hidden, so that the panes shown keep their sizes.
void DocTabPage::buildNavigationView()
{
    makeNavigationView();
    if (m_mainViewSplitter->indexOf(m_naviView.data()) >= 0)
        return;
    m_mainViewSplitter->insertWidget(0, m_naviView.data());
    m_naviView->setMinimumWidth(240);
    m_naviView->setMaximumWidth(420);
    m_mainViewSplitter->setStretchFactor(0, 1);
    m_mainViewSplitter->setCollapsible(0, false);
    QList<int> sizes = m_mainViewSplitter->sizes();
    sizes[0] = 240;
    m_mainViewSplitter->setSizes(sizes);
    // The thumbnails lay out the document they would have been told about.
    if (m_openResult && m_controller->document() == m_openResult->document)
        m_naviView->thumbnailView()->onOpenFileFinish(*m_openResult);
}

void DocTabPage::buildPageManageWidget()
{
    if (m_pageManageWidget)
        return;
    m_pageManageWidget = QSharedPointer<PageManageWidget>(new PageManageWidget(m_controller, m_stackedWidget));
    m_pageManageWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_stackedWidget->addWidget(m_pageManageWidget.data());
    PageManageView* grid = m_pageManageWidget->pageManageView();
    connect(m_ribbonBar, &DocPageRibbonTabBar::sigPageLeftRotate, grid, &PageManageView::onLeftRotatePages);
    connect(m_ribbonBar, &DocPageRibbonTabBar::sigPageRightRotate, grid, &PageManageView::onRightRotatePages);
    connect(grid, &PageManageView::sigViewChange, this, &DocTabPage::slotViewChange);
    connect(grid, &PageManageView::sigBeginCrop, this, &DocTabPage::slotCropPageFromMenu);
    connect(m_ribbonBar->getPageSelectWidget(), &PageSelectWidget::pageSelectFinished, grid,
            &PageManageView::onPageSelectFinished);
    connect(grid, &PageManageView::itemSelectChange, m_ribbonBar, &DocPageRibbonTabBar::slotPageSelectFinished);
    connect(m_ribbonBar, &DocPageRibbonTabBar::sigPageDelete, grid, &PageManageView::onDeletePages);
    if (m_openResult && m_controller->document() == m_openResult->document)
        m_pageManageWidget->onOpenFileFinish(*m_openResult);
}

QSharedPointer<NavigationView> DocTabPage::navigationView()
{
    buildNavigationView();
    return m_naviView;
}

PageOprView* DocTabPage::thumbnailView() const
{
    const QSharedPointer<ThumbnailView> pane = m_naviView ? m_naviView->thumbnailView() : nullptr;
    return pane ? pane->graphics() : nullptr;
}

QSharedPointer<PageManageWidget> DocTabPage::pageManageWidget()
{
    buildPageManageWidget();
    return m_pageManageWidget;
}

void DocTabPage::initConnections()
{
    const auto hub = m_controller->signalCenter();
    // Ctrl+C copies the page's selection wherever the keyboard is in the tab (a ribbon tab clicked
    // after selecting has it), through the view's own key handling and its permission prompt. A
    // text field with the keyboard claims the key for its own text first.
    auto* copy = new QShortcut(QKeySequence::Copy, this);
    connect(copy, &QShortcut::activated, this, [this, copy] {
        if (!m_docView || !m_docView->isVisible())
            return;
        // Off while the key goes to the view, which would otherwise hand it back to this shortcut.
        copy->setEnabled(false);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
        QCoreApplication::sendEvent(m_docView.data(), &press);
        copy->setEnabled(true);
    });
    connect(m_ribbonBar, &DocPageRibbonTabBar::signalFullScreen, this, &DocTabPage::slotFullScreen);
    connect(hub.data(), &SignalCenter::fullScreen, this, &DocTabPage::slotFullScreen);
    connect(hub.data(), &SignalCenter::aiFrameShow, this, [this] { m_stackedWidget->setCurrentIndex(0); });
    connect(hub.data(), &SignalCenter::searchBarShow, this, [this] { m_stackedWidget->setCurrentIndex(0); });
    connect(hub.data(), &SignalCenter::openFileInTab, this, &DocTabPage::openFileInTab);
    // The path is remembered before the controller sees it: the destructor needs it even when the
    // open failed.
    connect(this, &DocTabPage::openFile, this, [this](const QString& path) {
        m_openedPath = path;
        // The page the document will open at renders as soon as the file is open.
        const ViewPlan plan = viewPlan(path);
        m_controller->renderRoute().setFirstPagePlan(
            m_docView->pages()->firstPagePlan(plan.page, plan.viewType, plan.fitType, plan.zoom));
    });
    connect(this, &DocTabPage::openFile, m_controller.data(), &DocBusinessController::onOpenFile);
    connect(m_controller.data(), &DocBusinessController::openFileFinish, this, &DocTabPage::onOpenFileFinish);
    connect(m_controller.data(), &DocBusinessController::openNewFileWithFlag, this, &DocTabPage::openNewFileWithFlag);
    connect(m_ribbonBar, &DocPageRibbonTabBar::sigCropButtonClicked, this, &DocTabPage::slotCropPage);
    connect(m_ribbonBar, &Qtitan::RibbonBar::currentPageChanged, this, &DocTabPage::slotPageChange);

    if (auto crop = m_controller->modes().modeManager(ModeType::Crop).objectCast<CropModeManager>())
        connect(crop.data(), &CropModeManager::endCropMode, this, &DocTabPage::slotCropPage);
    connect(CloudManager::instance()->transportController(), &TransportController::uploadProgress, this,
            &DocTabPage::onUploadProgress);
    connect(m_stackedWidget, &QStackedWidget::currentChanged, this, &DocTabPage::onUpdateBottomBar);
    m_reportTimer.setInterval(kReportIntervalMs);
    connect(&m_reportTimer, &QTimer::timeout, this, &DocTabPage::onReportTimeout);
}

DocTabPage::~DocTabPage()
{
    expireLife();
    // The main window may delete a tab it never closed: the reading position is kept here too.
    storeReadingPosition();
    ConvertInstance::instance()->controller()->removeOpenDocument(m_controller);
    m_controller->closeDocument();
    if (m_openFlag)
        removeTemporaryOcrResult(m_openedPath);
    closePasswordPrompt();
    delete m_ribbonBar;
    m_ribbonBar = nullptr;
    delete m_bottomBar;
    m_bottomBar = nullptr;
    m_reportTimer.stop();
    detachSharedWidgets();
}

// Widgets that others hold through shared pointers go with their last holder, never with this
// widget's children, or a copy kept elsewhere would be deleted twice.
void DocTabPage::detachSharedWidgets()
{
    const QList<QWidget*> shared = {m_pageManageWidget.data(), m_rightStackedView.data(), m_rightNaviBar.data(),
                                    m_docView.data(), m_naviView.data()};
    for (QWidget* widget : shared) {
        if (widget)
            widget->setParent(nullptr);
    }
    m_pageManageWidget.reset();
    m_rightStackedView.reset();
    m_rightNaviBar.reset();
    m_docView.reset();
    m_naviView.reset();
}

// Only a file in the program's own OCR output folder is ours to delete, whatever path the tab
// was given.
void DocTabPage::removeTemporaryOcrResult(const QString& path) const
{
    if (path.isEmpty())
        return;
    const QString folder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/ocrTemp"))
            .canonicalPath();
    const QFileInfo file(path);
    if (folder.isEmpty() || !file.isFile() || file.isSymLink() ||
        !file.canonicalFilePath().startsWith(folder + QLatin1Char('/'))) {
        qInfo().noquote() << "Deleting the temporary ocr file fail filepath" << path;
        return;
    }
    if (QFile::remove(file.canonicalFilePath()))
        qInfo().noquote() << "Deleting the temporary ocr file succeeded filepath:" << path;
    else
        qInfo().noquote() << "Deleting the temporary ocr file fail filepath" << path;
}

QList<QWidget*> DocTabPage::focusRegions() const
{
    QList<QWidget*> regions{m_ribbonBar};
    if (m_stackedWidget && m_pageManageWidget && m_stackedWidget->currentWidget() == m_pageManageWidget.data()) {
        regions << m_pageManageWidget.data();
    } else {
        // A pane made but not placed yet is no part of the tab.
        NavigationView* pane = m_naviView && m_naviView->parentWidget() ? m_naviView.data() : nullptr;
        regions << m_naviBar << pane << m_docView.data() << m_rightStackedView.data()
                << m_rightNaviBar.data();
    }
    regions << m_bottomBar;
    regions.removeAll(nullptr);
    return regions;
}

QList<QList<QWidget*>> DocTabPage::paneParts() const
{
    const auto stops = [](std::initializer_list<QWidget*> regions) {
        QList<QWidget*> all;
        for (QWidget* region : regions) {
            if (region)
                all << FocusWalk::tabStops(region);
        }
        return all;
    };
    QList<QWidget*> ribbon = stops({m_ribbonBar});
    if (auto* tabs = m_ribbonBar ? m_ribbonBar->findChild<Qtitan::RibbonTabBar*>() : nullptr) {
        ribbon.removeAll(tabs);
        ribbon.prepend(tabs);
    }
    QList<QList<QWidget*>> parts{ribbon};
    if (m_stackedWidget && m_pageManageWidget && m_stackedWidget->currentWidget() == m_pageManageWidget.data()) {
        parts << stops({m_pageManageWidget.data()});
    } else {
        NavigationView* pane = m_naviView && m_naviView->parentWidget() && m_naviView->isVisible() ? m_naviView.data()
                                                                                                     : nullptr;
        QList<QWidget*> navigation = stops({pane, m_naviBar});
        // The pane's list is where its keys work: it comes first.
        if (auto found = std::find_if(navigation.begin(), navigation.end(),
                                      [](QWidget* w) { return qobject_cast<QAbstractItemView*>(w); });
            found != navigation.end())
            std::rotate(navigation.begin(), found, found + 1);
        parts << navigation << stops({m_docView.data()})
              << stops({m_rightStackedView.data(), m_rightNaviBar.data()});
    }
    parts << stops({m_bottomBar});
    return parts;
}

void DocTabPage::keyPressEvent(QKeyEvent* event)
{
    QWidget::keyPressEvent(event);
    event->ignore();
    const bool leaveKey = event->key() == Qt::Key_Escape || event->key() == Qt::Key_F11;
    if (leaveKey && m_docView->motion()->isFullScreen()) {
        event->accept();
        slotFullScreen(false);
    }
    if (!event->isAccepted())
        m_docView->input()->handleTabKey(event);
}

void DocTabPage::closeEvent(QCloseEvent* event)
{
    // A prompt still waiting for the password goes with the tab.
    closePasswordPrompt();
    storeReadingPosition();
    QWidget::closeEvent(event);
}

// Where the reader stands goes into the file's history once, while a document is open.
void DocTabPage::storeReadingPosition()
{
    if (m_positionStored || !m_controller || !m_controller->document() || !m_docView || m_docView->pageCount() == 0)
        return;
    m_positionStored = true;
    m_controller->fileRecords().saveReadingPosition(m_docView->currentViewState());
    // The navigation page shown goes into the same record.
    HistoryConfig* history = PDFClientConfig::instance()->history;
    const PdfConfigPtr record = history->history(m_controller->documentInfo().path());
    record->naviView = m_naviView ? m_naviView->currentNaviPage() : 0;
    record->writeMask = PdfHistoryConfig::NaviViewMask;
    history->saveHistory(record);
}
