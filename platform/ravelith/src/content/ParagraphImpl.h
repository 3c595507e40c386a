#pragma once

#include <ravelith/IEditing.h>

#include <string>
#include <vector>

namespace ravelith::content {

class PageContent;
struct Glyph;

// One character (UTF-16 unit) of a paragraph: its span along the baseline and the glyph whose
// properties it answers with. Synthetic spaces (word gaps, line joins) have no glyph of their own.
struct ParaChar {
    float x0 = 0.f;
    float x1 = 0.f;
    int line = 0;
    int glyph = -1;      // the glyph it was read from, -1 for a synthetic space
    int styleGlyph = -1; // the glyph whose properties it reports
    bool lowSurrogate = false;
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

    // Built by the page's paragraph reader.
    std::u16string chars16;
    std::vector<ParaChar> chars;
    std::vector<ParaLine> lines;
    int alignment = 0;
    bool detached = false;

    // Lock-free geometry helpers for the reader and the calls above.
    void frame(float& x0, float& bottom, float& x1, float& top) const;
    float caretX(int index) const;
    int lineOf(int index) const;
    int nearestOnLine(int line, float x) const;

private:
    const Glyph* glyphAt(int index) const;

    PageContent* m_content;
    int m_id;
    std::vector<PDSDK_FloatQuad> m_selection;
};

} // namespace ravelith::content
