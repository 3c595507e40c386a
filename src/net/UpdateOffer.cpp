/*
 * Turns the update service's JSON reply into an offer, decides when a reminder is due and checks
 * whether an offer may be accepted. fromReply() only converts fields and rejects nothing; the
 * checks are in isAcceptable(), which rebuilds the manifest from the offer and verifies the
 * signature against it. The reminder rule keeps its state in the stored preferences, while the
 * allowed hosts and the key come from the deployment settings.
 */
#include "net/UpdateOffer.h"

#include "app/DeploySettings.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "app/update/UpdateKey.h"
#include "app/update/UpdateManifest.h"

#include <QLocale>
#include <QTimeZone>
#include <QUrl>

namespace {

constexpr int kDefaultCheckDays = 14;

} // namespace

NewVersionInfo UpdateOffer::fromReply(const QJsonObject& reply)
{
    NewVersionInfo info;
    info.version = reply.value(QStringLiteral("Version")).toString();
    info.releaseDate = localReleaseDate(reply.value(QStringLiteral("Release Date")).toString());
    info.whatsNew = reply.value(QStringLiteral("What's News")).toString();
    info.downloadUrl = reply.value(QStringLiteral("DownloadURL")).toString();
    info.upgradeType = reply.value(QStringLiteral("upgrade_type")).toInt();
    const QJsonValue size = reply.value(QStringLiteral("FileSize"));
    // The size may arrive as text or as a number; a missing field or unreadable text becomes 0.
    info.fileSize = size.isString() ? size.toString().toLongLong() : qint64(size.toDouble());
    info.md5 = reply.value(QStringLiteral("MD5")).toString();
    info.sha256 = reply.value(QStringLiteral("SHA256")).toString().toLower();
    // With this option one invalid character gives an empty signature instead of one decoded from
    // the remaining characters.
    info.signature = QByteArray::fromBase64(reply.value(QStringLiteral("Signature")).toString().toLatin1(),
                                            QByteArray::AbortOnBase64DecodingErrors);
    return info;
}

QString UpdateOffer::localReleaseDate(const QString& httpDate)
{
    // The C locale reads English day and month names whatever the user's language is.
    QDateTime time = QLocale::c().toDateTime(httpDate, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    if (!time.isValid())
        return QString();
    // The quoted 'GMT' is matched as plain text, so the parsed time counts as local until this
    // line relabels it as UTC without moving the clock. 23:30 on 2 January then becomes
    // "2024-01-03" in a zone one hour ahead.
    time.setTimeZone(QTimeZone::utc());
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

bool UpdateOffer::remind(bool force, const QDateTime& now)
{
    appConfig* preferences = PDFClientConfig::instance()->preferences;
    PreferParam param = preferences->preferParam();
    bool due = true;
    if (param.Update.LastTipDate.isValid()) {
        const int days = param.Update.CheckDay < 1 ? kDefaultCheckDays : param.Update.CheckDay;
        // daysTo() counts date changes, not spans of 24 hours: with an interval of 7, a tip late
        // on the 1st is due again from the start of the 8th.
        due = param.Update.LastTipDate.daysTo(now) >= days;
    }
    // A forced check restarts the interval too, but the return value still tells only whether the
    // reminder was due.
    if (force || due) {
        param.Update.LastTipDate = now;
        preferences->setPreferParam(param);
    }
    return due;
}

UpdateManifest UpdateOffer::manifestOf(const NewVersionInfo& info)
{
    // The platform is a constant here, not a field taken from the reply.
    return UpdateManifest{info.version, QStringLiteral("linux"), info.fileSize, info.sha256};
}

bool UpdateOffer::isAcceptable(const NewVersionInfo& info, const QString& currentVersion, const QByteArray& publicKey,
                               const QStringList& allowedHosts, QString* why)
{
    // Strict parsing makes a malformed address invalid instead of repairing it.
    const QUrl url(info.downloadUrl, QUrl::StrictMode);
    if (!UpdateManifest::isVersion(info.version) ||
        UpdateManifest::compareVersions(info.version, currentVersion) <= 0) {
        *why = QStringLiteral("not newer than ") + currentVersion;
        return false;
    }
    // Host names are compared whole, ignoring case, so a subdomain of an allowed host does not
    // pass unless it is listed itself.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty() ||
        !allowedHosts.contains(url.host(), Qt::CaseInsensitive)) {
        *why = QStringLiteral("download address not allowed");
        return false;
    }
    // The manifest holds version, platform, size and SHA-256 but not the download address, which
    // is covered by the check above alone.
    if (!manifestOf(info).verify(info.signature, publicKey)) {
        *why = QStringLiteral("signature does not check");
        return false;
    }
    return true;
}

QStringList UpdateOffer::allowedHosts()
{
    const QString hosts =
        DeploySettings::text(QStringLiteral("Update/DownloadHosts"), QStringLiteral("download.orvendel.com"));
    QStringList list;
    for (const QString& host : hosts.split(QLatin1Char(','), Qt::SkipEmptyParts))
        list.append(host.trimmed());
    return list;
}

QByteArray UpdateOffer::publicKey()
{
    return UpdateKey::publicKey(DeploySettings::filePath());
}
