/*
 * Supplies what requests have in common: base addresses for the chosen environment, shared
 * headers, TLS settings and query strings. The constructor reads the environment from network.ini
 * and seeds three device headers; setTestEnv() later changes both the flag and the file, and the
 * base URLs follow the flag at each call. The headers sit in one map behind a mutex, while the
 * environment flag is atomic and read without it. TLS settings come from a process-wide cache with
 * its own lock, so applying them needs no instance.
 */
#include "net/RequestResource.h"

#include "app/DeploySettings.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHostInfo>
#include <QMutexLocker>
#include <QNetworkRequest>
#include <QSettings>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>

#include <mutex>

namespace {

const QString kEnvKey = QStringLiteral("env");

// Characters outside Latin-1 are lost here, when the value is stored, so headers() returns the
// same text that applyHeaders() later sends.
QString latin1RoundTrip(const QString& text)
{
    return QString::fromLatin1(text.toLatin1());
}

// The system's trust store plus the deployment's test CA; the file is read again only when it
// changes.
QSslConfiguration verifyingConfiguration()
{
    static QMutex mutex;
    static QString cachedPath;
    static QDateTime cachedTime;
    static QSslConfiguration cached;
    static bool ready = false;

    const QString caPath = DeploySettings::testCaFile();
    // With no CA file the time stays invalid, and two invalid times compare equal, so the cache
    // also works without a test CA.
    const QDateTime modified = caPath.isEmpty() ? QDateTime() : QFileInfo(caPath).lastModified();
    QMutexLocker lock(&mutex);
    // Without the ready flag, a first call with an empty path would match the empty statics and
    // return a configuration on which VerifyPeer was never set.
    if (ready && caPath == cachedPath && modified == cachedTime)
        return cached;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    if (!caPath.isEmpty())
        config.addCaCertificates(QSslCertificate::fromPath(caPath, QSsl::Pem));
    cached = config;
    cachedPath = caPath;
    cachedTime = modified;
    ready = true;
    return cached;
}

} // namespace

std::shared_ptr<RequestResource> RequestResource::instance()
{
    static std::once_flag once;
    static std::shared_ptr<RequestResource> object;
    std::call_once(once, [] { object = std::make_shared<RequestResource>(); });
    return object;
}

RequestResource::RequestResource()
    : m_configPath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/network.ini"))
{
    if (QFileInfo::exists(m_configPath)) {
        const QSettings settings(m_configPath, QSettings::IniFormat);
        // Any value but "test", in any letter case, selects production, and so does a missing file
        // through the flag's initial false.
        m_isTest = settings.value(kEnvKey).toString().toLower() == QStringLiteral("test");
    }
    setHeaders({
        {QStringLiteral("Device-Type"), QSysInfo::productType()},
        {QStringLiteral("System-Ver"), latin1RoundTrip(QSysInfo::productVersion())},
        {QStringLiteral("Device-Name"), latin1RoundTrip(QHostInfo::localHostName())},
    });
}

void RequestResource::setTestEnv(bool test)
{
    m_isTest = test;
    QSettings settings(m_configPath, QSettings::IniFormat);
    settings.setValue(kEnvKey, test ? QStringLiteral("test") : QStringLiteral("produce"));
    settings.sync();
}

void RequestResource::ensureTestEnvFile()
{
    if (QFileInfo::exists(m_configPath))
        return;
    setTestEnv(true);
}

QString RequestResource::apiBaseUrl() const
{
    return DeploySettings::apiUrl(m_isTest);
}

QString RequestResource::accountBaseUrl() const
{
    return DeploySettings::accountUrl(m_isTest);
}

void RequestResource::setHeaders(const QMap<QString, QString>& map)
{
    QMutexLocker lock(&m_mutex);
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        m_headers.insert(it.key(), it.value());
}

QMap<QString, QString> RequestResource::headers() const
{
    QMutexLocker lock(&m_mutex);
    return m_headers;
}

void RequestResource::applyHeaders(QNetworkRequest& request, const QString& contentType) const
{
    // Works on a copy. headers() takes m_mutex, which is not recursive, so this must not be called
    // with that lock held.
    const QMap<QString, QString> map = headers();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        request.setRawHeader(it.key().toLatin1(), it.value().toLatin1());
    if (!contentType.isEmpty())
        request.setRawHeader("Content-Type", contentType.toLatin1());
}

void RequestResource::applyTlsSettings(QNetworkRequest& request)
{
    request.setSslConfiguration(verifyingConfiguration());
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
}

bool RequestResource::mayCarryAuthorization(const QUrl& url) const
{
    const QUrl api(apiBaseUrl());
    // A missing port counts as 443, so an address without a port matches one with :443 but not one
    // with :8443.
    return url.scheme() == QStringLiteral("https") && api.scheme() == QStringLiteral("https") &&
           url.host().compare(api.host(), Qt::CaseInsensitive) == 0 && url.port(443) == api.port(443);
}

QString RequestResource::buildUrl(const QString& path, const QMap<QString, QString>& query)
{
    if (query.isEmpty())
        return path;
    // Everything but unreserved characters is encoded, so "&", "=", "#" and "+" stay in their value.
    const auto encode = [](const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    QString url = path + QLatin1Char('?');
    // The two-argument arg() fills both places in one pass, so a "%26" in an encoded key is not
    // taken for a placeholder. For a = "1&2" and b = "x" the loop yields "?a=1%262&b=x&", and
    // chop() removes the last "&".
    for (auto it = query.cbegin(); it != query.cend(); ++it)
        url += QStringLiteral("%1=%2&").arg(encode(it.key()), encode(it.value()));
    url.chop(1);
    return url;
}
