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
