/*
 * Takes a cloud row's open, delete and rename through the local cache folder, the
 * finished-transfer records and CloudManager, and works out folder paths and free folder names. A
 * delete goes from confirmDelete to deleteCloudFile, which asks tabsHolding whether a tab uses the
 * file: without one the cache folder goes at once, otherwise cloudFileGone runs when the service
 * reports the deletion. A rename takes two calls in order: sendRename may follow only when
 * renameCachedCopy returned true. No state is kept here; what outlives a call lives in connections
 * bound to CloudManager or to the caller's object.
 */
#include "mainwindow/CloudRowActions.h"

#include "app/Framework.h"
#include "app/GaDealer.h"
#include "app/ToolUtil.h"
#include "cloud/CloudManager.h"
#include "cloud/CloudPaths.h"
#include "cloud/SerializeConfig.h"
#include "doctab/DocTabPage.h"
#include "engine/DocBusinessController.h"
#include "engine/DocControllerServices.h"
#include "engine/DocSaveRoute.h"
#include "mainwindow/HomePage.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/nTabWidget.h"
#include "widgets/DialogMgr.h"
#include "widgets/MessageDialog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace CloudRowActions {

namespace {

void sendEvent(const QString& action, const QString& label)
{
    GaDealer::instance()->sendEvent(QStringLiteral("HomePage"), action, label);
}

// Free functions have no tr() of their own, so the texts are looked up under this fixed context,
// which the translation files must use too.
QString tr(const char* text)
{
    return QCoreApplication::translate("CloudRowActions", text);
}

// A failed removal is logged only when the folder is still on disk afterwards; with nothing left
// there, it passes silently.
void removeCacheFolder(const QString& fileId)
{
    // Only a plain id inside the user's folder names a cache folder that may go.
    if (!CloudPredefine::removeCacheDir(fileId) && QFileInfo::exists(cloudFileCacheDir(fileId)))
        qWarning() << "cloud cache folder not removed for id" << fileId;
}

} // namespace

QString listedPath(const CloudFilePropInfo& folder)
{
    // replace() works in place, so it needs a copy of the const record's path: "/Docs//Work/"
    // becomes "/Docs/Work/".
    QString path = folder.fileDir;
    return path.replace(QStringLiteral("//"), QStringLiteral("/"));
}

bool sameFolderPath(const QString& a, const QString& b)
{
    // Only the two spellings of the root are evened out. Everything else must match exactly, so
    // "/Docs" and "/Docs/" count as different folders.
    const auto normal = [](const QString& path) { return path.isEmpty() ? QStringLiteral("/") : path; };
    return normal(a) == normal(b);
}

CloudFilePropInfo enteredFolder(const CloudFilePropInfo& row)
{
    CloudFilePropInfo folder = row;
    // "/Docs/" and "Work" give "/Docs/Work/". The closing slash matters: the next level down is
    // appended to this path without a separator. The id stays that of the row.
    folder.fileDir = row.fileDir + row.fileName + QLatin1Char('/');
    return folder;
}

QString freeFolderName(const QList<CloudFilePropInfo>& rows, bool foldersOnly)
{
    const auto taken = [&rows, foldersOnly](const QString& name) {
        for (const CloudFilePropInfo& row : rows)
            if ((!foldersOnly || row.kind == Folder) && row.fileName == name)
                return true;
        return false;
    };
    QString name = tr("My Folder");
    // Each round feeds the last candidate back in, until no row bears the name: with "My Folder"
    // and "My Folder(1)" taken, the result is "My Folder(2)". The comparison is case-sensitive.
    while (taken(name))
        name = ToolUtil::uniqueFileName(name);
    return name;
}

QString openCloudFile(const CloudFilePropInfo& info)
{
    const auto cloud = CloudManager::instance();
    // An empty result tells the caller to open nothing itself.
    if (cloud->needDownload(info)) {
        cloud->requestFileUrl(info, QString());
        return {};
    }
    // Nothing is put between the two parts, so the cache folder string has to end with a
    // separator; renameCachedCopy relies on the same.
    return cloudFileCacheDir(info.fileId) + CloudPredefine::localFileName(info.fileName);
}

void confirmDelete(const CloudFilePropInfo& info, QObject* context, bool countFileWhenAsked)
{
    MessageDialog box;
    if (info.kind == Folder) {
        sendEvent(QStringLiteral("FolderOption"), QStringLiteral("DeleteFolder"));
        box.setContent(tr("Are you sure you want to delete this folder? You cannot restore it after deletion, and all "
                          "files in the folder will also be deleted."),
                       MessageDialog::Warn);
        // The record is captured by value because the queued call can run after this function has
        // returned. If the context object is destroyed before that, the deletion does not run.
        QObject::connect(
            &box, &MessageDialog::confirmClicked, context, [info] { CloudManager::instance()->deleteFolder(info); },
            Qt::QueuedConnection);
    } else {
        // A file deletion is counted once, either here, even if the user then cancels, or in the
        // confirm handler below. Folder deletions are counted on asking, whatever the flag says.
        if (countFileWhenAsked)
            sendEvent(QStringLiteral("CloudFileOption"), QStringLiteral("DeleteFile"));
        box.setContent(tr("Are you sure you want to delete the file? It cannot be restored after deletion."),
                       MessageDialog::Warn);
        QObject::connect(
            &box, &MessageDialog::confirmClicked, context,
            [info, countFileWhenAsked] {
                if (!countFileWhenAsked)
                    sendEvent(QStringLiteral("CloudFileOption"), QStringLiteral("DeleteFile"));
                deleteCloudFile(info);
            },
            Qt::QueuedConnection);
    }
    // Blocks until the box is closed, so the connections above have to be in place first.
    box.exec();
}

void deleteCloudFile(const CloudFilePropInfo& info)
{
    // Decided before the service is asked: with no tab on the file nothing needs the local copy
    // any longer.
    if (tabsHolding(info.fileId).isEmpty()) {
        removeCacheFolder(info.fileId);
    } else {
        // An open tab keeps its copy: once the service has deleted the file the tab is told, and
        // the copy goes with the tab.
        auto* watch = new QObject(CloudManager::instance().get());
        // The watch object is the connection's context, so its end is also the end of the
        // connection. As a child of CloudManager it does not depend on the page that started the
        // deletion.
        QObject::connect(CloudManager::instance().get(), &CloudManager::deleteFileFinish, watch,
                         [watch, id = info.fileId](const CloudFilePropInfo& deleted) {
                             // The signal reports other files' deletions too; the watch waits for
                             // its own id.
                             if (deleted.fileId != id)
                                 return;
                             watch->deleteLater();
                             // The tabs are looked up again there, so if the last one closed while
                             // the service was working, the cache folder is simply removed.
                             cloudFileGone(deleted);
                         });
    }
    SerializeConfig::instance()->removeTransDoneFile(info.fileId);
    // Sent last, so that the watch is already connected when the answer comes.
    CloudManager::instance()->deleteFile(info);
}

QList<DocTabPage*> tabsHolding(const QString& fileId)
{
    QList<DocTabPage*> pages;
    const QString folder = cloudFileCacheDir(fileId);
    // An empty id would match documents that have no cloud id, so it yields no tabs at all.
    if (fileId.isEmpty() || folder.isEmpty())
        return pages;
    for (MainWindow* window : Framework::instance()->mainWindows()) {
        for (int pageId : window->tabWidget()->pageIds()) {
            DocTabPage* page = window->docTabPage(pageId);
            if (!page)
                continue;
            const auto controller = page->controller();
            // Either test is enough: the path catches a document opened straight from the cache
            // folder whose records lack the cloud id.
            if (controller->fileRecords().cloudFileId() == fileId ||
                CloudPredefine::liesInside(controller->documentInfo().path(), folder))
                pages << page;
        }
    }
    return pages;
}

void cloudFileGone(const CloudFilePropInfo& deleted)
{
    const QList<DocTabPage*> pages = tabsHolding(deleted.fileId);
    if (pages.isEmpty()) {
        removeCacheFolder(deleted.fileId);
        return;
    }
    for (DocTabPage* page : pages) {
        const auto controller = page->controller();
        const QString path = controller->documentInfo().path();
        // No longer a cloud file: a save stays on this disk, nothing is uploaded or reported.
        CloudFilePropInfo bound = deleted;
        // Each tab gets its own copy of the record, carrying the path of the document that this
        // tab has open.
        bound.localPath = path;
        emit CloudManager::instance()->unbindTabFile(bound);
        // What the user saves into the copy meanwhile is theirs: only an unchanged copy goes.
        const QFileInfo before(path);
        // Size and time are noted now and compared when the document closes. If both are the same,
        // the cache folder may go; a save in between changes the time and keeps the copy.
        const qint64 size = before.size();
        const QDateTime modified = before.lastModified();
        const QString id = deleted.fileId;
        // Only plain values are captured, and the context is CloudManager, so the clean-up still
        // works once the page itself is gone.
        QObject::connect(controller.data(), &DocBusinessController::documentClosed, CloudManager::instance().get(),
                         [id, path, size, modified] {
                             const QFileInfo now(path);
                             // A copy that no longer exists counts as unchanged, and the folder is
                             // removed.
                             if (now.exists() && (now.size() != size || now.lastModified() != modified)) {
                                 qInfo() << "copy of a deleted cloud file kept, it was saved:" << path;
                                 return;
                             }
                             // While another tab still holds the file the folder stays; that tab
                             // has its own connection and repeats the test.
                             if (tabsHolding(id).isEmpty())
                                 removeCacheFolder(id);
                         });
        // The notice can outlast the tab, so the answer handler must see a null pointer instead of
        // a dangling one.
        const QPointer<DocTabPage> tab(page);
        DocControllerServices::instance().showWarning(
            tr("Tips"),
            tr("\"%1\" was deleted from the cloud. Its tab keeps the document open until you close it; to keep "
               "the document, save it elsewhere with Save As.")
                .arg(QFileInfo(path).fileName()),
            false, {tr("Save As")}, [tab](int answer) {
                if (answer == 0 && tab && tab->controller()->document())
                    tab->controller()->saveRoute().saveAs(tab->controller()->documentInfo().path(), QString(),
                                                             SaveAsFollowUp::ReplaceTab);
            });
    }
}

bool renameCachedCopy(const RenameCloudFileStruct& rename)
{
    const QString folder = cloudFileCacheDir(rename.fileInfo.fileId);
    const QString oldName = CloudPredefine::localFileName(rename.fileInfo.fileName);
    const QString newName = CloudPredefine::localFileName(rename.newName);
    // Without a cache folder or an old local name there is nothing to rename, and the call passes.
    // A new name that leaves no usable local name is refused in each case.
    if (folder.isEmpty() || oldName.isEmpty() || newName.isEmpty())
        return !newName.isEmpty();
    const QString from = folder + oldName;
    const QString to = folder + newName;
    // Tested before the loop because QFile::rename does not overwrite: the clash would otherwise
    // be reported as an open file, and retrying would not help.
    if (QFileInfo::exists(to)) {
        DialogMgr::showMessage(tr("Rename"),
                               tr("Rename failed. A file with the same name already exists in the directory."),
                               DialogMgr::IconWarning, DialogMgr::BtnOk | DialogMgr::BtnCancel);
        return false;
    }
    // A tab writes its document back under the old name when it closes: while one holds the copy,
    // the copy counts as locked.
    while (QFileInfo::exists(from) && (HomePage::isOpenInTab(from) || !QFile::rename(from, to))) {
        // Retry checks the whole condition again, so a copy that has disappeared meanwhile ends
        // the loop as a success, just like a completed rename.
        const int answer = DialogMgr::execMessage(tr("Rename"), tr("Rename failed. The file is already open."),
                                                  DialogMgr::IconWarning, DialogMgr::FlagsCloseCancelRetry);
        if (answer != DialogMgr::BtnRetry)
            return false;
    }
    return true;
}

void sendRename(const RenameCloudFileStruct& rename)
{
    if (rename.fileInfo.kind == Folder) {
        sendEvent(QStringLiteral("FolderOption"), QStringLiteral("RenameFolder"));
        CloudManager::instance()->renameFolder(rename);
        return;
    }
    sendEvent(QStringLiteral("CloudFileOption"), QStringLiteral("Rename"));
    const auto transfers = SerializeConfig::instance();
    CloudFilePropInfo done = transfers->readTransDoneFile(rename.fileInfo.fileId);
    // A record that comes back without an id means that none is stored, and none is created here.
    if (!done.fileId.isEmpty()) {
        done.fileName = rename.newName;
        transfers->writeTransDoneFile(done);
    }
    CloudManager::instance()->renameFile(rename);
}

} // namespace CloudRowActions
