/*
 * Imitates a cloud drive's JSON API and the object store behind it, in memory and on one
 * LocalService. An upload runs through both: upload-check creates or finds the entry and issues
 * keys, the store takes a signed multipart upload with those keys, and /file/upload then turns the
 * announced hash and size into the entry's own. Reads go through links that get-access-link builds
 * and the store's GET verifies. Both sides share one CloudDriveState behind a mutex, and the
 * public methods use the same state to seed entries, script failures and inspect what arrived.
 */
#include "CloudDrive.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>
#include <QXmlStreamReader>

#include <openssl/evp.h>

#include <algorithm>

namespace {

const QByteArray kApi = "/api/v1/cloud";

// The record goes to clients as it stands, including object_key and the pending fields; recent
// stays outside it and decides whether /recent/files lists the entry.
struct Entry {
    QJsonObject record;
    bool recent = false;
};

struct Upload {
    QString key;
    QMap<int, QPair<QByteArray, QByteArray>> parts; // number -> (ETag, data)
};

// Failure is told by the code inside the body: callers pass no HTTP status with it, so a client
// has to read code to notice a refusal.
QByteArray envelope(const QJsonValue& data, int code = 200)
{
    return QJsonDocument(QJsonObject{{"code", code}, {"data", data}, {"message", code == 200 ? "ok" : "error"}})
        .toJson(QJsonDocument::Compact);
}

QByteArray xmlError(const QByteArray& code)
{
    return "<?xml version=\"1.0\"?><Error><Code>" + code + "</Code><Message>" + code + "</Message></Error>";
}

ServiceReply storeError(int status, const QByteArray& code)
{
    ServiceReply reply;
    reply.status = status;
    reply.body = xmlError(code);
    reply.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/xml")));
    return reply;
}

QString randomId(int length)
{
    static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString id;
    for (int i = 0; i < length; ++i)
        id += QLatin1Char(digits[QRandomGenerator::global()->bounded(36)]);
    return id;
}

QJsonObject bodyObject(const ServiceCall& call)
{
    // A body that is not a JSON object yields an empty object, so missing fields read as "" or 0
    // in the handlers instead of stopping them.
    return QJsonDocument::fromJson(call.body).object();
}

QMap<QString, QString> queryItems(const ServiceCall& call)
{
    QMap<QString, QString> items;
    for (const auto& [key, value] : QUrlQuery(QString::fromLatin1(call.query)).queryItems(QUrl::FullyDecoded))
        items.insert(key, value);
    return items;
}

// Top-level entries store an empty parent_id, while clients name the root by kRootId. Parent ids
// from requests pass through here before they are compared or stored.
QString rootAsEmpty(const QString& id)
{
    return id == QLatin1String(CloudDrive::kRootId) ? QString() : id;
}

} // namespace

// Shared by the route handlers and the CloudDrive object. Its helper methods do not lock and
// expect the caller to hold mutex, except uploadCheck, which locks it itself; calling that with
// the mutex held would deadlock, as QMutex is not recursive.
struct CloudDriveState {
    QMutex mutex;
    QMap<QString, Entry> entries; // by file id
    int nextRecordId = 1;
    int uploadCheckCode = 0;
    QList<CloudDrive::CheckAnswer> checkAnswers;
    bool holdChecks = false;
    bool dropChecks = false;
    QByteArray credentialKey;
    CloudStoreFaults faults;
    bool linksWithQuery = true;
    // Every key issued stays valid until revokeKeys() empties the map.
    QMap<QString, QString> secrets; // access key id -> secret
    QString lastKeyId;
    QByteArray linkSecret = randomId(24).toLatin1();
    QMap<QString, Upload> uploads; // by upload id
    QMap<QString, QByteArray> objects;
    QMap<QString, QByteArray> objectDigests;
    // Decides what a part keeps on arrival and how it is read on completion, so it must not change
    // while an upload is open.
    bool keepData = true;
    QList<int> receivedParts;
    QMap<int, int> partTries;
    int initiated = 0;
    int aborted = 0;
    QString endpoint;

    // Builds a record without storing it; callers insert it under id. file_dir is the path of the
    // containing folder with a slash at the end: inside a folder "b" whose own file_dir is "/a/",
    // it becomes "/a/b/". An unknown or empty parent gives "/". type is 1 for files and 2 for
    // folders.
    QJsonObject makeRecord(const QString& id, int type, const QString& parentId, const QString& name)
    {
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QString dir = QStringLiteral("/");
        if (entries.contains(parentId)) {
            const QJsonObject parent = entries[parentId].record;
            dir = parent["file_dir"].toString() + parent["file_name"].toString() + QLatin1Char('/');
        }
        return QJsonObject{{"id", nextRecordId++}, {"file_id", id},         {"type", type},
                           {"file_name", name},    {"file_dir", dir},       {"parent_id", parentId},
                           {"file_size", 0},       {"file_hash", ""},       {"star_status", 1},
                           {"created_at", now},    {"updated_at", now},     {"current_page", 0},
                           {"zoom_scale", 1.0},    {"read_mode", "0"}};
    }

    // The order follows the map keys, since entries is sorted by them, and not the order of
    // creation.
    QJsonArray list(const std::function<bool(const Entry&)>& take) const
    {
        QJsonArray array;
        for (const Entry& entry : entries)
            if (take(entry))
                array.append(entry.record);
        return array;
    }

    // A new file (no file_id) gets an entry at once, before any data arrives; a given file_id must
    // exist and its entry is reused. Either way the reply carries fresh store keys, encrypted with
    // credentialKey, and the folder part of the object key.
    ServiceReply uploadCheck(const ServiceCall& call, int scriptedCode)
    {
        const QJsonObject body = bodyObject(call);
        QMutexLocker lock(&mutex);
        // A scripted code takes precedence over the standing one, and a scripted 0 falls back to
        // it: with uploadCheckCode 500, a script of 0 still answers 500.
        const int code = scriptedCode != 0 ? scriptedCode : uploadCheckCode;
        if (code != 0)
            return ServiceReply::json(envelope(QJsonValue::Null, code));
        QString id = body["file_id"].toString();
        const QString name = body["file_name"].toString();
        const QString folder = body["file_path"].toString();
        if (id.isEmpty()) {
            // Names are compared only for new files, so uploading again with a known file_id does
            // not collide with its own entry.
            for (const Entry& entry : entries)
                if (entry.record["file_name"].toString() == name && entry.record["file_dir"].toString() == folder)
                    return ServiceReply::json(envelope(QJsonValue::Null, 600601));
            id = QStringLiteral("f") + randomId(10);
            QJsonObject record = makeRecord(id, 1, QString(), name);
            record["file_dir"] = folder;
            entries.insert(id, {record, false});
        } else if (!entries.contains(id)) {
            return ServiceReply::json(envelope(QJsonValue::Null, 404));
        }
        const QString storagePath = QStringLiteral("files/%1/").arg(id);
        QJsonObject& record = entries[id].record;
        record["object_key"] = storagePath + name;
        // Held apart from file_hash and file_size, which change only when /file/upload confirms
        // the upload; until then a new file shows size 0.
        record["pending_hash"] = body["file_hash"];
        record["pending_size"] = body["file_size"];
        const QString keyId = issueKeys();
        const QJsonObject credentials{{"access_key_id", keyId},
                                      {"access_key_secret", secrets.value(keyId)},
                                      {"bucket", CloudDrive::kBucket},
                                      {"endpoint", endpoint}};
        const QByteArray token =
            CloudDrive::encryptToken(QJsonDocument(credentials).toJson(QJsonDocument::Compact), credentialKey);
        return ServiceReply::json(envelope(QJsonObject{{"token", QString::fromLatin1(token)},
                                                       {"key", QString::fromLatin1(credentialKey)},
                                                       {"file_id", id},
                                                       {"file_path", storagePath},
                                                       {"file_name", name}}));
    }

    // Adds to the earlier keys instead of replacing them, so uploads signed with an older key go
    // on working.
    QString issueKeys()
    {
        const QString id = QStringLiteral("STS.") + randomId(16);
        secrets.insert(id, randomId(30));
        lastKeyId = id;
        return id;
    }

    // Slashes in the key stay unescaped so that the path keeps its folders; other reserved
    // characters are escaped, and the store's objectKey reverses that. With linksWithQuery the
    // link is signed and valid for 3600 seconds.
    QString link(const QString& id) const
    {
        const QString key = entries.value(id).record["object_key"].toString();
        QString text = endpoint + QLatin1Char('/') + CloudDrive::kBucket + QLatin1Char('/') +
                       QString::fromLatin1(QUrl::toPercentEncoding(key, "/"));
        if (linksWithQuery) {
            const qint64 expires = QDateTime::currentSecsSinceEpoch() + 3600;
            text += QStringLiteral("?Expires=%1&Signature=%2").arg(expires).arg(signLink(key, expires));
        }
        return text;
    }

    // The signature covers both the key and the expiry, so altering either in the link makes it
    // fail; the store's GET recomputes it from the request and compares.
    QString signLink(const QString& key, qint64 expires) const
    {
        const QByteArray text = key.toUtf8() + '\n' + QByteArray::number(expires);
        return QString::fromLatin1(
            QMessageAuthenticationCode::hash(text, linkSecret, QCryptographicHash::Sha1).toHex());
    }
};

CloudDrive::CloudDrive(LocalService& service) : m_service(service), m_state(std::make_shared<CloudDriveState>())
{
    m_state->endpoint = service.baseUrl(LocalService::Host::Foreign);
    m_state->credentialKey = randomId(40).toLatin1();
    // Each handler copies this pointer, so the state can outlive the CloudDrive object while the
    // routes remain registered.
    auto state = m_state;

    auto api = [&service](const char* method, const QByteArray& path, ServiceHandler handler) {
        service.route(method, kApi + path, std::move(handler));
    };

    api("POST", "/folder/create", [state](const ServiceCall& call) {
        const QJsonObject body = bodyObject(call);
        QMutexLocker lock(&state->mutex);
        const QString id = QStringLiteral("d") + randomId(10);
        const QJsonObject record =
            state->makeRecord(id, 2, rootAsEmpty(body["parent_id"].toString()), body["folder_name"].toString());
        state->entries.insert(id, {record, false});
        return ServiceReply::json(envelope(record));
    });
    // Serves files and folders alike. Unknown ids are ignored, and the objects in the store stay,
    // so object() still finds them afterwards.
    auto remove = [state](const ServiceCall& call) {
        QMutexLocker lock(&state->mutex);
        for (const QJsonValue& id : bodyObject(call)["file_ids"].toArray())
            state->entries.remove(id.toString());
        return ServiceReply::json(envelope(QJsonValue::Null));
    };
    api("POST", "/file/del-files", remove);
    api("POST", "/folder/del-folder", remove);
    api("GET", "/file/temporary/get-access-link", [state](const ServiceCall& call) {
        const QString id = queryItems(call).value(QStringLiteral("file_id"));
        QMutexLocker lock(&state->mutex);
        if (!state->entries.contains(id))
            return ServiceReply::json(envelope(QJsonValue::Null, 404));
        return ServiceReply::json(envelope(state->link(id)));
    });
    api("GET", "/folder/directory/get-directory-children", [state](const ServiceCall& call) {
        const QMap<QString, QString> query = queryItems(call);
        const QString parent = rootAsEmpty(query.value(QStringLiteral("file_id")));
        QMutexLocker lock(&state->mutex);
        const QJsonArray files =
            state->list([&](const Entry& e) { return e.record["parent_id"].toString() == parent; });
        // The folder above the listed one: its id and the path that lists it; empty at the root.
        QString aboveId;
        QString aboveDir;
        if (state->entries.contains(parent)) {
            const QJsonObject listed = state->entries[parent].record;
            aboveId = listed["parent_id"].toString();
            // A folder directly under the root stores an empty parent_id, which the client must
            // see as kRootId, since an empty aboveId already means that the root itself is listed.
            if (aboveId.isEmpty())
                aboveId = QString::fromLatin1(CloudDrive::kRootId);
            aboveDir = listed["file_dir"].toString();
        }
        return ServiceReply::json(
            envelope(QJsonObject{{"parent_id", aboveId}, {"parent_dir", aboveDir}, {"file_list", files}}));
    });
    api("GET", "/recent/files", [state](const ServiceCall&) {
        QMutexLocker lock(&state->mutex);
        return ServiceReply::json(envelope(QJsonObject{{"file_list", state->list([](const Entry& e) { return e.recent; })}}));
    });
    api("GET", "/file/started_list", [state](const ServiceCall&) {
        QMutexLocker lock(&state->mutex);
        return ServiceReply::json(envelope(
            QJsonObject{{"file_list", state->list([](const Entry& e) { return e.record["star_status"].toInt() == 2; })}}));
    });
    auto rename = [state](const ServiceCall& call) {
        const QJsonObject body = bodyObject(call);
        QMutexLocker lock(&state->mutex);
        const QString id = body["file_id"].toString();
        // entries[id] would insert an empty entry for an unknown id, so the handlers look first.
        if (!state->entries.contains(id))
            return ServiceReply::json(envelope(QJsonValue::Null, 404));
        // Only the displayed name changes; object_key keeps the old one, so links go on reaching
        // the same object.
        state->entries[id].record["file_name"] = body["new_name"].toString();
        return ServiceReply::json(envelope(QJsonValue::Null));
    };
    api("POST", "/folder/rename", rename);
    api("POST", "/file/rename", rename);
    api("POST", "/recent/del-files", [state](const ServiceCall& call) {
        QMutexLocker lock(&state->mutex);
        // These ids are the numeric record ids, not the file_id strings used elsewhere. The entry
        // stays in the drive; only its recent mark goes.
        for (const QJsonValue& recordId : bodyObject(call)["ids"].toArray()) {
            for (Entry& entry : state->entries)
                if (entry.record["id"].toInt() == recordId.toInt())
                    entry.recent = false;
        }
        return ServiceReply::json(envelope(QJsonValue::Null));
    });
    api("POST", "/file/upload-progress", [state](const ServiceCall& call) {
        const QJsonObject body = bodyObject(call);
        QMutexLocker lock(&state->mutex);
        const QString id = body["file_id"].toString();
        if (!state->entries.contains(id))
            return ServiceReply::json(envelope(QJsonValue::Null, 404));
        Entry& entry = state->entries[id];
        // Reporting progress also puts the file on the recent list.
        entry.recent = true;
        entry.record["current_page"] = body["current_page"];
        entry.record["zoom_scale"] = body["zoom_scale"];
        entry.record["read_mode"] = body["read_mode"];
        return ServiceReply::json(envelope(QJsonValue::Null));
    });
    api("POST", "/file/update_started", [state](const ServiceCall& call) {
        const QJsonObject body = bodyObject(call);
        QMutexLocker lock(&state->mutex);
        const QString id = body["file_id"].toString();
        if (!state->entries.contains(id))
            return ServiceReply::json(envelope(QJsonValue::Null, 404));
        state->entries[id].record["star_status"] = body["stared"].toInt();
        return ServiceReply::json(envelope(QJsonValue::Null));
    });
    api("POST", "/file/upload-check", [state](const ServiceCall& call) {
        QMutexLocker lock(&state->mutex);
        CloudDrive::CheckAnswer answer;
        answer.hold = state->holdChecks;
        answer.drop = state->dropChecks;
        // A scripted answer replaces the standing hold and drop settings as a whole, so its own
        // hold and drop count. While dropChecks is set, the queue is left untouched and its first
        // answer waits for a later check.
        if (!answer.drop && !state->checkAnswers.isEmpty())
            answer = state->checkAnswers.takeFirst();
        // uploadCheck takes the same mutex, so it must be free by now.
        lock.unlock();
        if (answer.drop) {
            // Nothing reached the drive.
            ServiceReply reply;
            reply.fault = ServiceReply::Fault::DropBeforeStatus;
            return reply;
        }
        // The check takes full effect even when its reply is held back: the entry and the keys
        // already exist.
        ServiceReply reply = state->uploadCheck(call, answer.code);
        reply.delayMs = answer.delayMs;
        if (answer.hold)
            reply.fault = ServiceReply::Fault::Hold;
        return reply;
    });
    api("POST", "/file/upload", [state](const ServiceCall& call) {
        const QJsonObject body = bodyObject(call);
        QMutexLocker lock(&state->mutex);
        const QString id = body["file_id"].toString();
        if (!state->entries.contains(id))
            return ServiceReply::json(envelope(QJsonValue::Null, 404));
        // Works on the values left by upload-check, which must come first; the store is not asked
        // whether the object arrived.
        QJsonObject& record = state->entries[id].record;
        record["file_hash"] = record["pending_hash"];
        record["file_size"] = record["pending_size"];
        record["updated_at"] = QDateTime::currentSecsSinceEpoch();
        state->entries[id].recent = true;
        return ServiceReply::json(envelope(QJsonValue::Null));
    });

    // The object store.
    const QString storeHost = LocalService::hostName(LocalService::Host::Foreign);
    const QByteArray bucketPath = QByteArray("/") + kBucket + "/";
    // Turns the request path back into the key that link() encoded: with bucketPath "/bucket/",
    // the path "/bucket/files/f1/a%20b.pdf" gives "files/f1/a b.pdf".
    auto objectKey = [bucketPath](const ServiceCall& call) {
        return QUrl::fromPercentEncoding(call.path.mid(bucketPath.size()));
    };
    // Checks "Authorization: OSS id:signature" against the issued secret; empty when it holds.
    auto checkSignature = [state, bucketPath](const ServiceCall& call) -> QByteArray {
        const QByteArray auth = call.header("Authorization");
        if (!auth.startsWith("OSS "))
            return "AccessDenied";
        const qsizetype colon = auth.lastIndexOf(':');
        // The last colon separates the parts: in "OSS STS.ab:xyz" it is at 10, so mid(4, 6) takes
        // "STS.ab".
        const QString keyId = QString::fromLatin1(auth.mid(4, colon - 4));
        const QString secret = state->secrets.value(keyId);
        if (secret.isEmpty())
            return "InvalidAccessKeyId";
        // Only these three query names are part of the signed resource. They are sorted, so
        // "uploadId=U&partNumber=3" is signed as "?partNumber=3&uploadId=U", and a name without
        // "=", such as uploads, stays bare.
        QList<QPair<QByteArray, QByteArray>> sub;
        for (const QByteArray& item : call.query.split('&')) {
            const QByteArray name = item.left(item.indexOf('=') < 0 ? item.size() : item.indexOf('='));
            if (name == "uploads" || name == "partNumber" || name == "uploadId")
                sub.append({name, item.contains('=') ? QUrl::fromPercentEncoding(item.mid(name.size() + 1)).toUtf8()
                                                      : QByteArray()});
        }
        std::sort(sub.begin(), sub.end());
        QByteArray resource = QUrl::fromPercentEncoding(call.path).toUtf8();
        for (qsizetype i = 0; i < sub.size(); ++i)
            resource += (i == 0 ? "?" : "&") + (sub[i].second.isNull() ? sub[i].first : sub[i].first + '=' + sub[i].second);
        // Headers starting with x-oss- are signed in lower case and sorted order, so neither their
        // case nor their order on the wire matters.
        QList<QPair<QByteArray, QByteArray>> oss;
        for (const auto& [name, value] : call.headers)
            if (name.toLower().startsWith("x-oss-"))
                oss.append({name.toLower(), value.trimmed()});
        std::sort(oss.begin(), oss.end());
        QByteArray text = call.method + '\n' + call.header("Content-MD5") + '\n' + call.header("Content-Type") + '\n' +
                          call.header("Date") + '\n';
        for (const auto& [name, value] : oss)
            text += name + ':' + value + '\n';
        text += resource;
        const QByteArray expected =
            QMessageAuthenticationCode::hash(text, secret.toUtf8(), QCryptographicHash::Sha1).toBase64();
        return auth.mid(colon + 1) == expected ? QByteArray() : QByteArray("SignatureDoesNotMatch");
    };

    service.route(
        "POST", bucketPath + "*",
        [state, objectKey, checkSignature](const ServiceCall& call) {
            if (const QByteArray denied = checkSignature(call); !denied.isEmpty())
                return storeError(403, denied);
            const QMap<QString, QString> query = queryItems(call);
            QMutexLocker lock(&state->mutex);
            // A query of just "uploads" opens an upload; any other POST is taken as the completion
            // of the one named by uploadId.
            if (call.query == "uploads") {
                const QString uploadId = randomId(32).toUpper();
                state->uploads.insert(uploadId, {objectKey(call), {}});
                ++state->initiated;
                ServiceReply reply = ServiceReply::json(
                    "<?xml version=\"1.0\"?><InitiateMultipartUploadResult><Bucket>" + QByteArray(kBucket) +
                    "</Bucket><Key>" + objectKey(call).toHtmlEscaped().toUtf8() + "</Key><UploadId>" +
                    uploadId.toLatin1() + "</UploadId></InitiateMultipartUploadResult>");
                reply.headers = {{"Content-Type", "application/xml"}};
                return reply;
            }
            const QString uploadId = query.value(QStringLiteral("uploadId"));
            if (!state->uploads.contains(uploadId))
                return storeError(404, "NoSuchUpload");
            // Like the refusals below, this leaves the upload open, so the client can try again or
            // abort it.
            if (state->faults.failComplete)
                return storeError(500, "InternalError");
            // The reference points into uploads, so the entry may be removed only after key has
            // been read below.
            const Upload& upload = state->uploads[uploadId];
            QByteArray object;
            QCryptographicHash digest(QCryptographicHash::Md5);
            int last = 0;
            QXmlStreamReader xml(call.body);
            int number = 0;
            while (!xml.atEnd()) {
                if (xml.readNext() != QXmlStreamReader::StartElement)
                    continue;
                if (xml.name() == QLatin1String("PartNumber")) {
                    number = xml.readElementText().toInt();
                } else if (xml.name() == QLatin1String("ETag")) {
                    const QByteArray eTag = xml.readElementText().toUtf8();
                    // Numbers must be at least 1 and rise strictly, with gaps allowed: 1, 3
                    // passes, while 1, 3, 2 fails at 2. PartNumber has to stand before ETag in
                    // each part, because the check runs when the ETag is read.
                    if (number <= last)
                        return storeError(400, "InvalidPartOrder");
                    // The ETag must be the one PUT returned, quotes and upper case included.
                    if (!upload.parts.contains(number) || upload.parts[number].first != eTag)
                        return storeError(400, "InvalidPart");
                    if (state->keepData)
                        object += upload.parts[number].second;
                    else
                        digest.addData(upload.parts[number].second);
                    last = number;
                }
            }
            // The loop also ends on a parse error, such as a body cut short, so this has to be
            // checked before anything is stored.
            if (xml.hasError())
                return storeError(400, "MalformedXML");
            // Without kept data the object is stored empty under its key, so objectKeys() still
            // lists it, and the digest is the MD5 of the parts' MD5 values in order.
            state->objects.insert(upload.key, object);
            state->objectDigests.insert(upload.key, state->keepData
                                                        ? QCryptographicHash::hash(object, QCryptographicHash::Md5)
                                                        : digest.result());
            state->uploads.remove(uploadId);
            ServiceReply reply = ServiceReply::json("<?xml version=\"1.0\"?><CompleteMultipartUploadResult><ETag>\"" +
                                                    QCryptographicHash::hash(object, QCryptographicHash::Md5).toHex() +
                                                    "\"</ETag></CompleteMultipartUploadResult>");
            reply.headers = {{"Content-Type", "application/xml"}};
            return reply;
        },
        storeHost);

    service.route(
        "PUT", bucketPath + "*",
        [state, checkSignature](const ServiceCall& call) {
            if (const QByteArray denied = checkSignature(call); !denied.isEmpty())
                return storeError(403, denied);
            const QMap<QString, QString> query = queryItems(call);
            const int number = query.value(QStringLiteral("partNumber")).toInt();
            const QString uploadId = query.value(QStringLiteral("uploadId"));
            QMutexLocker lock(&state->mutex);
            if (!state->uploads.contains(uploadId))
                return storeError(404, "NoSuchUpload");
            const QByteArray md5 = QCryptographicHash::hash(call.body, QCryptographicHash::Md5);
            // Checked before the try is counted, so a part with a wrong digest does not use up a
            // one-time fault.
            if (call.header("Content-MD5") != md5.toBase64())
                return storeError(400, "BadDigest");
            const int tries = ++state->partTries[number];
            const CloudStoreFaults& faults = state->faults;
            // With failPart 2, the first try of part 2 gets 500 and the next passes, unless
            // failPartAlways is set. Failed, stalled and dropped tries return before the part is
            // stored.
            if (faults.failPart == number && (faults.failPartAlways || tries == 1))
                return storeError(500, "InternalError");
            if (faults.stallPart == number && tries == 1) {
                ServiceReply reply;
                reply.fault = ServiceReply::Fault::DropBeforeStatus;
                reply.delayMs = faults.slowMs;
                return reply;
            }
            if (faults.dropPart == number && tries == 1) {
                ServiceReply reply;
                reply.fault = ServiceReply::Fault::DropBeforeStatus;
                return reply;
            }
            const QByteArray eTag = "\"" + md5.toHex().toUpper() + "\"";
            // Without kept data only the part's digest is kept.
            state->uploads[uploadId].parts.insert(number, {eTag, state->keepData ? call.body : md5});
            state->receivedParts.append(number);
            ServiceReply reply;
            reply.headers = {{"ETag", eTag}};
            // The part is already stored, so receivedParts() shows it while the reply is still
            // being delayed.
            if (faults.slowPart == number)
                reply.delayMs = faults.slowMs;
            return reply;
        },
        storeHost);

    service.route(
        "DELETE", bucketPath + "*",
        [state, checkSignature](const ServiceCall& call) {
            if (const QByteArray denied = checkSignature(call); !denied.isEmpty())
                return storeError(403, denied);
            QMutexLocker lock(&state->mutex);
            // remove() returns how many entries went: 0 means the upload never existed or was
            // already completed or aborted, and then aborted is not raised.
            if (state->uploads.remove(queryItems(call).value(QStringLiteral("uploadId"))) == 0)
                return storeError(404, "NoSuchUpload");
            ++state->aborted;
            ServiceReply reply;
            reply.status = 204;
            return reply;
        },
        storeHost);

    // Reading an object: through an access link, checked when it carries a signature.
    auto get = [state, objectKey](const ServiceCall& call) {
        const QString key = objectKey(call);
        QMutexLocker lock(&state->mutex);
        if (state->faults.expiredLinks)
            return storeError(403, "AccessDenied");
        // Links made while linksWithQuery was off carry no Expires, which reads as 0, so they are
        // refused once it is switched on.
        if (state->linksWithQuery) {
            const QMap<QString, QString> query = queryItems(call);
            const qint64 expires = query.value(QStringLiteral("Expires")).toLongLong();
            if (expires < QDateTime::currentSecsSinceEpoch() ||
                query.value(QStringLiteral("Signature")) != state->signLink(key, expires))
                return storeError(403, "AccessDenied");
        }
        if (!state->objects.contains(key))
            return storeError(404, "NoSuchKey");
        const QByteArray data = state->objects.value(key);
        ServiceReply reply = ServiceReply::bytes(data);
        reply.header("x-oss-hash-crc64ecma", QByteArray::number(crc64(data) + (state->faults.wrongCrc ? 1 : 0)));
        if (call.method == "GET")
            reply.delayMs = state->faults.slowGetMs;
        // The size passed is a quarter of the data but at least 1: 1000 bytes give 250, and 3
        // bytes give 1 instead of 0. HEAD shares this handler but gets neither this fault nor the
        // delay.
        if (state->faults.truncateBody && call.method == "GET")
            reply.failOnTry(ServiceReply::Fault::DropMidBody, 0, std::max<qint64>(1, data.size() / 4));
        return reply;
    };
    service.route("GET", bucketPath + "*", get, storeHost);
    service.route("HEAD", bucketPath + "*", get, storeHost);
}

CloudDrive::~CloudDrive() = default;

QString CloudDrive::endpoint() const
{
    // Set once in the constructor and not changed later, so it is read without the lock.
    return m_state->endpoint;
}

// parentId is stored as given: pass an empty id for the root, because the listing looks for an
// empty parent_id there, not for kRootId.
QJsonObject CloudDrive::addFolder(const QString& parentId, const QString& name)
{
    QMutexLocker lock(&m_state->mutex);
    const QString id = QStringLiteral("d") + randomId(10);
    const QJsonObject record = m_state->makeRecord(id, 2, parentId, name);
    m_state->entries.insert(id, {record, false});
    return record;
}

QJsonObject CloudDrive::addFile(const QString& parentId, const QString& name, const QByteArray& content)
{
    QMutexLocker lock(&m_state->mutex);
    const QString id = QStringLiteral("f") + randomId(10);
    QJsonObject record = m_state->makeRecord(id, 1, parentId, name);
    // The same layout as in uploadCheck. Both values are filled in one pass, so a name containing
    // "%1" stays as it is.
    const QString key = QStringLiteral("files/%1/%2").arg(id, name);
    record["file_size"] = content.size();
    record["file_hash"] = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
    record["object_key"] = key;
    m_state->objects.insert(key, content);
    m_state->entries.insert(id, {record, false});
    return record;
}

// The record is stored unchecked, so malformed entries can be fed to the listings. Its map key is
// not its file_id, so record() and the handlers do not find it under that id.
void CloudDrive::addRawRecord(const QJsonObject& record, bool inRecent)
{
    QMutexLocker lock(&m_state->mutex);
    // Keyed apart from the real ids so that an odd id never replaces one.
    m_state->entries.insert(QStringLiteral("~raw%1").arg(m_state->nextRecordId++), {record, inRecent});
}

QJsonObject CloudDrive::record(const QString& fileId) const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->entries.value(fileId).record;
}

bool CloudDrive::contains(const QString& fileId) const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->entries.contains(fileId);
}

void CloudDrive::setRecent(const QString& fileId, bool recent)
{
    QMutexLocker lock(&m_state->mutex);
    if (m_state->entries.contains(fileId))
        m_state->entries[fileId].recent = recent;
}

void CloudDrive::setUploadCheckCode(int code)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->uploadCheckCode = code;
}

// Replaces the whole queue. Each check that is not dropped by the standing setting takes one
// answer from the front, and after the last one the standing settings apply again.
void CloudDrive::scriptUploadChecks(const QList<CheckAnswer>& answers)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->checkAnswers = answers;
}

void CloudDrive::setHoldUploadChecks(bool hold)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->holdChecks = hold;
}

void CloudDrive::setDropUploadChecks(bool drop)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->dropChecks = drop;
}

// Takes effect from the next upload-check. A key under 32 bytes makes encryptToken return text
// that is not hexadecimal.
void CloudDrive::setCredentialKey(const QByteArray& key)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->credentialKey = key;
}

void CloudDrive::setFaults(const CloudStoreFaults& faults)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->faults = faults;
    // The counters restart so that a one-time fault meets the next try of its part, even if that
    // number was sent before.
    m_state->partTries.clear();
}

void CloudDrive::setLinksWithQuery(bool withQuery)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->linksWithQuery = withQuery;
}

QString CloudDrive::accessLink(const QString& fileId) const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->link(fileId);
}

QString CloudDrive::lastAccessKeyId() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->lastKeyId;
}

// Empty after revokeKeys(), although lastAccessKeyId() still returns the id.
QString CloudDrive::lastAccessKeySecret() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->secrets.value(m_state->lastKeyId);
}

// Requests signed with an earlier key then get 403 InvalidAccessKeyId; a client has to run
// upload-check again for new ones.
void CloudDrive::revokeKeys()
{
    QMutexLocker lock(&m_state->mutex);
    m_state->secrets.clear();
}

QPair<QString, QString> CloudDrive::issueKeys()
{
    QMutexLocker lock(&m_state->mutex);
    const QString id = m_state->issueKeys();
    return {id, m_state->secrets.value(id)};
}

// A missing key and an object stored without its data both give an empty array; objectKeys() tells
// them apart.
QByteArray CloudDrive::object(const QString& key) const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->objects.value(key);
}

// Raw 16 bytes, not hexadecimal. Recorded when a multipart upload completes; without kept data it
// covers the parts' digests, not the content.
QByteArray CloudDrive::objectMd5(const QString& key) const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->objectDigests.value(key);
}

void CloudDrive::setKeepData(bool keep)
{
    QMutexLocker lock(&m_state->mutex);
    m_state->keepData = keep;
}

QStringList CloudDrive::objectKeys() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->objects.keys();
}

// In order of arrival over all uploads; a part accepted twice is listed twice.
QList<int> CloudDrive::receivedParts() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->receivedParts;
}

int CloudDrive::initiatedUploads() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->initiated;
}

int CloudDrive::abortedUploads() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->aborted;
}

// Gives the hexadecimal form of plain encrypted with AES-256-CBC. The first 32 bytes of key are
// the cipher key and the first 16 of them also the IV, so the receiver needs nothing but key;
// further bytes are ignored, as with the 40-byte default.
QByteArray CloudDrive::encryptToken(const QByteArray& plain, const QByteArray& key)
{
    if (key.size() < 32)
        return QByteArray("zz") + plain.toHex(); // not hexadecimal: what a broken key gives
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
    // Padding adds 1 to 16 bytes, so 32 spare bytes suffice: 20 bytes encrypt to 32, which are 64
    // hex digits, and 32 bytes grow to 48.
    QByteArray out(plain.size() + 32, '\0');
    int written = 0;
    int last = 0;
    EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, keyBytes, keyBytes);
    EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &written,
                      reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size()));
    // Writes the padded last block behind the full ones; without it the end of the data would be
    // lost.
    EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char*>(out.data()) + written, &last);
    EVP_CIPHER_CTX_free(context);
    out.resize(written + last);
    return out.toHex();
}

quint64 CloudDrive::crc64(const QByteArray& data)
{
    // CRC-64/XZ (ECMA-182 polynomial, reflected), as the object store reports it.
    static const auto table = [] {
        // Each entry is the effect of one byte value after eight shifts; the set bit of 128
        // reaches the lowest place only for the eighth, so entry 128 equals the polynomial
        // constant.
        std::array<quint64, 256> t{};
        for (quint64 i = 0; i < 256; ++i) {
            quint64 crc = i;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 1) ? (crc >> 1) ^ 0xC96C5795D7870F42ULL : crc >> 1;
            t[i] = crc;
        }
        return t;
    }();
    // Starts with all bits set and is inverted at the end, so empty data gives 0.
    quint64 crc = ~quint64(0);
    for (const char byte : data)
        crc = table[(crc ^ quint8(byte)) & 0xff] ^ (crc >> 8);
    return ~crc;
}
