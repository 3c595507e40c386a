#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

// The signed-in user's data: who the user is, the authorisation every request carries, and the
// cloud space and AI token figures. Kept by UserRightsCenter only; stored (protected) as "Auth" of
// Settings.ini. An empty userId means signed out.
class AccountRecord final {
public:
    // User part ("userInfo").
    QString email;
    QString userId;
    QString authorization;
    QString accountToken;
    QString avatar;
    int accountUid = 0;
    QDateTime registerTime;
    QDateTime authExpired;
    QDateTime serverUnixTime;
    QString stId;

    // Cloud part ("cloudInfo"), bytes.
    qint64 totalFlow = 0;
    qint64 useFlow = 0;
    qint64 remainingFlow = 0;
    qint64 fileMaxUploadSize = 0;

    // AI part ("aiInfo").
    int totalScore = 0;
    int useScore = 0;
    int remainingScore = 0;
    int maxAIPageNum = 0;

    // The whole record: one object whose three values are the parts' JSON texts.
    QByteArray toJson() const;
    // Nothing changes unless `json` is a JSON object; a part whose text is not an object keeps its
    // values while the others are read.
    void fromJson(const QByteArray& json);

    QByteArray userInfoToJson() const;
    void userInfoFromJson(const QByteArray& json);
    QByteArray cloudInfoToJson() const;
    void cloudInfoFromJson(const QByteArray& json);
    QByteArray aiInfoToJson() const;
    void aiInfoFromJson(const QByteArray& json);

    // The service replies' keys ("user_id", "total_flow", ...): a sign-in or renewal result sets the
    // sign-in fields, a user-data reply the profile and figures; the other fields keep their values.
    void fillFromSignIn(const QJsonObject& data);
    void fillFromUserData(const QJsonObject& data);

    // Stores the record as "Auth" (SettingsUtil protects it).
    void save() const;
    // Reads "Auth"; true when a record was stored (it may still be unreadable and leave defaults).
    bool load();
    // Every field back to its default.
    void reset();

    // Seconds since the epoch as kept in the record; 0 reads back as the epoch start.
    static QDateTime timeFromSecs(qint64 secs);
};
