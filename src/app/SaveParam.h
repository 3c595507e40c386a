#pragma once

#include <QDateTime>
#include <QString>

// Remembered values, under "SaveParam" in "AppCfgFile.json"; fields bear their key names.
struct SaveParam {
    bool BottomBarPin = false;
    int ViewType = 0;
    int FitViewType = 0;
    bool AiPolicy = false;
    bool convertOcrTip = false;
    QString LastSaveDir;
    QString LastOpenDir;
    QDateTime StartUpDt;
    bool ResearchWidgetShow = true;
    bool ResearchAfterMod = false;
};
