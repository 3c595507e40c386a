// Minimal form until the account subsystem is built: only the fields the core reads.
#pragma once

#include <QDateTime>
#include <QString>

// The signed-in user's data; an empty userId means signed out.
struct AccountRecord {
    QString email;
    QString userId;
    QString authorization;
    QString avatar;
    QString stId;
    qint64 totalFlow = 0;
    qint64 useFlow = 0;
    int totalScore = 0;
    int useScore = 0;
};
