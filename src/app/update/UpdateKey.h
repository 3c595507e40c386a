#pragma once

#include <QByteArray>
#include <QString>

// The Ed25519 public key that update packages are signed with.
class UpdateKey final {
public:
    UpdateKey() = delete;

    // The 32 raw key bytes. The compiled-in key, unless this is a test build and `deployIni`
    // names "Update/PublicKey" (base64); an unreadable test key gives an empty result.
    static QByteArray publicKey(const QString& deployIni);
};
