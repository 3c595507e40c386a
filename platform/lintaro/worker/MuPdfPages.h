#pragma once

// The few MuPDF calls the OCR child makes itself: grey renders of displayed pages and the text
// exports of a finished PDF. Each keeps MuPDF's error jumps inside plain C frames.

#include <string>
#include <vector>

namespace ocrworker {

struct GreyPage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels; // width bytes per row, top row first
};

class PdfReader {
public:
    PdfReader();
    ~PdfReader();
    PdfReader(const PdfReader&) = delete;
    PdfReader& operator=(const PdfReader&) = delete;

    // False when the file cannot be opened or the password does not open it.
    bool open(const std::string& path, const std::string& password);
    int pageCount() const { return m_pageCount; }
    bool renderGrey(int index, int dpi, GreyPage& page);
    // Letters (not spaces) of the page's own text, visible or not; -1 when it cannot be read.
    int textLetters(int index);
    // Structured text of the pages in order: plain text with a form feed between pages, or XHTML.
    bool writeText(const std::vector<int>& pages, const std::string& path, bool html);

private:
    struct Impl;
    Impl* m_impl;
    int m_pageCount = 0;
};

// Tesseract's text layer stretches each word together with its trailing space over the word's
// box, so its letters end about one letter short of the scanned word (a search highlight drops
// the last letter). Rewrites every page of that layer so the letters alone fill the box.
// False when the file cannot be read or written.
bool fitWordsToBoxes(const std::string& path);

// The content-stream part of fitWordsToBoxes: "h Tz [ <hex ... 0020> ] TJ" gets h * n / (n - 1).
std::string fitWordsInContent(const std::string& content);

} // namespace ocrworker
