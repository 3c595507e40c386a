#include "mainwindow/MainWindow.h"

#include "app/Framework.h"
#include "app/GaDealer.h"
#include "app/GuiUtil.h"
#include "app/PDFClientConfig.h"
#include "app/StartupPhase.h"
#include "app/StartupTrace.h"
#include "app/appConfig.h"
#include "cloud/CloudManager.h"
#include "doctab/DocTabPage.h"
#include "mainwindow/DirectorySelectionWidget.h"
#include "mainwindow/HomePage.h"
#include "mainwindow/HomeTabPage.h"
#include "mainwindow/PaneCycle.h"
#include "mainwindow/WindowPlacement.h"
#include "mainwindow/nTabBar.h"
#include "mainwindow/nTabButton.h"
#include "mainwindow/nTabWidget.h"
#include "net/UserRightsCenter.h"
#include "qwk/WidgetWindowAgent.h"
#include "widgets/AccessibleNames.h"
#include "widgets/ButtonRoleAccessible.h"
#include "widgets/WindowAccessible.h"
#include "widgets/AppIcon.h"
#include "widgets/AppPalette.h"
#include "widgets/FocusWalk.h"
#include "widgets/KeyboardFocusFrame.h"
#include "widgets/MenuStyle.h"
#include "widgets/PopupFocusReturn.h"
#include "widgets/ReturnPressesButtons.h"
#include "widgets/WidgetSignalsManager.h"
#include "widgets/WindowBar.h"
#include "widgets/WindowButton.h"

#include <QAccessible>
#include <QAction>
#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kBarHeight = 40;
// The start page leaves the strip visible above it.
constexpr int kHomeTopGap = 36;

QWK::WindowButton* titleButton(const QString& objectName, QSize size, QWidget* parent)
{
    auto* button = new QWK::WindowButton(parent);
    button->setObjectName(objectName);
    button->setFixedSize(size);
    // Reached by Tab, never taken by a click.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

// The general and view preferences, which a tab may read while it is made.
QString tabStartPrefs()
{
    const PreferParam p = PDFClientConfig::instance()->preferences->preferParam();
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12")
        .arg(p.Recent)
        .arg(p.Restore)
        .arg(p.LastSession)
        .arg(p.AutoSave)
        .arg(p.SaveInterval)
        .arg(p.AutoUpload)
        .arg(p.SpringBarIsNotRemind)
        .arg(p.Navigation)
        .arg(p.PageLay)
        .arg(p.ZoomMod)
        .arg(p.AdjScale)
        .arg(p.SelMode);
}
} // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MainWindow"));
    Framework::instance()->addMainWindow(this, this);
    DirectorySelectionWidget::installAsUploadPicker();
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Orvendel PDF"));
    // Set here, not only at start-up: every window the program opens, dialogs included, takes
    // them. The style sheets are drawn for light colours, whatever the desktop's theme.
    // Reading the icon's pictures would only delay the first frame, which does not show it.
    if (StartupPhase::isRunning())
        StartupPhase::later(qApp, [] { AppIcon::install(); });
    else
        AppIcon::install();
    AppPalette::install();
    AccessibleNames::install();
    WindowAccessible::registerWindowClass("MainWindow", QAccessible::Window);
    KeyboardFocusFrame::install();
    PopupFocusReturn::install();
    ReturnPressesButtons::install();
    setupUi();

    m_agent = new QWK::WidgetWindowAgent(this);
    m_agent->setup(this);
    m_agent->setTitleBar(m_titleBar);
    m_agent->setSystemButton(QWK::WidgetWindowAgent::Minimize, m_minBtn);
    m_agent->setSystemButton(QWK::WidgetWindowAgent::Maximize, m_maxBtn);
    m_agent->setSystemButton(QWK::WidgetWindowAgent::Close, m_closeBtn);
    // Presses on these reach them instead of moving the window.
    nTabBar* strip = m_tabWidget->tabBar();
    for (QWidget* clickable :
         std::initializer_list<QWidget*>{strip->addTabButton(), strip->scrollArea(), strip->moreTabButton(), m_logoBtn,
                                         m_userBtn, m_loginBtn, m_menuBtn})
        m_agent->setHitTestVisible(clickable);

    m_spareTimer = new QTimer(this);
    m_spareTimer->setSingleShot(true);
    connect(m_spareTimer, &QTimer::timeout, this, &MainWindow::buildSpareTab);
    // A tab made before a preference changed would start with the old one. Comment defaults are
    // read when used, so a change of those (each colour pick writes them) keeps the tab.
    connect(PDFClientConfig::instance()->preferences, &appConfig::ToUpdatePreferParam, this, [this] {
        if (m_spareTab && m_spareTabPrefs == tabStartPrefs())
            return;
        dropSpareTab();
        scheduleSpareTab();
    });

    // A finished cloud download opens in the active window; a copy a tab holds is not replaced.
    const auto cloud = CloudManager::instance();
    CloudManager::setFileInUseCheck(&HomePage::isOpenInTab);
    connect(cloud.get(), &CloudManager::toOpenFile, this, [this](const QString& path) {
        if (Framework::instance()->activeMainWindow() == this)
            openFile(path);
    });

    setAcceptDrops(true);
    // A small screen (or a large scale factor) gets a window that fits it, title bar in reach.
    const QRect area = WindowPlacement::availableAreas().value(0, QRect(0, 0, 1400, 800));
    const QSize first = WindowPlacement::fitted(QSize(1400, 800), area).size();
    setMinimumSize(WindowPlacement::minimumFor(QSize(1000, 600), QRect(QPoint(), first)));
    resize(first);
    m_homePage->resize(first.width(), first.height() - kHomeTopGap);
    m_tabWidget->resize(first);
    qInfo() << "resize mainwindow:" << size();

    const auto later = [this] { QTimer::singleShot(500, this, [this] { onResizeContent(size()); }); };
    QScreen* screen = QGuiApplication::primaryScreen();
    connect(screen, &QScreen::geometryChanged, this, later);
    connect(screen, &QScreen::logicalDotsPerInchChanged, this, later);
}

MainWindow::~MainWindow()
{
    // Closing a document may wait for its engine task in an event loop: the tabs go while the
    // window is still whole.
    closeAllTabs();
    if (auto framework = Framework::instance())
        framework->removeMainWindow(this);
}

void MainWindow::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_titleBar = new QWK::WindowBar(this);
    m_titleBar->setFixedHeight(kBarHeight);
    layout->addWidget(m_titleBar);
    m_titleBar->setHostWidget(this);
    m_centerWidget = new QWidget(this);
    m_centerWidget->setObjectName(QStringLiteral("CenterWidget"));
    layout->addWidget(m_centerWidget);

    // Over the whole window, not in the layout: its strip is the title bar the user sees.
    m_tabWidget = new nTabWidget(this);
    m_tabWidget->setBarHeight(kBarHeight);
    m_tabWidget->setTabsClosable(true);
    m_tabWidget->move(0, 0);
    m_tabWidget->resize(size());
    connect(m_tabWidget, &nTabWidget::ToDragNewWindow, this, &MainWindow::OnNewWindow);
    connect(m_tabWidget, &nTabWidget::ToTabDragEmpty, this, &MainWindow::OnTabDragEmpty);
    connect(m_tabWidget, &nTabWidget::ToAddNew, this, &MainWindow::OnAddNew);
    connect(m_tabWidget, &nTabWidget::ToAddNew, this, [] {
        auto ga = GaDealer::instance();
        QStringList context = ga->openContext();
        while (context.size() < 5)
            context.append(QString());
        context[0] = QStringLiteral("FromTopBar");
        ga->setOpenContext(context);
    });
    connect(m_tabWidget, &nTabWidget::ToClosePage, this, &MainWindow::OnTryCloseTab);
    connect(m_tabWidget, &nTabWidget::ToTabChanged, this, &MainWindow::OnTabChanged);
    connect(m_tabWidget, &nTabWidget::ToTabMenuSignal, this, [this](int menuEn, const QVariant& value) {
        // The exact path: another tab's file may differ only in letter case.
        if (menuEn == 1)
            saveTab(SaveOnly, m_tabWidget->findTabByTip(value.toString(), Qt::CaseSensitive));
    });
    // Every page that joins, opened here or dragged in, is wired to this window.
    connect(m_tabWidget, &nTabWidget::ToPageAdded, this, [this](QWidget* page, int) { wirePage(page); });
    connect(m_tabWidget, &nTabWidget::ToPageTaken, this, [this](QWidget* page, int) { unwirePage(page); });

    setupCorners();
    setupHelpMenu();
    setupQuitAction();
    new PaneCycle(this, [this] { return paneParts(); });

    connect(UserRightsCenter::instance().get(), &UserRightsCenter::loginStateChange, this,
            [this] { onLoginStateChange(UserRightsCenter::instance()->isLogin()); });
    connect(m_logoBtn, &QAbstractButton::clicked, this, &MainWindow::OnLogoBtnClicked);
    connect(m_minBtn, &QAbstractButton::clicked, this, &QWidget::showMinimized);
    connect(m_maxBtn, &QAbstractButton::clicked, this, [this](bool checked) {
        if (checked)
            showMaximized();
        else
            showNormal();
    });
    connect(m_closeBtn, &QAbstractButton::clicked, this, &MainWindow::OnCloseBtnClicked);

    m_homePage = new HomeTabPage(this);
    m_homePage->move(0, kBarHeight);
    m_homePage->resize(width(), height() - kBarHeight);
    connect(m_homePage, &HomeTabPage::ToOpenFile, this, &MainWindow::OnOpenFileWithTag);

    connect(WidgetSignalsManager::instance(), &WidgetSignalsManager::sigSendWidget, this, &MainWindow::onWidgetCommand,
            Qt::DirectConnection);

    connect(m_loginBtn, &QAbstractButton::clicked, this, [] {
        GaDealer::instance()->sendEvent(QStringLiteral("LoginPage"), QStringLiteral("PageSource"),
                                        QStringLiteral("FromTopBar"), false);
    });
    connect(m_contactAction, &QAction::triggered, this, &MainWindow::onContact);
    connect(m_guideAction, &QAction::triggered, this, &MainWindow::onGuide);
    connect(m_aboutAction, &QAction::triggered, this, &MainWindow::onAbout);
    connectHelpHooks();
}

void MainWindow::setupCorners()
{
    m_logoBtn = titleButton(QStringLiteral("TitleLogoBtn"), {60, 40}, this);
    m_logoBtn->setCheckable(true);
    m_logoBtn->setChecked(true);
    m_logoBtn->setIconNormal(GuiUtil::icon(QStringLiteral(":/img/title/logo.svg")));
    m_logoBtn->setIconSize({28, 28});
    m_userBtn = titleButton(QStringLiteral("TitleLoginOkBtn"), {52, 40}, this);
    m_userBtn->setIconSize({20, 20});
    m_userBtn->hide();
    m_loginBtn = titleButton(QStringLiteral("TitleLoginBtn"), {96, 40}, this);
    m_loginBtn->setText(tr(" Login"));
    m_loginBtn->setIconNormal(GuiUtil::icon(QStringLiteral(":/img/title/titleLogin.png")));
    m_loginBtn->setIconSize({20, 20});
    m_menuBtn = titleButton(QStringLiteral("TitleMenuBtn"), {40, 40}, this);
    m_menuBtn->setIconNormal(GuiUtil::icon(QStringLiteral(":/img/title/menu.svg")));
    m_minBtn = titleButton(QStringLiteral("TitleMinBtn"), {40, 40}, this);
    m_minBtn->setIconNormal(GuiUtil::icon(QStringLiteral(":/img/title/min.svg")));
    m_maxBtn = titleButton(QStringLiteral("TitleMaxBtn"), {40, 40}, this);
    m_maxBtn->setCheckable(true);
    m_maxBtn->setChecked(false);
    m_maxBtn->setIconNormal(GuiUtil::icon(QStringLiteral(":/img/title/max.svg")));
    m_maxBtn->setIconChecked(GuiUtil::icon(QStringLiteral(":/img/title/restore.svg")));
    m_closeBtn = titleButton(QStringLiteral("TitleCloseBtn"), {40, 40}, this);
    m_closeBtn->setIconNormal(GuiUtil::icon(QStringLiteral(":/img/title/close.svg")));
    // Icon-only and without tips: named for screen readers.
    m_logoBtn->setAccessibleName(tr("Home"));
    m_loginBtn->setAccessibleName(tr("Login"));
    m_userBtn->setAccessibleName(tr("Account"));
    m_menuBtn->setAccessibleName(tr("Help"));
    m_minBtn->setAccessibleName(tr("Minimize"));
    m_maxBtn->setAccessibleName(tr("Maximize"));
    m_closeBtn->setAccessibleName(tr("Close"));
    // The start page is one of the window's pages; maximising is a button that stays down.
    ButtonRoleAccessible::setRole(m_logoBtn, QAccessible::PageTab);
    ButtonRoleAccessible::setRole(m_maxBtn, QAccessible::PushButton);

    QWidget* left = m_tabWidget->leftWidget();
    left->setFixedWidth(72);
    auto* leftLayout = new QHBoxLayout(left);
    leftLayout->setContentsMargins(8, 0, 4, 0);
    leftLayout->setSpacing(0);
    leftLayout->addStretch();
    leftLayout->addWidget(m_logoBtn, 2);

    m_rightCorner = m_tabWidget->rightWidget();
    auto* rightLayout = new QHBoxLayout(m_rightCorner);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    for (QWidget* button :
         std::initializer_list<QWidget*>{m_loginBtn, m_userBtn, m_menuBtn, m_minBtn, m_maxBtn, m_closeBtn})
        rightLayout->addWidget(button);
    m_rightCorner->setFixedWidth(m_menuBtn->width() + m_minBtn->width() + m_maxBtn->width() + m_closeBtn->width() +
                                 m_loginBtn->width());
}

void MainWindow::setupHelpMenu()
{
    m_helpMenu = std::make_unique<QMenu>();
    m_helpMenu->setObjectName(QStringLiteral("RightTitleMenu"));
    m_helpMenu->setWindowFlag(Qt::NoDropShadowWindowHint);
    m_helpMenu->setFixedWidth(158);
    auto* style = new MenuStyle();
    style->setParent(m_helpMenu.get());
    m_helpMenu->setStyle(style);
    m_contactAction = new QAction(GuiUtil::icon(QStringLiteral(":/img/title/contactus.svg")),
                                  QStringLiteral("Contact Us"), m_helpMenu.get());
    m_guideAction = new QAction(GuiUtil::icon(QStringLiteral(":/img/title/userguide.svg")),
                                QStringLiteral("User Guide"), m_helpMenu.get());
    m_aboutAction = new QAction(QStringLiteral("About"), m_helpMenu.get());
    m_updateAction = new QAction(QStringLiteral("Check for Update"), m_helpMenu.get());
    m_helpMenu->addAction(m_contactAction);
    m_helpMenu->addAction(m_guideAction);
    m_helpMenu->addSeparator();
    m_helpMenu->addAction(m_aboutAction);
    m_helpMenu->addAction(m_updateAction);
    m_menuBtn->setMenu(m_helpMenu.get());
}

void MainWindow::OnTabChanged(int pageIndex)
{
    Q_UNUSED(pageIndex)
    m_homePage->hide();
    m_logoBtn->setChecked(false);
    emit homePageChange(2);
}

void MainWindow::OnLogoBtnClicked()
{
    showHomePage();
}

void MainWindow::showHomePage()
{
    m_logoBtn->setChecked(true);
    m_homePage->show();
    m_homePage->raise();
    m_tabWidget->uncheckAllTabs();
    emit homePageChange(1);
}

void MainWindow::setFullScreen(bool checked)
{
    m_titleBar->setVisible(!checked);
    m_centerWidget->setVisible(!checked);
    m_tabWidget->setBarVisible(!checked);
    if (checked) {
        m_maximizedBeforeFullScreen = windowState() == Qt::WindowMaximized;
        showFullScreen();
        QTimer::singleShot(0, this, [this] { m_tabWidget->resize(size()); });
        GaDealer::instance()->sendEvent(QStringLiteral("View"), QStringLiteral("FullScreen"), QString(), false);
    } else if (m_maximizedBeforeFullScreen) {
        showMaximized();
    } else {
        showNormal();
    }
}

void MainWindow::OnNewWindow(QWidget* page, QString title, QString tip)
{
    auto* window = new MainWindow();
    window->setWindowFlags(windowFlags() | Qt::Window);
    window->show();
    WindowPlacement::placeAt(window, QCursor::pos() - QPoint(150, 25));
    window->m_tabWidget->addTab(page, title, tip);
}

void MainWindow::OnTabDragEmpty(QWidget* tabWidget)
{
    Q_UNUSED(tabWidget)
    close();
}

void MainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        m_maxBtn->setChecked(windowState() == Qt::WindowMaximized);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    onResizeContent(size());
}

void MainWindow::onResizeContent(QSize size)
{
    m_homePage->resize(size.width(), size.height() - kHomeTopGap);
    m_tabWidget->resize(size);
}

namespace {
int g_spareTabDelayMs = -1;
} // namespace

void MainWindow::setSpareTabDelay(int milliseconds) { g_spareTabDelayMs = milliseconds; }

void MainWindow::scheduleSpareTab()
{
    if (g_spareTabDelayMs >= 0 && !m_spareTab)
        m_spareTimer->start(g_spareTabDelayMs);
}

// Building a tab takes some 30 ms of widgets and style; done here, an open does not wait for it.
// The tab is made inside the page stack, hidden, and its widgets styled, as a shown tab's are: a
// piece on each turn of its own, none of them a stall the user would feel.
void MainWindow::buildSpareTab()
{
    if (m_spareTab || m_spareInProgress || !isVisible() || m_closeRequest != CloseRequest::None)
        return;
    StartupTrace::mark("spareBegin");
    m_spareTabPrefs = tabStartPrefs();
    auto* page = new DocTabPage(m_tabWidget->pageParent(), DocTabPage::Build::InSteps);
    page->hide();
    m_spareInProgress = page;
    StartupPhase::nextTurn(this, [this] { finishSpareTab(0); });
}

void MainWindow::finishSpareTab(int step)
{
    DocTabPage* page = m_spareInProgress;
    if (!page)
        return;
    if (step == 0) {
        if (page->buildStep()) {
            StartupPhase::nextTurn(this, [this] { finishSpareTab(0); });
            return;
        }
        StartupTrace::mark("spareMade");
        StartupPhase::nextTurn(this, [this] { finishSpareTab(3); });
        return;
    }
    // Its side panes too, so that they are styled and drawn with it.
    if (step == 3) {
        StartupPhase::nextTurn(this, [this, more = page->buildSidePart()] { finishSpareTab(more ? 3 : 1); });
        return;
    }
    if (step == 1) {
        page->ensurePolished();
        // Qt makes each widget's accessibility interface when the widget is first shown, whether
        // a screen reader listens or not: made here, the open's show finds them.
        QAccessible::queryAccessibleInterface(page);
        for (QWidget* child : page->findChildren<QWidget*>()) {
            child->ensurePolished();
            QAccessible::queryAccessibleInterface(child);
        }
        StartupPhase::nextTurn(this, [this] { finishSpareTab(2); });
        return;
    }
    // Laid out at the size it will show at and drawn once off screen, so that its first paint
    // after an open finds its layouts, icons and texts ready.
    page->resize(m_tabWidget->pageParent()->size());
    QPixmap warm(page->size());
    page->render(&warm);
    m_spareInProgress = nullptr;
    m_spareTab = page;
    m_tabWidget->tabBar()->prepareSpareButton();
    StartupTrace::mark("spareReady");
}

DocTabPage* MainWindow::spareTab() const { return m_spareTab.data(); }

void MainWindow::dropSpareTab()
{
    m_spareTimer->stop();
    delete m_spareTab.data();
    delete m_spareInProgress.data();
}

DocTabPage* MainWindow::takeSpareTab(bool* laidOut)
{
    DocTabPage* page = m_spareTab;
    m_spareTab = nullptr;
    *laidOut = page != nullptr;
    // One still being made serves as a new tab does: made, not laid out yet.
    if (!page) {
        page = std::exchange(m_spareInProgress, nullptr);
        if (page)
            page->finishBuild();
    }
    scheduleSpareTab();
    return page;
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    scheduleSpareTab();
    emit winShow();
    if (UserRightsCenter::instance()->isLogin())
        onLoginStateChange(true);
    // The check starts the network and TLS: after the first frame.
    StartupPhase::later(this, [this] { runAutomaticUpdateCheck(); });
}

// Tab walks the title bar (start page button, the current document tab, new tab, the window
// buttons), then the start page or the shown document tab part by part, and around again.
QList<QWidget*> MainWindow::tabStops() const
{
    QList<QWidget*> stops{m_logoBtn};
    stops << m_tabWidget->tabBar()->tabStops();
    stops << m_loginBtn << m_userBtn << m_menuBtn << m_minBtn << m_maxBtn << m_closeBtn;
    stops.erase(std::remove_if(stops.begin(), stops.end(), [](QWidget* w) { return !FocusWalk::isTabStop(w); }),
                stops.end());
    if (m_homePage->isVisible()) {
        stops << FocusWalk::tabStops(m_homePage);
    } else if (DocTabPage* page = docTabPage(m_tabWidget->currentPageId())) {
        for (QWidget* region : page->focusRegions())
            stops << FocusWalk::tabStops(region);
    }
    return stops;
}

QList<QList<QWidget*>> MainWindow::paneParts() const
{
    QList<QWidget*> title{m_logoBtn};
    title << m_tabWidget->tabBar()->tabStops();
    title << m_loginBtn << m_userBtn << m_menuBtn << m_minBtn << m_maxBtn << m_closeBtn;
    DocTabPage* page = m_homePage->isVisible() ? nullptr : docTabPage(m_tabWidget->currentPageId());
    for (nTabButton* tab : m_tabWidget->tabBar()->tabs()) {
        if (page && tab->isChecked()) {
            title.removeAll(tab);
            title.prepend(tab);
        }
    }
    QList<QList<QWidget*>> parts{title};
    if (page)
        parts << page->paneParts();
    else
        parts << FocusWalk::tabStops(m_homePage);
    return parts;
}

bool MainWindow::focusNextPrevChild(bool next)
{
    return FocusWalk::moveFocus(tabStops(), next) || QWidget::focusNextPrevChild(next);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    QWidget::keyPressEvent(event);
    if (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_O)
        OnAddNew();
}

QStringList MainWindow::tabTips() const
{
    QStringList tips;
    for (int pageId : m_tabWidget->pageIds())
        tips << m_tabWidget->tabTip(pageId);
    return tips;
}

QList<DocTabPage*> MainWindow::tabPages() const
{
    QList<DocTabPage*> pages;
    for (int pageId : m_tabWidget->pageIds()) {
        if (DocTabPage* page = docTabPage(pageId))
            pages << page;
    }
    return pages;
}

DocTabPage* MainWindow::docTabPage(int pageId) const
{
    return qobject_cast<DocTabPage*>(m_tabWidget->page(pageId));
}

QString MainWindow::startupSecondsLabel(qint64 ms)
{
    return QString::number(double(ms / 10) / 100.0, 'g', 6);
}

void MainWindow::reportStartupTime(bool startedWithFile)
{
    const QDateTime start = PDFClientConfig::instance()->preferences->saveParam().StartUpDt;
    const qint64 ms = start.isValid() ? start.msecsTo(QDateTime::currentDateTime()) : 0;
    GaDealer::instance()->sendEvent(QStringLiteral("CrashRate"),
                                    startedWithFile ? QStringLiteral("StartWithFile") : QStringLiteral("Start"),
                                    startupSecondsLabel(ms), false);
    GaDealer::instance()->sendEvent(QStringLiteral("CorePublicModule"), QStringLiteral("Start"), QString(), false);
}
