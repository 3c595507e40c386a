#pragma once

#include <cstdint>

namespace ravelith::content {

class EditFont;

// The format of one character of an edited paragraph.
struct CharStyle {
    EditFont* font = nullptr; // of the document (a page font or a placed system font)
    EditFont* asked = nullptr; // the font asked for when `font` stands in for a character it lacks
    float size = 12.f;        // page points, before the script's reduction
    uint32_t color = 0xFF000000;
    float charSpacing = 0.f; // page points
    float hScale = 100.f;
    int8_t script = 0; // 0 none, 1 superscript, 2 subscript
    bool fakeBold = false;
    bool fakeItalic = false;
    float slant = 0.f; // a synthetic italic's slant as read from the page; 0: our own
    bool underline = false;
    bool strike = false;
    bool operator==(const CharStyle&) const = default;
};

// One character (UTF-16 unit) of a paragraph: its span along the baseline and the glyph whose
// properties it answers with. Synthetic spaces (word gaps, line joins) have no glyph of their own.
struct ParaChar {
    float x0 = 0.f;
    float x1 = 0.f;
    int line = 0;
    int glyph = -1;      // the glyph it was read from, -1 for a synthetic space
    int styleGlyph = -1; // the glyph whose properties it reports
    bool lowSurrogate = false;
    float dy = 0.f; // drawn this far above its line's baseline (a glyph moved by Td, not Ts)
    bool softHyphen = false; // a word's hyphen at a line's end: not drawn inside a line
    bool rtl = false;        // drawn right to left: its caret stands at its right edge
    float ox = 0.f;          // its glyph drawn this far along from its place (a shaped mark)
};

struct ParaLine {
    float baseline = 0.f;
    float top = 0.f;
    float bottom = 0.f;
    float x0 = 0.f;
    float x1 = 0.f;
    float size = 0.f;
    int first = 0; // chars [first, end)
    int end = 0;
};

// The drawn size and the rise of a character's script.
float scriptSize(const CharStyle& s);
float scriptRise(const CharStyle& s);

} // namespace ravelith::content
