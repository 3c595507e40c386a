#pragma once

#include <QObject>
#include <QString>

#include <functional>

// The signed-in user's folder of downloaded cloud files under the application data, ending in
// "/", made when missing; the cloud root itself while signed out; empty when the account's id is
// not a plain id.
QString cloudUserDir();
// The cache folder of one cloud file inside cloudUserDir(), ending in "/"; empty when the id is
// not a plain service id ([A-Za-z0-9_-], at most 64) or nobody is signed in. Safe to delete.
QString cloudFileCacheDir(const QString& fileId);
// Whether the text is a plain service id: 1 to 64 of [A-Za-z0-9_-].
bool isPlainCloudId(const QString& id);
// A cloud folder path for display: "/a/b/" under "My Cloud" reads "My Cloud > a > b".
QString cloudDisplayPath(const QString& path, const QString& rootLabel);
// Whether the path lies inside the cloud root (canonical paths, a prefix test on root + "/").
bool isCloudCachePath(const QString& path);
// The cloud file id of a file in a cloud file's cache folder (that folder's name); empty for
// other paths and for folder names that are not plain ids.
QString cloudFileIdFromPath(const QString& path);

// Names of the cloud folders and record files. Ids and names from the service become folders
// and files here, so every path is built only from plain ids and plain names, and checked to
// land inside the user's folder.
class CloudPredefine final : public QObject {
    Q_OBJECT
public:
    // "uploadConfig.ini", "downloadConfig.ini" and "fileDownloadConfig.ini" in the file's cache
    // folder; empty when there is no such folder (unsafe id, nobody signed in).
    static QString uploadConfigPath(const QString& fileId);
    static QString downloadConfigPath(const QString& fileId);
    static QString fileDownloadConfigPath(const QString& fileId);
    static QString cloudFileIdFromPath(const QString& path) { return ::cloudFileIdFromPath(path); }
    static bool isCloudCachePath(const QString& path) { return ::isCloudCachePath(path); }

    // A new, unused path in the file's cache folder for the working copy of an upload
    // ("temp_" + time to the millisecond + random + suffix); empty without a cache folder.
    static QString newUploadCopyPath(const QString& fileId, const QString& suffix = QStringLiteral("pdf"));
    // The last component of a service name with separators, NUL and ".."/"." refused: empty when
    // nothing plain is left.
    static QString plainFileName(const QString& name);
    // plainFileName() cut to what a file name on disk may hold (255 bytes), keeping the extension
    // and a "(n)" counter before it: the name a cloud file takes in a local folder.
    static QString localFileName(const QString& name);
    // Whether path, resolved through existing links, lies strictly inside folder.
    static bool liesInside(const QString& path, const QString& folder);
    // Deletes one cloud file's cache folder; never the user folder itself.
    static bool removeCacheDir(const QString& fileId);

    // Lower-case hex MD5 of the file read in pieces; empty when it cannot be read.
    static QString fileMd5Hex(const QString& path);
    // The same on the global thread pool; done runs on context's thread (not when context is gone).
    static void computeFileHash(const QString& path, QObject* context, std::function<void(const QString&)> done);

    static constexpr const char* kUploadConfig = "uploadConfig.ini";
    static constexpr const char* kDownloadConfig = "downloadConfig.ini";
    static constexpr const char* kFileDownloadConfig = "fileDownloadConfig.ini";
};
