#pragma once

#include "content/PageContent.h"

#include <ravelith/RavelithTypes.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ravelith::content {

// Walks a page's operators once, keeping the graphics and text state, and fills the page's
// objects (with their ids) and glyphs. Forms are objects of their own; their content is not
// entered. Never throws; a failing resource leaves what it touches opaque.
class Interpreter final {
public:
    Interpreter(fz_context* ctx, pdf_document* doc, pdf_obj* resources, PageContent& page);
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    void run();

private:
    enum class ColorKind : uint8_t { Current, Gray, Rgb, Cmyk, Pattern, Other };
    struct State {
        fz_matrix ctm = fz_identity;
        uint32_t fillColor = 0xFF000000;
        uint32_t strokeColor = 0xFF000000;
        ColorKind fillKind = ColorKind::Gray;
        ColorKind strokeKind = ColorKind::Gray;
        fz_colorspace* fillSpace = nullptr; // borrowed from m_spaces
        fz_colorspace* strokeSpace = nullptr;
        float fillAlpha = 1.f;
        float strokeAlpha = 1.f;
        float charSpacing = 0.f;
        float wordSpacing = 0.f;
        float hScale = 100.f;
        float leading = 0.f;
        float fontSize = 0.f;
        float rise = 0.f;
        int renderMode = 0;
        int font = -1;
        int clipRect = -1; // the `re` operator of the innermost clip when it is one rectangle
        fz_matrix clipCtm = fz_identity;
    };

    void step(uint32_t index, const Op& op);
    float number(const Op& op, uint32_t i) const;
    bool hasNumbers(const Op& op, uint32_t count) const;
    std::string lastName(const Op& op) const;
    const Operand* lastString(const Op& op) const;
    pdf_obj* resource(pdf_obj* category, const std::string& name) const;
    int loadFont(const std::string& name);
    void setColor(const Op& op, bool stroke, ColorKind kind, fz_colorspace* space);
    void setColorSpace(const Op& op, bool stroke);
    fz_colorspace* colorSpace(const std::string& name, ColorKind& kind);
    void extGState(const std::string& name);
    bool beginObject(int kind, uint32_t first, uint32_t last, pdf_obj* xobject);
    // The path that `index` (n or a paint operator) ends; a clip waiting for it takes effect.
    void endPath(uint32_t index);
    void doXObject(uint32_t index, const Op& op);
    void readParagraphMark(uint32_t index, const Op& op);
    void nextLine(float tx, float ty);
    void showString(uint32_t opIndex, uint32_t element, const Operand& string);
    void showArray(uint32_t opIndex, const Op& op);

    fz_context* m_ctx;
    pdf_document* m_doc;
    pdf_obj* m_resources;
    PageContent& m_page;
    const ContentSource& m_source;
    std::vector<State> m_states;
    // Text matrices in double: a line of a few hundred glyphs adds up their advances, and float
    // sums drift by hundredths of a point, enough to move text written back at these positions.
    struct TextMatrix {
        double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
        void preTranslate(double tx, double ty)
        {
            e += tx * a + ty * c;
            f += tx * b + ty * d;
        }
        fz_matrix fz() const
        {
            return fz_make_matrix(static_cast<float>(a), static_cast<float>(b), static_cast<float>(c),
                                  static_cast<float>(d), static_cast<float>(e), static_cast<float>(f));
        }
    };
    TextMatrix m_tm;
    TextMatrix m_tlm;
    int m_textDepth = 0;
    uint32_t m_textObject = 0;
    std::optional<uint32_t> m_pathStart;
    std::optional<uint32_t> m_clipAt; // the W or W* waiting for the path's end
    std::map<int, int> m_clipUsers;   // objects painted under each rectangle clip
    std::vector<int32_t> m_marks;
    std::map<std::string, int> m_fontsByName;
    std::map<int, int> m_fontsByNum;
    std::map<std::string, fz_colorspace*> m_spaces;
    std::set<std::string> m_patternSpaces;
};

} // namespace ravelith::content
