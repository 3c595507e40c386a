/*
 * Shows the cloud page as one of four faces (sign-in, empty, list, load failed) and keeps its rows
 * in step with the service. loadFolder sends the request; the answer reaches onGetCloudList, is
 * sorted and searched on a pool thread by showListing, and showPrepared puts it into the list.
 * Worker results carry serial numbers, and one overtaken by a newer listing or search is dropped.
 * Small changes such as a new or deleted folder edit the rows directly and then run applySearch on
 * the GUI thread. Widgets are touched on the GUI thread only; workers receive row lists by value.
 */
#include "mainwindow/CloudStackedView.h"

#include "app/BackgroundPool.h"
#include "app/GaDealer.h"
#include "app/HeapTrim.h"
#include "cloud/CloudManager.h"
#include "mainwindow/BaseFileView.h"
#include "mainwindow/CloudListView.h"
#include "mainwindow/CloudRowActions.h"
#include "mainwindow/FileListEmptyPage.h"
#include "mainwindow/FileListOrder.h"
#include "mainwindow/HomePage.h"
#include "net/UserRightsCenter.h"

#include <QFutureWatcher>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

// What a worker hands back to the GUI thread: the full rows, the rows a search leaves, and the
// text that search was made for.
struct PreparedListing {
    CloudFilePropInfos all; // in the model's order
    CloudFilePropInfos shown;
    // Compared with the search box in showPrepared, to notice that the user typed on while the
    // worker ran.
    QString text;
};

namespace {

void sendEvent(const QString& action, const QString& label)
{
    GaDealer::instance()->sendEvent(QStringLiteral("HomePage"), action, label);
}

// Worker side of a listing: the sort and the search a large folder would stall the GUI with.
PreparedListing prepareListing(CloudFilePropInfos rows, const QString& text)
{
    std::sort(rows.begin(), rows.end(), cloudItemLessThan);
    PreparedListing prepared;
    prepared.text = text;
    if (text.isEmpty()) {
        // The lists are implicitly shared, so without a search this second list costs no copy of
        // the rows.
        prepared.shown = rows;
    } else {
        // Filtering after the sort keeps the order, so the shown rows need no sort of their own.
        for (const CloudFilePropInfo& row : std::as_const(rows))
            if (row.fileName.contains(text, Qt::CaseSensitive))
                prepared.shown.append(row);
    }
    prepared.all = std::move(rows);
    return prepared;
}

// Freeing a few hundred thousand rows takes a while too.
void freeOnPool(QList<CloudFilePropInfos> lists)
{
    // The lists are moved into the task so that the last reference is dropped on the pool thread;
    // one kept by the caller could bring the freeing back to the GUI. The lambda is mutable
    // because clear() changes its capture.
    backgroundPool()->start([old = std::move(lists)]() mutable {
        old.clear();
        HeapTrim::releaseFreedMemory();
    });
}

} // namespace

CloudStackedView::CloudStackedView(HomePage* homePage, QWidget* parent) : QWidget(parent), m_homePage(homePage)
{
    setObjectName(QStringLiteral("CloudStackedView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);
    // The order of the addWidget calls matters: setCurrentPage uses the face constant directly as
    // the stack index, so sign-in, empty, list and load failed must be added in the order of their
    // values.
    m_stack->addWidget(createFace(SignInFace));
    m_stack->addWidget(createFace(EmptyFace));

    auto* listFace = new QWidget(m_stack);
    auto* listLayout = new QVBoxLayout(listFace);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    m_fileView = new BaseFileView(BaseFileView::CloudPage, listFace);
    m_fileView->setDateHeaderText(tr("Created"));
    m_listView = new CloudListView();
    m_listView->setAccessibleName(tr("Cloud Files"));
    m_fileView->setListView(m_listView);
    listLayout->addWidget(m_fileView);
    m_stack->addWidget(listFace);
    m_stack->addWidget(createFace(LoadFailedFace));
    // Has to come last, since it connects the list and file views made above.
    initConnections();
}

CloudStackedView::~CloudStackedView() = default;

QWidget* CloudStackedView::createFace(int face)
{
    auto* button = new QPushButton();
    button->setObjectName(QStringLiteral("fillBtn"));
    button->setFixedSize(128, 36);
    button->setCursor(Qt::PointingHandCursor);
    if (face == SignInFace) {
        button->setText(tr("Login"));
        connect(button, &QPushButton::clicked, this, [] {
            GaDealer::instance()->sendEvent(QStringLiteral("LoginPage"), QStringLiteral("PageSource"),
                                            QStringLiteral("FromCloud"));
            UserRightsCenter::instance()->showLoginOrUserPanel(QPoint());
        });
        return createFileListEmptyPage(
            m_stack, tr("Login to access cloud files."),
            tr("After logging in, you can view all files in the cloud storage and also upload or download files."), 44,
            button);
    }
    if (face == LoadFailedFace) {
        button->setText(tr("Retry"));
        // loadFolder notes the folder before the answer arrives, so Retry asks for the very folder
        // that failed.
        connect(button, &QPushButton::clicked, this, &CloudStackedView::onRefreshCloudDir);
        QWidget* page =
            createFileListEmptyPage(m_stack, tr("The file list could not be loaded."), QString(), 44, button);
        // Found by object name, so a renamed label leaves this null; onGetCloudListFailed checks
        // for that before setting the reason.
        m_loadFailedText = page->findChild<QLabel*>(QStringLiteral("tipsNormalLabel"));
        return page;
    }
    button->setText(tr("Upload"));
    // The folder is read at the click, not when the button is made, so the upload goes to the
    // folder open at that moment.
    connect(button, &QPushButton::clicked, this,
            [this] { CloudManager::instance()->selectAndUploadToFolder(m_currentDir); });
    return createFileListEmptyPage(
        m_stack, tr("There aren't any files."),
        tr("You can drag files here to upload to the cloud and view them anytime, anywhere on any device."), 44,
        button);
}

void CloudStackedView::initConnections()
{
    CloudManager* cloud = CloudManager::instance().get();
    connect(cloud, &CloudManager::getCloudList, this, &CloudStackedView::onGetCloudList);
    connect(cloud, &CloudManager::getCloudListFailed, this, &CloudStackedView::onGetCloudListFailed);
    // Signal to signal: a finished upload makes the home page emit refreshCloudDir, which the
    // connection further down turns into a reload of the current folder.
    connect(cloud, &CloudManager::fileUploadDone, m_homePage, &HomePage::refreshCloudDir);
    connect(cloud, &CloudManager::createDirectoryFinish, this, &CloudStackedView::onCreateDirectoryFinish);
    connect(cloud, &CloudManager::toAddCloudItem, this, &CloudStackedView::onAddCloudItem);
    connect(UserRightsCenter::instance().get(), &UserRightsCenter::loginStateChange, this,
            &CloudStackedView::onLoginStateChange);
    connect(m_homePage, &HomePage::renameUpdate, this, &CloudStackedView::onRenameFinish);
    connect(m_homePage, &HomePage::starUpdate, this, &CloudStackedView::onStarFinish);
    // Deleted files and deleted folders share one handler, because a row is taken out in the same
    // way for both.
    connect(m_homePage, &HomePage::deleteFileUpdate, this, &CloudStackedView::onDeleteFolderFinish);
    connect(m_homePage, &HomePage::deleteFolderUpdate, this, &CloudStackedView::onDeleteFolderFinish);
    connect(m_homePage, &HomePage::viewTypeChange, this, &CloudStackedView::onFileViewTypeChange);
    connect(m_homePage, &HomePage::previousCloudDir, this, &CloudStackedView::onPreviousCloudDir);
    connect(m_homePage, &HomePage::refreshCloudDir, this, &CloudStackedView::onRefreshCloudDir);
    // Opening and starring take a detour: the list's signals go out again through the file view,
    // whose own signals are handled below. Renaming and entering a folder come straight from the
    // list.
    connect(m_listView, &CloudListView::openFile, m_fileView, &BaseFileView::openFile);
    connect(m_listView, &CloudListView::starItem, m_fileView, &BaseFileView::starFile);
    connect(m_listView, &CloudListView::optionItem, m_fileView, &BaseFileView::onOptionItem);
    connect(m_listView, &CloudListView::renameItem, this, &CloudStackedView::onRenameItem);
    connect(m_listView, &CloudListView::intoSubDir, this, &CloudStackedView::onIntoSubDir);
    connect(m_fileView, &BaseFileView::openFile, this, &CloudStackedView::onOpenFile);
    connect(m_fileView, &BaseFileView::starFile, this, &CloudStackedView::onStarFile);
    connect(m_fileView, &BaseFileView::deleteFile, this, &CloudStackedView::onDeleteFile);
}

// The immediate search, run on the GUI thread after a row change; searchLater does the same work
// on the pool.
void CloudStackedView::applySearch()
{
    // Makes the result of a searchLater still on its way stale, as it was built from rows older
    // than this change.
    ++m_searchSerial;
    m_listView->setSearchText(m_homePage->searchText());
    // Needed after the search: a row added during one sits at the end of the saved rows, and the
    // rebuilt list would show it there.
    m_listView->cloudModel()->sortCloudList();
    showListOrEmptyFace();
}

void CloudStackedView::showListOrEmptyFace()
{
    // The model holds the narrowed rows, so a search without a match leads to the empty face as
    // well.
    if (m_listView->cloudModel()->rowCount() > 0)
        setCurrentPage(ListFace);
    else
        setCurrentPage(EmptyFace);
}

void CloudStackedView::setCurrentPage(int face)
{
    // Shown already, the list follows mode changes itself (onFileViewTypeChange); setting the mode
    // again would lay out every row of a large folder once more.
    if (face == ListFace && currentPage() != ListFace)
        m_fileView->setViewMode(!m_homePage->listMode());
    m_stack->setCurrentIndex(face);
}

int CloudStackedView::currentPage() const
{
    return m_stack->currentIndex();
}

void CloudStackedView::removeCloudItems()
{
    // Drops listings and searches still being prepared; either would bring the removed rows back.
    ++m_listingSerial;
    // In one step: row by row, a large folder would take minutes.
    const auto localRows = [](const CloudFilePropInfos& rows) {
        CloudFilePropInfos kept;
        // Rows without a cloud id are local ones and stay.
        for (const CloudFilePropInfo& row : rows)
            if (row.fileId.isEmpty())
                kept.append(row);
        return kept;
    };
    // Both lists are reduced, the saved rows and the shown ones. Outside a search setPreparedRows
    // ignores the first.
    freeOnPool(m_listView->setPreparedRows(localRows(m_listView->savedRows()),
                                           localRows(m_listView->cloudModel()->rows()), m_listView->isFiltering()));
    applySearch();
}

void CloudStackedView::createNewFolder()
{
    // Files are left out of the check: a file called "My Folder" does not stop a folder from
    // taking that name.
    const QString name = CloudRowActions::freeFolderName(m_listView->rows(), true);
    // No row is inserted yet; that waits for onCreateDirectoryFinish.
    CloudManager::instance()->createDirectory(CloudRowActions::listedPath(m_currentDir), name, m_currentDir.fileId);
}

void CloudStackedView::loadFolder(const CloudFilePropInfo& folder)
{
    // Set before the answer is in, so refresh, upload and new folder already refer to this folder,
    // even if the listing then fails. An empty record stands for the root.
    m_currentDir = folder;
    const QString path = CloudRowActions::listedPath(folder);
    CloudManager::instance()->getDirectoryFile(path, folder.fileId, true);
    m_homePage->setCloudPath(path);
}

void CloudStackedView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show loads anything; coming back to the page keeps the folder and its rows.
    if (m_shown)
        return;
    m_shown = true;
    if (UserRightsCenter::instance()->isLogin())
        loadFolder({});
    else
        setCurrentPage(SignInFace);
}

void CloudStackedView::onLoginStateChange(bool login)
{
    // Starts at the root, since the folder open before may belong to another account.
    if (login) {
        loadFolder({});
        return;
    }
    // A sign-in that follows the sign-out at once (a second account, a renewed session) may be
    // in before this runs: it keeps its list.
    QTimer::singleShot(100, this, [this] {
        if (!UserRightsCenter::instance()->isLogin())
            setCurrentPage(SignInFace);
    });
}

void CloudStackedView::onFileViewTypeChange()
{
    // While another face is up nothing is done: setCurrentPage sets the mode when the list comes
    // back.
    if (currentPage() == ListFace)
        m_fileView->setViewMode(!m_homePage->listMode());
}

void CloudStackedView::onPreviousCloudDir()
{
    loadFolder(m_parentDir);
}

void CloudStackedView::onRefreshCloudDir()
{
    loadFolder(m_currentDir);
}

void CloudStackedView::onGetCloudList(CloudFilePropInfo lastDirInfo, CloudFilePropInfos cloudFileInfos, bool inView)
{
    // The upload folder picker's listings are not ours.
    if (!inView)
        return;
    m_parentDir = lastDirInfo;
    // Going back needs the parent's id; a listing that comes without one switches it off.
    m_homePage->setPreviousDirEnabled(!lastDirInfo.fileId.isEmpty());
    showListing(std::move(cloudFileInfos));
}

void CloudStackedView::showListing(CloudFilePropInfos rows)
{
    // Only the newest listing is shown. If listing 4 is still being sorted when listing 5 starts,
    // the member holds 5, and 4 is dropped whenever it finishes.
    const quint64 serial = ++m_listingSerial;
    auto* watcher = new QFutureWatcher<PreparedListing>(this);
    connect(watcher, &QFutureWatcher<PreparedListing>::finished, this, [this, watcher, serial] {
        watcher->deleteLater();
        // The login is asked again because a sign-out can fall into the sorting time; the rows
        // would then cover the sign-in face.
        if (serial == m_listingSerial && UserRightsCenter::instance()->isLogin())
            showPrepared(watcher->result());
    });
    // The future is set after the connection, so that a quick worker's finished signal is not
    // missed. The search text is the one of this moment; showPrepared checks whether it still
    // holds.
    watcher->setFuture(QtConcurrent::run(backgroundPool(), prepareListing, std::move(rows), m_homePage->searchText()));
}

void CloudStackedView::searchLater()
{
    // Only the search serial is raised: a search must not cancel a listing on its way. A listing
    // started later, however, cancels this search through the second number.
    const quint64 serial = ++m_searchSerial;
    const quint64 listing = m_listingSerial;
    // Always starts from the folder's full rows. From the narrowed ones, shortening "report" to
    // "rep" could not bring back the rows that the longer text had hidden.
    const CloudFilePropInfos& rows = m_listView->isFiltering() ? m_listView->savedRows() : m_listView->rows();
    auto* watcher = new QFutureWatcher<PreparedListing>(this);
    connect(watcher, &QFutureWatcher<PreparedListing>::finished, this, [this, watcher, serial, listing] {
        watcher->deleteLater();
        if (serial == m_searchSerial && listing == m_listingSerial)
            showPrepared(watcher->result());
    });
    // The worker gets its own copy of the rows, so the GUI may change the list while it runs.
    watcher->setFuture(QtConcurrent::run(backgroundPool(), prepareListing, rows, m_homePage->searchText()));
}

void CloudStackedView::showPrepared(const PreparedListing& prepared)
{
    // Whatever search was on its way worked on the rows these replace.
    ++m_searchSerial;
    // The rows go in only if they fit the text now in the search box.
    if (prepared.text == m_homePage->searchText()) {
        // With 500 rows and 3 matches, the model gets the 3 and the view keeps the 500 aside;
        // without a search the model gets all of them. The rows replaced go to the pool to be
        // freed.
        freeOnPool(m_listView->setPreparedRows(prepared.all, prepared.shown, !prepared.text.isEmpty()));
        showListOrEmptyFace();
        return;
    }
    // The search changed while a listing was prepared: once more for the new text (a search's
    // own result would have been dropped by the newer search).
    showListing(prepared.all);
}

void CloudStackedView::onGetCloudListFailed(const QString& reason, bool inView)
{
    // A failure of a listing not meant for this page, or one that arrives after a sign-out, must
    // not cover the current face.
    if (!inView || !UserRightsCenter::instance()->isLogin())
        return;
    // Not the empty face: the folder may well hold files, and the old rows may be stale.
    if (m_loadFailedText)
        m_loadFailedText->setText(reason);
    setCurrentPage(LoadFailedFace);
}

void CloudStackedView::onCreateDirectoryFinish(bool success, CloudFilePropInfo dirInfo)
{
    // The user may have moved to another folder before the service answered; the new row belongs
    // only in the folder it was made in.
    if (!success || !CloudRowActions::sameFolderPath(dirInfo.fileDir, CloudRowActions::listedPath(m_currentDir)))
        return;
    m_listView->cloudModel()->insertItem(0, dirInfo);
    // Does nothing outside a search. During one, applySearch rebuilds the model from the saved
    // rows, and a folder inserted into the model alone would be lost.
    m_listView->addToSavedRows(dirInfo);
    // The search and sort rebuild the rows, which would close an editor opened before them.
    applySearch();
    // The sort may have moved the folder from row 0, so it is looked up again by its id. A
    // negative row, when the search hides the name, opens no editor.
    const int shown = m_listView->viewRow(rowOfId(dirInfo.fileId));
    m_listView->scrollToTop();
    if (shown >= 0)
        m_listView->edit(m_listView->model()->index(shown, 0));
}

// Updates a row already listed; a record whose id is not among the rows is ignored, not added.
void CloudStackedView::onAddCloudItem(CloudFilePropInfo cloudFileInfo)
{
    const int row = rowOfId(cloudFileInfo.fileId);
    if (row >= 0)
        m_listView->setItem(row, cloudFileInfo);
}

void CloudStackedView::onIntoSubDir(CloudFilePropInfo dirInfo)
{
    sendEvent(QStringLiteral("FolderOption"), QStringLiteral("OpenFolder"));
    // enteredFolder first turns the row's parent path into the folder's own path, which loadFolder
    // then requests.
    loadFolder(CloudRowActions::enteredFolder(dirInfo));
}

void CloudStackedView::onOpenFile(CloudFilePropInfo cloudFileInfo)
{
    if (cloudFileInfo.kind == CloudRowActions::Folder) {
        onIntoSubDir(cloudFileInfo);
        return;
    }
    // An empty path means that the file has to be downloaded first, so there is nothing to open
    // yet.
    const QString path = CloudRowActions::openCloudFile(cloudFileInfo);
    if (!path.isEmpty())
        emit m_homePage->openFile(path, {});
}

void CloudStackedView::onStarFile(CloudFilePropInfo cloudFileInfo)
{
    CloudFilePropInfo changed = cloudFileInfo;
    changed.starred = !cloudFileInfo.starred;
    sendEvent(QStringLiteral("CloudFileOption"), changed.starred ? QStringLiteral("Star") : QStringLiteral("UnStar"));
    // Only a changed copy is sent. The row keeps its old star until the result comes back through
    // onStarFinish, so a failed request leaves nothing to undo.
    CloudManager::instance()->updateStar(changed);
}

void CloudStackedView::onStarFinish(CloudFilePropInfo cloudFileInfo)
{
    const int row = rowOfId(cloudFileInfo.fileId);
    if (row >= 0)
        m_listView->setItem(row, cloudFileInfo);
}

void CloudStackedView::onRenameItem(RenameCloudFileStruct modifyStruct)
{
    // The local copy goes first: if it is locked or the name is taken, the service is never asked,
    // and both sides keep the old name.
    if (!CloudRowActions::renameCachedCopy(modifyStruct))
        return;
    CloudRowActions::sendRename(modifyStruct);
}

void CloudStackedView::onRenameFinish(RenameCloudFileStruct modifyStruct)
{
    const int row = rowOfId(modifyStruct.fileInfo.fileId);
    if (row < 0)
        return;
    // Starts from the row's present record, not the one sent with the request, so changes made to
    // its other fields meanwhile survive.
    CloudFilePropInfo renamed = m_listView->rows().at(row);
    renamed.fileName = modifyStruct.newName;
    renamed.displayName = modifyStruct.newName;
    m_listView->setItem(row, renamed);
}

void CloudStackedView::onDeleteFile(CloudFilePropInfo cloudFileInfo)
{
    // The deletion is bound to this view and counted only once confirmed; the row itself stays
    // until the service reports the file gone.
    CloudRowActions::confirmDelete(cloudFileInfo, this, false);
}

void CloudStackedView::onDeleteFileFinish(CloudFilePropInfo cloudFileInfo)
{
    onDeleteFolderFinish(cloudFileInfo);
}

void CloudStackedView::onDeleteFolderFinish(CloudFilePropInfo cloudFileInfo)
{
    const QList<CloudFilePropInfo>& rows = m_listView->rows();
    for (int i = 0; i < rows.size(); ++i) {
        if (isSameListRow(rows.at(i), cloudFileInfo)) {
            // The loop ends here because removing a row shifts the indexes after it.
            m_listView->removeRow(i);
            break;
        }
    }
    // During a search the folder's full rows are a second list. A record left there would reappear
    // when applySearch rebuilds the model from it.
    m_listView->removeItem(cloudFileInfo);
    applySearch();
}

int CloudStackedView::rowOfId(const QString& fileId) const
{
    // Local rows have no cloud id, so an empty id would match the first of them.
    if (fileId.isEmpty())
        return -1;
    const QList<CloudFilePropInfo>& rows = m_listView->rows();
    for (int i = 0; i < rows.size(); ++i)
        if (rows.at(i).fileId == fileId)
            return i;
    return -1;
}
