/*
 * Holds the inputs and answers of a multipart upload as plain values, without checking them or
 * doing any I/O. The upload id from the initiate result goes into the part, complete and abort
 * requests; the ETag answered for a part goes with its number into the PartList of the complete
 * request. Answers travel in Outcome, whose success flag tells whether its result or its error is
 * meaningful. A field left unset keeps its default, so setters belong before the request is handed
 * over.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QIODevice;

namespace ObjectStore {

// Called on the calling thread while a body is sent: bytes since the last call, bytes sent so
// far, bytes in all, and the caller's context.
struct TransferProgress {
    // Empty unless set, and calling an empty std::function throws, so it has to be tested before
    // the call. A body of 100 bytes sent as 60 and then 40 gives (60, 60, 100) and (40, 100, 100).
    std::function<void(size_t increment, int64_t transferred, int64_t total, void* userData)> handler;
    void* userData = nullptr;
};

class ServiceRequest {
public:
    // Copies the handler but only the pointer to its context, which must stay valid for as long as
    // the handler may run.
    void setTransferProgress(const TransferProgress& progress) { m_progress = progress; }
    const TransferProgress& transferProgress() const { return m_progress; }

private:
    TransferProgress m_progress;
};

class InitiateMultipartUploadRequest : public ServiceRequest {
public:
    InitiateMultipartUploadRequest(QString bucket, QString key) : m_bucket(std::move(bucket)), m_key(std::move(key)) {}
    const QString& bucket() const { return m_bucket; }
    const QString& key() const { return m_key; }

private:
    QString m_bucket;
    QString m_key;
};

// One part: its body is read from the stream's current position, contentLength bytes.
class UploadPartRequest : public ServiceRequest {
public:
    UploadPartRequest(QString bucket, QString key, std::shared_ptr<QIODevice> content)
        : m_bucket(std::move(bucket)), m_key(std::move(key)), m_content(std::move(content))
    {
    }
    void setContentLength(int64_t length) { m_length = length; }
    void setUploadId(const QString& id) { m_uploadId = id; }
    void setPartNumber(int number) { m_partNumber = number; }
    void setContentMd5(const QByteArray& md5) { m_md5 = md5; }

    const QString& bucket() const { return m_bucket; }
    const QString& key() const { return m_key; }
    const std::shared_ptr<QIODevice>& content() const { return m_content; }
    int64_t contentLength() const { return m_length; }
    const QString& uploadId() const { return m_uploadId; }
    int partNumber() const { return m_partNumber; }
    const QByteArray& contentMd5() const { return m_md5; }

private:
    QString m_bucket;
    QString m_key;
    // Shared, so the stream lives at least as long as the request; copies of the request read from
    // one and the same position.
    std::shared_ptr<QIODevice> m_content;
    // Stays 0 unless set; it is not worked out from the stream.
    int64_t m_length = 0;
    QString m_uploadId;
    int m_partNumber = 0;
    QByteArray m_md5;
};

class Part {
public:
    // Both values are fixed at construction, so a number cannot come apart from its ETag.
    Part(int number, QString eTag) : m_number(number), m_eTag(std::move(eTag)) {}
    int PartNumber() const { return m_number; }
    const QString& ETag() const { return m_eTag; }

private:
    int m_number;
    QString m_eTag;
};
using PartList = QList<Part>;

class CompleteMultipartUploadRequest : public ServiceRequest {
public:
    CompleteMultipartUploadRequest(QString bucket, QString key) : m_bucket(std::move(bucket)), m_key(std::move(key)) {}
    void setUploadId(const QString& id) { m_uploadId = id; }
    // Takes the list as given: it is neither sorted nor checked for gaps or duplicates here.
    void setPartList(const PartList& parts) { m_parts = parts; }
    const QString& bucket() const { return m_bucket; }
    const QString& key() const { return m_key; }
    const QString& uploadId() const { return m_uploadId; }
    const PartList& partList() const { return m_parts; }

private:
    QString m_bucket;
    QString m_key;
    QString m_uploadId;
    PartList m_parts;
};

class AbortMultipartUploadRequest : public ServiceRequest {
public:
    AbortMultipartUploadRequest(QString bucket, QString key, QString uploadId)
        : m_bucket(std::move(bucket)), m_key(std::move(key)), m_uploadId(std::move(uploadId))
    {
    }
    const QString& bucket() const { return m_bucket; }
    const QString& key() const { return m_key; }
    const QString& uploadId() const { return m_uploadId; }

private:
    QString m_bucket;
    QString m_key;
    QString m_uploadId;
};

// What the store answered when a call failed: the HTTP status (0 when no answer came) and the
// error document's code and message.
struct OssError {
    int status = 0;
    QString code;
    QString message;
};

class InitiateMultipartUploadResult {
public:
    // The default argument lets Outcome build an empty result for a failed call.
    explicit InitiateMultipartUploadResult(QString uploadId = {}) : m_uploadId(std::move(uploadId)) {}
    const QString& UploadId() const { return m_uploadId; }

private:
    QString m_uploadId;
};

class PutObjectResult {
public:
    explicit PutObjectResult(QString eTag = {}) : m_eTag(std::move(eTag)) {}
    const QString& ETag() const { return m_eTag; }

private:
    QString m_eTag;
};

class CompleteMultipartUploadResult {
public:
    explicit CompleteMultipartUploadResult(QString eTag = {}) : m_eTag(std::move(eTag)) {}
    const QString& ETag() const { return m_eTag; }

private:
    QString m_eTag;
};

// Lets a call that returns no data use Outcome like the others.
class VoidResult {};

// Result must be default-constructible, because a failed outcome still holds one. Callers test
// isSuccess first: result and error are returned unchecked, and the one that does not apply holds
// default values.
template <typename Result>
class Outcome {
public:
    explicit Outcome(Result result) : m_success(true), m_result(std::move(result)) {}
    explicit Outcome(OssError error) : m_error(std::move(error)) {}
    bool isSuccess() const { return m_success; }
    const Result& result() const { return m_result; }
    const OssError& error() const { return m_error; }

private:
    bool m_success = false;
    Result m_result;
    OssError m_error;
};

using InitiateMultipartUploadOutcome = Outcome<InitiateMultipartUploadResult>;
using PutObjectOutcome = Outcome<PutObjectResult>;
using CompleteMultipartUploadOutcome = Outcome<CompleteMultipartUploadResult>;
using VoidOutcome = Outcome<VoidResult>;

} // namespace ObjectStore
