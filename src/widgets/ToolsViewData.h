#pragma once

#include "app/OpenFollowUp.h"

#include <QMetaType>
#include <QString>

// A file to open and what to do once it has loaded. The value of the widget command
// "openFileWithOperator".
struct ToolsViewData {
    QString filePath;
    OpenFollowUp operatorType = OpenFollowUp::None;
};
Q_DECLARE_METATYPE(ToolsViewData)
