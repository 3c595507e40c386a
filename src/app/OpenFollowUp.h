#pragma once

// What a tab does once its document has loaded, when it was opened for it (the start page's tool
// cards). The numbers are the widget command's.
enum class OpenFollowUp : int {
    None = 0,
    EditMode = 1,
    AiAssistant = 2,
    Ocr = 3,
};
