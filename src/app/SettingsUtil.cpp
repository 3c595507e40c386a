#include "app/SettingsUtil.h"

#include "app/BackgroundPool.h"
#include "app/DataProtector.h"
#include "app/PrivateFiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QThreadPool>

namespace {

const QString kDeviceIdKey = QStringLiteral("DeviceId");
const QString kAuthKey = QStringLiteral("Auth");

constexpr QFile::Permissions kOwnerFile = QFile::ReadOwner | QFile::WriteOwner;

void writeValue(const QString& key, const QString& value)
{
    QSettings settings(SettingsUtil::settingsFilePath(), QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
    QFile::setPermissions(SettingsUtil::settingsFilePath(), kOwnerFile);
}

QString readValue(const QString& key)
{
    const QSettings settings(SettingsUtil::settingsFilePath(), QSettings::IniFormat);
    return settings.value(key).toString();
}

} // namespace

QString SettingsUtil::settingsFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Settings.ini");
}

void SettingsUtil::makeAppDataPrivate()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty() || !PrivateFiles::makeFolder(folder))
        return;
    const QDir dir(folder);
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks))
        QFile::setPermissions(file.filePath(), kOwnerFile);
    // What earlier versions left readable below it (the cloud cache may hold many files).
    backgroundPool()->start([folder] { PrivateFiles::sweep(folder); });
}

QString SettingsUtil::deviceId()
{
    return readValue(kDeviceIdKey);
}

void SettingsUtil::setDeviceId(const QString& id)
{
    writeValue(kDeviceIdKey, id);
}

QString SettingsUtil::auth()
{
    const QByteArray stored = readValue(kAuthKey).toUtf8();
    if (stored.isEmpty())
        return {};
    // Anything but a record this user's key protected is no sign-in: whoever can write the
    // settings file could otherwise plant one.
    const std::optional<QByteArray> plain =
        DataProtector::isProtected(stored) ? DataProtector().unprotect(stored) : std::nullopt;
    if (!plain) {
        qWarning() << "stored account record cannot be read; starting signed out";
        return {};
    }
    return QString::fromUtf8(*plain);
}

void SettingsUtil::setAuth(const QString& record)
{
    // An empty record (signed out) is stored as it is; there is nothing to protect.
    const QByteArray value = record.isEmpty() ? QByteArray() : DataProtector().protect(record.toUtf8());
    if (!record.isEmpty() && value.isEmpty())
        qWarning() << "account record could not be protected and is not stored";
    writeValue(kAuthKey, QString::fromLatin1(value));
}
