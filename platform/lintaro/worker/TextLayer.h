#pragma once

// Editable OCR output: each recognised word becomes a visible text object in the page's own
// content, in a font embedded from the system's fonts, on Tesseract's baseline and stretched to
// the word's box, drawn over a patch of the paper's tone that covers the scanned word. Editing
// the text then changes what the page shows; pictures and everything between words stay.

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
    int line = 0; // the text line's number on the page
    // The paper's grey around the word (0 black, 1 white), for the patch under it.
    float paper = 1;
};

using PageWords = std::vector<OcrWord>;

// The words of the page just recognised, in reading order.
PageWords collectWords(tesseract::TessBaseAPI& api, int dpi);

// Opens `input`, writes the words into the given pages and saves to `output` (encryption kept).
// An empty string on success, else why it failed.
std::string writeTextLayer(const std::string& input, const std::string& password, const std::vector<int>& pages,
                           const std::vector<PageWords>& words, const std::string& output);

} // namespace ocrworker
