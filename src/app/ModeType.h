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

// Operate types, the variant of a mode the controller switches to with it. In the read mode the
// pointer tool; in the edit mode what a click on a page does. The comment mode's operate type is
// the annotation kind it arms (ovd::AnnotationType).
enum class ReadOperate : int { Hand = 0, SelectText = 1 };
enum class EditOperate : int {
    Edit = 0,       // select, move and edit what the page holds
    AddText = 1,    // a click makes a text block
    ImageAdded = 2, // an image was just placed; handled as Edit
    AddImage = 3,   // the next press places the image that waits
};
// The crop mode has one operation: a frame drawn on the page.
enum class CropOperate : int { Frame = 0 };
