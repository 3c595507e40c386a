#pragma once

#include <ravelith/IEditing.h>

#include <mupdf/fitz.h>

#include <limits>
#include <string>
#include <vector>

namespace ravelith::content {

class PageContent;
class EditFont;
struct Glyph;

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

class ParagraphImpl final : public IParagraph {
public:
    ParagraphImpl(PageContent* content, int id) : m_content(content), m_id(id) {}

    void release() override {}
    int id() const override { return m_id; }
    bool isDetached() const override;
    bool bounds(PDSDK_FloatQuad& quad) const override;
    int charCount() const override;
    std::u16string text(int a, int b) const override;
    int charIndexAt(float x, float y) const override;
    int moveCaret(int index, int step) const override;
    int lineEndAt(int index) const override;
    bool caretLine(int index, PDSDK_FloatPoint& top, PDSDK_FloatPoint& bottom) const override;
    int selectionRectCount(int a, int b) override;
    bool selectionRect(int index, PDSDK_FloatQuad& quad) const override;
    IFont* fontAt(int index) const override;
    float fontSizeAt(int index) const override;
    uint32_t colorAt(int index) const override;
    bool extraAt(int index, float& charSpacing, float& hScale) const override;
    bool isBoldAt(int index) const override;
    bool isItalicAt(int index) const override;
    bool isUnderlineAt(int index) const override;
    bool isStrikeoutAt(int index) const override;
    bool isSuperscriptAt(int index) const override;
    bool isSubscriptAt(int index) const override;
    int alignmentAt(int index) const override;

    // Editing (content/ParaEdit.cpp). Indices as above; a null record is not recorded, false
    // means nothing changed.
    bool insertText(int index, IFont* font, float size, uint32_t argb, const char* utf8, int style, int decoration,
                    int script, IParaUndoItem* rec) override;
    bool insertReturn(int index, IParaUndoItem* rec) override;
    bool removeText(int a, int b, IParaUndoItem* rec) override;
    bool backspace(int index, IParaUndoItem* rec) override;
    bool replaceText(int a, int b, const char16_t* text, int* reserved, IParaUndoItem* rec) override;
    bool setFont(int a, int b, int faceId, IParaUndoItem* rec) override;
    bool setFontSize(int a, int b, float size, IParaUndoItem* rec) override;
    bool setColor(int a, int b, uint32_t argb, IParaUndoItem* rec) override;
    bool setScript(int a, int b, int script, IParaUndoItem* rec) override;
    int setAlignment(int a, int b, int alignment, IParaUndoItem* rec) override;
    bool setBold(int a, int b, IParaUndoItem* rec) override;
    bool setItalic(int a, int b, IParaUndoItem* rec) override;
    bool setUnderline(int a, int b, IParaUndoItem* rec) override;
    bool setStrikeout(int a, int b, IParaUndoItem* rec) override;
    int caretAfterEdit() const override;
    bool selectionAfterEdit(int& start, int& end) const override;
    bool move(float dx, float dy, IParaUndoItem* rec) override;
    bool resize(int side, float delta, IParaUndoItem* rec) override;
    bool transform(const IMatrix* matrix, int reserved) override;

    // Built by the page's paragraph reader.
    std::u16string chars16;
    std::vector<ParaChar> chars;
    std::vector<ParaLine> lines;
    int alignment = 0;
    bool rtl = false; // a right-to-left paragraph: its lines start at their right edge
    bool detached = false;
    // Decorations the reader found in our paragraph mark: char ranges with bits 1 underline,
    // 2 strike-out.
    std::vector<int> readDecorations;

    // What an edit changes; a record keeps it before and after.
    struct State {
        std::u16string chars16;
        std::vector<ParaChar> chars;
        std::vector<ParaLine> lines;
        int alignment = 0;
        bool rtl = false;
        bool edited = false;
        std::vector<CharStyle> styles; // per UTF-16 unit, when edited
        CharStyle emptyStyle;          // the format of an empty paragraph
        double originX = 0.0;          // left edge of the frame
        double baseline = 0.0;         // of the first line
        double width = 0.0;            // wrap width
        double slack = 0.0;            // right of the lines' alignment edge, within the width
        bool autoWidth = false;
        float leading = 1.2f;          // baseline step in line sizes
        double turn[6] = {1, 0, 0, 1, 0, 0}; // frame to page, applied after the layout
        int caret = -1;
        int selStart = -1;
        int selEnd = -1;
        std::vector<int> readDecorations;
        std::vector<int> origin;
        std::vector<int> originLine;
        bool local = false;
    };
    State saveState() const;
    void restoreState(const State& state);

    // Edited: the paragraph is written by us (its original glyphs blanked); removed: off its page.
    bool edited = false;
    bool removed = false;
    std::vector<CharStyle> styles;
    CharStyle emptyStyle;
    double originX = 0.0;
    double baseline = 0.0;
    double width = 0.0;
    double slack = 0.0;
    bool autoWidth = false;
    float leading = 1.2f;
    double turn[6] = {1, 0, 0, 1, 0, 0};
    int caret = -1;
    int selStart = -1;
    int selEnd = -1;
    // The reader's glyphs of this paragraph (sorted), taken at the first edit.
    std::vector<int> sourceGlyphs;
    bool sourceTaken = false;
    void takeSourceGlyphs();
    // The paragraph as read, kept at the first edit: edits lay out again only the lines they
    // touch, the others keep the read positions and codes.
    struct Source {
        std::u16string chars16;
        std::vector<ParaChar> chars;
        std::vector<ParaLine> lines;
        std::vector<CharStyle> styles;
        std::vector<std::string> codes; // a glyph's code on its first unit
        std::vector<float> advances;    // as our writer draws the code
        double originX = 0.0;
        double baseline = 0.0;
        float right = 0.f;  // the lines' right edge
        bool flush = false; // lines but the last end at the right edge (justified)
        // Per read line: where text beside it on its band begins (infinity: none).
        std::vector<float> lineRight;
        std::vector<float> lineLeft; // where text beside it on its left ends (-infinity: none)
        // Where the text that goes on from the last line's end begins (infinity: none).
        float endRight = std::numeric_limits<float>::infinity();
    };
    Source source;
    // Per UTF-16 unit: its index in source.chars (-1 for new text) and the read line it belongs to.
    std::vector<int> origin;
    std::vector<int> originLine;
    bool local = false; // laid out line by line against the source
    void localLayout(fz_context* ctx);
    // Whether the read glyph of unit i has all its units, unchanged, around it.
    bool glyphIntact(int i) const;
    void fullLayout();
    void takeSource(fz_context* ctx);
    // The right edge three read lines or more of the page share across this paragraph; 0 if none.
    float columnRight() const;
    // Whether `q`'s first line stands on this paragraph's last read line, right of it, and q goes on
    // beneath (the rest of a sentence after a link set apart): q moves down with this paragraph's end.
    bool goesOnFrom(const ParagraphImpl& q) const;
    // The left edge three read lines or more share across this paragraph (where right-to-left lines
    // end); 0 if none. The left margin that mirrors the page's right one.
    float columnLeft() const;
    float pageLeftMargin() const;
    float sharedEdge(bool right) const;
    // Lays the line's units [first, contentEnd) out again in drawing order (the bidirectional
    // algorithm, from the paragraph's direction), each as wide as the logical layout made it, from
    // where the line starts; [contentEnd, end) go to its end.
    void placeVisually(int first, int contentEnd, int end);
    // The right edge that mirrors the page's left text margin (at least a quarter inch from the
    // crop box); 0 if the page has no text or box.
    float pageRightMargin() const;
    // Where a paragraph of its own width wraps: the page's right margin on a page without a column.
    double wrapLimit = std::numeric_limits<double>::infinity();
    // Codes of each UTF-16 unit as laid out (empty: nothing drawn), filled by relayout.
    std::vector<std::string> codes;
    std::vector<float> advances; // page points along the line, without justification
    // Shaped text: each unit's glyph drawn this far off its place, and units whose glyph the unit
    // before draws (a ligature's later characters).
    std::vector<float> shapeDx, shapeDy;
    std::vector<char> joined;
    void shapeRuns(const std::vector<char>& fresh);
    // Words of joining letters that an edit touched, set in a face that shapes them as a whole.
    void reshapeJoiningWords(fz_context* ctx);
    // The layout of an edited paragraph: lines, chars and their spans from the text and styles.
    void relayout(fz_context* ctx);
    uint64_t layoutGeneration = 0; // counts layouts, so the writer knows when its text is stale
    // What the content writer last wrote for it (content/ContentWriter.cpp).
    struct Written {
        bool valid = false;
        uint64_t generation = 0;
        fz_matrix ctm = fz_identity;
        std::string text;
    };
    Written written;
    bool isTurned() const;
    bool lackedRoom() const override { return m_noRoom; }
    // A layout point as the page shows it (through the frame's turn), and back.
    PDSDK_FloatPoint toPage(float x, float y) const;
    PDSDK_FloatPoint fromPage(float x, float y) const;
    PageContent* content() const { return m_content; }
    // How far the page pushed this paragraph down, because a paragraph above it grew (page
    // points, >= 0). Not part of the paragraph's own state: the page works it out again after
    // every edit, undo and redo (content/ParaPush.cpp).
    double pushed = 0.0;
    bool pushOnly = false; // edited only to be pushed: back to the page's own glyphs at 0
    void setPushed(fz_context* ctx, double by);

    // Lock-free geometry helpers for the reader and the calls above.
    void frame(float& x0, float& bottom, float& x1, float& top) const;
    float caretX(int index) const;
    int lineOf(int index) const;
    int nearestOnLine(int line, float x) const;

private:
    const Glyph* glyphAt(int index) const;
    const CharStyle* styleAt(int index) const;
    // Edit helpers; the lock is held by the callers.
    bool beginEdit(fz_context* ctx);
    // False when the edit was taken back because the page had no room beneath for it.
    bool endEdit(fz_context* ctx, IParaUndoItem* rec, const State* before);
    bool editable() const;
    CharStyle styleForInsert(int index) const;
    bool insertCodePoints(fz_context* ctx, int index, const std::u32string& text, const CharStyle& style);
    bool normaliseRange(int& a, int& b) const;
    void eraseUnits(int a, int b);
    template <typename F> bool changeStyles(int a, int b, IParaUndoItem* rec, F change);
    bool toggleStyle(int a, int b, IParaUndoItem* rec, int which);

    PageContent* m_content;
    int m_id;
    bool m_noRoom = false;
    std::vector<PDSDK_FloatQuad> m_selection;
};

} // namespace ravelith::content
