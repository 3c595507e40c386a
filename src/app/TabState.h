#pragma once

#include <QFlags>

// The state bits a document tab carries from its opening to its closing: the open tag the road
// that opened it gave (OcrResult, ExtractedPages, AutoSaveCopy, CloudFile) and the two change
// bits the window keeps up to date. They decide how the tab is saved and closed and how its
// title is marked. 0x10 is never set.
enum class TabStateBit : int {
    Modified = 0x01,            // the undo stack holds changes
    OcrResult = 0x02,           // a temporary OCR result, saved under a new name
    ExtractedPages = 0x04,      // a document made of extracted pages, saved under a new name
    AutoSaveCopy = 0x08,        // a reopened auto-save copy, saved over the file it was made from
    CloudFile = 0x20,           // the file lies in the cloud drive's cache
    ModifiedWithoutUndo = 0x40, // changes the undo stack does not hold
};
Q_DECLARE_FLAGS(TabState, TabStateBit)
Q_DECLARE_OPERATORS_FOR_FLAGS(TabState)

namespace TabStates {
// The open tags: the bits a road that opens a document may give its tab.
inline constexpr TabState OpenTags{TabState::fromInt(0x02 | 0x04 | 0x08 | 0x20)};
// A tab whose close asks whether to save: changed, or one of the documents saved under a name.
inline constexpr TabState NeedsPrompt{TabState::fromInt(0x4f)};
} // namespace TabStates
