// The local service with the cloud drive and a signed-in user, shared by the cloud tests.
#pragma once

#include "CloudDrive.h"
#include "LocalService.h"
#include "cloud/CloudManager.h"
#include "cloud/CloudPaths.h"
#include "cloud/OssUploadParam.h"
#include "net/RequestResource.h"
#include "net/UserRightsCenter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonObject>
#include <QMutex>
#include <QStringList>
#include <QUrlQuery>

#include <memory>

class CloudFixture {
public:
    CloudFixture()
    {
        service = std::make_unique<LocalService>();
        environment = std::make_unique<LocalServiceEnvironment>(*service);
        environment->setDeployValue(QStringLiteral("ObjectStore/PathStyle"), true);
        RequestResource::instance()->setTestEnv(true);
        signIn(QStringLiteral("u1"));
    }
    ~CloudFixture()
    {
        drive.reset();
        UserRightsCenter::instance()->clearSession();
    }

    // A fresh drive on a service without routes; the call log starts empty.
    // Where each cloud test starts: signed in as u1, an empty user folder and a fresh drive.
    void startTest()
    {
        signIn(QStringLiteral("u1"));
        QDir(cloudUserDir()).removeRecursively();
        resetDrive();
    }

    void resetDrive()
    {
        drive.reset();
        service->clearRoutes();
        service->clearCalls();
        drive = std::make_unique<CloudDrive>(*service);
    }

    static void signIn(const QString& userId)
    {
        UserRightsCenter::instance()->applySignIn(QJsonObject{{"user_id", userId}, {"authorization", "Bearer t0ken"}});
    }

    // Every file below the folder, relative, sorted: to compare a tree before and after.
    static QStringList tree(const QString& folder)
    {
        QStringList files;
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next().mid(folder.size());
        files.sort();
        return files;
    }

    // Whether any file below the folder holds the text.
    static bool anyFileContains(const QString& folder, const QByteArray& text)
    {
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
                return true;
        }
        return false;
    }

    static QByteArray patterned(qint64 size, int seed = 0)
    {
        QByteArray data(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            data[i] = char((i * 131 + i / 7 + seed) & 0xff);
        return data;
    }
    static QByteArray md5(const QByteArray& data) { return QCryptographicHash::hash(data, QCryptographicHash::Md5); }

    // Part numbers of the part uploads of one file the store saw, in order. Only that file's: a
    // worker left running by an earlier test (as at program exit) may still send its parts.
    QList<int> partCalls(const QString& fileId) const
    {
        const QByteArray folder = "/" + fileId.toUtf8() + "/";
        QList<int> parts;
        for (const ServiceCall& call : service->calls())
            if (call.method == "PUT" && call.path.contains(folder))
                parts << QUrlQuery(QString::fromLatin1(call.query)).queryItemValue("partNumber").toInt();
        return parts;
    }

    // An upload as the upload flow hands it over: a working copy in the file's folder and fresh
    // keys from the store.
    OssUploadParam uploadOf(const QString& fileId, const QByteArray& data)
    {
        const QString copy = CloudPredefine::newUploadCopyPath(fileId);
        QDir().mkpath(QFileInfo(copy).path());
        QFile file(copy);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
            return {};
        file.close();
        OssUploadParam param;
        param.fileInfo.fileId = fileId;
        param.fileInfo.fileName = fileId + QStringLiteral(".pdf");
        param.fileInfo.fileDir = QStringLiteral("files/%1/").arg(fileId);
        param.fileInfo.localPath = QStringLiteral("/home/me/%1.pdf").arg(fileId);
        param.fileInfo.fileHash = QString::fromLatin1(md5(data).toHex());
        param.fileCopyPath = copy;
        const auto [id, secret] = drive->issueKeys();
        param.accessKeyId = id;
        param.accessKeySecret = secret;
        param.endpoint = drive->endpoint();
        param.bucketName = CloudDrive::kBucket;
        return param;
    }

    // A file put on the drive and the download of it through its access link.
    OssDownloadParam downloadOf(const QString& name, const QByteArray& data)
    {
        const QJsonObject record = drive->addFile(QString(), name + ".pdf", data);
        OssDownloadParam param;
        param.fileInfo = CloudManager::parseFileRecord(record);
        param.fileInfo.fileUrl = drive->accessLink(record["file_id"].toString());
        param.saveTempName = QStringLiteral("part.tmp");
        return param;
    }

    std::unique_ptr<LocalService> service;
    std::unique_ptr<LocalServiceEnvironment> environment;
    std::unique_ptr<CloudDrive> drive;
};

// Collects every log message of the process while it lives.
class LogCapture {
public:
    LogCapture()
    {
        s_messages.clear();
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            QMutexLocker lock(&s_mutex);
            s_messages << text;
        });
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static bool contains(const QString& text)
    {
        QMutexLocker lock(&s_mutex);
        for (const QString& message : std::as_const(s_messages))
            if (message.contains(text))
                return true;
        return false;
    }

private:
    QtMessageHandler m_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_messages;
};
