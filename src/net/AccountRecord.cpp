/*
 * Turns an account record into JSON and back, keeps that JSON in the settings, and fills the
 * record from server replies. The stored form is nested: three sections are each serialised to
 * compact JSON and then placed as strings in an outer object, so reading parses the outer text
 * first and each section after it. The readers and writers of a section share its key names, which
 * must change together. The two fill methods use the server's own snake_case keys and change the
 * record in memory; save() is what writes it to the settings.
 */
#include "net/AccountRecord.h"

#include "app/SettingsUtil.h"
#include "app/ToolUtil.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QVariant>

namespace {

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Empty text counts as a failed read, so a section missing from the outer object is skipped by its
// reader instead of being parsed.
bool readObject(const QByteArray& json, QJsonObject& object)
{
    return !json.isEmpty() && ToolUtil::parseJsonObject(json, object);
}

// Going through QVariant accepts a number as well as numeric text: 1700000000 and "1700000000"
// give the same result. A missing key or text that is not a number gives 0.
qint64 toInt64(const QJsonValue& value)
{
    return value.toVariant().toLongLong();
}

// An invalid time is written as 0. Read back through timeFromSecs(), that 0 becomes the valid time
// 1970-01-01 00:00 UTC, so a time that was never set does not come back as invalid.
qint64 secs(const QDateTime& time)
{
    return time.isValid() ? time.toSecsSinceEpoch() : 0;
}

} // namespace

QDateTime AccountRecord::timeFromSecs(qint64 secs)
{
    return QDateTime::fromSecsSinceEpoch(secs);
}

QByteArray AccountRecord::toJson() const
{
    QJsonObject object;
    // Inserted as a string, not as a nested object, because fromJson() takes each section with
    // toString(), which yields empty text for an object.
    object.insert(QStringLiteral("userInfo"), QString::fromUtf8(userInfoToJson()));
    object.insert(QStringLiteral("cloudInfo"), QString::fromUtf8(cloudInfoToJson()));
    object.insert(QStringLiteral("aiInfo"), QString::fromUtf8(aiInfoToJson()));
    return compact(object);
}

// Unreadable outer text leaves the whole record as it was. Sections are independent: one that is
// missing or unreadable keeps its current fields while the others still load.
void AccountRecord::fromJson(const QByteArray& json)
{
    QJsonObject object;
    if (!readObject(json, object))
        return;
    userInfoFromJson(object.value(QStringLiteral("userInfo")).toString().toUtf8());
    cloudInfoFromJson(object.value(QStringLiteral("cloudInfo")).toString().toUtf8());
    aiInfoFromJson(object.value(QStringLiteral("aiInfo")).toString().toUtf8());
}

QByteArray AccountRecord::userInfoToJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("email"), email);
    object.insert(QStringLiteral("userId"), userId);
    object.insert(QStringLiteral("authorization"), authorization);
    object.insert(QStringLiteral("accountToken"), accountToken);
    object.insert(QStringLiteral("avatar"), avatar);
    object.insert(QStringLiteral("accountUid"), accountUid);
    object.insert(QStringLiteral("authExpired"), secs(authExpired));
    object.insert(QStringLiteral("serverUnixTime"), secs(serverUnixTime));
    object.insert(QStringLiteral("stId"), stId);
    object.insert(QStringLiteral("registerTime"), secs(registerTime));
    return compact(object);
}

// Once the section parses, every field in it is overwritten; a missing key gives empty text, 0 or
// the 1970 time, not the earlier value.
void AccountRecord::userInfoFromJson(const QByteArray& json)
{
    QJsonObject object;
    if (!readObject(json, object))
        return;
    email = object.value(QStringLiteral("email")).toString();
    userId = object.value(QStringLiteral("userId")).toString();
    authorization = object.value(QStringLiteral("authorization")).toString();
    accountToken = object.value(QStringLiteral("accountToken")).toString();
    avatar = object.value(QStringLiteral("avatar")).toString();
    accountUid = object.value(QStringLiteral("accountUid")).toInt();
    authExpired = timeFromSecs(toInt64(object.value(QStringLiteral("authExpired"))));
    serverUnixTime = timeFromSecs(toInt64(object.value(QStringLiteral("serverUnixTime"))));
    stId = object.value(QStringLiteral("stId")).toString();
    registerTime = timeFromSecs(toInt64(object.value(QStringLiteral("registerTime"))));
}

QByteArray AccountRecord::cloudInfoToJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("totalFlow"), totalFlow);
    object.insert(QStringLiteral("useFlow"), useFlow);
    object.insert(QStringLiteral("remainingFlow"), remainingFlow);
    object.insert(QStringLiteral("fileMaxUploadSize"), fileMaxUploadSize);
    return compact(object);
}

void AccountRecord::cloudInfoFromJson(const QByteArray& json)
{
    QJsonObject object;
    if (!readObject(json, object))
        return;
    totalFlow = toInt64(object.value(QStringLiteral("totalFlow")));
    useFlow = toInt64(object.value(QStringLiteral("useFlow")));
    remainingFlow = toInt64(object.value(QStringLiteral("remainingFlow")));
    fileMaxUploadSize = toInt64(object.value(QStringLiteral("fileMaxUploadSize")));
}

QByteArray AccountRecord::aiInfoToJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("totalScore"), totalScore);
    object.insert(QStringLiteral("useScore"), useScore);
    object.insert(QStringLiteral("remainingScore"), remainingScore);
    object.insert(QStringLiteral("maxAIPageNum"), maxAIPageNum);
    return compact(object);
}

void AccountRecord::aiInfoFromJson(const QByteArray& json)
{
    QJsonObject object;
    if (!readObject(json, object))
        return;
    totalScore = object.value(QStringLiteral("totalScore")).toInt();
    useScore = object.value(QStringLiteral("useScore")).toInt();
    remainingScore = object.value(QStringLiteral("remainingScore")).toInt();
    maxAIPageNum = object.value(QStringLiteral("maxAIPageNum")).toInt();
}

// Sets identity and sign-in fields only. The avatar, server and registration times, flow and score
// values keep what they held before.
void AccountRecord::fillFromSignIn(const QJsonObject& data)
{
    email = data.value(QStringLiteral("email")).toString();
    userId = data.value(QStringLiteral("user_id")).toString();
    accountUid = data.value(QStringLiteral("account_uid")).toInt();
    authorization = data.value(QStringLiteral("authorization")).toString();
    authExpired = timeFromSecs(toInt64(data.value(QStringLiteral("auth_expired"))));
    accountToken = data.value(QStringLiteral("account_token")).toString();
    stId = data.value(QStringLiteral("st_id")).toString();
}

// Overwrites userId and email again but leaves authorization, authExpired, accountToken,
// accountUid and stId alone, so the sign-in values survive a refresh of the user data.
void AccountRecord::fillFromUserData(const QJsonObject& data)
{
    userId = data.value(QStringLiteral("user_id")).toString();
    email = data.value(QStringLiteral("email")).toString();
    avatar = data.value(QStringLiteral("avatar")).toString();
    serverUnixTime = timeFromSecs(toInt64(data.value(QStringLiteral("server_unix"))));
    registerTime = timeFromSecs(toInt64(data.value(QStringLiteral("created_at"))));
    totalFlow = toInt64(data.value(QStringLiteral("total_flow")));
    useFlow = toInt64(data.value(QStringLiteral("use_flow")));
    remainingFlow = toInt64(data.value(QStringLiteral("remaining_flow")));
    fileMaxUploadSize = toInt64(data.value(QStringLiteral("file_upload_max")));
    totalScore = data.value(QStringLiteral("total_score")).toInt();
    useScore = data.value(QStringLiteral("use_score")).toInt();
    remainingScore = data.value(QStringLiteral("remaining_score")).toInt();
    maxAIPageNum = data.value(QStringLiteral("ai_page_max")).toInt();
}

void AccountRecord::save() const
{
    SettingsUtil::setAuth(QString::fromUtf8(toJson()));
}

// The result says whether the settings held any text. With none stored, fromJson() returns early
// and the record keeps its current values.
bool AccountRecord::load()
{
    const QString stored = SettingsUtil::auth();
    fromJson(stored.toUtf8());
    return !stored.isEmpty();
}

// Puts every field back to its default in memory; the stored text stays until save() replaces it.
void AccountRecord::reset()
{
    *this = AccountRecord();
}
