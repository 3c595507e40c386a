#include "net/RequestResource.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <mutex>

namespace {
QString configPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/network.ini");
}
} // namespace

std::shared_ptr<RequestResource> RequestResource::instance()
{
    static std::once_flag once;
    static std::shared_ptr<RequestResource> object;
    std::call_once(once, [] { object = std::make_shared<RequestResource>(); });
    return object;
}

RequestResource::RequestResource()
{
    if (QFile::exists(configPath())) {
        const QSettings file(configPath(), QSettings::IniFormat);
        m_testEnv = file.value(QStringLiteral("env")).toString().toLower() == QStringLiteral("test");
    }
}

void RequestResource::setTestEnv(bool test)
{
    m_testEnv = test;
    QSettings file(configPath(), QSettings::IniFormat);
    file.setValue(QStringLiteral("env"), test ? QStringLiteral("test") : QStringLiteral("produce"));
    file.sync();
}

void RequestResource::ensureTestEnvFile()
{
    if (!QFile::exists(configPath()))
        setTestEnv(true);
}
