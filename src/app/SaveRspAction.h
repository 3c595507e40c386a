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

// What follows a save as once it succeeded, for the window that asked for it.
enum class SaveAsFollowUp : int {
    None = 0,
    ShowInFileManager = 1, // the system's file manager shows the new file
    OpenInNewTab = 2,      // the new file opens in a tab of its own beside the old one
    ReplaceTab = 3,        // the new file takes the old one's tab
    AlsoReplaceTab = 4,    // as ReplaceTab
};

Q_DECLARE_METATYPE(SaveRspAction)
