#pragma once

#include <QString>
#include <QStringList>

// One usage event with the common values of the installation and the signed-in user, as the
// analytics plug-in receives it.
struct GaEventInfo {
    QString fixedText = QStringLiteral("product");
    QString productId;
    QString userEmail;
    QString userText;
    bool signedIn = false;
    QString category;
    QString action;
    QStringList labels;
    QString dimensions;
    QString extra1;
    QString extra2;
    QString extra3;
    QString extra4;
    int extraNumber1 = 0;
    int extraNumber2 = 0;
    QString extra5;
};
