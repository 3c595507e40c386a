/*
 * Seals small byte records into prefixed Base64 text and opens them again with AES-256-GCM through
 * the loaded crypto library. protect() gets the key, making the key file if needed, draws a new
 * nonce and joins nonce, cipher text and tag. unprotect() cuts the same layout apart and returns
 * the plain bytes only when the tag matches. The key file is the only lasting state, so records
 * can be read just as long as that file stays the same.
 */
#include "app/DataProtector.h"

#include "app/PrivateFiles.h"
#include "app/update/CryptoLibrary.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <memory>

namespace {

constexpr char kPrefix[] = "ovp1:";
constexpr int kKeySize = 32;
// 12 bytes is the nonce length GCM takes by default in OpenSSL, so neither cipher function sets
// one. Another size would need an extra control call in both.
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
// Covered by the tag but not stored in the record. Changing this text makes every record sealed
// before fail to open.
const QByteArray kAssociatedData = QByteArrayLiteral("Orvendel protected record v1");
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

QByteArray gcmEncrypt(const QByteArray& key, const QByteArray& nonce, const QByteArray& plain)
{
    const CryptoLibrary* crypto = CryptoLibrary::get();
    if (!crypto)
        return {};
    CryptoCipherContext context(crypto->EVP_CIPHER_CTX_new());
    QByteArray cipher(plain.size(), Qt::Uninitialized);
    QByteArray tag(kTagSize, Qt::Uninitialized);
    int length = 0;
    auto* out = reinterpret_cast<unsigned char*>(cipher.data());
    // The first update has no output buffer and only feeds the associated data; the second
    // encrypts. GCM adds no padding, so the cipher text is as long as the plain text. The tag can
    // be fetched only after the final call.
    if (!context ||
        crypto->EVP_EncryptInit_ex(context.get(), crypto->EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1 ||
        crypto->EVP_EncryptUpdate(context.get(), nullptr, &length, bytes(kAssociatedData),
                                  int(kAssociatedData.size())) != 1 ||
        crypto->EVP_EncryptUpdate(context.get(), out, &length, bytes(plain), int(plain.size())) != 1 ||
        crypto->EVP_EncryptFinal_ex(context.get(), out + length, &length) != 1 ||
        crypto->EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) != 1)
        return {};
    return cipher + tag;
}

std::optional<QByteArray> gcmDecrypt(const QByteArray& key, const QByteArray& nonce, const QByteArray& cipher,
                                     QByteArray tag)
{
    const CryptoLibrary* crypto = CryptoLibrary::get();
    if (!crypto)
        return std::nullopt;
    CryptoCipherContext context(crypto->EVP_CIPHER_CTX_new());
    QByteArray plain(cipher.size(), Qt::Uninitialized);
    int length = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    // The final call compares the tag, so the tag must be set before it. Bytes already written to
    // the plain buffer are dropped when it fails.
    if (!context ||
        crypto->EVP_DecryptInit_ex(context.get(), crypto->EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1 ||
        crypto->EVP_DecryptUpdate(context.get(), nullptr, &length, bytes(kAssociatedData),
                                  int(kAssociatedData.size())) != 1 ||
        crypto->EVP_DecryptUpdate(context.get(), out, &length, bytes(cipher), int(cipher.size())) != 1 ||
        crypto->EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
        crypto->EVP_DecryptFinal_ex(context.get(), out + length, &length) != 1)
        return std::nullopt;
    return plain;
}

QByteArray randomBytes(int count)
{
    const CryptoLibrary* crypto = CryptoLibrary::get();
    QByteArray data(count, Qt::Uninitialized);
    if (!crypto || crypto->RAND_bytes(reinterpret_cast<unsigned char*>(data.data()), count) != 1)
        return {};
    return data;
}

} // namespace

DataProtector::DataProtector(const QString& keyFilePath)
    : m_keyFilePath(keyFilePath.isEmpty() ? defaultKeyFilePath() : keyFilePath)
{
}

QString DataProtector::defaultKeyFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/.userkey");
}

bool DataProtector::isProtected(const QByteArray& text)
{
    return text.startsWith(kPrefix);
}

QByteArray DataProtector::protect(const QByteArray& plain) const
{
    const QByteArray secret = key();
    const QByteArray nonce = randomBytes(kNonceSize);
    if (secret.isEmpty() || nonce.isEmpty())
        return {};
    // A sealed empty record still holds the 16-byte tag, so an empty result can only mean failure.
    const QByteArray sealed = gcmEncrypt(secret, nonce, plain);
    if (sealed.isEmpty())
        return {};
    // For 10 plain bytes: 12 + 10 + 16 = 38 raw bytes, 52 Base64 characters, 57 with the prefix.
    return QByteArray(kPrefix) + (nonce + sealed).toBase64();
}

std::optional<QByteArray> DataProtector::unprotect(const QByteArray& protectedText) const
{
    if (!isProtected(protectedText))
        return std::nullopt;
    // sizeof counts the closing zero byte, hence the minus one: 5 characters are skipped.
    const auto decoded = QByteArray::fromBase64Encoding(protectedText.mid(int(sizeof kPrefix) - 1),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray raw = decoded.decoded;
    if (!decoded || raw.size() < kNonceSize + kTagSize)
        return std::nullopt;
    // Reading never makes a key: a missing key file means nothing can be read back.
    const QByteArray secret = readKey();
    if (secret.isEmpty())
        return std::nullopt;
    return gcmDecrypt(secret, raw.left(kNonceSize), raw.mid(kNonceSize, raw.size() - kNonceSize - kTagSize),
                      raw.right(kTagSize));
}

QByteArray DataProtector::key() const
{
    const QByteArray existing = readKey();
    return existing.isEmpty() ? createKey() : existing;
}

QByteArray DataProtector::readKey() const
{
    QFile file(m_keyFilePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // One byte more than a key is asked for, so that a file that is too long shows up as 33 bytes
    // and is refused like a short one.
    const QByteArray data = file.read(kKeySize + 1);
    if (data.size() != kKeySize)
        return {};
    // Qt reports the current user's rights beside the owner's, so both are allowed here. Any other
    // right, such as group read, resets the file to owner read and write.
    if (file.permissions() & ~(kOwnerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser))
        file.setPermissions(kOwnerOnly);
    return data;
}

QByteArray DataProtector::createKey() const
{
    const QFileInfo target(m_keyFilePath);
    PrivateFiles::makeFolder(target.absolutePath());
    if (target.exists()) {
        // A damaged key file is kept aside, never silently overwritten.
        const QString backup = m_keyFilePath + QStringLiteral(".bak");
        // QFile::rename does not replace an existing file, so the older backup goes first and only
        // the latest is kept.
        QFile::remove(backup);
        QFile::rename(m_keyFilePath, backup);
        qWarning() << "user key file unreadable, a new key is made";
    }
    const QByteArray secret = randomBytes(kKeySize);
    // The key is written in full under a temporary name in the same folder and then renamed, so
    // another process does not find a half-written key under the final name.
    QTemporaryFile file(m_keyFilePath + QStringLiteral(".XXXXXX")); // created with mode 0600
    if (secret.isEmpty() || !file.open() || file.write(secret) != kKeySize || !file.flush())
        return {};
    file.setPermissions(kOwnerOnly);
    if (!file.rename(m_keyFilePath)) {
        // Another process made the key first: use that one.
        return readKey();
    }
    // Without this the temporary file object would delete the key under its new name when it goes
    // out of scope.
    file.setAutoRemove(false);
    return secret;
}
