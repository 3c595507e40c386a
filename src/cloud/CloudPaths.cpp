#include "cloud/CloudPaths.h"

#include "cloud/CloudManager.h"
#include "net/UserRightsCenter.h"

#include <QDir>
#include <QRegularExpression>

bool isPlainCloudId(const QString& id)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return plain.match(id).hasMatch();
}

QString cloudUserDir()
{
    const auto account = UserRightsCenter::instance();
    if (!account || !account->isLogin())
        return {};
    const QString userId = account->accountRecord()->userId;
    if (!isPlainCloudId(userId))
        return {};
    return CloudManager::cloudCacheFolder() + userId + QLatin1Char('/');
}

QString cloudFileCacheDir(const QString& fileId)
{
    const QString userDir = cloudUserDir();
    if (userDir.isEmpty() || !isPlainCloudId(fileId))
        return {};
    // The id is plain, but the folder may be a link that leads elsewhere: check where it lands.
    const QString folder = userDir + fileId + QLatin1Char('/');
    const QString canonicalUser = QDir(userDir).canonicalPath();
    const QString canonical = QDir(folder).canonicalPath();
    if (!canonical.isEmpty() && (canonicalUser.isEmpty() || !canonical.startsWith(canonicalUser + QLatin1Char('/'))))
        return {};
    return folder;
}

QString cloudDisplayPath(const QString& path, const QString& rootLabel)
{
    QString folder = path;
    if (!folder.startsWith(QLatin1Char('/')))
        folder.prepend(QLatin1Char('/'));
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return rootLabel + folder.replace(QLatin1Char('/'), QStringLiteral(" > "));
}
