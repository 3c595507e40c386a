#pragma once

#include "app/PDFClientConfig.h"
#include "app/appConfig.h"

#include <QDateTime>

// No default-application question after an open: its query could outlive the test.
inline void skipDefaultAppQuestion()
{
    appConfig* prefs = PDFClientConfig::instance()->preferences;
    PreferParam param = prefs->preferParam();
    param.DefaultCheck.CheckEnable = false;
    param.DefaultCheck.CheckDay = 0;
    param.DefaultCheck.LastDate = QDateTime::currentDateTime();
    prefs->setPreferParam(param);
}
