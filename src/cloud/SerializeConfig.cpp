#include "cloud/SerializeConfig.h"

#include <mutex>

std::shared_ptr<SerializeConfig> SerializeConfig::instance()
{
    static std::once_flag once;
    static std::shared_ptr<SerializeConfig> config;
    std::call_once(once, [] { config = std::make_shared<SerializeConfig>(); });
    return config;
}

CloudFilePropInfo SerializeConfig::readTransDoneFile(const QString& fileId) const
{
    return m_done.value(fileId);
}

void SerializeConfig::writeTransDoneFile(const CloudFilePropInfo& info)
{
    if (!info.fileId.isEmpty())
        m_done.insert(info.fileId, info);
}

void SerializeConfig::removeTransDoneFile(const QString& fileId)
{
    m_done.remove(fileId);
}
