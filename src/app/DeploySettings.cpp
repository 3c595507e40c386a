/*
 * Looks up deployment settings in an INI file and falls back to built-in addresses. The address
 * methods go through text() to value(), which keeps the parsed file in a process-wide cache. Each
 * lookup takes a stamp of the file and compares it with the cached one under a mutex, so an edit
 * takes effect without a restart.
 */
#include "app/DeploySettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSettings>

#include <sys/stat.h>

namespace {

// Which version of the file the cached values came from: writers replace the file (new inode)
// or at least change its time or size.
struct FileStamp {
    // Part of the comparison because the environment variable can point to another file while the
    // program runs.
    QString path;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    off_t size = 0;

    bool operator==(const FileStamp& other) const
    {
        return path == other.path && exists == other.exists && device == other.device && inode == other.inode &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               size == other.size;
    }
};

FileStamp stampOf(const QString& path)
{
    FileStamp stamp;
    stamp.path = path;
    // The word struct is needed: the function stat hides the type of the same name.
    struct stat info {};
    // A missing file leaves the zero fields in place. Two such stamps are equal, so its absence is
    // cached too and the defaults apply until the file appears.
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        stamp.exists = true;
        stamp.device = info.st_dev;
        stamp.inode = info.st_ino;
        stamp.modified = info.st_mtim;
        stamp.size = info.st_size;
    }
    return stamp;
}

} // namespace

QString DeploySettings::filePath()
{
    // The variable wins even when it names a file that does not exist; the built-in defaults are
    // used then.
    const QString overridden = qEnvironmentVariable("ORVENDEL_DEPLOY_INI");
    if (!overridden.isEmpty())
        return overridden;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/deploy.ini");
}

// Read on every request of the network layer: the file is parsed again only when it changed.
QVariant DeploySettings::value(const QString& key, const QVariant& defaultValue)
{
    static QMutex mutex;
    static FileStamp cachedStamp;
    static QHash<QString, QVariant> cachedValues;
    static bool ready = false;

    // Taken before parsing: if the file is replaced in between, the cache holds the older stamp
    // and the next call parses again.
    const FileStamp stamp = stampOf(filePath());
    QMutexLocker lock(&mutex);
    if (!ready || !(stamp == cachedStamp)) {
        cachedValues.clear();
        const QSettings settings(stamp.path, QSettings::IniFormat);
        for (const QString& name : settings.allKeys())
            cachedValues.insert(name, settings.value(name));
        cachedStamp = stamp;
        ready = true;
    }
    // The default stands in only for an absent key. A key present with an empty value gives empty
    // text, so "ApiUrl=" under [Service] yields no address. The result is copied out while the
    // mutex is still held.
    return cachedValues.value(key, defaultValue);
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
#ifdef ORV_TEST_CA_FROM_DEPLOY
    return text(QStringLiteral("Network/TestCaFile"), QString());
#else
    // Whoever can write beside the program must not be able to add a trusted CA.
    return QString();
#endif
}
