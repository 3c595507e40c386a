#pragma once

// Editable OCR output: each recognised word becomes a visible text object in the page's own
// content, in a font embedded from the system's fonts, at its scanned place on Tesseract's
// baseline, drawn over a patch of the paper's tone that covers the scanned word. Each line is set
// at the size Tesseract measured for it, and each word narrowed or widened to its scanned width
// (within a little of its line's scale), so the gaps between words stay as scanned. Editing the
// text then changes what the page shows; pictures, rules and everything between words stay.

#include <string>
#include <vector>

namespace tesseract {
class TessBaseAPI;
}

namespace ocrworker {

struct OcrWord {
    std::string text; // UTF-8
    // Displayed page points, origin top-left: the word's box and its line's baseline.
    float x0 = 0, x1 = 0, top = 0, bottom = 0;
    float baseline = 0;
    float lineHeight = 0;
    // What Tesseract measured of the word's text line: its row from descender to ascender and the
    // height of its small letters; and the size the line is set at from them. Points, 0 when it
    // measured none.
    float rowHeight = 0;
    float xHeight = 0;
    float size = 0;
    int line = 0; // the text line's number on the page
    // The paper's grey around the word (0 black, 1 white), for the patch under it.
    float paper = 1;
};

using PageWords = std::vector<OcrWord>;

// The words of the page just recognised, in reading order; marks Tesseract took for a word but that
// hold no letter or digit and are drawn rather than written (a rule under a title) are left to
// the scan.
PageWords collectWords(tesseract::TessBaseAPI& api, int dpi);

// Opens `input`, writes the words into the given pages and saves to `output` (encryption kept).
// An empty string on success, else why it failed.
std::string writeTextLayer(const std::string& input, const std::string& password, const std::vector<int>& pages,
                           const std::vector<PageWords>& words, const std::string& output);

} // namespace ocrworker
