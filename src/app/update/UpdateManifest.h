#pragma once

#include <QByteArray>
#include <QString>

// What the update service signs about a package: version, platform, size and SHA-256. The signed
// bytes are the manifest text itself, which is also what "upgrade.manifest" holds.
struct UpdateManifest {
    QString version;
    QString platform = QStringLiteral("linux");
    qint64 fileSize = -1;
    // Lower-case hex.
    QString sha256;

    // "orvendel-update/1\n<version>\n<platform>\n<size>\n<sha256>\n"
    QByteArray text() const;
    // Empty version on any malformed input.
    static UpdateManifest fromText(const QByteArray& text);
    bool isValid() const;

    // Ed25519 check of `signature` (raw 64 bytes) over text() with the raw 32-byte key.
    bool verify(const QByteArray& signature, const QByteArray& publicKey) const;

    // Streams the file through SHA-256; empty when it cannot be read. `size` gets the bytes read.
    static QString sha256OfFile(const QString& path, qint64* size = nullptr);
    // Whether the file at `path` has exactly this manifest's size and SHA-256.
    bool matchesFile(const QString& path) const;

    // Dotted decimal numbers only, one to four of them.
    static bool isVersion(const QString& text);
    // Numeric comparison of dotted versions ("1.10" > "1.9"); missing parts count as 0.
    static int compareVersions(const QString& a, const QString& b);
};
