// Minimal form until the cloud subsystem is built: the finished-transfer records, kept in memory.
#pragma once

#include "cloud/CloudFilePropInfo.h"

#include <QHash>
#include <QString>

#include <memory>

class SerializeConfig final {
public:
    static std::shared_ptr<SerializeConfig> instance();

    // The record of a finished transfer; an empty file id when there is none.
    CloudFilePropInfo readTransDoneFile(const QString& fileId) const;
    void writeTransDoneFile(const CloudFilePropInfo& info);
    void removeTransDoneFile(const QString& fileId);

private:
    QHash<QString, CloudFilePropInfo> m_done;
};
