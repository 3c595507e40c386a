// Minimal form until the account subsystem is built: only the fields the core reads.
#pragma once

#include <QDateTime>
#include <QString>

// The signed-in user's data; an empty userId means signed out.
struct AccountRecord {
    QString email;
    QString userId;
    QString authorization;
    QString stId;
};
