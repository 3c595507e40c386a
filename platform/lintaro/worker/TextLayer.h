#pragma once

// Editable OCR output: each recognised word becomes an invisible text object (render mode 3) in
// the page's own content, in a font embedded from the system's fonts, on Tesseract's baseline and
// stretched to the word's box, so that search, copy and paragraph analysis see real page text.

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
};

using PageWords = std::vector<OcrWord>;

// The words of the page just recognised, in reading order.
PageWords collectWords(tesseract::TessBaseAPI& api, int dpi);

// Opens `input`, writes the words into the given pages and saves to `output` (encryption kept).
// An empty string on success, else why it failed.
std::string writeTextLayer(const std::string& input, const std::string& password, const std::vector<int>& pages,
                           const std::vector<PageWords>& words, const std::string& output);

} // namespace ocrworker
