#pragma once

// The restricted operations a command asks the document's permission for, by the numbers the
// permission checks and prompts are kept under. A number outside 0..7 is allowed unchecked.
enum class PermissionOperation : int {
    Print = 0,
    HighQualityPrint = 1,
    ManagePages = 2,
    CopyText = 3,
    Edit = 4,
    Comment = 5,
    FillForms = 6,
    ExtractPages = 7,
};
