#pragma once

#include <QMetaType>
#include <QString>

// A file to open and what to do once it has loaded: 0 nothing, 1 edit mode, 2 AI assistant,
// 3 OCR. The value of the widget command "openFileWithOperator".
struct ToolsViewData {
    QString filePath;
    int operatorType = 0;
};
Q_DECLARE_METATYPE(ToolsViewData)
