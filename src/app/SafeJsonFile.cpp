#include "SafeJsonFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

QJsonObject SafeJsonFile::parseObject(const QString& path, const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error == QJsonParseError::NoError && doc.isObject())
        return doc.object();
    if (!bytes.trimmed().isEmpty())
        keepDamagedCopy(path, bytes);
    return {};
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

qint64 SafeJsonFile::writeAtomically(const QString& path, const QByteArray& bytes, QString* errorText)
{
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath());
    QSaveFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::WriteOnly)) {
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
