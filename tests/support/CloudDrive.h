#pragma once

#include "LocalService.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <memory>

struct CloudDriveState;

// Scripted transfer faults of the object store; part numbers count from 1.
struct CloudStoreFaults {
    int failPart = 0;           // answers 500 to this part
    bool failPartAlways = false; // else only its first upload
    int slowPart = 0;           // answers this part after slowMs
    int slowMs = 0;
    int dropPart = 0;  // closes the connection when this part arrived, without an answer
    int stallPart = 0; // its first upload waits slowMs, then the connection closes; nothing kept
    bool failComplete = false;
    bool wrongCrc = false;     // the object's "x-oss-hash-crc64ecma" is off by one
    bool truncateBody = false; // GET bodies stop half-way and the connection closes
    bool expiredLinks = false; // every object GET and HEAD answers 403
    int slowGetMs = 0;         // object GET bodies start after this pause
};

// The cloud drive API ("/api/v1/cloud/...", {code,data,message} replies) over an in-memory drive,
// and an OSS-compatible object store (multipart upload, ranged GET with a CRC-64 header) that
// checks the header signature of the temporary keys it issued and every part's Content-MD5.
// The API answers on every listener; the store on the Foreign listener only (a host that must
// never see the program's Authorization), path style: https://localhost:port/bucket/key.
class CloudDrive final {
public:
    explicit CloudDrive(LocalService& service);
    ~CloudDrive();
    Q_DISABLE_COPY_MOVE(CloudDrive)

    static constexpr const char* kBucket = "orv-bucket";
    // The root folder's own id, as a listing of a top-level folder names the folder above it.
    // Listing it, or listing with no id, gives the root.
    static constexpr const char* kRootId = "root0";
    // "https://localhost:port", what the upload check hands out as "endpoint".
    QString endpoint() const;

    // Drive content. Records are file records as the service sends them (keys of the cloud file
    // record); an added record keeps the keys the test gives, so unsafe or odd values pass as is.
    QJsonObject addFolder(const QString& parentId, const QString& name);
    QJsonObject addFile(const QString& parentId, const QString& name, const QByteArray& content);
    void addRawRecord(const QJsonObject& record, bool inRecent = false);
    QJsonObject record(const QString& fileId) const;
    bool contains(const QString& fileId) const;
    void setRecent(const QString& fileId, bool recent);

    // Upload check: this code instead of the normal answer (0: normal).
    void setUploadCheckCode(int code);
    // Answers for the next upload checks, used one per check in order; then the normal answer.
    struct CheckAnswer {
        int code = 0;     // 0: the normal answer
        int delayMs = 0;  // before the status line
        bool drop = false; // the connection closes without an answer (no network)
        bool hold = false; // kept until LocalService::releaseHeld
    };
    void scriptUploadChecks(const QList<CheckAnswer>& answers);
    // Every upload check is held until LocalService::releaseHeld.
    void setHoldUploadChecks(bool hold);
    // Every upload check is dropped without an answer, as with no network (also Qt's resend).
    void setDropUploadChecks(bool drop);
    // The cipher key sent with the credentials (tests give a short or broken one).
    void setCredentialKey(const QByteArray& key);
    void setFaults(const CloudStoreFaults& faults);
    // Whether parts and objects keep their bytes (tests) or only their digests (benchmarks).
    void setKeepData(bool keep);
    // Access links with or without a signed query.
    void setLinksWithQuery(bool withQuery);

    // The access link the service would hand out for the file now.
    QString accessLink(const QString& fileId) const;

    // The temporary keys of the last upload check.
    QString lastAccessKeyId() const;
    QString lastAccessKeySecret() const;
    // Every key pair issued so far stops working (they expire, as after the program's exit).
    void revokeKeys();
    // Issues a fresh key pair, as a new upload check would.
    QPair<QString, QString> issueKeys();

    // Completed objects by key, and the part numbers each multipart upload received, in order.
    QByteArray object(const QString& key) const;
    // MD5 of a completed object; without kept data, the MD5 of its parts' MD5s in order.
    QByteArray objectMd5(const QString& key) const;
    QStringList objectKeys() const;
    QList<int> receivedParts() const;
    int initiatedUploads() const;
    int abortedUploads() const;

    // Hex AES-256-CBC of the text, key bytes 0..31, IV bytes 0..15 (what "token" is made of).
    static QByteArray encryptToken(const QByteArray& plain, const QByteArray& key);
    static quint64 crc64(const QByteArray& data);

private:
    LocalService& m_service;
    std::shared_ptr<CloudDriveState> m_state;
};
