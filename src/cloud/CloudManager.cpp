/*
 * Sends folder, file, star and recent-list requests to the cloud service and turns the replies
 * into typed signals. A public call logs itself, starts a request and returns; the matching finish
 * handler checks the reply with replyData, updates the binding map where needed and emits. Folder
 * listings take a longer path: they are parsed on a background pool and merged back by a watcher.
 * Two counters guard that path, one for view requests overtaken by newer ones, the other for
 * changes to the binding map during the parse. Sign-in and sign-out also secure or clear the
 * user's cache folder.
 */
#include "cloud/CloudManager.h"

#include "app/BackgroundPool.h"
#include "app/HeapTrim.h"
#include "app/DeploySettings.h"
#include "app/GaDealer.h"
#include "cloud/CloudNetRequest.h"
#include "cloud/CloudPaths.h"
#include "cloud/OperateCloudFileStruct.h"
#include "cloud/SerializeConfig.h"
#include "net/RequestUtil.h"
#include "net/UserRightsCenter.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>
#include <utility>

namespace {

// The flag stays set for the life of the process, so after release() a later instance() call
// returns an empty pointer instead of building a second client.
std::once_flag g_once;
std::shared_ptr<CloudManager> g_instance;

void sendEvent(const QString& action, const QString& label)
{
    // Without an analytics instance the event is dropped and the operation itself goes on.
    if (const auto ga = GaDealer::instance())
        ga->sendEvent(QStringLiteral("CloudFile"), action, label, false);
}

// Going through QVariant accepts a number as well as numeric text. A missing value becomes 0,
// which shows as the start of 1970 in local time rather than as an invalid date.
QDateTime serviceTime(const QJsonValue& value)
{
    return QDateTime::fromSecsSinceEpoch(value.toVariant().toLongLong(), Qt::UTC).toLocalTime();
}

} // namespace

std::shared_ptr<CloudManager> CloudManager::instance()
{
    std::call_once(g_once, [] { g_instance = std::make_shared<CloudManager>(); });
    return g_instance;
}

void CloudManager::release()
{
    g_instance.reset();
}

CloudManager::CloudManager()
    : m_request(std::make_shared<CloudNetRequest>()), m_transport(std::make_shared<TransportController>())
{
    // Registration lets these types travel through queued connections and QVariant by name, so it
    // comes before the first connect.
    qRegisterMetaType<CloudFilePropInfo>("CloudFilePropInfo");
    qRegisterMetaType<CloudFilePropInfos>("CloudFilePropInfos");
    qRegisterMetaType<RenameCloudFileStruct>("RenameCloudFileStruct");
    qRegisterMetaType<OperateCloudFileStruct>("OperateCloudFileStruct");
    connect(m_transport.get(), &TransportController::ossUploadResult, this, &CloudManager::onOssUploadResult);
    connect(m_transport.get(), &TransportController::ossDownloadResult, this, &CloudManager::onOssDownloadResult);
    // The account object may be absent; the client then still works but gets no sign-in or
    // sign-out notices from it.
    if (const auto account = UserRightsCenter::instance()) {
        connect(account.get(), &UserRightsCenter::loginStateChange, this, &CloudManager::onLoginStateChange);
        // A session restored at start is not announced as a sign-in. Signed out, the user folder
        // is the cloud root, which holds the other users' folders: only a user's own is kept.
        if (account->isLogin()) {
            m_userDir = cloudUserDir();
            makeCachePrivate(m_userDir);
        }
    }
    connect(m_transport.get(), &TransportController::downloadProgress, this, &CloudManager::onDownloadProgress);
    // The client listens to its own two signals, so emitting bindTabFile or unbindTabFile is
    // enough to change the binding map.
    connect(this, &CloudManager::bindTabFile, this, &CloudManager::addTabBinding);
    connect(this, &CloudManager::unbindTabFile, this,
            [this](const CloudFilePropInfo& info) { removeTabBinding(info.fileId); });
}

CloudManager::~CloudManager() = default;

CloudFilePropInfo CloudManager::parseFileRecord(const QJsonObject& object)
{
    return parseRecordIn(object, cloudUserDir());
}

// Takes the user folder as an argument, so a pool thread can use the one looked up beforehand.
// Missing JSON fields turn into 0, false or empty text; it rejects nothing, that is left to
// parseRecords.
CloudFilePropInfo CloudManager::parseRecordIn(const QJsonObject& object, const QString& userDir)
{
    CloudFilePropInfo info;
    // The service counts types from 1: type 1 becomes kind 0 (file), type 2 becomes kind 1
    // (folder). A missing type reads as 0 and gives -1, which parseRecords drops.
    info.kind = object.value(QStringLiteral("type")).toInt() - 1;
    info.recordId = object.value(QStringLiteral("id")).toInt();
    info.viewState.currentPage = object.value(QStringLiteral("current_page")).toInt();
    // The mode arrives as text, hence the step through a string; text that is not a number gives
    // 0.
    info.viewState.viewType = object.value(QStringLiteral("read_mode")).toString().toInt();
    info.viewState.scale = object.value(QStringLiteral("zoom_scale")).toDouble();
    info.starred = object.value(QStringLiteral("star_status")).toInt() == 2;
    info.fileId = object.value(QStringLiteral("file_id")).toString();
    // QJsonValue::toInt() would return 0 for a size beyond the int range, such as 3000000000
    // bytes, so the size is read as 64 bits.
    info.fileSize = object.value(QStringLiteral("file_size")).toVariant().toLongLong();
    info.fileDir = object.value(QStringLiteral("file_dir")).toString();
    // The name becomes a file name in the cache: only its plain last component is kept.
    info.fileName = CloudPredefine::plainFileName(object.value(QStringLiteral("file_name")).toString());
    info.displayName = info.fileName;
    info.suffix = QFileInfo(info.fileName).suffix();
    info.parentId = object.value(QStringLiteral("parent_id")).toString();
    info.fileHash = object.value(QStringLiteral("file_hash")).toString();
    info.createdTime = serviceTime(object.value(QStringLiteral("created_at")));
    info.updatedTime = serviceTime(object.value(QStringLiteral("updated_at")));
    info.openedTime = info.updatedTime;
    // The user folder must already end in a slash: "/x/cloud/u/" and id "abc" give
    // "/x/cloud/u/abc/". With no user folder the path stays empty, instead of pointing at a folder
    // below the root.
    if (!userDir.isEmpty())
        info.localCacheDir = QDir::fromNativeSeparators(userDir + info.fileId + QLatin1Char('/'));
    return info;
}

// Files the records as well as parsing them, so it belongs on the thread that owns m_bindings. One
// step of the version covers the whole batch, because the version is only compared for equality.
CloudFilePropInfos CloudManager::parseFileList(const QJsonValue& data)
{
    const CloudFilePropInfos infos = parseRecords(data, cloudUserDir());
    for (const CloudFilePropInfo& info : infos)
        m_bindings.insert(info.fileId, info);
    ++m_bindingsVersion;
    return infos;
}

CloudFilePropInfos CloudManager::parseRecords(const QJsonValue& data, const QString& userDir)
{
    CloudFilePropInfos infos;
    const QJsonArray list = data.toObject().value(QStringLiteral("file_list")).toArray();
    infos.reserve(list.size());
    for (const QJsonValue& element : list) {
        // A malformed entry costs just that entry; the rest of the list is still shown.
        if (!element.isObject())
            continue;
        const CloudFilePropInfo info = parseRecordIn(element.toObject(), userDir);
        // Ids name folders on disk and names name files: anything unsafe is left out.
        if (info.kind < 0 || !isPlainCloudId(info.fileId) || info.fileName.isEmpty())
            continue;
        infos.append(info);
    }
    return infos;
}

// Called before the request goes out, so the log also holds operations that fail later.
void CloudManager::record(const QString& name, const QStringList& arguments, const CloudFilePropInfo& info)
{
    m_calls.append({name, arguments, info});
}

void CloudManager::getDirectoryFile(const QString& dirPath, const QString& dirId, bool inView)
{
    record(QStringLiteral("getDirectoryFile"), {dirPath, dirId});
    if (inView)
        m_viewListing = dirId;
    // View requests are numbered from 1, and 0 marks a request that cannot go stale. If a refresh
    // raises the serial from 4 to 5, the reply to request 4 is dropped even though both name the
    // same folder.
    const quint64 serial = inView ? ++m_viewListingSerial : 0;
    CloudNetRequest::getDirectoryFile(dirPath, dirId, inView, this,
                                      [this, dirId, serial](int s, int c, QByteArray d, QVariant o) {
                                          if (serial == 0 || serial == m_viewListingSerial)
                                              onGetDirectoryFileFinished(s, c, d, o, dirId);
                                      });
}

void CloudManager::createDirectory(const QString& parentPath, const QString& name, const QString& parentId)
{
    record(QStringLiteral("createDirectory"), {parentPath, name, parentId});
    sendEvent(QStringLiteral("NewFolder"), QString());
    CloudNetRequest::createDirectory(parentPath, name, parentId, this, [this](int s, int c, QByteArray d, QVariant o) {
        onCreateDirectoryFinished(s, c, d, o);
    });
}

// The request's own struct comes back as the opaque value, and renameReply takes the new name from
// there. File and folder renames differ in the request but share that ending.
void CloudManager::renameFile(const RenameCloudFileStruct& rename)
{
    record(QStringLiteral("renameFile"), {rename.fileInfo.fileId, rename.newName}, rename.fileInfo);
    CloudNetRequest::modifyFileName(rename, this, [this](int s, int c, QByteArray d, QVariant o) {
        onModifyFileNameFinished(s, c, d, o);
    });
}

void CloudManager::renameFolder(const RenameCloudFileStruct& rename)
{
    record(QStringLiteral("renameFolder"), {rename.fileInfo.fileId, rename.newName}, rename.fileInfo);
    CloudNetRequest::modifyDirectoryName(rename, this, [this](int s, int c, QByteArray d, QVariant o) {
        onModifyDirectoryNameFinished(s, c, d, o);
    });
}

void CloudManager::deleteFile(const CloudFilePropInfo& info)
{
    record(QStringLiteral("deleteFile"), {info.fileId}, info);
    CloudNetRequest::deleteFile(info, this, [this](int s, int c, QByteArray d, QVariant o) {
        onDeleteFileFinished(s, c, d, o);
    });
}

void CloudManager::deleteFolder(const CloudFilePropInfo& info)
{
    record(QStringLiteral("deleteFolder"), {info.fileId}, info);
    CloudNetRequest::deleteFolder(info, this, [this](int s, int c, QByteArray d, QVariant o) {
        onDeleteFolderFinished(s, c, d, o);
    });
}

// The record given here is the one starFinish hands out on success, so it must hold the wanted
// star state before the call.
void CloudManager::updateStar(const CloudFilePropInfo& info)
{
    record(QStringLiteral("updateStar"), {info.fileId}, info);
    CloudNetRequest::updateStar(info, this, [this](int s, int c, QByteArray d, QVariant o) {
        onUpdateStarFinished(s, c, d, o);
    });
}

void CloudManager::getRecentList()
{
    record(QStringLiteral("getRecentList"), {});
    CloudNetRequest::getRecentRecord(this, [this](int s, int c, QByteArray d, QVariant o) {
        onGetRecentRecordFinished(s, c, d, o);
    });
}

void CloudManager::getStarList()
{
    record(QStringLiteral("getStarList"), {});
    CloudNetRequest::getStarList(this, [this](int s, int c, QByteArray d, QVariant o) {
        onGetStarListFinished(s, c, d, o);
    });
}

void CloudManager::removeRecentRecord(const CloudFilePropInfo& info)
{
    record(QStringLiteral("removeRecentRecord"), {info.fileId}, info);
    CloudNetRequest::removeRecentRecord(info, this, [this](int s, int c, QByteArray d, QVariant o) {
        onRemoveRecentRecordFinished(s, c, d, o);
    });
}

// A successful report also reloads the recent list, so the caller gets a getRecentListFinish
// without asking for it.
void CloudManager::reportReadingPosition(const CloudFilePropInfo& info)
{
    record(QStringLiteral("reportReadingPosition"), {info.fileId}, info);
    CloudNetRequest::reportRecentRecord(info, this, [this](int s, int c, QByteArray d, QVariant o) {
        onReportRecentRecordFinished(s, c, d, o);
    });
}

void CloudManager::removeCachedDocuments(const QString& userDir)
{
    // Deletion is recursive, so it is confined to folders below the cloud cache. An empty path, as
    // after a session without a known user folder, deletes nothing.
    if (userDir.isEmpty() || !CloudPredefine::liesInside(userDir, cloudCacheFolder()))
        return;
    const QDir user(userDir);
    for (const QString& id : user.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString folder = user.filePath(id);
        const QDir files(folder);
        // Four cases are kept: a name that is not a plain cloud id, a link, whose target could lie
        // elsewhere, and a folder with an upload or a download record, which is needed to resume
        // the transfer.
        if (!isPlainCloudId(id) || QFileInfo(folder).isSymLink() ||
            files.exists(QLatin1String(CloudPredefine::kUploadConfig)) ||
            files.exists(QLatin1String(CloudPredefine::kDownloadConfig)))
            continue;
        // One open file keeps its whole folder, since the tab still writes to it when it closes.
        bool open = false;
        for (const QString& name : files.entryList(QDir::Files | QDir::Hidden))
            open = open || isFileInUse(files.filePath(name));
        if (!open)
            QDir(folder).removeRecursively();
    }
}

void CloudManager::makeCachePrivate(const QString& userDir)
{
    if (userDir.isEmpty() || !CloudPredefine::liesInside(userDir, cloudCacheFolder()))
        return;
    // A folder needs the execute bit for its owner to enter it; files do without, which gives 0700
    // and 0600.
    constexpr QFile::Permissions folderMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    constexpr QFile::Permissions fileMode = QFile::ReadOwner | QFile::WriteOwner;
    // Returns false for a link and leaves it alone, because setting permissions on a link changes
    // its target. Handles one level only; the loop below goes down to the file folders.
    const auto closeFolder = [&](const QString& path) {
        if (QFileInfo(path).isSymLink())
            return false;
        QFile::setPermissions(path, folderMode);
        for (const QFileInfo& file : QDir(path).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks))
            QFile::setPermissions(file.filePath(), fileMode);
        return true;
    };
    closeFolder(cloudCacheFolder());
    // If the user folder is itself a link, the work ends here, before anything behind it is
    // listed.
    if (!closeFolder(userDir))
        return;
    const QDir user(userDir);
    for (const QString& id : user.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks))
        if (isPlainCloudId(id))
            closeFolder(user.filePath(id));
}

// On a miss info is left as it was, so the caller must check the result before using it.
bool CloudManager::findTabBinding(const QString& fileId, CloudFilePropInfo& info) const
{
    const auto it = m_bindings.constFind(fileId);
    if (it == m_bindings.cend())
        return false;
    info = *it;
    return true;
}

void CloudManager::addTabBinding(const CloudFilePropInfo& info)
{
    ++m_bindingsVersion;
    m_bindings.insert(info.fileId, info);
}

// The version rises even if no record was filed under the id. That costs a listing being parsed
// only its quick map swap, not its result.
void CloudManager::removeTabBinding(const QString& fileId)
{
    ++m_bindingsVersion;
    m_bindings.remove(fileId);
}

void CloudManager::onLoginStateChange(bool login)
{
    if (login) {
        m_userDir = cloudUserDir();
        makeCachePrivate(m_userDir);
    } else {
        // Raising the version keeps a listing still being parsed from putting back its copy of the
        // map from before the sign-out.
        ++m_bindingsVersion;
        m_bindings.clear();
        // Another user of this computer account signing in later must not find them.
        removeCachedDocuments(m_userDir);
        // Cleared last, because the removal above still needs the path; once signed out, the
        // current user folder no longer names this user's own.
        m_userDir.clear();
    }
}

void CloudManager::onGetDirectoryFileFinished(int state, int code, QByteArray data, QVariant opaque,
                                              const QString& dirId)
{
    // The opaque value of a listing request is its inView flag, handed back unchanged.
    const bool inView = opaque.toBool();
    // Replies can come out of order: a folder left meanwhile must not replace the one asked for since.
    if (inView && dirId != m_viewListing)
        return;
    if (state != 1) {
        emit getCloudListFailed(code == RequestUtil::kTlsFailed
                                    ? tr("The server's identity could not be verified.")
                                    : tr("The service could not be reached. Please check the network."),
                                inView);
        return;
    }
    // The setting is in MiB, and the shift by 20 turns it into bytes: 256 becomes 268435456. It is
    // widened to 64 bits first, since 2048 MiB would already overflow an int.
    const qint64 limit = qint64(DeploySettings::value(QStringLiteral("Cloud/MaxListingMiB"), 256).toInt()) << 20;
    if (data.size() > limit) {
        qWarning() << "folder listing of" << data.size() << "bytes refused";
        emit getCloudListFailed(tr("The folder holds more entries than can be shown."), inView);
        return;
    }
    // The request's callback has already matched its serial against the current one, so passing
    // the current serial is the same as passing the request's own.
    parseListing(data, inView, inView ? m_viewListingSerial : 0);
}

namespace {

// Carries the result from the pool thread to the GUI thread by value. ok starts as false, so
// leaving the parser early reports an unreadable answer.
struct ParsedListing {
    bool ok = false;
    CloudFilePropInfo lastDir;
    CloudFilePropInfos files;
    QMap<QString, CloudFilePropInfo> bindings; // the bindings given, with the files filed
};

} // namespace

void CloudManager::parseListing(const QByteArray& data, bool inView, quint64 serial)
{
    // A large folder's reply takes seconds to parse: not on the GUI thread.
    const QString userDir = cloudUserDir();
    // Read on the same thread and in the same call as the copy of m_bindings below, so the number
    // and the copy describe the same state.
    const quint64 bindingsVersion = m_bindingsVersion;
    auto* watcher = new QFutureWatcher<ParsedListing>(this);
    // Connected before setFuture, so even a parse that ends at once is not missed. The slot runs
    // on the client's thread, where m_bindings and the serials may be touched.
    connect(watcher, &QFutureWatcher<ParsedListing>::finished, this, [this, watcher, inView, serial, bindingsVersion] {
        watcher->deleteLater();
        const ParsedListing parsed = watcher->result();
        // Checked again because the user may have moved to another folder or refreshed during the
        // parse. A stale result is dropped whole: neither filed nor emitted.
        if (inView && serial != m_viewListingSerial)
            return;
        if (!parsed.ok) {
            emit getCloudListFailed(tr("The service's answer could not be read."), inView);
            return;
        }
        if (bindingsVersion == m_bindingsVersion) {
            // The old map goes on the pool: freeing a large one takes a while too.
            backgroundPool()->start([old = std::exchange(m_bindings, parsed.bindings)] { Q_UNUSED(old) });
        } else {
            // The map changed during the parse, for example by a rename or a star list. Swapping
            // in the prepared map would lose that change, so just the listed files are added to
            // the present one.
            for (const CloudFilePropInfo& info : parsed.files)
                m_bindings.insert(info.fileId, info);
        }
        ++m_bindingsVersion;
        emit getCloudList(parsed.lastDir, parsed.files, inView);
    });
    // Capturing the map is cheap because QMap shares its data. The real copy is made at the first
    // insert, which happens on the pool thread, and that is why the merged map is built there.
    watcher->setFuture(QtConcurrent::run(backgroundPool(), [data, userDir, bindings = m_bindings] {
        ParsedListing parsed;
        {
            // The JSON objects live in this inner block, so they are already destroyed when the
            // freed memory is given back below.
            QJsonValue payload;
            int code = 0;
            // The state is passed as 1 because onGetDirectoryFileFinished let only delivered
            // replies through; what remains to be judged is the content.
            if (!CloudNetRequest::replyData(1, data, &payload, &code))
                return parsed;
            const QJsonObject object = payload.toObject();
            parsed.lastDir.fileId = object.value(QStringLiteral("parent_id")).toString();
            parsed.lastDir.fileDir = object.value(QStringLiteral("parent_dir")).toString();
            parsed.files = parseRecords(payload, userDir);
        }
        parsed.bindings = bindings;
        for (const CloudFilePropInfo& info : std::as_const(parsed.files))
            parsed.bindings.insert(info.fileId, info);
        parsed.ok = true;
        // The parsed document of a large folder was several times the rows' size.
        HeapTrim::releaseFreedMemory();
        return parsed;
    }));
}

// The records are filed before the signal goes out, so a receiver can already find them with
// findTabBinding.
void CloudManager::onGetRecentRecordFinished(int state, int, QByteArray data, QVariant)
{
    QJsonValue payload;
    if (CloudNetRequest::replyData(state, data, &payload))
        emit getRecentListFinish(parseFileList(payload));
}

void CloudManager::onGetStarListFinished(int state, int, QByteArray data, QVariant)
{
    QJsonValue payload;
    if (CloudNetRequest::replyData(state, data, &payload))
        emit getStarListFinish(parseFileList(payload));
}

void CloudManager::onCreateDirectoryFinished(int state, int, QByteArray data, QVariant)
{
    QJsonValue payload;
    if (CloudNetRequest::replyData(state, data, &payload)) {
        const CloudFilePropInfo folder = parseFileRecord(payload.toObject());
        // A reply accepted by the service but without a file id counts as a failure, since the new
        // folder could not be addressed afterwards.
        if (!folder.fileId.isEmpty()) {
            emit createDirectoryFinish(true, folder);
            return;
        }
    }
    emit createDirectoryFinish(false, CloudFilePropInfo());
}

// Works on the struct sent with the request, not on a record from the reply. On failure it returns
// before touching the map, so the old name stays in force.
void CloudManager::renameReply(int state, const QByteArray& data, const QVariant& opaque)
{
    RenameCloudFileStruct rename = opaque.value<RenameCloudFileStruct>();
    if (!CloudNetRequest::replyData(state, data))
        return;
    rename.fileInfo.fileName = rename.newName;
    rename.fileInfo.displayName = rename.newName;
    ++m_bindingsVersion;
    m_bindings.remove(rename.fileInfo.fileId);
    m_bindings.insert(rename.fileInfo.fileId, rename.fileInfo);
    emit renameFinish(rename);
}

void CloudManager::onModifyDirectoryNameFinished(int state, int, QByteArray data, QVariant opaque)
{
    renameReply(state, data, opaque);
}

void CloudManager::onModifyFileNameFinished(int state, int, QByteArray data, QVariant opaque)
{
    renameReply(state, data, opaque);
}

void CloudManager::onDeleteFileFinished(int state, int, QByteArray data, QVariant opaque)
{
    if (CloudNetRequest::replyData(state, data))
        emit deleteFileFinish(opaque.value<CloudFilePropInfo>());
    // The label follows the exchange, not the service's code.
    sendEvent(QStringLiteral("DeleteCloudFile"), state == 1 ? QStringLiteral("Success") : QStringLiteral("Failed"));
}

void CloudManager::onDeleteFolderFinished(int state, int, QByteArray data, QVariant opaque)
{
    if (CloudNetRequest::replyData(state, data))
        emit deleteFolderFinish(opaque.value<CloudFilePropInfo>());
}

void CloudManager::onUpdateStarFinished(int state, int, QByteArray data, QVariant opaque)
{
    if (CloudNetRequest::replyData(state, data))
        emit starFinish(opaque.value<CloudFilePropInfo>());
}

void CloudManager::onRemoveRecentRecordFinished(int state, int, QByteArray data, QVariant opaque)
{
    if (CloudNetRequest::replyData(state, data))
        emit removeRecentRecordFinish(opaque.value<CloudFilePropInfo>());
}

// Reloads the recent list so that it reflects the position just reported. The user may have signed
// out while the report was under way, so the sign-in is checked again first.
void CloudManager::onReportRecentRecordFinished(int state, int, QByteArray data, QVariant)
{
    const auto account = UserRightsCenter::instance();
    if (CloudNetRequest::replyData(state, data) && account && account->isLogin())
        getRecentList();
}

// Qt builds this location from the organization and application names, so changing either would
// leave existing caches behind. The trailing slash is part of the result.
QString CloudManager::cloudCacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/cloud/");
}
