#pragma once

#include "RavelithTypes.h"

#include <string>

// The text layer of one page. Character indexes count the page's characters in reading order;
// the engine inserts "\r\n" (two characters without area) between lines, and line breaks
// compare as one space in a search. Ranges (first, last) are inclusive.
// Obtained from IPage::textPage; the caller releases it. Every call is safe before load():
// it then answers as for an empty page.
class ITextPage {
public:
    virtual void release() = 0;
    virtual bool isLoaded() const = 0;
    // Extracts the text layer; false when the page cannot be read.
    virtual bool load() = 0;
    virtual int charCount() const = 0;
    virtual char16_t charAt(int index) const = 0;
    // The character whose box holds the point, else the nearest one whose box lies within the
    // tolerances; -1 when there is none.
    virtual int charIndexAtPos(float x, float y, float toleranceX, float toleranceY) const = 0;
    // Number of rectangles covering the range (one per line part); then read them by index.
    virtual int countRects(int first, int last) = 0;
    virtual bool rect(int index, PDSDK_FloatBox& box) const = 0;
    // Text of a range, UTF-8 (utf16 variant: UTF-16).
    virtual std::string text(int first, int last) const = 0;
    virtual std::u16string wideText(int first, int last) const = 0;
    // Text of the characters whose centres lie in the rectangle, UTF-8.
    virtual std::string textInRect(const PDSDK_FloatBox& box) const = 0;
    // The word around a character (letters and digits); false when the character is not in one.
    virtual bool wordAt(int index, int& start, int& end, std::u16string& word) const = 0;
    // The word around a character: the run of non-space characters of its line (punctuation
    // included); a space answers itself. False for an index outside the page.
    virtual bool wordBounds(int index, int& start, int& end) const = 0;

    // Search: start with a NUL-terminated UTF-16 keyword and OVD_FindFlags from a character
    // index; then findNext() moves to each further match.
    virtual bool findStart(const char16_t* keyword, int flags, int startIndex) = 0;
    virtual bool findNext() = 0;
    virtual int matchStart() const = 0;
    virtual int matchLength() const = 0;
    // Up to `radius` characters before `start` through `radius` characters after `end`
    // (exclusive end), NUL-terminated UTF-16; valid until the next call on this text page.
    virtual const char16_t* contextText(int start, int radius, int end) = 0;

protected:
    virtual ~ITextPage() = default;
};
