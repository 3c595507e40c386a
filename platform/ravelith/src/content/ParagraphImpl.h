#pragma once

#include "content/ParaLayout.h"
#include "content/ParaTypes.h"

#include <ravelith/IEditing.h>

#include <mupdf/fitz.h>

#include <string>
#include <vector>

namespace ravelith::content {

class PageContent;
class EditFont;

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
    bool sideNote = false; // a margin note drawn between two lines of the paragraph before it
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
    // The layout: what it keeps of the paragraph as read, and the lines' codes and places.
    ParaLayout layout{*this};
    // What the content writer last wrote for it (content/ContentWriter.cpp).
    struct Written {
        bool valid = false;
        uint64_t generation = 0;
        fz_matrix ctm = fz_identity;
        std::string text;
        // Runs of changed lines written into the page's own content, for one layout.
        struct Piece {
            int from = 0;
            int to = 0;
            uint32_t at = 0;
            bool afterOp = false;
            std::string text;
        };
        std::vector<Piece> pieces;
        uint64_t piecesGeneration = 0;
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
    // Edit helpers; the lock is held by the callers.
    bool beginEdit(fz_context* ctx);
    // False when the edit was taken back because the page had no room beneath for it.
    bool endEdit(fz_context* ctx, IParaUndoItem* rec, const State* before);
    bool editable() const;
    template <typename F> bool changeStyles(int a, int b, IParaUndoItem* rec, F change);
    bool toggleStyle(int a, int b, IParaUndoItem* rec, int which);

    PageContent* m_content;
    int m_id;
    bool m_noRoom = false;
    std::vector<PDSDK_FloatQuad> m_selection;
};

} // namespace ravelith::content
