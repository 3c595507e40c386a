#pragma once

#include <mupdf/fitz.h>

#include <memory>

namespace ravelith {
struct DocCore;
}

namespace ravelith::content {

// Cuts the system fonts placed by edits down to the glyphs the document's text uses while a
// save writes the file, and puts the full programs back afterwards, so that later edits can use
// any glyph and the next save subsets again. Glyph ids are kept (HarfBuzz's retain-gids), so the
// codes in the content stay valid; /W lists only the kept glyphs and the names get a subset tag.
class FontSubsetter {
public:
    FontSubsetter(fz_context* ctx, DocCore& core);
    ~FontSubsetter(); // restores
    FontSubsetter(const FontSubsetter&) = delete;
    FontSubsetter& operator=(const FontSubsetter&) = delete;
    // Bytes of the subset programs written, for the log and the benchmark.
    size_t subsetBytes() const;

private:
    struct Saved;
    fz_context* m_ctx;
    std::unique_ptr<Saved> m_saved;
};

} // namespace ravelith::content
