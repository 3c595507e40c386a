#include "UpdatePackage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <openssl/evp.h>

#include <algorithm>

UpdateSigner::UpdateSigner()
{
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (ctx && EVP_PKEY_keygen_init(ctx) == 1)
        EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    m_key = key;
}

UpdateSigner::~UpdateSigner()
{
    EVP_PKEY_free(static_cast<EVP_PKEY*>(m_key));
}

QByteArray UpdateSigner::publicKey() const
{
    QByteArray raw(32, '\0');
    size_t length = size_t(raw.size());
    EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(m_key), reinterpret_cast<unsigned char*>(raw.data()), &length);
    return raw;
}

QByteArray UpdateSigner::sign(const QByteArray& message) const
{
    QByteArray signature(64, '\0');
    size_t length = size_t(signature.size());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(m_key));
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()));
    EVP_MD_CTX_free(ctx);
    return signature;
}

void UpdateSigner::writeDeployIni(const QString& path, const QStringList& extraLines) const
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write("[Update]\nPublicKey=" + publicKey().toBase64() + '\n');
    for (const QString& line : extraLines)
        file.write(line.toUtf8() + '\n');
}

namespace updatepkg {

bool pack(const QString& folder, const QString& package, const QStringList& extraArgs)
{
    QProcess sevenZip;
    sevenZip.setWorkingDirectory(folder);
    QStringList arguments{QStringLiteral("a"), QStringLiteral("-snl"), QStringLiteral("-bd"), package};
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    arguments += entries;
    arguments += extraArgs;
    sevenZip.start(QStringLiteral("/usr/bin/7z"), arguments);
    return sevenZip.waitForFinished(60000) && sevenZip.exitCode() == 0;
}

QByteArray manifestFor(const QString& package, const QString& version)
{
    QFile file(package);
    file.open(QIODevice::ReadOnly);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return "orvendel-update/1\n" + version.toUtf8() + "\nlinux\n" + QByteArray::number(QFileInfo(package).size()) +
           '\n' + hash.result().toHex() + '\n';
}

void writeSignedManifest(const QString& package, const QString& version, const UpdateSigner& signer)
{
    const QString base = QFileInfo(package).absolutePath();
    const QByteArray manifest = manifestFor(package, version);
    QFile text(base + QStringLiteral("/upgrade.manifest"));
    text.open(QIODevice::WriteOnly | QIODevice::Truncate);
    text.write(manifest);
    QFile signature(base + QStringLiteral("/upgrade.sig"));
    signature.open(QIODevice::WriteOnly | QIODevice::Truncate);
    signature.write(signer.sign(manifest).toBase64());
}

void writeFakeProgram(const QString& folder, const QString& marker, const QString& text)
{
    const QString path = folder + QStringLiteral("/orvendel");
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write("#!/bin/sh\necho " + text.toUtf8() + " > '" + QFile::encodeName(marker) + "'\n");
    file.close();
    file.setPermissions(file.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
}

bool flipByte(const QString& path, qint64 offset)
{
    QFile file(path);
    char byte = 0;
    if (!file.open(QIODevice::ReadWrite) || !file.seek(offset) || !file.getChar(&byte) || !file.seek(offset))
        return false;
    return file.putChar(char(byte ^ 1));
}

QString snapshot(const QString& folder)
{
    QStringList lines;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QString line = QDir(folder).relativeFilePath(info.filePath());
        if (info.isSymLink())
            line += QStringLiteral(" -> ") + info.symLinkTarget();
        else if (info.isFile()) {
            QFile file(info.filePath());
            file.open(QIODevice::ReadOnly);
            line += QLatin1Char(' ') + QString::fromLatin1(file.readAll().toHex());
        }
        lines.append(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines.join(QLatin1Char('\n'));
}

} // namespace updatepkg
