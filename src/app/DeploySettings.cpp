#include "app/DeploySettings.h"

#include <QCoreApplication>
#include <QSettings>

QString DeploySettings::filePath()
{
    const QString overridden = qEnvironmentVariable("ORVENDEL_DEPLOY_INI");
    if (!overridden.isEmpty())
        return overridden;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/deploy.ini");
}

QVariant DeploySettings::value(const QString& key, const QVariant& defaultValue)
{
    const QSettings settings(filePath(), QSettings::IniFormat);
    return settings.value(key, defaultValue);
}

QString DeploySettings::text(const QString& key, const QString& defaultValue)
{
    return value(key, defaultValue).toString();
}

QString DeploySettings::apiUrl(bool testEnvironment)
{
    return testEnvironment ? text(QStringLiteral("Service/ApiTestUrl"), QStringLiteral("https://api-test.orvendel.com"))
                           : text(QStringLiteral("Service/ApiUrl"), QStringLiteral("https://api.orvendel.com"));
}

QString DeploySettings::accountUrl(bool testEnvironment)
{
    return testEnvironment
               ? text(QStringLiteral("Service/AccountTestUrl"), QStringLiteral("https://account-test.orvendel.com"))
               : text(QStringLiteral("Service/AccountUrl"), QStringLiteral("https://account.orvendel.com"));
}

QString DeploySettings::updateUrl()
{
    return text(QStringLiteral("Update/ServiceUrl"), QStringLiteral("https://update.orvendel.com"));
}

QString DeploySettings::linkUrl()
{
    return text(QStringLiteral("Service/LinkUrl"), QStringLiteral("https://go.orvendel.com"));
}

QString DeploySettings::testCaFile()
{
    return text(QStringLiteral("Network/TestCaFile"), QString());
}
