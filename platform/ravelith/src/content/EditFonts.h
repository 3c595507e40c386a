#pragma once

#include "content/PageContent.h"

#include <set>
#include <string>
#include <vector>

struct hb_font_t;

namespace ravelith {
struct DocCore;
}

namespace ravelith::content {

// A system font placed in one document: written once as a Type0 font (CIDFontType2,
// Identity-H, CIDToGIDMap Identity, ToUnicode) the first time a page's text uses it, and named
// /OvdF<n> in the resources of every page that uses it.
class SystemFont final : public EditFont {
public:
    SystemFont(fz_font* font, std::string family, std::string file, int faceIndex, int number);
    ~SystemFont() override;
    std::string faceName() const override { return m_family; }
    std::u16string wideFaceName() const override;
    bool encode(fz_context* ctx, char32_t ch, std::string& code, float& advance) override;
    std::string resourceName(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj) override;
    std::string family() const override { return m_family; }

    const std::string& file() const { return m_file; }
    int faceIndex() const { return m_faceIndex; }
    fz_font* font() const { return m_font; }
    pdf_obj* object() const { return m_object; }
    void drop(fz_context* ctx);

    // One glyph of shaped text: the unit of the text it starts (its cluster), its glyph id and its
    // advance and offsets in ems.
    struct Shaped {
        int cluster = 0;
        unsigned glyph = 0;
        float advance = 0.f;
        float dx = 0.f;
        float dy = 0.f;
    };
    // `text` shaped by HarfBuzz with the face's own tables (joining forms, ligatures, marks), in
    // drawing order; empty when the face cannot be read.
    std::vector<Shaped> shape(const std::u16string& text, bool rtl);

private:
    fz_font* m_font;
    std::string m_family;
    std::string m_file;
    int m_faceIndex;
    int m_number;
    pdf_obj* m_object = nullptr; // the Type0 font dictionary, once written
    hb_font_t* m_shaper = nullptr; // read from the face's file on first use
    bool m_shaperTried = false;
};

// The document's system font for the face in `file`, loaded on first use; null when the file
// cannot be read or its licence forbids embedding. Needs the core's lock held.
SystemFont* systemFont(fz_context* ctx, DocCore& core, const std::string& file, int faceIndex,
                       const std::string& family);

// A face of `family` with the weight and slant asked for that shows `ch` (0: any), through
// fontconfig; Liberation stands in for Arial, Times New Roman and Courier New. Empty file when none.
struct FaceMatch {
    std::string family;
    std::string file;
    int index = 0;
    bool bold = false;
    bool italic = false;
};
// `generic` ("serif", "sans-serif", "monospace" or null) is asked for after the family, so a
// family not installed gets the closest kind of face rather than fontconfig's default.
bool matchFace(const std::string& family, bool bold, bool italic, char32_t ch, FaceMatch& out, bool exactStyle,
               const char* generic = nullptr);

// Whether a font of that name is a serif face; names that say neither leave it to `flagSerif`
// (the descriptor's Serif flag, or the face's own class).
bool fontNameIsSerif(const std::string& name, bool flagSerif);

// The kind of face, for matchFace, that stands in for `font`.
const char* genericFamily(const EditFont& font);

// A font of the document that shows `ch`: the preferred font when it can, else a face of its
// family, or else of its kind (serif, sans, mono), with its weight and slant, else any face that
// has the character. Null when none.
EditFont* fontForChar(fz_context* ctx, DocCore& core, EditFont* preferred, char32_t ch);

// The document's default font for new text.
EditFont* defaultFont(fz_context* ctx, DocCore& core);

// UTF-8 to code points as an edit takes them: C0 and C1 controls dropped except tab and line feed;
// CR LF, CR, U+2028 and U+2029 become a line feed; malformed bytes are dropped.
std::u32string normaliseInput(const char* utf8, size_t length);
std::u32string normaliseInput(const std::u16string& text);

} // namespace ravelith::content
