#pragma once

#include <cstdint>

class IDocument;

// One page of the source document on a sheet: the page as shown (crop box and /Rotate), turned
// by `quarterTurns` more clockwise turns, is scaled into the rectangle x, y, width, height (sheet
// points, origin top-left, y down). With a clip width above 0 the page is cut to that rectangle.
struct OVD_SheetPlacement {
    int page = 0;
    int quarterTurns = 0;
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    float clipX = 0;
    float clipY = 0;
    float clipWidth = 0;
    float clipHeight = 0;
};

// Builds a new PDF whose pages are sheets made from the pages of an open document. Each source
// page is copied once as a form object (its text stays text, its fonts and images are shared by
// every sheet that shows it); annotations are drawn from their appearance streams. Created by
// OVD_CreatePrintPdfWriter on any thread and then used from one thread; the caller releases it.
class IPrintPdfWriter {
public:
    virtual void release() = 0;
    // Flags of a sheet: draw the pages' annotations; turn the whole sheet into shades of grey.
    static constexpr int Annotations = 1;
    static constexpr int Greyscale = 2;
    // Appends a sheet of width x height points. False (nothing appended) when a page index is
    // out of range, the size is empty or the source document was closed.
    virtual bool addSheet(float width, float height, const OVD_SheetPlacement* placements, int count, int flags) = 0;
    virtual int sheetCount() const = 0;
    // Writes the sheets to `path`, compressed. False when nothing was added or writing failed.
    virtual bool save(const char16_t* path) = 0;

protected:
    virtual ~IPrintPdfWriter() = default;
};

// Null when the document is not loaded.
IPrintPdfWriter* OVD_CreatePrintPdfWriter(IDocument* source);
