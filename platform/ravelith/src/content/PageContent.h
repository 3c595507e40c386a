#pragma once

#include "content/ContentTokens.h"
#include "content/LineMoves.h"

#include <ravelith/IEditing.h>
#include <ravelith/IPage.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ravelith {
struct DocCore;
}

namespace ravelith::content {

class ParagraphImpl;
class ObjectCopy;
struct ParaState;

// A font the editor can write text in: a font of the page or a system font placed in the
// document. Both belong to the document; release() does nothing.
class EditFont : public IFont {
public:
    void release() override {}
    // The character's code in the font and its advance in ems; false when the font cannot show it.
    virtual bool encode(fz_context* ctx, char32_t ch, std::string& code, float& advance) = 0;
    // The resource name the page's content uses for it, the font object added to the page's
    // resources first when needed; empty on failure.
    virtual std::string resourceName(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj) = 0;
    virtual std::string family() const = 0;
    bool bold = false;
    bool italic = false;
    bool mono = false;   // fixed pitch (code)
    bool serif = false;  // a stand-in for a missing character is looked for among serif faces
    float ascent = 0.8f; // of the em, y up
    float descent = -0.2f;
};

// A font the page's text uses, with what paragraphs report about it.
class DocFont final : public EditFont {
public:
    DocFont(fz_context* ctx, pdf_font_desc* desc, std::string name, bool hasDescriptor);
    ~DocFont() override;
    std::string faceName() const override { return m_name; }
    std::u16string wideFaceName() const override;
    bool encode(fz_context* ctx, char32_t ch, std::string& code, float& advance) override;
    std::string resourceName(fz_context*, pdf_document*, pdf_obj*) override { return resName; }
    std::string family() const override;

    pdf_font_desc* desc() const { return m_desc; }
    // Lets go of the MuPDF font before its document goes.
    void drop(fz_context* ctx);
    bool usable = false; // neither Type3 nor vertical
    std::string resName; // as the page's resources name it
    // A simple font's /Widths as written (MuPDF keeps them as whole numbers), from firstChar.
    int firstChar = 0;
    std::vector<double> widths;
    // The advance of a one-byte code in text space units per 1000, -1 when /Widths has none.
    double exactWidth(unsigned code) const
    {
        const long i = static_cast<long>(code) - firstChar;
        return i >= 0 && i < static_cast<long>(widths.size()) ? widths[i] : -1.0;
    }

private:
    void buildReverseMap(fz_context* ctx);

    pdf_font_desc* m_desc;
    std::string m_name;
    bool m_mapped = false;
    std::map<char32_t, std::pair<std::string, float>> m_codes; // code and advance
};

// One glyph as the content shows it.
struct Glyph {
    uint32_t op = 0;        // operator index
    uint32_t element = 0;   // TJ array element (0 for the other text operators)
    uint32_t textOffset = 0; // UTF-16 in PageContent::glyphText
    uint8_t textLength = 0;
    bool offered = false;   // may belong to a paragraph
    uint8_t renderMode = 0;
    int16_t font = -1;
    int32_t mark = -1;      // op index of the enclosing paragraph mark, -1 for none
    uint32_t textObject = 0;
    uint32_t byteBegin = 0; // the glyph's code in its string operand (decoded bytes)
    uint8_t byteLength = 0;
    double advance = 0.0;   // along the text line in thousandths of text space (TJ units), spacing included
    float x = 0.f;          // origin on the baseline (page space, rise left out)
    float y = 0.f;
    float width = 0.f;      // advance along the baseline, page space
    float size = 0.f;       // font size in page space
    float fontSize = 0.f;   // Tf size
    float rise = 0.f;
    float charSpacing = 0.f;
    float hScale = 100.f;
    float stretch = 1.f; // width over height of the text and page matrices (Tz left out)
    float slant = 0.f;   // their shift along the baseline per unit of height (a synthetic italic)
    uint32_t color = 0xFF000000;
};

// Where an object that left its own place in the content is painted: after the operator
// `afterOp` (-1 before the first one, kAtEnd after everything), drawn with `ctm` in force there.
struct PaintPlace {
    static constexpr int64_t kAtEnd = -2;
    int64_t afterOp = kAtEnd;
    fz_matrix ctm = fz_identity;
};

struct PageObject {
    int id = 0;
    int kind = 0;
    uint32_t firstOp = 0;
    uint32_t lastOp = 0;
    fz_rect box = fz_empty_rect;
    int key = 0;
    pdf_obj* xobject = nullptr; // image XObjects (kept reference)

    // Write side. An object whose state differs from what its operators say is painted from
    // this state: `matrix` maps the unit square to page space for images.
    fz_matrix ctm = fz_identity; // in force at the object's operators as read
    fz_matrix matrix = fz_identity;
    std::string resName;         // XObject name its Do paints
    bool ownOps = true;          // has operators of its own in the source (not created later)
    bool removed = false;
    bool edited = false;         // painted from `matrix` / `resName`
    bool relocated = false;      // painted at `place`, its own operators blanked
    PaintPlace place;
    int alpha = 255;             // fill opacity of a created image
    // An image's own clip (a rectangle set for it alone), which moves with it, and the matrix
    // the image was read with.
    int clipOp = -1;
    fz_matrix clipCtm = fz_identity;
    fz_matrix readMatrix = fz_identity;
    // A path moved (or stretched) in page space with the text pushed around it: a table's
    // rules and cell backgrounds follow their rows (content/ParaPush.cpp).
    fz_matrix shift = fz_identity;
};

// A path of the page's own content as its operators place it, in page space.
struct PathBox {
    uint32_t firstOp = 0;
    fz_rect box = fz_empty_rect;
    bool rule = false; // a thin horizontal line
};

// A copy of an object's write-side state, enough to put it back as it was.
struct ObjectSnapshot {
    PageObject state;
    size_t order = 0; // index in the page's list when the copy was made
};

// The content model of one page: operators, objects with ids, glyphs and paragraphs. Built once
// per page and kept by the document core until the document closes. Used under the core's lock.
class PageContent final {
public:
    PageContent(DocCore* core, int pageObjNum);
    ~PageContent();
    PageContent(const PageContent&) = delete;
    PageContent& operator=(const PageContent&) = delete;

    // Reads the page; false when the page cannot be loaded at all.
    bool build(fz_context* ctx, pdf_page* page);

    DocCore* core() const { return m_core; }
    int pageObjNum() const { return m_pageObjNum; }
    const ContentSource& source() const { return m_source; }
    const std::vector<Glyph>& glyphs() const { return m_glyphs; }
    // 1 when a glyph of a Type 3 font covers (x, y), else 0.
    int type3TextAt(float x, float y) const;
    const char16_t* glyphText(const Glyph& g) const { return m_glyphText.data() + g.textOffset; }
    // The glyph's code bytes as its string operand holds them (decoded); empty when not found.
    std::string glyphCode(const Glyph& g) const;
    DocFont* font(int index) const;

    // Every object ever on the page in paint order, removed ones included (flagged), so that a
    // removed object keeps its place for undo. Ids never change.
    std::vector<PageObject>& objects() { return m_objects; }
    // The live objects (not removed), in paint order.
    int liveCount() const;
    PageObject* liveAt(int index);
    // The object with that id, null when there is none or when it is removed (unless asked).
    PageObject* find(int id, bool removedToo = false);
    int indexOfId(int id) const;
    // Write side; each marks the page dirty and answers false when it changes nothing.
    bool setMatrix(PageObject& o, const fz_matrix& m);
    bool removeObject(int id);
    bool bringForward(int id);
    bool sendBackward(int id);
    // Puts a copy back: into its own entry when that is removed, else as a new object above the
    // entry it was copied from (or on top). Answers the id it now has, 0 on failure.
    int restore(fz_context* ctx, const ObjectSnapshot& copy);
    // A new image object on top of the page; answers its id.
    int addImage(fz_context* ctx, pdf_obj* xobject, const std::string& resName, const fz_matrix& m, int alpha);
    // A new image object painted where `id` is painted, and `id` removed; answers the new id.
    int replaceImage(fz_context* ctx, int id, pdf_obj* xobject, const std::string& resName);
    // The place where an object is painted now (its own or the one it moved to).
    PaintPlace paintEnd(const PageObject& o) const;
    PaintPlace paintStart(const PageObject& o) const;
    // Copies kept for the engine's callers (IPageObject::clone); freed with the content.
    std::vector<std::unique_ptr<ObjectCopy>> copies;
    // Boxes as the page draws them, measured on first need.
    void ensureBoxes(fz_context* ctx, pdf_page* page);
    // A live object by id (removed ones answer null).
    const PageObject* objectById(int id) const;
    int paragraphCount() const { return static_cast<int>(m_paragraphs.size()); }
    ParagraphImpl* paragraph(int index) const;
    ParagraphImpl* paragraphAt(float x, float y) const;
    // Before the document goes: marks every paragraph detached and drops every MuPDF object.
    void detach(fz_context* ctx);
    bool isDetached() const { return m_detached; }

    // Editing. An edit marks the model dirty; the page's content stream is written from the
    // operators read at build time and the paragraphs' current state (content/ContentWriter.cpp).
    bool dirty = false;
    bool streamChecked = false; // the page's streams are known to be its own
    // The objects the content was read from. A /Contents reference to no object reads as no
    // content, but an object made later (a font's stream, say) may take its number.
    std::vector<int> contentStreams;
    // The transformation in force at each ET operator (op index), for text written after it.
    std::map<uint32_t, fz_matrix> textEndCtm;
    // What an /OvdPara mark we wrote says about its paragraph, by the BDC's op index.
    struct MarkInfo {
        float width = 0.f;
        int alignment = 0;
        bool autoWidth = false;
        std::vector<int> decorations; // start, end, bits (1 underline, 2 strike-out)
        // Lines written in place of a read paragraph's changed lines: the baselines of the page's
        // lines of that paragraph they go on from and into (NaN: none).
        float prev = NAN;
        float next = NAN;
    };
    std::map<int32_t, MarkInfo> marks;
    // A paragraph of this page (ours or the reader's) by id; null when none.
    ParagraphImpl* paragraphById(int id) const;
    // Adds a new, empty paragraph on top of the page, its frame's top-left at (x, top).
    ParagraphImpl* addParagraph(fz_context* ctx, float x, float top, float width);
    const std::vector<std::unique_ptr<ParagraphImpl>>& removedParagraphs() const { return m_removed; }
    // Paragraph order for z index: the index of `p` in the page's list, -1 when not there.
    int indexOf(const ParagraphImpl* p) const;
    // Takes the paragraph off the page (kept for undo) or puts it back at `index`.
    bool removeParagraph(ParagraphImpl* p);
    bool restoreParagraph(ParagraphImpl* p, int index);
    // Moves the read paragraphs beneath a paragraph that grew down in its column, far enough
    // that nothing overlaps what it did not overlap before, down to the page's bottom margin at
    // most; lines beside or above stay (content/ParaPush.cpp). Answers how far, in page points,
    // the text wanted to go beyond the room there was (also kept in pushOverflow).
    double settlePushes(fz_context* ctx);
    double pushOverflow = 0.0;
    // The page's own paths that do not clip, by first operator, read once (content/ParaPush.cpp).
    const std::vector<PathBox>& pathBoxes();
    float boxBottom = 0.f; // the page's shown box, page space
    float boxTop = 0.f;
    float boxLeft = 0.f;
    float boxRight = 0.f;
    // An operator with some of its glyphs blanked, as last written: the glyphs and the text.
    std::map<uint32_t, std::pair<std::vector<int>, std::string>> blankCache;
    // Text space to page space (linear part) at each text-showing operator's first glyph, and
    // the text lines the operators position, read on first need (content/LineMoves.cpp).
    std::map<uint32_t, fz_matrix> showMatrix;
    std::vector<TextLineSpan> textLines;
    std::vector<int> glyphLine; // per glyph: its line in textLines, -1 for none
    bool textLinesRead = false;

private:
    friend class Interpreter;
    std::vector<PathBox> m_pathBoxes;
    bool m_pathBoxesRead = false;
    void buildParagraphs(fz_context* ctx, pdf_document* doc);

    DocCore* m_core;
    int m_pageObjNum;
    ContentSource m_source;
    std::vector<std::unique_ptr<DocFont>> m_fonts;
    std::vector<Glyph> m_glyphs;
    std::u16string m_glyphText;
    std::vector<PageObject> m_objects;
    int m_nextObjectId = 0; // set after reading
    void refreshIndex() const;
    mutable std::map<int, size_t> m_byId; // id to index in m_objects
    mutable std::vector<size_t> m_live;   // indexes of the live objects
    mutable bool m_byIdStale = true;
    bool m_boxesMeasured = false;
    bool m_detached = false;
    std::vector<std::unique_ptr<ParagraphImpl>> m_paragraphs;
    // Paragraphs taken off the page, kept so that undo can put back the same object.
    std::vector<std::unique_ptr<ParagraphImpl>> m_removed;
    int m_nextId = 1;
};

// The page's content model, built from `page` on first need (found without it afterwards);
// null when the page cannot be read. Needs the core's lock held.
PageContent* pageContent(fz_context* ctx, DocCore& core, int pageObjNum, pdf_page* page);

} // namespace ravelith::content
