/*
 * Turns bytes into a JSON object and replaces files whole. Both ways of writing fill a temporary
 * file beside the target and rename it over the target only after every byte went in, so a failed
 * write leaves the old file. Parsing uses the same writing to set damaged text aside.
 */
#include "SafeJsonFile.h"

#include "app/PrivateFiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

QJsonObject SafeJsonFile::parseObject(const QString& path, const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError && doc.isObject())
        return doc.object();
    // Blank text is taken as no values at all: no copy is made, and an older copy stays.
    if (!bytes.trimmed().isEmpty())
        keepDamagedCopy(path, bytes);
    return {};
}

qint64 SafeJsonFile::writeAndRename(const QString& path, const QByteArray& bytes, QString* errorText)
{
    // Beside the target, because rename(2) cannot cross file systems.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    if (!file.open()) {
        if (errorText)
            *errorText = file.errorString();
        return -1;
    }
    const qint64 written = file.write(bytes);
    // write may only fill the buffer, so a full disk can show up as late as the flush.
    if (written != bytes.size() || !file.flush()) {
        if (errorText)
            *errorText = file.errorString();
        return -1;
    }
    file.close();
    // rename(2) replaces the old file in one step; QFile::rename would refuse an existing target.
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        if (errorText)
            *errorText = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    // The temporary name no longer exists; until here, automatic removal cleans up after each
    // failed return.
    file.setAutoRemove(false);
    return written;
}

void SafeJsonFile::keepDamagedCopy(const QString& path, const QByteArray& bytes)
{
    const QString bak = backupPath(path);
    QString errorText;
    if (writeAtomically(bak, bytes, &errorText) < 0)
        qWarning() << "cannot keep damaged file:" << bak << errorText;
    else
        qWarning() << "damaged file kept as:" << bak;
}

qint64 SafeJsonFile::writeAtomically(const QString& path, const QByteArray& bytes, QString* errorText, Sync sync)
{
    const QFileInfo info(path);
    // A folder that cannot be made shows up below as a file that does not open.
    PrivateFiles::makeFolder(info.absolutePath());
    if (sync == Sync::Rename)
        return writeAndRename(info.absoluteFilePath(), bytes, errorText);
    QSaveFile file(info.absoluteFilePath());
    // The program's own records: for the user alone.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
        if (errorText)
            *errorText = file.errorString();
        return -1;
    }
    const qint64 written = file.write(bytes);
    if (written != bytes.size() || !file.commit()) {
        if (errorText)
            *errorText = file.errorString();
        file.cancelWriting();
        return -1;
    }
    return written;
}
