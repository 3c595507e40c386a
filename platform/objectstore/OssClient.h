#pragma once

#include "objectstore/ClientConfiguration.h"
#include "objectstore/OssRequests.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;

namespace ObjectStore {

struct OssClientPrivate;

// A client of an OSS-compatible object store for one set of credentials. Every call blocks the
// calling thread until its answer has come (bounded by the configuration's time-outs): the
// request runs on a network thread of the client's own and the calling thread only waits,
// running none of its events, and hears the call's progress. Calls are made one at a time, from
// one thread. Requests are signed with the access key (HMAC-SHA1 header signature) and go over
// HTTPS only.
class OssClient final {
public:
    OssClient(const QString& endpoint, const QString& accessKeyId, const QString& accessKeySecret,
              const ClientConfiguration& configuration);
    ~OssClient();
    OssClient(const OssClient&) = delete;
    OssClient& operator=(const OssClient&) = delete;

    InitiateMultipartUploadOutcome InitiateMultipartUpload(const InitiateMultipartUploadRequest& request) const;
    PutObjectOutcome UploadPart(const UploadPartRequest& request) const;
    CompleteMultipartUploadOutcome CompleteMultipartUpload(const CompleteMultipartUploadRequest& request) const;
    VoidOutcome AbortMultipartUpload(const AbortMultipartUploadRequest& request) const;

    // Any thread: calls in flight fail at once and no new call starts until EnableRequest.
    void DisableRequest();
    void EnableRequest();

    // The signature of a request: base-64 HMAC-SHA1 of the string to sign with the secret.
    static QByteArray signature(const QByteArray& secret, const QByteArray& stringToSign);
    // verb, Content-MD5, Content-Type, Date, the x-oss-* headers (lower case, sorted, "name:value"
    // lines) and the resource "/bucket/key" with its sub-resources ("uploads", "partNumber",
    // "uploadId", in name order), one per line.
    static QByteArray stringToSign(const QByteArray& verb, const QByteArray& contentMd5, const QByteArray& contentType,
                                   const QByteArray& date, const QList<QPair<QByteArray, QByteArray>>& ossHeaders,
                                   const QByteArray& resource);

private:
    std::unique_ptr<OssClientPrivate> d;
};

// The Content-MD5 (base-64 of the MD5 digest) of the next length bytes of the stream, read in
// small pieces; the stream is put back where it was. Empty when the bytes cannot all be read.
QByteArray ComputeContentMD5(QIODevice& stream, int64_t length);
QByteArray ComputeContentMD5(const char* data, size_t size);

} // namespace ObjectStore
