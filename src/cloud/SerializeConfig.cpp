/*
 * Keeps the state of cloud transfers in INI files under the user folder, so that an unfinished
 * transfer can be picked up again. An index maps direction and file id to the path of a record;
 * readTransportRecords hands out those paths, and readUploadConfig or readDownloadConfig turns one
 * into a parameter struct. Two further files hold the local files waiting for upload and the
 * finished transfers by file id. Writing a record and entering it in the index are separate calls,
 * and neither triggers the other. Without a user folder the three fixed files are skipped: reads
 * come back empty and writes do nothing.
 */
#include "cloud/SerializeConfig.h"

#include <algorithm>

#include "app/PrivateFiles.h"
#include "app/ToolUtil.h"
#include "cloud/CloudPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <mutex>

namespace {

constexpr char kTransport[] = "transport.ini";
constexpr char kWaitUpload[] = "waitUploadFile.ini";
constexpr char kTransDone[] = "transDoneFileConfig.ini";

QString folderOf(const QString& path)
{
    // "C:/u/42/a.ini" gives "C:/u/42". Without a slash lastIndexOf returns -1, and left(-1) gives
    // the whole string back.
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

} // namespace

// call_once lets several threads ask first and still get one object. The returned pointer shares
// ownership, so a holder keeps the object alive even after the static is destroyed at exit.
std::shared_ptr<SerializeConfig> SerializeConfig::instance()
{
    static std::once_flag once;
    static std::shared_ptr<SerializeConfig> config;
    std::call_once(once, [] { config = std::make_shared<SerializeConfig>(); });
    return config;
}

// Returns an empty string when there is no user folder, which callers must check before opening
// settings. The name is appended as is, so the folder has to end in a slash. The folder is made on
// reads as well as writes.
QString SerializeConfig::userFile(const char* name)
{
    const QString folder = cloudUserDir();
    if (folder.isEmpty())
        return {};
    PrivateFiles::makeFolder(folder);
    return folder + QLatin1String(name);
}

// Gate for the four record readers and writers, whose path comes from the caller and may have been
// read back from the index file. A path outside the user folder is neither read nor written.
bool SerializeConfig::isRecordPath(const QString& path)
{
    return !path.isEmpty() && CloudPredefine::liesInside(path, cloudUserDir());
}

QString SerializeConfig::transportKey(const QString& fileId, bool upload)
{
    // Id 42 gives "upload_file42" or "download_file42", so an upload and a download of the same
    // file can be listed side by side.
    return (upload ? QStringLiteral("upload_file") : QStringLiteral("download_file")) + fileId;
}

// Maps transport keys to record paths as stored. Whether a record still exists is not checked
// here; the record readers return a default struct for one that is gone.
QMap<QString, QString> SerializeConfig::readTransportRecords() const
{
    QMap<QString, QString> records;
    const QString path = userFile(kTransport);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return records;
    const QSettings settings(path, QSettings::IniFormat);
    for (const QString& key : settings.childKeys())
        records.insert(key, settings.value(key).toString());
    return records;
}

void SerializeConfig::writeTransportRecord(const QString& fileId, bool upload)
{
    const QString path = userFile(kTransport);
    if (path.isEmpty() || !isPlainCloudId(fileId))
        return;
    const QString record =
        upload ? CloudPredefine::uploadConfigPath(fileId) : CloudPredefine::downloadConfigPath(fileId);
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(transportKey(fileId, upload), record);
    // QSettings holds changes in memory until sync, so without this call the file might not be on
    // disk yet when restrict runs. The other writers keep the same order.
    settings.sync();
    PrivateFiles::restrict(path);
}

// Drops the index entry; the record file it pointed to stays on disk.
void SerializeConfig::removeTransportRecord(const QString& fileId, bool upload)
{
    const QString path = userFile(kTransport);
    if (path.isEmpty() || fileId.isEmpty())
        return;
    QSettings settings(path, QSettings::IniFormat);
    settings.remove(transportKey(fileId, upload));
    settings.sync();
    PrivateFiles::restrict(path);
}

// A refused or missing path gives a default struct, with no other sign of failure, so callers have
// to look at a field such as the file id.
OssUploadParam SerializeConfig::readUploadConfig(const QString& path) const
{
    OssUploadParam param;
    if (!isRecordPath(path) || !QFileInfo::exists(path))
        return param;
    const QSettings s(path, QSettings::IniFormat);
    CloudFilePropInfo& file = param.fileInfo;
    file.localPath = s.value(QStringLiteral("filePath")).toString();
    param.fileCopyPath = s.value(QStringLiteral("fileCopyPath")).toString();
    file.fileDir = s.value(QStringLiteral("fileCloudPath")).toString();
    file.fileVersion = s.value(QStringLiteral("fileVersion")).toLongLong();
    file.fileHash = s.value(QStringLiteral("fileHash")).toString();
    // The local hash, the display name and the cache folder are not stored. They are derived from
    // the hash, the name and the current user folder.
    file.localHash = file.fileHash;
    file.fileId = s.value(QStringLiteral("fileId")).toString();
    file.fileName = s.value(QStringLiteral("fileShowName")).toString();
    file.displayName = file.fileName;
    file.fileSize = qint64(s.value(QStringLiteral("fileSize")).toULongLong());
    param.uploadId = s.value(QStringLiteral("uploadId")).toString();
    param.uploadedSize = s.value(QStringLiteral("uploadedSize")).toULongLong();
    param.partTotalNum = s.value(QStringLiteral("partTotalNum")).toInt();
    file.transportStatus = s.value(QStringLiteral("transportStatus")).toInt();
    param.bucketName = s.value(QStringLiteral("bucketName")).toString();
    param.endpoint = s.value(QStringLiteral("endpoint")).toString();
    file.localCacheDir = cloudUserDir() + file.fileId + QLatin1Char('/');
    // A damaged count must not make us allocate without bound: parts are 8 MiB each.
    const int count = std::clamp(param.partTotalNum, 0, 1 << 20);
    // A stored count of -1 gives no parts, and 2000000 is cut to 1048576, which is 8 TiB at 8 MiB
    // a part. partTotalNum itself keeps the stored value. Part 2 is read from keys such as
    // "part2/eTag"; a group that is absent yields zeros and an empty tag.
    for (int i = 0; i < count; ++i) {
        const QString group = QStringLiteral("part%1/").arg(i);
        OssPartInfo part;
        part.partIndex = s.value(group + QStringLiteral("partIndex")).toInt();
        part.startPos = s.value(group + QStringLiteral("startPos")).toULongLong();
        part.endPos = s.value(group + QStringLiteral("endPos")).toULongLong();
        // An empty tag marks a part still to be sent, which is how a resumed upload knows where
        // work remains.
        part.eTag = s.value(group + QStringLiteral("eTag")).toString();
        param.partList.append(part);
    }
    return param;
}

void SerializeConfig::writeUploadConfig(const QString& path, const OssUploadParam& param)
{
    if (!isRecordPath(path))
        return;
    ToolUtil::makePath(folderOf(path));
    QSettings s(path, QSettings::IniFormat);
    const CloudFilePropInfo& file = param.fileInfo;
    s.setValue(QStringLiteral("filePath"), file.localPath);
    s.setValue(QStringLiteral("fileCopyPath"), QDir::fromNativeSeparators(param.fileCopyPath));
    s.setValue(QStringLiteral("fileCloudPath"), file.fileDir);
    s.setValue(QStringLiteral("fileVersion"), file.fileVersion);
    s.setValue(QStringLiteral("fileHash"), file.fileHash);
    s.setValue(QStringLiteral("fileId"), file.fileId);
    s.setValue(QStringLiteral("fileShowName"), file.fileName);
    // The reader casts back the same way, so even -1, stored as 18446744073709551615, returns as
    // -1.
    s.setValue(QStringLiteral("fileSize"), quint64(file.fileSize));
    s.setValue(QStringLiteral("uploadId"), param.uploadId);
    s.setValue(QStringLiteral("uploadedSize"), param.uploadedSize);
    s.setValue(QStringLiteral("partTotalNum"), param.partTotalNum);
    s.setValue(QStringLiteral("transportStatus"), file.transportStatus);
    s.setValue(QStringLiteral("bucketName"), param.bucketName);
    s.setValue(QStringLiteral("endpoint"), param.endpoint);
    // Stops at the shorter of count and list, so a count ahead of the list cannot index past its
    // end. Groups from an earlier, longer write are not cleared: with a count of 3, an old "part3"
    // stays in the file but is not read.
    for (int i = 0; i < param.partTotalNum && i < param.partList.size(); ++i) {
        const OssPartInfo& part = param.partList[i];
        const QString group = QStringLiteral("part%1/").arg(i);
        s.setValue(group + QStringLiteral("partIndex"), part.partIndex);
        s.setValue(group + QStringLiteral("startPos"), part.startPos);
        s.setValue(group + QStringLiteral("endPos"), part.endPos);
        s.setValue(group + QStringLiteral("eTag"), part.eTag);
    }
    s.sync();
    PrivateFiles::restrict(path);
}

// Unlike an upload record, this one holds no parts and no byte count, just the target, the file's
// identity, its URL and status.
OssDownloadParam SerializeConfig::readDownloadConfig(const QString& path) const
{
    OssDownloadParam param;
    if (!isRecordPath(path) || !QFileInfo::exists(path))
        return param;
    const QSettings s(path, QSettings::IniFormat);
    CloudFilePropInfo& file = param.fileInfo;
    param.saveDir = s.value(QStringLiteral("saveDir")).toString();
    param.saveTempName = s.value(QStringLiteral("saveTempName")).toString();
    file.fileVersion = s.value(QStringLiteral("fileVersion")).toLongLong();
    file.fileHash = s.value(QStringLiteral("fileHash")).toString();
    file.localHash = file.fileHash;
    file.fileId = s.value(QStringLiteral("fileId")).toString();
    file.fileName = s.value(QStringLiteral("fileShowName")).toString();
    file.displayName = file.fileName;
    file.fileSize = qint64(s.value(QStringLiteral("fileSize")).toULongLong());
    file.fileUrl = s.value(QStringLiteral("fileUrl")).toString();
    file.transportStatus = s.value(QStringLiteral("transportStatus")).toInt();
    file.localCacheDir = cloudUserDir() + file.fileId + QLatin1Char('/');
    return param;
}

void SerializeConfig::writeDownloadConfig(const QString& path, const OssDownloadParam& param)
{
    if (!isRecordPath(path))
        return;
    ToolUtil::makePath(folderOf(path));
    QSettings s(path, QSettings::IniFormat);
    const CloudFilePropInfo& file = param.fileInfo;
    s.setValue(QStringLiteral("saveDir"), QDir::fromNativeSeparators(param.saveDir));
    s.setValue(QStringLiteral("saveTempName"), param.saveTempName);
    s.setValue(QStringLiteral("fileVersion"), file.fileVersion);
    s.setValue(QStringLiteral("fileHash"), file.fileHash);
    s.setValue(QStringLiteral("fileId"), file.fileId);
    s.setValue(QStringLiteral("fileShowName"), file.fileName);
    s.setValue(QStringLiteral("fileSize"), quint64(file.fileSize));
    s.setValue(QStringLiteral("fileUrl"), file.fileUrl);
    s.setValue(QStringLiteral("transportStatus"), file.transportStatus);
    s.sync();
    PrivateFiles::restrict(path);
}

// Group names are hashes of the paths, so the order of the list says nothing about the order in
// which files were added.
QList<CloudFilePropInfo> SerializeConfig::readWaitUploadFiles() const
{
    QList<CloudFilePropInfo> files;
    const QString path = userFile(kWaitUpload);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return files;
    QSettings s(path, QSettings::IniFormat);
    for (const QString& group : s.childGroups()) {
        s.beginGroup(group);
        CloudFilePropInfo info;
        info.localPath = s.value(QStringLiteral("filepath")).toString();
        info.fileId = s.value(QStringLiteral("fileid")).toString();
        info.fileDir = s.value(QStringLiteral("cloudpath")).toString();
        info.transportStatus = s.value(QStringLiteral("transportStatus")).toInt();
        // Without this the next beginGroup would nest inside the current group and find no values.
        s.endGroup();
        files.append(info);
    }
    return files;
}

void SerializeConfig::writeWaitUploadFile(const CloudFilePropInfo& info)
{
    const QString path = userFile(kWaitUpload);
    if (path.isEmpty() || info.localPath.isEmpty())
        return;
    QSettings s(path, QSettings::IniFormat);
    // A raw path would be split into nested groups at its slashes, so its hash names the group.
    // Storing the same path again overwrites its entry instead of adding a second one.
    s.beginGroup(ToolUtil::md5Hex(info.localPath.toUtf8()));
    s.setValue(QStringLiteral("filepath"), info.localPath);
    s.setValue(QStringLiteral("fileid"), info.fileId);
    s.setValue(QStringLiteral("cloudpath"), info.fileDir);
    s.setValue(QStringLiteral("transportStatus"), info.transportStatus);
    s.endGroup();
    s.sync();
    PrivateFiles::restrict(path);
}

// The path must be spelled exactly as it was when written, since a difference in case or
// separators gives another hash. With no matching entry the file is left untouched.
void SerializeConfig::removeWaitUploadFile(const QString& localPath)
{
    const QString path = userFile(kWaitUpload);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    QSettings s(path, QSettings::IniFormat);
    const QString group = ToolUtil::md5Hex(localPath.toUtf8());
    if (!s.childGroups().contains(group))
        return;
    s.remove(group);
    s.sync();
    PrivateFiles::restrict(path);
}

// Fills in the id, hash, name and version; an empty file id in the result means nothing was found.
CloudFilePropInfo SerializeConfig::readTransDoneFile(const QString& fileId) const
{
    CloudFilePropInfo info;
    const QString path = userFile(kTransDone);
    if (path.isEmpty() || !isPlainCloudId(fileId) || !QFileInfo::exists(path))
        return info;
    QSettings s(path, QSettings::IniFormat);
    // Qt may match INI keys without regard to case, so this exact comparison keeps id "aB" from
    // being answered with the entry of "AB".
    if (!s.childGroups().contains(fileId, Qt::CaseSensitive))
        return info;
    s.beginGroup(fileId);
    info.fileId = s.value(QStringLiteral("id")).toString();
    info.fileHash = s.value(QStringLiteral("fileHash")).toString();
    info.localHash = info.fileHash;
    info.fileName = s.value(QStringLiteral("fileShowName")).toString();
    info.displayName = info.fileName;
    info.fileVersion = s.value(QStringLiteral("fileVersion")).toLongLong();
    return info;
}

void SerializeConfig::writeTransDoneFile(const CloudFilePropInfo& info)
{
    const QString path = userFile(kTransDone);
    // The id names a group: anything but a plain id could address another group.
    if (path.isEmpty() || !isPlainCloudId(info.fileId))
        return;
    QSettings s(path, QSettings::IniFormat);
    s.beginGroup(info.fileId);
    s.setValue(QStringLiteral("id"), info.fileId);
    s.setValue(QStringLiteral("fileHash"), info.fileHash);
    s.setValue(QStringLiteral("fileShowName"), info.fileName);
    s.setValue(QStringLiteral("fileVersion"), info.fileVersion);
    s.endGroup();
    s.sync();
    PrivateFiles::restrict(path);
}

void SerializeConfig::removeTransDoneFile(const QString& fileId)
{
    const QString path = userFile(kTransDone);
    if (path.isEmpty() || !isPlainCloudId(fileId) || !QFileInfo::exists(path))
        return;
    QSettings s(path, QSettings::IniFormat);
    s.beginGroup(fileId);
    // These are the keys writeTransDoneFile sets. A key added there has to be added here too, or
    // the group would survive removal and readTransDoneFile would still find it.
    for (const char* key : {"id", "fileHash", "fileShowName", "fileVersion"})
        s.remove(QLatin1String(key));
    s.endGroup();
    s.sync();
    PrivateFiles::restrict(path);
}
