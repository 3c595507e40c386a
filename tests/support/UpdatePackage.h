#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Signed update packages for tests: a fresh Ed25519 key, 7z packages made with /usr/bin/7z, the
// manifest and signature beside them, and a stand-in "orvendel" that leaves a marker when run.
class UpdateSigner final {
public:
    UpdateSigner();
    ~UpdateSigner();
    UpdateSigner(const UpdateSigner&) = delete;
    UpdateSigner& operator=(const UpdateSigner&) = delete;

    QByteArray publicKey() const;
    QByteArray sign(const QByteArray& message) const;
    // A deploy.ini that names this key ("Update/PublicKey") plus the given "key=value" lines.
    void writeDeployIni(const QString& path, const QStringList& extraLines = {}) const;

private:
    void* m_key = nullptr;
};

namespace updatepkg {

// `7z a` of the folder's contents (paths relative to it) plus `extraArgs` (e.g. -spf entries).
bool pack(const QString& folder, const QString& package, const QStringList& extraArgs = {});
// The manifest text for the package file as it is now.
QByteArray manifestFor(const QString& package, const QString& version);
// "upgrade.manifest" and "upgrade.sig" beside the package, signed by `signer`.
void writeSignedManifest(const QString& package, const QString& version, const UpdateSigner& signer);
// An executable "orvendel" in `folder` that writes `text` to `marker` when started.
void writeFakeProgram(const QString& folder, const QString& marker, const QString& text);
// One bit of the byte at `offset` changed in place: a package that no longer matches its manifest.
bool flipByte(const QString& path, qint64 offset = 40);
// Every file below the folder with its contents, for before/after comparisons.
QString snapshot(const QString& folder);

} // namespace updatepkg
