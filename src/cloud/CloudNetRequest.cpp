#include "cloud/CloudNetRequest.h"

#include "app/ToolUtil.h"
#include "net/RequestManager.h"
#include "net/RequestResource.h"
#include "net/RequestTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

namespace {

const QString kApi = QStringLiteral("/api/v1/cloud");

QJsonObject renameBody(const RenameCloudFileStruct& rename)
{
    return QJsonObject{{"file_id", rename.fileInfo.fileId},
                       {"file_dir", rename.fileInfo.fileDir},
                       {"new_name", rename.newName},
                       {"old_name", rename.fileInfo.fileName}};
}

} // namespace

RequestTask* CloudNetRequest::send(bool post, const QString& path, const QMap<QString, QString>& query,
                                   const QJsonObject& body, const QVariant& opaque, QObject* context, Handler handler)
{
    RequestTask* task = RequestManager::instance()->createTask();
    HttpRequestParam param = task->param;
    const QString base = RequestResource::instance()->apiBaseUrl() + kApi + path;
    param.request.setUrl(QUrl(post ? base : RequestResource::buildUrl(base, query)));
    if (post) {
        param.method = HttpRequestParam::Post;
        param.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    }
    param.opaque = opaque;
    task->setRequest(param);
    QObject::connect(task, &RequestTask::finished, context, std::move(handler));
    RequestManager::instance()->addTask(task, true);
    return task;
}

RequestTask* CloudNetRequest::createDirectory(const QString& dir, const QString& folderName, const QString& parentId,
                                              QObject* context, Handler handler)
{
    return send(true, QStringLiteral("/folder/create"), {},
                QJsonObject{{"dir", dir}, {"folder_name", folderName}, {"parent_id", parentId}}, {}, context,
                std::move(handler));
}

RequestTask* CloudNetRequest::deleteFile(const CloudFilePropInfo& info, QObject* context, Handler handler)
{
    return send(true, QStringLiteral("/file/del-files"), {}, QJsonObject{{"file_ids", QJsonArray{info.fileId}}},
                QVariant::fromValue(info), context, std::move(handler));
}

RequestTask* CloudNetRequest::deleteFolder(const CloudFilePropInfo& info, QObject* context, Handler handler)
{
    return send(true, QStringLiteral("/folder/del-folder"), {}, QJsonObject{{"file_ids", QJsonArray{info.fileId}}},
                QVariant::fromValue(info), context, std::move(handler));
}

RequestTask* CloudNetRequest::getCloudFileUrl(const CloudFilePropInfo& info, const QString& saveDir, QObject* context,
                                              Handler handler)
{
    const OperateCloudFileStruct operate{info, QVariant(saveDir)};
    return send(false, QStringLiteral("/file/temporary/get-access-link"),
                {{QStringLiteral("file_id"), info.fileId}, {QStringLiteral("category"), QStringLiteral("2")}}, {},
                QVariant::fromValue(operate), context, std::move(handler));
}

RequestTask* CloudNetRequest::getDirectoryFile(const QString& dirPath, const QString& dirId, bool inView,
                                               QObject* context, Handler handler)
{
    return send(false, QStringLiteral("/folder/directory/get-directory-children"),
                {{QStringLiteral("file_id"), dirId},
                 {QStringLiteral("file_dir"), dirPath},
                 {QStringLiteral("is_all"), QStringLiteral("1")},
                 {QStringLiteral("page_size"), QStringLiteral("-1")},
                 {QStringLiteral("current"), QStringLiteral("1")}},
                {}, QVariant(inView), context, std::move(handler));
}

RequestTask* CloudNetRequest::getRecentRecord(QObject* context, Handler handler)
{
    return send(false, QStringLiteral("/recent/files"),
                {{QStringLiteral("page_size"), QStringLiteral("200")}, {QStringLiteral("current"), QStringLiteral("1")}},
                {}, {}, context, std::move(handler));
}

RequestTask* CloudNetRequest::getStarList(QObject* context, Handler handler)
{
    return send(false, QStringLiteral("/file/started_list"),
                {{QStringLiteral("page_size"), QStringLiteral("-1")}, {QStringLiteral("current"), QStringLiteral("1")}},
                {}, {}, context, std::move(handler));
}

RequestTask* CloudNetRequest::modifyDirectoryName(const RenameCloudFileStruct& rename, QObject* context,
                                                  Handler handler)
{
    return send(true, QStringLiteral("/folder/rename"), {}, renameBody(rename), QVariant::fromValue(rename), context,
                std::move(handler));
}

RequestTask* CloudNetRequest::modifyFileName(const RenameCloudFileStruct& rename, QObject* context, Handler handler)
{
    return send(true, QStringLiteral("/file/rename"), {}, renameBody(rename), QVariant::fromValue(rename), context,
                std::move(handler));
}

RequestTask* CloudNetRequest::removeRecentRecord(const CloudFilePropInfo& info, QObject* context, Handler handler)
{
    return send(true, QStringLiteral("/recent/del-files"), {}, QJsonObject{{"ids", QJsonArray{info.recordId}}},
                QVariant::fromValue(info), context, std::move(handler));
}

RequestTask* CloudNetRequest::reportRecentRecord(const CloudFilePropInfo& info, QObject* context, Handler handler)
{
    return send(true, QStringLiteral("/file/upload-progress"), {},
                QJsonObject{{"file_id", info.fileId},
                            {"current_page", info.viewState.currentPage},
                            {"zoom_scale", info.viewState.scale},
                            {"read_mode", QString::number(info.viewState.viewType)}},
                QVariant::fromValue(info), context, std::move(handler));
}

RequestTask* CloudNetRequest::updateStar(const CloudFilePropInfo& info, QObject* context, Handler handler)
{
    return send(true, QStringLiteral("/file/update_started"), {},
                QJsonObject{{"stared", info.starred ? 2 : 1}, {"file_id", info.fileId}}, QVariant::fromValue(info),
                context, std::move(handler));
}

RequestTask* CloudNetRequest::uploadCheck(const CloudFilePropInfo& info, QObject* context, Handler handler)
{
    return send(true, QStringLiteral("/file/upload-check"), {},
                QJsonObject{{"file_size", info.fileSize},
                            {"file_name", info.fileName},
                            {"file_path", info.fileDir},
                            {"file_page", info.pageCount},
                            {"file_hash", info.fileHash},
                            {"file_id", info.fileId}},
                QVariant::fromValue(info), context, std::move(handler));
}

RequestTask* CloudNetRequest::uploadDone(const CloudFilePropInfo& info, QObject* context, Handler handler)
{
    return send(true, QStringLiteral("/file/upload"), {}, QJsonObject{{"success", 1}, {"file_id", info.fileId}},
                QVariant::fromValue(info), context, std::move(handler));
}

bool CloudNetRequest::replyData(int state, const QByteArray& body, QJsonValue* data, int* code)
{
    if (code)
        *code = 0;
    if (state != 1 || body.isEmpty())
        return false;
    QJsonObject object;
    if (!ToolUtil::parseJsonObject(body, object))
        return false;
    const int replyCode = object.value(QStringLiteral("code")).toInt();
    if (code)
        *code = replyCode;
    if (data)
        *data = object.value(QStringLiteral("data"));
    return replyCode == 200;
}

OssCredentials CloudNetRequest::uploadCredentials(const QJsonObject& data)
{
    const QString token = data.value(QStringLiteral("token")).toString();
    const QString key = data.value(QStringLiteral("key")).toString();
    static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})+$"));
    if (key.toUtf8().size() < 32 || !hex.match(token).hasMatch())
        return {};
    const QString plain = ToolUtil::aesCbcCrypt(token, key, false);
    QJsonObject object;
    if (plain.isEmpty() || !ToolUtil::parseJsonObject(plain.toUtf8(), object))
        return {};
    OssCredentials credentials;
    credentials.accessKeyId = object.value(QStringLiteral("access_key_id")).toString();
    credentials.accessKeySecret = object.value(QStringLiteral("access_key_secret")).toString();
    credentials.bucket = object.value(QStringLiteral("bucket")).toString();
    credentials.endpoint = object.value(QStringLiteral("endpoint")).toString();
    return credentials;
}
