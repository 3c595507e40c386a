/*
 * Describes one update package in a fixed five-line text, checks the signature over that text and
 * compares a file with it. fromText() and text() are inverse steps, and verify() signs off on what
 * text() produces from the fields, not on the bytes that were received. A full check takes both
 * verify(), which covers the manifest, and matchesFile(), which ties the package to it by size and
 * digest. The hash and the signature go through CryptoLibrary, and both fail when it cannot be
 * loaded.
 */
#include "app/update/UpdateManifest.h"

#include "app/update/CryptoLibrary.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>

#include <memory>

namespace {

constexpr char kMagic[] = "orvendel-update/1";
// One MiB per read, so memory use does not grow with the package.
constexpr qint64 kReadBlock = 1 << 20;

// Only a loaded library makes what these free.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { CryptoLibrary::get()->EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { CryptoLibrary::get()->EVP_MD_CTX_free(ctx); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

bool isSha256Hex(const QString& text)
{
    // Lower case only, because matchesFile() compares the text with the output of toHex(), which
    // is lower case.
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{64}$"));
    return pattern.match(text).hasMatch();
}

} // namespace

QByteArray UpdateManifest::text() const
{
    // These bytes are what the signature covers. Any change to the order, the separators or the
    // last newline makes existing signatures fail.
    return QByteArray(kMagic) + '\n' + version.toUtf8() + '\n' + platform.toUtf8() + '\n' +
           QByteArray::number(fileSize) + '\n' + sha256.toLatin1() + '\n';
}

UpdateManifest UpdateManifest::fromText(const QByteArray& text)
{
    UpdateManifest manifest;
    const QList<QByteArray> lines = text.split('\n');
    // Five lines and the empty rest after the last newline.
    if (lines.size() != 6 || lines.at(0) != kMagic || !lines.at(5).isEmpty())
        return {};
    bool sizeOk = false;
    manifest.version = QString::fromUtf8(lines.at(1));
    manifest.platform = QString::fromUtf8(lines.at(2));
    manifest.fileSize = lines.at(3).toLongLong(&sizeOk);
    manifest.sha256 = QString::fromLatin1(lines.at(4));
    // On failure the result is an empty manifest, which has no version and so fails isValid();
    // callers can test that alone.
    if (!sizeOk || !manifest.isValid())
        return {};
    return manifest;
}

bool UpdateManifest::isValid() const
{
    return isVersion(version) && !platform.isEmpty() && !platform.contains(QLatin1Char('\n')) && fileSize >= 0 &&
           isSha256Hex(sha256);
}

bool UpdateManifest::verify(const QByteArray& signature, const QByteArray& publicKey) const
{
    // Ed25519 has fixed sizes, 64 bytes for a signature and 32 for a public key, so other lengths
    // are turned down before OpenSSL is called.
    if (!isValid() || signature.size() != 64 || publicKey.size() != 32)
        return false;
    const CryptoLibrary* crypto = CryptoLibrary::get();
    if (!crypto)
        return false;
    PkeyPtr key(crypto->EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                    reinterpret_cast<const unsigned char*>(publicKey.constData()),
                                                    size_t(publicKey.size())));
    MdCtxPtr ctx(crypto->EVP_MD_CTX_new());
    // The digest argument stays null because Ed25519 does its own hashing; OpenSSL refuses a
    // digest named here.
    if (!key || !ctx || crypto->EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Built again from the fields: a size received as "007" is checked as "7".
    const QByteArray message = text();
    // Only 1 means a valid signature. A mismatch gives 0 and an error may be negative, so a plain
    // truth test would accept errors.
    return crypto->EVP_DigestVerify(
               ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()), size_t(signature.size()),
               reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size())) == 1;
}

QString UpdateManifest::sha256OfFile(const QString& path, qint64* size)
{
    // Stays 0 on every failure, since the total is stored only at the end. An empty file also
    // gives 0 but has a digest, so failure shows in the empty string and not in the size.
    if (size)
        *size = 0;
    // libcrypto's SHA-256 uses the processor's SHA instructions, several times faster than Qt's
    // own on a package of hundreds of MiB; the signature check has the library loaded anyway.
    const CryptoLibrary* crypto = CryptoLibrary::get();
    QFile file(path);
    if (!crypto || !file.open(QIODevice::ReadOnly))
        return QString();
    MdCtxPtr ctx(crypto->EVP_MD_CTX_new());
    if (!ctx || crypto->EVP_DigestInit_ex(ctx.get(), crypto->EVP_sha256(), nullptr) != 1)
        return QString();
    QByteArray block(kReadBlock, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 got = file.read(block.data(), block.size());
        // A read error must not pass for the end of the file, or the digest of a part would be
        // returned.
        if (got < 0)
            return QString();
        if (got == 0)
            break;
        if (crypto->EVP_DigestUpdate(ctx.get(), block.constData(), size_t(got)) != 1)
            return QString();
        total += got;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (crypto->EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return QString();
    if (size)
        *size = total;
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

bool UpdateManifest::matchesFile(const QString& path) const
{
    if (!isValid())
        return false;
    qint64 size = 0;
    const QString digest = sha256OfFile(path, &size);
    // The digest is tested for emptiness first, as that is how sha256OfFile() reports a file it
    // could not read.
    return !digest.isEmpty() && size == fileSize && digest == sha256;
}

bool UpdateManifest::isVersion(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{1,9}(\\.\\d{1,9}){0,3}$"));
    return pattern.match(text).hasMatch();
}

int UpdateManifest::compareVersions(const QString& a, const QString& b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    // Parts are compared as numbers and missing ones count as 0: "1.10" is above "1.9", and "1.2"
    // equals "1.2.0". A part that is not a number also becomes 0, so check both texts with
    // isVersion() first.
    for (qsizetype i = 0; i < qMax(left.size(), right.size()); ++i) {
        const qint64 l = i < left.size() ? left.at(i).toLongLong() : 0;
        const qint64 r = i < right.size() ? right.at(i).toLongLong() : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}
