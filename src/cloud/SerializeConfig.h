#pragma once

#include "cloud/OssUploadParam.h"
#include "engine/CloudFilePropInfo.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <memory>

// The transfer record files of the signed-in user, in INI form: the index of unfinished
// transfers ("transport.ini"), one record per upload or download in the file's folder, the
// upload queue ("waitUploadFile.ini") and the register of finished transfers
// ("transDoneFileConfig.ini"). Keeps nothing in memory: every call reads or writes its file and
// syncs before it returns. The object-store key pair is never written. Without a user folder
// (signed out, unsafe account id) reads are empty and writes do nothing; a record path outside
// the user folder is neither read nor written. GUI thread.
class SerializeConfig final : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<SerializeConfig> instance();

    QMap<QString, QString> readTransportRecords() const;
    void writeTransportRecord(const QString& fileId, bool upload);
    void removeTransportRecord(const QString& fileId, bool upload);

    OssUploadParam readUploadConfig(const QString& path) const;
    void writeUploadConfig(const QString& path, const OssUploadParam& param);
    OssDownloadParam readDownloadConfig(const QString& path) const;
    void writeDownloadConfig(const QString& path, const OssDownloadParam& param);

    QList<CloudFilePropInfo> readWaitUploadFiles() const;
    void writeWaitUploadFile(const CloudFilePropInfo& info);
    void removeWaitUploadFile(const QString& localPath);

    // The record of a finished transfer; an empty file id when there is none.
    CloudFilePropInfo readTransDoneFile(const QString& fileId) const;
    void writeTransDoneFile(const CloudFilePropInfo& info);
    void removeTransDoneFile(const QString& fileId);

    static QString transportKey(const QString& fileId, bool upload);

private:
    static QString userFile(const char* name);
    static bool isRecordPath(const QString& path);
};
