/*
 * Builds redirect URLs for a fixed set of web pages and passes them to the desktop's URL handler.
 * A request number from the account library becomes a link id, the id becomes a short name, and
 * the name goes into the query of the "/go" address together with product, version and, for a
 * signed-in user, the record's stId. An id without a name gives an empty URL, and that is what
 * stops linkToUrl() from opening anything.
 */
#include "net/Cbs.h"

#include "app/DeploySettings.h"
#include "app/Framework.h"
#include "net/AccountRecord.h"
#include "net/UserRightsCenter.h"

#include <QDesktopServices>

#include <mutex>

namespace {

// The empty default is what linkUrl() tests, so a new LinkId value opens nothing until it has a
// case here.
QString linkName(int linkId)
{
    switch (linkId) {
    case Cbs::LinkWebSite:
        return QStringLiteral("dh");
    case Cbs::LinkUserGuide:
        return QStringLiteral("do");
    case Cbs::LinkContact:
        return QStringLiteral("ds");
    case Cbs::LinkUserCenter:
        return QStringLiteral("ac");
    case Cbs::LinkLicence:
        return QStringLiteral("tc");
    case Cbs::LinkPrivacy:
        return QStringLiteral("p");
    default:
        return {};
    }
}

QString baseUrl()
{
    return DeploySettings::linkUrl() + QStringLiteral("/go");
}

} // namespace

std::shared_ptr<Cbs> Cbs::instance()
{
    static std::once_flag once;
    static std::shared_ptr<Cbs> object;
    std::call_once(once, [] { object = std::make_shared<Cbs>(); });
    return object;
}

Cbs::Cbs() = default;

QUrl Cbs::linkUrl(int linkId)
{
    const QString name = linkName(linkId);
    if (name.isEmpty())
        return {};
    // A list rather than a map, so the query keeps the order written here.
    QList<QPair<QString, QString>> items = {
        {QStringLiteral("pid"), DeploySettings::text(QStringLiteral("Analytics/ProductId"), QStringLiteral("1001"))},
        {QStringLiteral("a"), name},
        {QStringLiteral("v"), Framework::versionText()},
        {QStringLiteral("type"), QStringLiteral("3")},
        {QStringLiteral("sid"), QStringLiteral("117")},
    };
    // Asked for each link, so a sign-in or sign-out shows in the next URL that is built.
    const auto account = UserRightsCenter::instance();
    if (account->isLogin())
        items.append({QStringLiteral("stid"), account->accountRecord()->stId});
    // Encoded here rather than by QUrlQuery, which would keep "+" (a blank to many servers) and
    // decode a "%41" inside a value.
    QByteArray query;
    // Every pair ends in '&', and the last one is cut off after the loop. A value "a+b" goes out
    // as "a%2Bb".
    for (const auto& [key, value] : items)
        query += key.toLatin1() + '=' + QUrl::toPercentEncoding(value) + '&';
    query.chop(1);
    QUrl url(baseUrl());
    // The text is already encoded; strict mode takes it as it stands instead of correcting percent
    // signs.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

int Cbs::accountLinkId(int request)
{
    switch (request) {
    case 1:
        return LinkLicence;
    case 2:
        return LinkPrivacy;
    default:
        return LinkNone;
    }
}

void Cbs::linkToUrl(int linkId)
{
    const QUrl url = linkUrl(linkId);
    if (url.isEmpty()) {
        qDebug("Cbs::linkToUrl LinkNone");
        return;
    }
    QDesktopServices::openUrl(url);
}

void Cbs::onAccountLink(int request)
{
    linkToUrl(accountLinkId(request));
}
