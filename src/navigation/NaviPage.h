#pragma once

namespace PdfCommon {

// The pages of the navigation pane; 0 hides the pane. 3 and 5 are empty pages whose buttons
// stay hidden.
enum NaviPage : int {
    NaviNone = 0,
    NaviBookmark = 1,
    NaviThumbnail = 2,
    NaviAnnex = 3,
    NaviComment = 4,
    NaviLayout = 5,
};

} // namespace PdfCommon
