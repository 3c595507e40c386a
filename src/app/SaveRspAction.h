#pragma once

#include <QMetaType>

// What follows a save once it succeeded; travels with the save request and its result.
enum SaveRspAction : int {
    SaveOnly = 0,
    SaveThenConvert = 1,
    SaveThenAiPanel = 2,
    SaveThenCloudUpload = 3,
    SaveThenOcr = 4,
};

Q_DECLARE_METATYPE(SaveRspAction)
