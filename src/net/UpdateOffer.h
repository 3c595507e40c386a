#pragma once

#include "net/NewVersionInfo.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

struct UpdateManifest;

// The rules around an update offer: reading the service's reply, when to remind, and whether an
// offer may be installed at all.
class UpdateOffer final {
public:
    UpdateOffer() = delete;

    static constexpr int kMandatory = 101;

    // The offer's fields from the reply's keys.
    static NewVersionInfo fromReply(const QJsonObject& reply);
    // "Tue, 02 Jan 2024 23:30:00 GMT" (UTC) as the local date "yyyy-MM-dd"; empty when unreadable.
    static QString localReleaseDate(const QString& httpDate);

    // Remind rule over the preferences' "Update" group: due when "LastTipDate" is unset or at
    // least "CheckDay" days old (below 1 counts as 14). When due or `force`, "LastTipDate"
    // becomes `now` and the preferences are written. Returns whether it was due.
    static bool remind(bool force, const QDateTime& now = QDateTime::currentDateTime());

    // The manifest the offer's signature covers.
    static UpdateManifest manifestOf(const NewVersionInfo& info);
    // An offer is acceptable when it is newer than `currentVersion`, its package comes over https
    // from an allowed host, and the signature checks with `publicKey`. `why` says what failed.
    static bool isAcceptable(const NewVersionInfo& info, const QString& currentVersion, const QByteArray& publicKey,
                             const QStringList& allowedHosts, QString* why);

    // Deploy settings: "Update/DownloadHosts" (comma-separated host names) and the key.
    static QStringList allowedHosts();
    static QByteArray publicKey();
};
