#pragma once

#include "cloud/OperateCloudFileStruct.h"
#include "cloud/RenameCloudFileStruct.h"
#include "engine/CloudFilePropInfo.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

class RequestTask;

// The object-store access an upload check hands out, deciphered; held in memory only.
struct OssCredentials {
    QString accessKeyId;
    QString accessKeySecret;
    QString bucket;
    QString endpoint;
    bool isValid() const { return !accessKeyId.isEmpty() && !accessKeySecret.isEmpty() && !bucket.isEmpty(); }
};

// The fourteen requests of the cloud drive API. Each one is queued at the front of the request
// layer (urgent) and its result goes to handler on context's thread as (state, code, body,
// opaque). Holds no state.
class CloudNetRequest final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(int state, int code, QByteArray data, QVariant opaque)>;

    static RequestTask* createDirectory(const QString& dir, const QString& folderName, const QString& parentId,
                                        QObject* context, Handler handler);
    static RequestTask* deleteFile(const CloudFilePropInfo& info, QObject* context, Handler handler);
    static RequestTask* deleteFolder(const CloudFilePropInfo& info, QObject* context, Handler handler);
    // opaque: an OperateCloudFileStruct with the record and the folder to download into.
    static RequestTask* getCloudFileUrl(const CloudFilePropInfo& info, const QString& saveDir, QObject* context,
                                        Handler handler);
    static RequestTask* getDirectoryFile(const QString& dirPath, const QString& dirId, bool inView, QObject* context,
                                         Handler handler);
    static RequestTask* getRecentRecord(QObject* context, Handler handler);
    static RequestTask* getStarList(QObject* context, Handler handler);
    static RequestTask* modifyDirectoryName(const RenameCloudFileStruct& rename, QObject* context, Handler handler);
    static RequestTask* modifyFileName(const RenameCloudFileStruct& rename, QObject* context, Handler handler);
    static RequestTask* removeRecentRecord(const CloudFilePropInfo& info, QObject* context, Handler handler);
    static RequestTask* reportRecentRecord(const CloudFilePropInfo& info, QObject* context, Handler handler);
    // info.starred already holds the wanted state.
    static RequestTask* updateStar(const CloudFilePropInfo& info, QObject* context, Handler handler);
    static RequestTask* uploadCheck(const CloudFilePropInfo& info, QObject* context, Handler handler);
    static RequestTask* uploadDone(const CloudFilePropInfo& info, QObject* context, Handler handler);

    // The "data" object of a successful reply: delivered, a JSON object, "code" 200.
    static bool replyData(int state, const QByteArray& body, QJsonValue* data = nullptr, int* code = nullptr);
    // Deciphers "token" with "key" (AES-256-CBC, key bytes 0..31, IV bytes 0..15); empty
    // credentials when the key is short, the token is not hex or not a JSON object inside.
    static OssCredentials uploadCredentials(const QJsonObject& data);

private:
    static RequestTask* send(bool post, const QString& path, const QMap<QString, QString>& query,
                             const QJsonObject& body, const QVariant& opaque, QObject* context, Handler handler);
};
