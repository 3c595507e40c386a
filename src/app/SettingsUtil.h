#pragma once

#include <QObject>
#include <QString>

// The device's own values in "<app data>/Settings.ini": the installation's device id and the
// signed-in account's record ("Auth", stored protected). Each call opens the file for that one
// access.
class SettingsUtil final : public QObject {
    Q_OBJECT

public:
    static QString settingsFilePath();
    // The application-data folder (created when missing) made 0700 and the files directly in it
    // 0600: it holds the account record, the cloud cache and working copies.
    static void makeAppDataPrivate();

    // Empty when not stored yet (the first start).
    static QString deviceId();
    static void setDeviceId(const QString& id);

    // The account record, empty when missing or unreadable (then the user is signed out). A
    // record stored unprotected by an earlier version is protected again on this read.
    static QString auth();
    static void setAuth(const QString& record);
};
