/*
 * Builds the start page and ties its buttons, list views and quota bar to the account and cloud
 * services. The widgets are built first and connected afterwards, because connectHub uses the
 * pointers that buildUi fills. The first showing reads the history, looks for recovered copies
 * and, when signed in, asks for the cloud lists; later sign-ins and sign-outs load or empty them.
 * The list pages are told apart by their index in m_fileListArea: 0 recent, 1 starred, 2 cloud.
 * Two flags are shared by the start pages of the process, while the other state belongs to one
 * page.
 */
#include "mainwindow/HomePage.h"

#include "app/CoreHelpers.h"
#include "app/Framework.h"
#include "app/GaDealer.h"
#include "app/GuiUtil.h"
#include "app/HistoryConfig.h"
#include "app/PDFClientConfig.h"
#include "cloud/CloudManager.h"
#include "cloud/TransportRecordWidget.h"
#include "mainwindow/CloudStackedView.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/PrefixFileRecovery.h"
#include "mainwindow/RecentStackedView.h"
#include "mainwindow/StarredStackedView.h"
#include "mainwindow/ToolButtonIconLeft.h"
#include "mainwindow/ToolButtonIconUnder.h"
#include "mainwindow/ToolsView.h"
#include "mainwindow/nTabWidget.h"
#include "net/UserRightsCenter.h"
#include "widgets/ButtonRoleAccessible.h"
#include "widgets/DialogMgr.h"
#include "widgets/MenuStyle.h"

#include <QButtonGroup>
#include <QDir>
#include <QDebug>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shared by the start pages of the process, so a second window does not repeat the check.
// checkPrefixFiles sets it and nothing clears it.
bool g_prefixFilesChecked = false;
// Set when a sign-in's transfer resume is scheduled; cleared at sign-out.
bool g_transferResumeScheduled = false;

// Stands in the quota label until progressChange writes real numbers, and again after a sign-out.
const QString kEmptyQuota = QStringLiteral("0GB / 0GB");

// The object name is what "#name" selectors in a style sheet and findChild match, so changing one
// reaches further than this file.
QFrame* makeFrame(QWidget* parent, const char* name)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    return frame;
}

// The button comes back uncheckable. buildUi makes Files and Tools checkable, while Open stays a
// plain push.
ToolButtonIconUnder* makeRailButton(QWidget* parent, const char* name, const QString& text)
{
    auto* button = new ToolButtonIconUnder(parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(61, 61);
    button->setIconSize(QSize(28, 28));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setText(text);
    return button;
}

QPushButton* makeIconButton(QWidget* parent, const char* name)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

} // namespace

// The file list stands at index 0 as soon as its first page is inserted, before connectHub has
// run, so onFileListPageChanged does not hear of it. The clear button is therefore set here by
// hand; the cloud bar and the new-folder button get their matching start state while being built.
HomePage::HomePage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HomePage"));
    buildUi();
    connectHub();
    updateClearButton();
    m_fileListArea->setCurrentIndex(0);
}

bool HomePage::prefixFilesChecked()
{
    return g_prefixFilesChecked;
}

void HomePage::buildUi()
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The rail.
    auto* rail = makeFrame(this, "leftArea");
    rail->setFrameShape(QFrame::StyledPanel);
    rail->setFrameShadow(QFrame::Raised);
    rail->setLineWidth(0);
    rail->setFixedWidth(80);
    auto* railLayout = new QVBoxLayout(rail);
    railLayout->setSpacing(13);
    railLayout->setContentsMargins(8, 18, 0, 0);
    m_filesBtn = makeRailButton(rail, "filesBtn", tr("Files"));
    m_openBtn = makeRailButton(rail, "openFile", tr("Open"));
    m_toolsBtn = makeRailButton(rail, "convert", tr("Tools"));
    railLayout->addWidget(m_filesBtn);
    railLayout->addWidget(m_openBtn);
    railLayout->addWidget(m_toolsBtn);
    railLayout->addStretch();
    layout->addWidget(rail);

    m_mainStack = new QStackedWidget(this);
    m_mainStack->setObjectName(QStringLiteral("stackedWidget"));
    layout->addWidget(m_mainStack);

    // The file page: list column and right area.
    m_filePage = new QWidget(m_mainStack);
    m_filePage->setObjectName(QStringLiteral("page"));
    auto* fileLayout = new QHBoxLayout(m_filePage);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    fileLayout->setSpacing(0);
    m_mainStack->addWidget(m_filePage);

    auto* column = makeFrame(m_filePage, "pageChoseArea");
    column->setFixedWidth(208);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setSpacing(6);
    columnLayout->setContentsMargins(15, 18, 16, 16);
    // The buttons become children of the column, and being checkable lets m_listGroup mark the
    // list on show.
    auto makeListButton = [column](const char* name, const QString& text) {
        auto* button = new ToolButtonIconLeft(column);
        button->setObjectName(QLatin1String(name));
        button->setFixedSize(178, 40);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setCheckable(true);
        button->setText(text);
        // Each shows one of the start page's file lists.
        ButtonRoleAccessible::setRole(button, QAccessible::PageTab);
        return button;
    };
    m_recentBtn = makeListButton("rencentlyFiles", tr("Recent Files"));
    m_starredBtn = makeListButton("starredFiles", tr("Starred Files"));
    m_cloudBtn = makeListButton("cloudFiles", tr("Cloud Files"));
    columnLayout->addWidget(m_recentBtn);
    columnLayout->addWidget(m_starredBtn);
    columnLayout->addWidget(m_cloudBtn);
    columnLayout->addStretch();
    auto* quotaRow = new QHBoxLayout();
    quotaRow->setSpacing(0);
    m_progressText = new QLabel(kEmptyQuota, column);
    m_progressText->setObjectName(QStringLiteral("progressBarText"));
    m_progressText->setMinimumHeight(20);
    m_goCloudBtn = new QPushButton(tr("View"), column);
    m_goCloudBtn->setObjectName(QStringLiteral("goCloudBtn"));
    m_goCloudBtn->setFixedSize(36, 20);
    m_goCloudBtn->setCursor(Qt::PointingHandCursor);
    quotaRow->addWidget(m_progressText);
    quotaRow->addWidget(m_goCloudBtn);
    columnLayout->addLayout(quotaRow);
    m_progressBar = new QProgressBar(column);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setFixedHeight(6);
    m_progressBar->setMaximumWidth(5645);
    m_progressBar->setRange(3, 100);
    m_progressBar->setTextVisible(false);
    m_progressBar->setFormat(QStringLiteral("%p%"));
    columnLayout->addWidget(m_progressBar);
    fileLayout->addWidget(column);

    m_rightArea = makeFrame(m_filePage, "rightArea");
    m_rightArea->setFrameShape(QFrame::NoFrame);
    m_rightArea->setLineWidth(0);
    auto* rightLayout = new QVBoxLayout(m_rightArea);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    fileLayout->addWidget(m_rightArea);

    auto* topArea = makeFrame(m_rightArea, "topArea");
    topArea->setFixedHeight(80);
    auto* topLayout = new QVBoxLayout(topArea);
    topLayout->setSpacing(0);
    topLayout->setContentsMargins(0, 0, 0, 0);
    auto* topRow = new QHBoxLayout();
    topRow->setSpacing(16);
    topRow->setContentsMargins(0, 0, 16, 0);
    topLayout->addLayout(topRow);

    // The search box.
    auto* searchBox = new QWidget(topArea);
    searchBox->setObjectName(QStringLiteral("widget"));
    searchBox->setFixedWidth(188);
    auto* searchBoxLayout = new QHBoxLayout(searchBox);
    searchBoxLayout->setContentsMargins(10, 0, 10, 0);
    m_searchEdit = new QLineEdit(searchBox);
    m_searchEdit->setObjectName(QStringLiteral("search_lineEdit"));
    m_searchEdit->setFixedSize(168, 29);
    m_searchEdit->setPlaceholderText(tr("Search..."));
    m_searchEdit->setClearButtonEnabled(false);
    m_searchEdit->setAccessibleName(tr("Search Files"));
    searchBoxLayout->addWidget(m_searchEdit);
    // A layout set on the line edit itself puts both icon buttons inside the field, with the
    // stretch pushing the clear button to the right end.
    auto* inside = new QHBoxLayout(m_searchEdit);
    inside->setSpacing(0);
    inside->setContentsMargins(8, 0, 10, 0);
    m_searchBtn = makeIconButton(m_searchEdit, "search_btn");
    m_searchBtn->setFlat(true);
    m_searchBtn->setFixedSize(16, 16);
    // A child widget takes over its parent's cursor, which for a line edit is the text beam, so
    // the arrow is set explicitly on both buttons.
    m_searchBtn->setCursor(Qt::ArrowCursor);
    m_searchClear = makeIconButton(m_searchEdit, "search_clear");
    m_searchClear->setFlat(true);
    m_searchClear->setFixedSize(16, 16);
    m_searchClear->setCursor(Qt::ArrowCursor);
    m_searchClear->hide();
    // Icon-only buttons without tips: named for assistive technology.
    m_searchBtn->setAccessibleName(tr("Search"));
    m_searchClear->setAccessibleName(tr("Clear Search"));
    inside->addWidget(m_searchBtn);
    inside->addStretch();
    inside->addWidget(m_searchClear);

    m_listBtn = makeIconButton(topArea, "listBtn");
    m_listBtn->setFlat(true);
    m_listBtn->setMaximumSize(24, 24);
    m_listBtn->setIconSize(QSize(24, 24));
    m_listBtn->setToolTip(QStringLiteral("change view state"));
    m_clearBtn = makeIconButton(topArea, "clear");
    m_clearBtn->setFlat(true);
    m_clearBtn->setMaximumSize(24, 24);
    m_clearBtn->setIconSize(QSize(24, 24));
    m_clearBtn->setToolTip(QStringLiteral("Clear all recent record"));
    auto* upright = new QLabel(topArea);
    upright->setObjectName(QStringLiteral("lineFrame"));
    upright->setFixedSize(1, 12);
    m_newFolderBtn = makeIconButton(topArea, "newFolderBtn");
    m_newFolderBtn->setFixedSize(24, 24);
    m_newFolderBtn->setEnabled(false);
    m_uploadBtn = makeIconButton(topArea, "uploadBtn");
    m_uploadBtn->setFixedSize(24, 24);
    m_newFolderBtn->setAccessibleName(tr("New Folder"));
    m_uploadBtn->setAccessibleName(tr("Upload"));
    // The path bar is created with the page as parent and moves to topArea here, since topRow
    // already belongs to that widget's layout.
    topRow->addWidget(buildCloudPathBar());
    topRow->addStretch();
    topRow->addWidget(searchBox);
    topRow->addWidget(m_listBtn);
    topRow->addWidget(m_clearBtn);
    topRow->addWidget(upright);
    topRow->addWidget(m_newFolderBtn);
    topRow->addWidget(m_uploadBtn);
    rightLayout->addWidget(topArea);

    auto* separator = new QFrame(m_rightArea);
    auto* separatorLayout = new QHBoxLayout(separator);
    separatorLayout->setContentsMargins(20, 0, 20, 0);
    auto* line = makeFrame(separator, "lineFrame");
    line->setFixedHeight(1);
    separatorLayout->addWidget(line);
    rightLayout->addWidget(separator);

    auto* documentArea = new QHBoxLayout();
    documentArea->setObjectName(QStringLiteral("documentArea"));
    documentArea->setSpacing(0);
    documentArea->setContentsMargins(12, 0, 0, 0);
    m_fileListArea = new QStackedWidget(m_rightArea);
    m_fileListArea->setObjectName(QStringLiteral("fileListArea"));
    m_fileListArea->setLineWidth(0);
    documentArea->addWidget(m_fileListArea);
    rightLayout->addLayout(documentArea, 1);

    // Exclusive, so checking one list button unchecks the others. The button checked here must
    // agree with page 0, the first page shown.
    m_listGroup = new QButtonGroup(this);
    m_listGroup->setExclusive(true);
    m_listGroup->addButton(m_recentBtn);
    m_listGroup->addButton(m_starredBtn);
    m_listGroup->addButton(m_cloudBtn);
    m_recentBtn->setChecked(true);
    m_recentBtn->setIcons(QStringLiteral(":/homePage/img/homePage/rencentlyFiles.svg"),
                          QStringLiteral(":/homePage/img/homePage/rencentlyFiles_green.svg"), QSize(24, 24));
    m_starredBtn->setIcons(QStringLiteral(":/homePage/img/homePage/starredFiles.svg"),
                           QStringLiteral(":/homePage/img/homePage/starredFiles_green.svg"), QSize(24, 24));
    m_cloudBtn->setIcons(QStringLiteral(":/homePage/img/homePage/cloudFiles.svg"),
                         QStringLiteral(":/homePage/img/homePage/cloudFiles_green.svg"), QSize(20, 20));

    // The views receive this page while it is still being built: the search box and the file list
    // stack exist by now, but m_toolsView is still null and connectHub has not run.
    m_recentView = new RecentStackedView(this, this);
    m_starredView = new StarredStackedView(this, this);
    m_cloudView = new CloudStackedView(this, this);
    // The insertion order fixes the page numbers that onSearch, onClear, updateClearButton,
    // onFileListPageChanged and the list button handlers rely on. A page inserted in between would
    // shift them all.
    m_fileListArea->insertWidget(0, m_recentView);
    m_fileListArea->insertWidget(1, m_starredView);
    m_fileListArea->insertWidget(2, m_cloudView);

    ButtonRoleAccessible::setRole(m_filesBtn, QAccessible::PageTab);
    ButtonRoleAccessible::setRole(m_toolsBtn, QAccessible::PageTab);
    m_filesBtn->setCheckable(true);
    m_filesBtn->setChecked(true);
    m_filesBtn->setAutoExclusive(true);
    m_toolsBtn->setCheckable(true);
    // Open is left out of the group, so choosing a file does not move the mark from Files or
    // Tools.
    m_railGroup = new QButtonGroup(this);
    m_railGroup->setExclusive(true);
    m_railGroup->addButton(m_filesBtn);
    m_railGroup->addButton(m_toolsBtn);

    m_progressBar->setMaximum(100);
    m_progressBar->setMinimum(3);

    m_toolsView = new ToolsView(m_mainStack);
    m_mainStack->addWidget(m_toolsView);
    m_mainStack->setCurrentWidget(m_filePage);
    m_goCloudBtn->hide();
    // Must agree with the initial value of m_listMode, which is true; onListModeClicked keeps the
    // two in step from then on.
    m_listBtn->setProperty("state", QStringLiteral("listmode"));
}

// Only the inner m_cloudPathShown is shown or hidden with the cloud page. The outer bar stays in
// the top row, so the row's arrangement does not change.
QWidget* HomePage::buildCloudPathBar()
{
    auto* bar = new QWidget(this);
    bar->setFixedHeight(32);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setSpacing(8);
    barLayout->setContentsMargins(0, 0, 0, 0);
    m_cloudPathShown = new QWidget(bar);
    auto* shownLayout = new QHBoxLayout(m_cloudPathShown);
    shownLayout->setSpacing(8);
    shownLayout->setContentsMargins(0, 0, 0, 0);
    shownLayout->addSpacing(20);
    m_previousDirBtn = makeIconButton(m_cloudPathShown, "previousDirBtn");
    m_previousDirBtn->setFixedSize(24, 24);
    m_previousDirBtn->setAccessibleName(tr("Previous Folder"));
    shownLayout->addWidget(m_previousDirBtn);
    auto* pathFrame = new QWidget(m_cloudPathShown);
    pathFrame->setObjectName(QStringLiteral("cloudPathFrame"));
    pathFrame->setFixedHeight(28);
    auto* pathLayout = new QHBoxLayout(pathFrame);
    pathLayout->setContentsMargins(12, 0, 12, 0);
    m_cloudPathLabel = new QLabel(pathFrame);
    m_cloudPathLabel->setObjectName(QStringLiteral("cloudPathLabel"));
    m_cloudPathLabel->setFixedHeight(24);
    m_refreshDirBtn = makeIconButton(pathFrame, "refreshDirBtn");
    m_refreshDirBtn->setFixedSize(20, 20);
    m_refreshDirBtn->setAccessibleName(tr("Refresh"));
    pathLayout->addWidget(m_cloudPathLabel);
    pathLayout->addWidget(m_refreshDirBtn);
    shownLayout->addWidget(pathFrame);
    barLayout->addWidget(m_cloudPathShown);
    m_cloudPathShown->hide();
    return bar;
}

void HomePage::connectHub()
{
    connect(m_recentBtn, &QToolButton::clicked, this, &HomePage::recentBtnClicked);
    connect(m_starredBtn, &QToolButton::clicked, this, &HomePage::starBtnClicked);
    connect(m_cloudBtn, &QToolButton::clicked, this, &HomePage::onCloudBtnClicked);
    // Files and Tools only change the outer stack. The list chosen inside the file page is still
    // there on return.
    connect(m_filesBtn, &QToolButton::clicked, this, [this] { m_mainStack->setCurrentWidget(m_filePage); });
    connect(m_toolsBtn, &QToolButton::clicked, this, [this] { m_mainStack->setCurrentWidget(m_toolsView); });
    connect(m_openBtn, &QToolButton::clicked, this, &HomePage::onOpenFile);
    connect(m_fileListArea, &QStackedWidget::currentChanged, this, &HomePage::onFileListPageChanged);

    // textChanged fires for typing and for setText alike, so emptying the box through the clear
    // button also hides that button and searches again.
    connect(m_searchEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_searchClear->setVisible(!text.isEmpty());
        onSearch();
    });
    // textEdited fires only for the user's own edits. The dimmer colour belongs to the empty box
    // with its placeholder, the darker one to typed text.
    connect(m_searchEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_searchEdit->setStyleSheet(text.isEmpty() ? QStringLiteral("color: rgba(22, 24, 28, 0.44);")
                                                   : QStringLiteral("color: rgba(22, 24, 28, 0.88);"));
    });
    connect(m_searchClear, &QPushButton::clicked, this, [this] {
        // setText does not fire textEdited, so the dim colour of the empty box has to be set here
        // as well.
        m_searchEdit->setText(QString());
        m_searchEdit->setStyleSheet(QStringLiteral("color: rgba(22, 24, 28, 0.44);"));
    });
    connect(m_listBtn, &QPushButton::clicked, this, &HomePage::onListModeClicked);
    connect(m_clearBtn, &QPushButton::clicked, this, &HomePage::onClear);
    // The login is looked at on each click, not when connecting, so the same connection serves
    // before and after a sign-in; signed out, the click does nothing. Refresh works the same way.
    connect(m_previousDirBtn, &QPushButton::clicked, this, [this] {
        if (UserRightsCenter::instance()->isLogin())
            emit previousCloudDir();
    });
    connect(m_refreshDirBtn, &QPushButton::clicked, this, [this] {
        if (UserRightsCenter::instance()->isLogin())
            emit refreshCloudDir();
    });
    connect(m_newFolderBtn, &QPushButton::clicked, this, &HomePage::onNewFolderBtnClick);
    connect(m_uploadBtn, &QPushButton::clicked, this, &HomePage::onUploadBtnClick);
    connect(m_goCloudBtn, &QPushButton::clicked, this, [] { UserRightsCenter::instance()->openCloudHome(); });

    // The sorted history that takeFirstLook emits goes to both local lists.
    connect(this, &HomePage::getHisConfig, m_recentView, &RecentStackedView::onUpdateHisList);
    connect(this, &HomePage::getHisConfig, m_starredView, &StarredStackedView::onUpdateHisList);

    const auto cloud = CloudManager::instance();
    // These connect signal to signal: a finished cloud operation leaves the page again as the
    // page's own signal, so listeners need to know only the page. createDirectoryFinish ends in a
    // slot instead, because it gives a button back.
    connect(cloud.get(), &CloudManager::renameFinish, this, &HomePage::renameUpdate);
    connect(cloud.get(), &CloudManager::starFinish, this, &HomePage::starUpdate);
    connect(cloud.get(), &CloudManager::deleteFileFinish, this, &HomePage::deleteFileUpdate);
    connect(cloud.get(), &CloudManager::deleteFolderFinish, this, &HomePage::deleteFolderUpdate);
    connect(cloud.get(), &CloudManager::createDirectoryFinish, this, &HomePage::onCreateDirectoryFinish);
    const auto account = UserRightsCenter::instance();
    connect(account.get(), &UserRightsCenter::loginStateChange, this, &HomePage::onLoginStateChange);
    connect(account.get(), &UserRightsCenter::useDataChange, this, &HomePage::progressChange);
}

// Text made only of blanks counts as no search here, although the clear button, which tests the
// raw text, is shown for it.
QString HomePage::searchText() const
{
    return m_searchEdit->text().trimmed();
}

// setChecked does not fire clicked, so the handler is called directly. The outer stack is left as
// it is.
void HomePage::showRecentPage()
{
    m_recentBtn->setChecked(true);
    m_starredBtn->setChecked(false);
    m_cloudBtn->setChecked(false);
    recentBtnClicked();
}

// The result depends on the page and on the rows, so this has to run after a change of either. A
// page change brings it through onFileListPageChanged; emptying or filling the recent list causes
// no page change and needs its own call.
void HomePage::updateClearButton()
{
    m_clearBtn->setEnabled(m_fileListArea->currentIndex() == 0 && !m_recentView->isEmpty());
}

// Runs only when the index really changes; choosing the list already on show does not come here.
// New Folder is enabled on the cloud page even when signed out, since its click then offers the
// login.
void HomePage::onFileListPageChanged(int index)
{
    m_cloudPathShown->setVisible(index == 2);
    updateClearButton();
    m_newFolderBtn->setEnabled(index == 2);
}

// The local rows are refreshed at once, and the cloud's are asked for only when signed in, so the
// list is useful without an account. Clicking the button again while its page is on show repeats
// both steps.
void HomePage::recentBtnClicked()
{
    m_fileListArea->setCurrentIndex(0);
    m_recentView->refresh();
    if (UserRightsCenter::instance()->isLogin())
        CloudManager::instance()->getRecentList();
}

void HomePage::starBtnClicked()
{
    m_fileListArea->setCurrentIndex(1);
    m_starredView->refresh();
    if (UserRightsCenter::instance()->isLogin())
        CloudManager::instance()->getStarList();
}

// Signed in, the current search text is applied to the page before the folder is asked for again.
// Signed out, the view goes to its page 0 and no request is sent.
void HomePage::onCloudBtnClicked()
{
    m_fileListArea->setCurrentIndex(2);
    const bool login = UserRightsCenter::instance()->isLogin();
    if (login)
        m_cloudView->applySearch();
    else
        m_cloudView->setCurrentPage(0);
    if (login)
        emit refreshCloudDir();
}

// Runs on every change of the search text and touches only the list on show; another list is
// refreshed when its button is clicked.
void HomePage::onSearch()
{
    GaDealer::instance()->sendEvent(QStringLiteral("HomePage"), QStringLiteral("FileSearch"), QString());
    switch (m_fileListArea->currentIndex()) {
    case 0:
        m_recentView->refresh();
        break;
    case 1:
        m_starredView->refresh();
        break;
    case 2:
        m_cloudView->searchLater();
        break;
    default:
        break;
    }
}

void HomePage::onOpenFile()
{
    const QString path = selectOpenFile(this, QStringLiteral("Open File"), QStringLiteral("(*.PDF),(*.pdf)"));
    // An empty path means no file was chosen, and the open context must then stay as it was.
    if (path.isEmpty())
        return;
    auto ga = GaDealer::instance();
    QStringList context = ga->openContext();
    // Writing to entry 0 needs a list that has one. A list of two entries gets three empty ones,
    // and a list of five or more is left at its length.
    while (context.size() < 5)
        context.append(QString());
    context[0] = QStringLiteral("FromHomePage");
    // Stored before the signal, because a directly connected receiver runs inside the emit and
    // would otherwise read the former context.
    ga->setOpenContext(context);
    emit openFile(path, {});
}

// The mode is flipped before viewTypeChange goes out, so a receiver that asks listMode gets the
// new value.
void HomePage::onListModeClicked()
{
    m_listMode = !m_listMode;
    m_listBtn->setProperty("state", m_listMode ? QStringLiteral("listmode") : QStringLiteral("iconmode"));
    // A style sheet rule that depends on a dynamic property is not evaluated again when the
    // property changes; unpolish and polish force that, and without them the old icon could stay.
    m_listBtn->style()->unpolish(m_listBtn);
    m_listBtn->style()->polish(m_listBtn);
    emit viewTypeChange();
}

void HomePage::onClear()
{
    GaDealer::instance()->sendEvent(QStringLiteral("HomePage"), QStringLiteral("ClearRencentList"), QString());
    // The slot is public and can be called with another list on show, so the page is checked here
    // and not left to the button's enabled state.
    if (m_fileListArea->currentIndex() == 0)
        m_recentView->clearRecords();
}

void HomePage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    takeFirstLook();
}

// Called by showEvent at each showing, and by others for a page that stays hidden; the flag makes
// the later calls do nothing.
void HomePage::takeFirstLook()
{
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    const QList<PdfConfigPtr> history = PDFClientConfig::instance()->history->historyList();
    if (!history.isEmpty()) {
        // With an empty history the recovery check is not run and its process flag stays clear, so
        // a later start page that finds records can still run it.
        checkPrefixFiles(history);
        CloudFilePropInfos rows;
        rows.reserve(history.size());
        for (const PdfConfigPtr& record : history)
            rows.append(fileInfoFromHistory(record));
        // Latest opened first. The stable sort keeps records with the same time in the order of
        // the history.
        std::stable_sort(rows.begin(), rows.end(), [](const CloudFilePropInfo& a, const CloudFilePropInfo& b) {
            return a.openedTime > b.openedTime;
        });
        emit getHisConfig(rows);
    }
    if (UserRightsCenter::instance()->isLogin()) {
        // A sign-in reported before the first showing has already asked for the lists, so they are
        // not asked for twice. The quota is brought up to date either way.
        if (!m_cloudListsLoaded)
            requestCloudLists();
        progressChange();
    }
}

// The flag is set before the requests, so a login signal arriving while they are sent finds it set
// and does not start them again.
void HomePage::requestCloudLists()
{
    m_cloudListsLoaded = true;
    const auto cloud = CloudManager::instance();
    cloud->getRecentList();
    cloud->getStarList();
    emit refreshCloudDir();
    scheduleTransferResume();
}

void HomePage::onLoginStateChange(bool login)
{
    if (login) {
        // A repeated login signal ends here. Only a sign-out clears the flag and lets the next
        // sign-in load again.
        if (m_cloudListsLoaded)
            return;
        requestCloudLists();
        progressChange();
        return;
    }
    // Clearing both flags lets the next sign-in fetch the lists and resume transfers anew. The
    // views then drop their cloud rows, while local history stays on the page.
    m_cloudListsLoaded = false;
    g_transferResumeScheduled = false;
    m_recentView->removeCloudItems();
    m_starredView->removeCloudItems();
    m_cloudView->removeCloudItems();
    m_progressBar->setMaximum(100);
    m_progressBar->setMinimum(3);
    m_progressBar->reset();
    m_progressBar->setFormat(QString());
    m_progressText->setText(kEmptyQuota);
    m_goCloudBtn->hide();
}

// A left press that no child widget took moves the focus to the page, which takes it away from the
// search box.
void HomePage::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        setFocus(Qt::OtherFocusReason);
    QWidget::mousePressEvent(event);
}

// Static, so that it can be handed to the recovery as a plain function. A window without a tab
// widget is passed over, and a negative tab index means that the file is not there.
bool HomePage::isOpenInTab(const QString& path)
{
    const auto framework = Framework::instance();
    for (MainWindow* window : framework->mainWindows()) {
        if (window->tabWidget() && window->tabWidget()->findTabByPath(path) >= 0)
            return true;
    }
    return false;
}

void HomePage::checkPrefixFiles(QList<PdfConfigPtr> dataList)
{
    if (g_prefixFilesChecked)
        return;
    // Set before the work, so a second call during the recovery returns at once.
    g_prefixFilesChecked = true;
    QStringList documents;
    for (const PdfConfigPtr& record : std::as_const(dataList)) {
        if (record && record->docInfo)
            documents.append(record->docInfo->path());
    }
    const QStringList copies = PrefixFileRecovery::recover(documents, &HomePage::isOpenInTab);
    // The page is the timer's context: if it is destroyed within the delay, the question is not
    // asked. The list is captured by value because the local one is gone by then.
    QTimer::singleShot(kReopenQuestionDelayMs, this, [this, copies] { askToReopen(copies); });
}

void HomePage::askToReopen(const QStringList& copies)
{
    if (copies.isEmpty())
        return;
    const int answer = DialogMgr::execMessage(tr("Tips"), tr("Would you like to reopen all files that were closed last time?"),
                                              1, DialogMgr::BtnOk | DialogMgr::BtnCancel);
    if (answer == DialogMgr::BtnOk) {
        qInfo() << "relaod auto save file:" << copies;
        // One signal goes out for each copy, marked AutoSaveCopy so that the receiver can tell it
        // from an ordinary open.
        for (const QString& copy : copies)
            emit openFile(copy, TabStateBit::AutoSaveCopy);
        return;
    }
    // Declining keeps the unsaved work: the copies are offered again at the next start, and go
    // only once reopened or once their document is saved after them.
    qInfo() << "auto save files kept for the next start:" << copies;
}

// Cloud bar, upload menu and quota.

void HomePage::setCloudPath(const QString& path)
{
    m_cloudPathLabel->setText(cloudDisplayPath(path, tr("My Cloud")));
}

void HomePage::setPreviousDirEnabled(bool enabled)
{
    m_previousDirBtn->setEnabled(enabled);
}

// The login is tested again after the panel, so a user who is signed in by then goes straight on
// to the new folder, and anyone else stops here.
void HomePage::onNewFolderBtnClick()
{
    const auto account = UserRightsCenter::instance();
    if (!account->isLogin()) {
        account->showLoginOrUserPanel(QPoint(0, 0));
        if (!account->isLogin())
            return;
    }
    // Stays disabled while the folder is being created, so a second click cannot start another;
    // onCreateDirectoryFinish enables it again.
    m_newFolderBtn->setEnabled(false);
    m_cloudView->createNewFolder();
}

// Both arguments are ignored: after a failure the button has to come back just as after a success,
// or no further try would be possible.
void HomePage::onCreateDirectoryFinish(bool, CloudFilePropInfo)
{
    m_newFolderBtn->setEnabled(true);
}

void HomePage::onUploadBtnClick()
{
    QMenu menu(this);
    auto* style = new MenuStyle();
    // setStyle does not take ownership of the style, so the menu is made its parent and the style
    // goes when the menu leaves the function.
    style->setParent(&menu);
    menu.setStyle(style);
    menu.setObjectName(QStringLiteral("homePageMenu"));
    menu.setMinimumWidth(120);
    QAction* upload =
        menu.addAction(GuiUtil::icon(QStringLiteral(":/homePage/img/homePage/rightPress_open.svg")), tr("Upload File"));
    QAction* records = menu.addAction(GuiUtil::icon(QStringLiteral(":/img/Cloud/time.svg")), tr("Transfer Records"));
    // Transfer records need an account, while uploading can be chosen in either state.
    records->setEnabled(UserRightsCenter::instance()->isLogin());
    connect(upload, &QAction::triggered, this, [] { CloudManager::instance()->selectAndUploadFiles(); });
    connect(records, &QAction::triggered, this, [] {
        GaDealer::instance()->sendEvent(QStringLiteral("HomePage"), QStringLiteral("UploadRecord"), QString());
        const auto window = CloudManager::instance()->showTransferRecords();
        window->loadRecords();
        window->exec();
    });
    // Opens below the button and mostly to its left. With the button at (900, 40) and 24 high, the
    // menu starts at (794, 64), and at its minimum width of 120 it ends at 914, still under the
    // button.
    const QPoint at = m_uploadBtn->mapToGlobal(QPoint(0, 0)) + QPoint(-106, m_uploadBtn->height());
    menu.exec(at);
}

// Whole units and hundredths are computed in integers and cut off, not rounded: 1572864 bytes give
// 1 and 524288 * 100 / 1048576 = 50, so "1.50 MB". Zero gives "0.00 KB". Exactly 1073741824 bytes
// still read "1024.00 MB", because the GB case needs more than that, whereas the MB case starts at
// exactly 1048576.
QString HomePage::quotaUsedText(qint64 used)
{
    constexpr qint64 kib = 1024;
    constexpr qint64 mib = 1048576;
    constexpr qint64 gib = 1073741824;
    qint64 unit = kib;
    QString suffix = QStringLiteral(" KB");
    if (used > gib) {
        unit = gib;
        suffix = QStringLiteral(" GB");
    } else if (used >= mib) {
        unit = mib;
        suffix = QStringLiteral(" MB");
    }
    // The remainder is below the unit, so multiplying by 100 stays far inside 64 bits. The padding
    // to two digits keeps 5 hundredths as ".05" and not ".5".
    const qint64 hundredths = (used % unit) * 100 / unit;
    return QString::number(used / unit) + QLatin1Char('.') + QStringLiteral("%1").arg(hundredths, 2, 10, QLatin1Char('0')) +
           suffix;
}

void HomePage::progressChange()
{
    const auto account = UserRightsCenter::instance();
    m_quotaTotal = account->currentCloudTotal();
    m_quotaUsed = account->currentCloudUsed();
    // The bar counts in units of 1048576 bytes, because a plain byte count would overflow its int
    // range. Setting a maximum below 3 also pulls the minimum down, which is why the minimum is
    // set after it.
    m_progressBar->setMaximum(int(m_quotaTotal / 1048576));
    m_progressBar->setMinimum(3);
    if (m_quotaUsed != 0) {
        // Any use at all shows as at least a twentieth of the bar. With a total of 10 GB the
        // maximum is 10240 and the least value 512, so 100 MB used is drawn as 512 and 2 GB as
        // 2048.
        const float least = float(m_quotaTotal) * 0.05f / 1048576.0f;
        const float used = float(m_quotaUsed / 1048576);
        m_progressBar->setValue(int(std::max(least, used)));
    } else {
        // Nothing used leaves the bar without a value, so the least fill does not apply.
        m_progressBar->reset();
    }
    m_progressBar->setTextVisible(false);
    // The total is cut to whole gigabytes: 1610612736 used of 5368709120 reads "1.50 GB / 5 GB".
    const QString total = QString::number(m_quotaTotal / 1073741824);
    m_progressText->setText(quotaUsedText(m_quotaUsed) + QStringLiteral(" / ") + total + QStringLiteral(" GB"));
    m_goCloudBtn->show();
}

// With several windows open each start page reacts to the same sign-in; the shared flag lets only
// the first of them resume the transfers.
void HomePage::scheduleTransferResume()
{
    if (g_transferResumeScheduled)
        return;
    g_transferResumeScheduled = true;
    QTimer::singleShot(1000, this, [] {
        // The user may have signed out during the second of waiting, so the login is checked again
        // before any transfer starts.
        if (!UserRightsCenter::instance()->isLogin())
            return;
        const auto cloud = CloudManager::instance();
        cloud->resumeUploads();
        cloud->loadWaitingUploads();
    });
}
