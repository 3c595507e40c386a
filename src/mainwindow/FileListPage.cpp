/*
 * Runs the row actions of a file list page and switches between its empty page and its list. An
 * empty cloud file id marks a local row: its actions work on the disk and the history store, while
 * cloud rows go to the cloud service. Finished local actions are announced as signals of the home
 * page, and the rename and pin signals come back to this class, which then changes the model row.
 * A derived page calls initUi() before initCommonConnections() and before anything that touches
 * the list.
 */
#include "mainwindow/FileListPage.h"

#include "app/GaDealer.h"
#include "app/HistoryConfig.h"
#include "app/PDFClientConfig.h"
#include "cloud/CloudManager.h"
#include "mainwindow/BaseFileView.h"
#include "mainwindow/CloudRowActions.h"
#include "mainwindow/HomePage.h"
#include "widgets/DialogMgr.h"
#include "widgets/MessageDialog.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

void sendEvent(const QString& action, const QString& label)
{
    GaDealer::instance()->sendEvent(QStringLiteral("HomePage"), action, label);
}

QString optionAction(const CloudFilePropInfo& info)
{
    return info.fileId.isEmpty() ? QStringLiteral("LocalFileOption") : QStringLiteral("CloudFileOption");
}

HistoryConfig* history()
{
    return PDFClientConfig::instance()->history;
}

// A name from a service or the editor as a plain file name: no folders, no "..".
QString plainFileName(const QString& name)
{
    // Backslashes become slashes first so that both separators split the name: "..\x\b.pdf" gives
    // "b.pdf", while "docs/" gives an empty name. Callers take an empty result as a refusal.
    const QString plain = QFileInfo(QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    if (plain.isEmpty() || plain == QLatin1String(".") || plain == QLatin1String("..") || plain.contains(QChar(0)))
        return {};
    return plain;
}

void showError(const QString& text)
{
    MessageDialog box;
    box.setContent(text, MessageDialog::Error);
    box.hideCancelButton();
    box.exec();
}

} // namespace

FileListPage::FileListPage(HomePage* homePage, QWidget* parent) : QWidget(parent), m_homePage(homePage) {}

// Stores the view, model and search hook that the other methods use without checking, so it has to
// run first.
void FileListPage::initUi(QWidget* emptyPage, BaseFileView* fileView, QListView* view,
                          ListModelData<CloudFilePropInfo>* model, std::function<void(const QString&)> setSearchText)
{
    m_fileView = fileView;
    m_listView = view;
    m_model = model;
    m_setSearchText = std::move(setSearchText);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_stack = new QStackedWidget(this);
    // The order of the two pages counts: refresh() and onFileViewTypeChange() take index 0 as the
    // empty page and 1 as the list.
    m_stack->addWidget(emptyPage);
    auto* listPage = new QWidget(m_stack);
    auto* listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    fileView->setParent(listPage);
    fileView->setListView(view);
    listLayout->addWidget(fileView);
    m_stack->addWidget(listPage);
    layout->addWidget(m_stack);
}

// Needs m_fileView from initUi(). The row signals start an action; the home page signals report a
// finished one, including those this page emitted itself.
void FileListPage::initCommonConnections()
{
    connect(m_fileView, &BaseFileView::openFile, this, &FileListPage::onOpenFile);
    connect(m_fileView, &BaseFileView::starFile, this, &FileListPage::onStarFile);
    connect(m_fileView, &BaseFileView::inTopFile, this, &FileListPage::onInTopFile);
    connect(m_fileView, &BaseFileView::deleteFile, this, &FileListPage::onDeleteFile);
    connect(m_homePage, &HomePage::renameUpdate, this, &FileListPage::onRenameFinish);
    connect(m_homePage, &HomePage::inTopUpdate, this, &FileListPage::onInTopFinish);
    connect(m_homePage, &HomePage::viewTypeChange, this, &FileListPage::onFileViewTypeChange);
}

int FileListPage::currentStackPage() const
{
    return m_stack->currentIndex();
}

int FileListPage::shownRowCount() const
{
    return m_listView->model() ? m_listView->model()->rowCount() : 0;
}

// The result indexes the model's rows, not the rows a search leaves visible, so it must not be
// used as a row of the view.
int FileListPage::rowOf(const CloudFilePropInfo& record) const
{
    const QList<CloudFilePropInfo>& all = m_model->rows();
    for (int i = 0; i < all.size(); ++i) {
        if (isSameListRow(all.at(i), record))
            return i;
    }
    return -1;
}

void FileListPage::replaceCloudRows(const CloudFilePropInfos& infos)
{
    // Goes backwards because a removal moves the later rows up; going forwards would skip the row
    // after each removed one.
    for (int i = int(rows().size()) - 1; i >= 0; --i) {
        if (!rows().at(i).fileId.isEmpty())
            m_model->removeRows(i, 1);
    }
    for (const CloudFilePropInfo& info : infos)
        m_model->appendItem(info);
    refresh();
}

void FileListPage::moveToTop(const CloudFilePropInfo& info)
{
    // The old row is taken out before the insert, or the record would be listed twice. refresh()
    // sorts afterwards, so the sort settles the final place.
    const int old = rowOf(info);
    if (old >= 0)
        m_model->removeRows(old, 1);
    m_listView->clearSelection();
    m_model->insertItem(0, info);
    refresh();
}

void FileListPage::refresh()
{
    // The search text is applied before the rows are counted, so a search that matches nothing
    // brings up the empty page even though the model has rows.
    m_setSearchText(m_homePage->searchText());
    m_model->sortItems();
    const bool hasRows = shownRowCount() > 0;
    if (hasRows)
        m_fileView->setViewMode(!m_homePage->listMode());
    m_stack->setCurrentIndex(hasRows ? 1 : 0);
}

void FileListPage::onFileViewTypeChange()
{
    // Nothing to do on the empty page: refresh() sets the mode when it next shows the list.
    if (m_stack->currentIndex() == 1)
        m_fileView->setViewMode(!m_homePage->listMode());
}

void FileListPage::removeCloudItems()
{
    // Backwards again, as in replaceCloudRows(), so that no row is skipped.
    for (int i = int(m_model->rows().size()) - 1; i >= 0; --i) {
        if (!m_model->rows().at(i).fileId.isEmpty())
            m_model->removeRows(i, 1);
    }
    refresh();
}

void FileListPage::askAboutMissingFile(const QString& text, std::function<void()> confirmed)
{
    MessageDialog box;
    box.setContent(text, MessageDialog::Error);
    box.hideCancelButton();
    // Acts once the box has closed.
    connect(&box, &MessageDialog::confirmClicked, this, std::move(confirmed), Qt::QueuedConnection);
    box.exec();
}

void FileListPage::onOpenFile(CloudFilePropInfo info)
{
    if (!info.fileId.isEmpty()) {
        // An empty path means there is nothing to open at this point, so no signal goes out.
        const QString cached = CloudRowActions::openCloudFile(info);
        if (!cached.isEmpty())
            emit m_homePage->openFile(cached, {});
        return;
    }
    if (QFileInfo::exists(info.localPath)) {
        emit m_homePage->openFile(info.localPath, {});
        return;
    }
    // The page decides what OK does with a missing file.
    onMissingFile(info);
}

void FileListPage::onStarFile(CloudFilePropInfo info)
{
    const bool star = !info.starred;
    const QString label = star ? QStringLiteral("Star") : QStringLiteral("UnStar");
    sendEvent(optionAction(info), label);
    CloudFilePropInfo changed = info;
    changed.starred = star;
    // For a cloud row only the service is told; the history store and starUpdate are for local
    // rows.
    if (!info.fileId.isEmpty()) {
        CloudManager::instance()->updateStar(changed);
        return;
    }
    PdfConfigPtr record = history()->history(info.localPath);
    // Negative flags count as none. With -1, where every bit is set, adding the star would change
    // nothing; qMax turns it into 0 first, so the result is the star bit alone.
    record->fileFlags = star ? (qMax(0, record->fileFlags) | PdfHistoryConfig::Starred)
                             : (qMax(0, record->fileFlags) & ~PdfHistoryConfig::Starred);
    record->writeMask = PdfHistoryConfig::FileFlagsMask;
    history()->saveHistory(record);
    emit m_homePage->starUpdate(changed);
}

void FileListPage::onInTopFile(CloudFilePropInfo info)
{
    // Pins are kept in the local history only, so cloud rows are left alone.
    if (!info.fileId.isEmpty())
        return;
    const bool pin = !info.pinned;
    sendEvent(QStringLiteral("LocalFileOption"), pin ? QStringLiteral("Pin") : QStringLiteral("UnPin"));
    PdfConfigPtr record = history()->history(info.localPath);
    record->fileFlags = pin ? (qMax(0, record->fileFlags) | PdfHistoryConfig::Pinned)
                            : (qMax(0, record->fileFlags) & ~PdfHistoryConfig::Pinned);
    record->writeMask = PdfHistoryConfig::FileFlagsMask;
    history()->saveHistory(record);
    CloudFilePropInfo changed = info;
    changed.pinned = pin;
    emit m_homePage->inTopUpdate(changed);
}

void FileListPage::onInTopFinish(CloudFilePropInfo info)
{
    const int row = rowOf(info);
    if (row >= 0)
        m_model->setItem(row, info);
    // The pin is part of the sort order, so the changed row has to be moved to its new place.
    m_model->sortItems();
}

void FileListPage::onDeleteFile(CloudFilePropInfo info)
{
    MessageDialog box;
    box.setContent(tr("Are you sure you want to delete the file? It cannot be restored after deletion."),
                   MessageDialog::Warn);
    // The deletion runs once the box has closed.
    connect(&box, &MessageDialog::confirmClicked, this, [this, info] { doDeleteFile(info); }, Qt::QueuedConnection);
    box.exec();
}

void FileListPage::doDeleteFile(CloudFilePropInfo info)
{
    if (!info.fileId.isEmpty()) {
        sendEvent(QStringLiteral("CloudFileOption"), QStringLiteral("DeleteFile"));
        CloudRowActions::deleteCloudFile(info);
        return;
    }
    // A tab writes its document back when it closes: the file it holds must stay.
    if (HomePage::isOpenInTab(info.localPath)) {
        showError(tr("Delete failed. The file is already open."));
        return;
    }
    // A page that sends the event first also counts deletes that fail in the Trash step; otherwise
    // only those that get past it are counted.
    if (eventBeforeTrash())
        sendEvent(QStringLiteral("LocalFileOption"), QStringLiteral("DeleteFile"));
    // A file that is already gone passes this test, so its history entry and row can still be
    // cleared.
    if (QFileInfo::exists(info.localPath) && !QFile::moveToTrash(info.localPath)) {
        qWarning() << "cannot move to the Trash:" << info.localPath;
        showError(tr("Delete failed. The file could not be moved to the Trash."));
        return;
    }
    if (!eventBeforeTrash())
        sendEvent(QStringLiteral("LocalFileOption"), QStringLiteral("DeleteFile"));
    // Comes after the Trash step, so a failed move keeps the history entry and the row.
    history()->removeHistory(history()->history(info.localPath));
    emit m_homePage->deleteFileUpdate(info);
}

// Renames the file on disk first, then tells the service or the history store, so a refused disk
// rename leaves both as they were. A cloud file without a cached copy skips the disk part.
void FileListPage::onRenameItem(RenameCloudFileStruct rename)
{
    const CloudFilePropInfo& info = rename.fileInfo;
    const QString newName = plainFileName(rename.newName);
    if (newName.isEmpty())
        return;
    rename.newName = newName;
    QString p;
    if (!info.fileId.isEmpty()) {
        // The service's name is reduced to a plain name inside the file's own cache folder.
        const QString cache = cloudFileCacheDir(info.fileId);
        const QString name = plainFileName(info.fileName);
        if (!cache.isEmpty() && !name.isEmpty())
            p = cache + name;
    } else {
        p = info.localPath;
    }
    const bool exists = !p.isEmpty() && QFileInfo(p).isFile();
    if (!exists && info.fileId.isEmpty() && !isCloudCachePath(p)) {
        DialogMgr::showMessage(tr("Error"), tr("Rename failed. File does not exist."), 1,
                               DialogMgr::BtnClose | DialogMgr::BtnOk);
        history()->removeHistory(history()->history(p));
        return;
    }
    // The file stays in its folder: "/docs/a.pdf" renamed to "b.pdf" gives "/docs/b.pdf".
    const QString q = exists ? QFileInfo(p).absolutePath() + QLatin1Char('/') + newName : QString();
    // QFile::rename does not overwrite, so without this check a taken name would end in the retry
    // loop below with the wrong message.
    if (exists && QFileInfo::exists(q)) {
        DialogMgr::showMessage(tr("Rename"), tr("Rename failed. A file with the same name already exists in the directory."),
                               1, DialogMgr::BtnOk | DialogMgr::BtnCancel);
        return;
    }
    if (exists) {
        // A tab writes its document back under the old name when it closes.
        if (HomePage::isOpenInTab(p)) {
            DialogMgr::showMessage(tr("Rename"), tr("Rename failed. The file is already open."), 1,
                                   DialogMgr::BtnClose | DialogMgr::BtnOk);
            return;
        }
        // Retry tries again; any other answer gives up before the history or the service is
        // touched.
        while (QFileInfo(p).isFile() && !QFile::rename(p, q)) {
            const int answer =
                DialogMgr::execMessage(tr("Rename"), tr("Rename failed. The file is already open."), 1,
                                       DialogMgr::BtnClose | DialogMgr::BtnCancel | DialogMgr::BtnRetry);
            if (answer != DialogMgr::BtnRetry)
                return;
        }
    }
    if (!info.fileId.isEmpty()) {
        CloudRowActions::sendRename(rename);
        return;
    }
    sendEvent(QStringLiteral("LocalFileOption"), QStringLiteral("Rename"));
    PdfConfigPtr renamed(new PdfHistoryConfig);
    renamed->docInfo->setPath(q);
    history()->renameHistory(renamed, history()->history(p));
    // The signal still carries the old record, which onRenameFinish() needs to find the row.
    emit m_homePage->renameUpdate(rename);
}

void FileListPage::onRenameFinish(RenameCloudFileStruct rename)
{
    const CloudFilePropInfo& info = rename.fileInfo;
    const int row = rowOf(info);
    if (row < 0)
        return;
    // Starts from the model's row rather than the signal's record, so a star or pin changed in the
    // meantime is kept.
    CloudFilePropInfo changed = m_model->rows().at(row);
    // Only a local row has its path changed, since that path identifies it; a cloud row is found
    // by its id and takes just the new file name.
    if (info.fileId.isEmpty()) {
        changed.localPath = QFileInfo(changed.localPath).absolutePath() + QLatin1Char('/') + rename.newName;
        changed.displayName = rename.newName;
    }
    changed.fileName = rename.newName;
    m_model->setItem(row, changed);
}
