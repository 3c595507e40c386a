#pragma once

#include <cstdint>

// Plain value types shared by every engine interface.
// Coordinates are PDF user space (points, origin bottom-left, y up) unless a call says otherwise.

struct PDSDK_FloatPoint {
    float x = 0.f;
    float y = 0.f;
};

// A rectangle in PDF space: left, bottom, right, top.
struct PDSDK_FloatBox {
    float left = 0.f;
    float bottom = 0.f;
    float right = 0.f;
    float top = 0.f;
};

// Four corners in PDF space: P0..P3 = bottom-left, bottom-right, top-right, top-left of a
// paragraph frame or a selection piece, turned with the paragraph. Where an editing call hands
// out the frame of a paragraph it is this quad, never a PDSDK_FloatBox.
struct PDSDK_FloatQuad {
    PDSDK_FloatPoint p[4];
};

// A destination: page -1 means none; kind 1 is a position with zoom.
struct PDSDK_Dest {
    int32_t page = -1;
    int32_t kind = 0;
    float left = 0.f;
    float top = 0.f;
    float zoom = 0.f;
    int32_t reserved = 0;
};

// Result codes of IDocument::load.
enum OVD_LoadResult : int {
    OVD_LOAD_SUCCESS = 0,
    OVD_LOAD_FILE_ERROR = 1,     // missing, unreadable, empty or not a PDF at all
    OVD_LOAD_FORMAT_ERROR = 2,   // starts like a PDF but cannot be parsed or repaired
    OVD_LOAD_PASSWORD = 3,       // a password is needed, or the given one is wrong
    OVD_LOAD_CERT_SECURITY = 4,  // public-key (certificate) security handler
    OVD_LOAD_OTHER_SECURITY = 5, // any other non-standard security handler
};

// Page object kinds.
enum OVD_PageObjectKind : int {
    OVD_OBJ_TEXT = 1,
    OVD_OBJ_PATH = 2,
    OVD_OBJ_IMAGE = 3,
    OVD_OBJ_SHADING = 4,
    OVD_OBJ_INLINE_IMAGE = 5,
    OVD_OBJ_FORM = 6,
};

// Annotation subtype numbers as IAnnot::subtype reports them.
enum OVD_AnnotSubtype : int {
    OVD_ANNOT_UNKNOWN = 0,
    OVD_ANNOT_TEXT = 1,
    OVD_ANNOT_LINK = 2,
    OVD_ANNOT_FREETEXT = 3,
    OVD_ANNOT_LINE = 4,
    OVD_ANNOT_SQUARE = 5,
    OVD_ANNOT_CIRCLE = 6,
    OVD_ANNOT_POLYGON = 7,
    OVD_ANNOT_POLYLINE = 8,
    OVD_ANNOT_INK = 9,
    OVD_ANNOT_HIGHLIGHT = 10,
    OVD_ANNOT_UNDERLINE = 11,
    OVD_ANNOT_SQUIGGLY = 12,
    OVD_ANNOT_STRIKEOUT = 13,
    OVD_ANNOT_CARET = 14,
    OVD_ANNOT_STAMP = 15,
    OVD_ANNOT_POPUP = 16,
    OVD_ANNOT_FILEATTACHMENT = 17,
    OVD_ANNOT_SOUND = 18,
    OVD_ANNOT_MOVIE = 19,
    OVD_ANNOT_WIDGET = 20,
    OVD_ANNOT_SCREEN = 21,
    OVD_ANNOT_PRINTERMARK = 22,
    OVD_ANNOT_TRAPNET = 23,
    OVD_ANNOT_WATERMARK = 24,
    OVD_ANNOT_3D = 25,
    OVD_ANNOT_REDACT = 26,
};

// Text search flags.
enum OVD_FindFlags : int {
    OVD_FIND_MATCH_CASE = 1,
    OVD_FIND_WHOLE_WORD = 2,
};

// IDocumentSave::bind flags; 14 is a full, compressed rewrite.
enum OVD_SaveFlags : uint32_t {
    OVD_SAVE_INCREMENTAL = 0x1,
    OVD_SAVE_COMPRESS = 0x2,
    OVD_SAVE_COMPRESS_IMAGES = 0x4,
    OVD_SAVE_FULL_REWRITE = 0x8,
    // A full rewrite of a file that had object streams packs small objects into them again
    // unless this is set (MuPDF alone writes none: such a file grows to about twice its size).
    OVD_SAVE_NO_OBJECT_STREAMS = 0x10,
};

// IProgressiveRenderer status values.
enum OVD_RenderStatus : int {
    OVD_RENDER_FAILED = 0,
    OVD_RENDER_TOBECONTINUED = 1,
    OVD_RENDER_DONE = 2,
};

// Render colour modes.
enum OVD_ColorMode : int {
    OVD_COLOR_NORMAL = 0,
    OVD_COLOR_GRAYSCALE = 1,
};

// Asked by the engine between drawing steps.
class IPDF_Pause {
public:
    virtual ~IPDF_Pause() = default;
    virtual bool needPauseNow() = 0;
    // Asked often while drawing, from the drawing thread: true stops the render, which then fails.
    virtual bool abortNow() { return false; }
    // Asked as often: true stops a progressive render where it is, as a pause would between two
    // bands; continuing it draws the unfinished band again.
    virtual bool yieldNow() { return false; }
};

// Progress of a long engine operation (saving).
class IPDF_Progress {
public:
    virtual ~IPDF_Progress() = default;
    virtual int needToCancelNow() = 0; // non-zero stops the operation
    virtual void setTotal(int total) = 0;
    virtual void setPosition(int position) = 0;
};
