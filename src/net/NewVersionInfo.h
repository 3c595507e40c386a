#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

// One offer of the update service: what the new-version dialog shows and what the download and
// the hand-off check.
struct NewVersionInfo {
    QString version;
    // Local date, "yyyy-MM-dd".
    QString releaseDate;
    QString whatsNew;
    QString downloadUrl;
    // 101: mandatory.
    int upgradeType = 0;
    qint64 fileSize = 0;
    QString md5;
    // Lower-case hex SHA-256 of the package and the Ed25519 signature (raw) of its manifest.
    QString sha256;
    QByteArray signature;
};
Q_DECLARE_METATYPE(NewVersionInfo)
