#pragma once

// The interaction modes of a document's page view, by the numbers their mode managers are filed
// under; 4 and 5 have no mode. None: no mode entered yet (or the document closed).
enum class ModeType : int {
    None = -1,
    Read = 0,
    Comment = 1,
    Edit = 2,
    Crop = 3,
    Search = 6,
};
