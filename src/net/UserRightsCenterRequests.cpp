// How the signed-in account talks to the request layer: the session's requests and headers.
#include "net/UserRightsCenter.h"

#include "net/RequestManager.h"
#include "net/RequestResource.h"
#include "net/RequestTask.h"

#include <QDebug>

void UserRightsCenter::requestAvatar()
{
    const QUrl url = QUrl(m_record->avatar, QUrl::TolerantMode);
    // Pictures come over https only; anything else counts as no picture.
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        onUserAvatarRenewalFinish(-1, 0, QByteArray(), sessionTag());
        return;
    }
    RequestTask* task = sendRequest(HttpRequestParam::Get, url, QByteArray(), false,
                                    &UserRightsCenter::onUserAvatarRenewalFinish, false);
    if (!task)
        return;
    // A picture larger than the limit is not worth receiving: the reply ends as aborted.
    connect(task, &RequestTask::downloadProgress, task, [task](qlonglong received, qlonglong total) {
        if (received > kAvatarMaxBytes || total > kAvatarMaxBytes)
            task->abort();
    });
}

RequestTask* UserRightsCenter::sendRequest(int method, const QUrl& url, const QByteArray& body, bool urgent,
                                           ReplySlot slot, bool signedIn)
{
    auto manager = RequestManager::instance();
    if (!manager)
        return nullptr;
    RequestTask* task = manager->createTask();
    HttpRequestParam param = task->param;
    param.request.setUrl(url);
    param.method = method;
    param.body = body;
    param.opaque = sessionTag();
    // A picture is public: it never needs the sign-in, even from the API host.
    if (!signedIn)
        param.request.setRawHeader("Authorization", QByteArray());
    task->setRequest(param);
    connect(task, &RequestTask::finished, this, slot);
    manager->addTask(task, urgent);
    return task;
}

QUrl UserRightsCenter::apiUrl(const QString& path)
{
    return QUrl(RequestResource::buildUrl(apiBaseUrl() + path, {}));
}

QString UserRightsCenter::apiBaseUrl()
{
    return RequestResource::instance()->apiBaseUrl();
}

QString UserRightsCenter::accountBaseUrl()
{
    return RequestResource::instance()->accountBaseUrl();
}

QSslConfiguration UserRightsCenter::tlsConfiguration()
{
    // The same trust as every other request (the deployment's test CA included).
    QNetworkRequest request;
    RequestResource::applyTlsSettings(request);
    return request.sslConfiguration();
}

void UserRightsCenter::setAuthorizationHeader(const QString& value)
{
    RequestResource::instance()->setHeaders({{QStringLiteral("Authorization"), value}});
}
