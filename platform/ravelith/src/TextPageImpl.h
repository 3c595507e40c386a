#pragma once

#include "PageImpl.h"
#include "TextSearch.h"

#include <ravelith/ITextPage.h>

#include <memory>
#include <vector>

namespace ravelith {

class TextPageImpl final : public ITextPage {
public:
    // Takes over one reference of `page`.
    explicit TextPageImpl(PageImpl* page) : m_page(page) {}

    void release() override;
    bool isLoaded() const override { return m_loaded && m_epoch == m_page->geometryEpoch(); }
    bool load() override;
    int charCount() const override { return static_cast<int>(m_chars.size()); }
    char16_t charAt(int index) const override;
    int charIndexAtPos(float x, float y, float toleranceX, float toleranceY) const override;
    int countRects(int first, int last) override;
    bool rect(int index, PDSDK_FloatBox& box) const override;
    std::string text(int first, int last) const override;
    std::u16string wideText(int first, int last) const override;
    std::string textInRect(const PDSDK_FloatBox& box) const override;
    bool wordAt(int index, int& start, int& end, std::u16string& word) const override;
    bool wordBounds(int index, int& start, int& end) const override;
    bool findStart(const char16_t* keyword, int flags, int startIndex) override;
    bool findNext() override;
    int matchStart() const override { return m_search ? m_search->matchStart() : -1; }
    int matchLength() const override { return m_search ? m_search->matchLength() : 0; }
    const char16_t* contextText(int start, int radius, int end) override;

    struct Char {
        fz_rect box; // MuPDF page space; empty for the inserted line breaks
        int line;
        int place; // where it stands on its line from the left, in characters (-1 a line break)
    };

private:
    ~TextPageImpl() override = default;
    bool clampRange(int& first, int& last) const;
    void collectRuns() const;

    PageImpl* m_page;
    bool m_loaded = false;
    // The page's geometry epoch the characters were read at.
    uint32_t m_epoch = 0;
    // Boxes stay in MuPDF's page space, which differs from PDF space only by quarter turns,
    // scale and offset: queries are mapped in and results out, never every character.
    fz_matrix m_toPage = fz_identity;
    fz_matrix m_toPdf = fz_identity;
    std::vector<Char> m_chars;
    // Runs of characters of one line with boxes, and the box around each, made by the first point
    // query: a query skips the runs too far away instead of measuring every character.
    struct Run {
        int begin, end;
        fz_rect box;
    };
    mutable std::vector<Run> m_runs;
    std::u16string m_text;
    std::vector<fz_rect> m_rects;
    std::unique_ptr<TextSearch> m_search;
    std::u16string m_context;
};

} // namespace ravelith
