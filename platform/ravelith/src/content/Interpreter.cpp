/*
 * Runs a page's parsed content operators in order and fills PageContent with its objects, glyphs,
 * fonts and paragraph marks. run() passes each operator to step(), which updates the top of a
 * stack of graphics states or the text matrices, or records something. Showing text goes through
 * showString, one Glyph for each decoded code, while painting, images, forms and shadings go
 * through beginObject. Clips are counted as objects are made and settled only after the last
 * operator. MuPDF calls that can fail are guarded close to where they are made, so an error costs
 * one resource and not the whole page.
 */
#include "content/Interpreter.h"

#include "Engine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ravelith::content {
namespace {

// The /Widths of a simple font into `font`. Nothing on a damaged array.
void readWidths(fz_context* ctx, pdf_obj* dict, DocFont& font)
{
    int count = 0, first = 0;
    pdf_obj* array = nullptr;
    // Set inside fz_try and read after it; fz_var keeps the values dependable once an error has
    // jumped out.
    fz_var(count);
    fz_var(first);
    fz_var(array);
    fz_try(ctx)
    {
        // Type 3 widths are in glyph space, not thousandths.
        if (!pdf_dict_get(ctx, dict, PDF_NAME(DescendantFonts)) &&
            !pdf_name_eq(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Subtype)), PDF_NAME(Type3))) {
            array = pdf_dict_get(ctx, dict, PDF_NAME(Widths));
            count = pdf_is_array(ctx, array) ? pdf_array_len(ctx, array) : 0;
            first = pdf_dict_get_int(ctx, dict, PDF_NAME(FirstChar));
        }
    }
    fz_catch(ctx) count = 0;
    // A simple font has codes 0 to 255, so a longer array or a first code outside that range is
    // taken as damage and the font keeps what it had.
    if (count <= 0 || count > 256 || first < 0 || first > 255)
        return;
    std::vector<float> read(count, -1.f);
    font.firstChar = first;
    // The guarded loop only writes through this pointer into storage of the right size, so no C++
    // allocation happens where an error could jump over it.
    float* out = read.data();
    fz_var(out);
    fz_try(ctx)
    {
        for (int i = 0; i < count; ++i)
            out[i] = pdf_to_real(ctx, pdf_array_get(ctx, array, i));
    }
    // All or nothing: one unreadable entry discards the whole list, since a partial one would give
    // wrong advances.
    fz_catch(ctx) read.clear();
    // MuPDF keeps reals as floats: the shortest decimal that reads back as the same float is the
    // width as written (777.8, not 777.79998779), which a reader in double precision adds up.
    font.widths.clear();
    for (float w : read) {
        double exact = w;
        char text[32];
        // Nine significant digits identify any finite float, so the loop finds a match. 500
        // already matches at one digit, as 5e+02, and 777.8 at four.
        for (int digits = 1; digits <= 9; ++digits) {
            std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(w));
            if (std::strtof(text, nullptr) == w) {
                exact = std::strtod(text, nullptr);
                break;
            }
        }
        font.widths.push_back(exact);
    }
    // Fixed pitch when every glyph it has is as wide as the others (a code face whose descriptor
    // does not say so).
    float pitch = 0.f;
    int glyphs = 0;
    bool fixed = true;
    for (double width : font.widths) {
        const auto w = static_cast<float>(width);
        if (w <= 0.f)
            continue;
        // Each width is compared with the first positive one, within one thousandth of the font
        // size: 600, 600, 601 stays fixed, a 278 among them ends it. Zero widths, used for codes
        // without a glyph, were skipped above.
        fixed = fixed && (pitch == 0.f || std::fabs(w - pitch) <= 1.f);
        pitch = pitch == 0.f ? w : pitch;
        ++glyphs;
    }
    // With fewer than eight positive widths, being equal proves too little, and the flags stay as
    // they were.
    if (fixed && glyphs >= 8) {
        font.mono = true;
        font.serif = false;
    }
}

uint32_t argb(float r, float g, float b, float alpha)
{
    // Out-of-range values are clamped before rounding, so no channel spills into its neighbour.
    // 0.5 gives 127.5, which rounds to 128.
    auto channel = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.f, 1.f) * 255.f)); };
    return channel(alpha) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
}

void toRgb(fz_context* ctx, fz_colorspace* space, const float* in, float* out)
{
    // With no space, or on an error, there is no usable result; setColor starts `out` at zero, so
    // the colour falls back to black.
    fz_try(ctx)
    {
        if (space)
            fz_convert_color(ctx, space, in, fz_device_rgb(ctx), out, nullptr, fz_default_color_params);
    }
    fz_catch(ctx) {}
}

bool isPaint(OpCode code)
{
    // `n` is left out on purpose: it ends a path without painting, and step() must then close the
    // path but make no object.
    switch (code) {
    case OpCode::S: case OpCode::s: case OpCode::f: case OpCode::F: case OpCode::fStar:
    case OpCode::B: case OpCode::BStar: case OpCode::b: case OpCode::bStar:
        return true;
    default:
        return false;
    }
}

bool isPathConstruction(OpCode code)
{
    switch (code) {
    case OpCode::m: case OpCode::l: case OpCode::c: case OpCode::v: case OpCode::y: case OpCode::h:
    case OpCode::re:
        return true;
    default:
        return false;
    }
}

} // namespace

Interpreter::Interpreter(fz_context* ctx, pdf_document* doc, pdf_obj* resources, PageContent& page)
    : m_ctx(ctx), m_doc(doc), m_resources(resources), m_page(page), m_source(page.m_source)
{
    // The bottom state. `Q` never removes it, so m_states.back() is valid throughout.
    m_states.emplace_back();
}

Interpreter::~Interpreter()
{
    // m_spaces owns the references. The states only borrow their space pointers, so no entry may
    // be dropped while the interpreter still runs.
    for (auto& [name, space] : m_spaces)
        fz_drop_colorspace(m_ctx, space);
}

float Interpreter::number(const Op& op, uint32_t i) const
{
    // A missing or non-numeric operand reads as 0, so callers need no checks of their own. Where a
    // zero would do harm, as in a matrix, they ask hasNumbers first.
    if (i >= op.operandCount)
        return 0.f;
    const Operand& o = m_source.operandsOf(op)[i];
    return o.kind == TokenKind::Number ? o.number : 0.f;
}

bool Interpreter::hasNumbers(const Op& op, uint32_t count) const
{
    if (op.operandCount < count)
        return false;
    // Looks at the last `count` operands, those next to the operator.
    const Operand* o = m_source.operandsOf(op) + (op.operandCount - count);
    for (uint32_t i = 0; i < count; ++i)
        if (o[i].kind != TokenKind::Number)
            return false;
    return true;
}

std::string Interpreter::lastName(const Op& op) const
{
    // Searched from the end, past operands that are not names: `/F1 12 Tf` skips 12 and yields F1.
    for (uint32_t i = op.operandCount; i > 0; --i) {
        const Operand& o = m_source.operandsOf(op)[i - 1];
        if (o.kind == TokenKind::Name)
            return std::string(m_source.text(o));
    }
    return {};
}

pdf_obj* Interpreter::resource(pdf_obj* category, const std::string& name) const
{
    // The result is borrowed from the resource dictionary; whoever stores it must keep a
    // reference, as beginObject does. A missing category, a missing name and a MuPDF error all
    // come back as null.
    pdf_obj* found = nullptr;
    fz_var(found);
    fz_try(m_ctx)
    {
        pdf_obj* dict = pdf_dict_get(m_ctx, m_resources, category);
        found = dict ? pdf_dict_gets(m_ctx, dict, name.c_str()) : nullptr;
    }
    fz_catch(m_ctx) found = nullptr;
    return found;
}

namespace {

// The font of a resource dictionary, null (logged) when MuPDF cannot load it.
pdf_font_desc* loadFontDesc(fz_context* ctx, pdf_document* doc, pdf_obj* resources, pdf_obj* dict)
{
    pdf_font_desc* desc = nullptr;
    fz_var(desc);
    // pdf_load_font returns a reference that belongs to the caller; loadFont passes it on to the
    // DocFont.
    fz_try(ctx) desc = pdf_load_font(ctx, doc, resources, dict);
    fz_catch(ctx)
    {
        logCaught(ctx, "loading a font");
        desc = nullptr;
    }
    return desc;
}

// The font's /BaseFont (the dictionary's own text) and whether it, or its descendant, carries a
// font descriptor.
const char* fontFacts(fz_context* ctx, pdf_obj* dict, bool& described)
{
    const char* base = "";
    fz_var(base);
    described = false;
    fz_try(ctx)
    {
        // The text belongs to the dictionary, so the caller copies it into a string at once.
        // MuPDF's getters accept null objects, which is why a simple font without descendants
        // needs no branch here.
        base = pdf_to_name(ctx, pdf_dict_get(ctx, dict, PDF_NAME(BaseFont)));
        pdf_obj* descendant = pdf_array_get(ctx, pdf_dict_get(ctx, dict, PDF_NAME(DescendantFonts)), 0);
        described = pdf_is_dict(ctx, pdf_dict_get(ctx, dict, PDF_NAME(FontDescriptor))) ||
                    pdf_is_dict(ctx, pdf_dict_get(ctx, descendant, PDF_NAME(FontDescriptor)));
    }
    fz_catch(ctx) described = false;
    return base;
}

} // namespace

// No MuPDF error jump lands in this function: its maps and strings stay out of their way.
int Interpreter::loadFont(const std::string& name)
{
    auto cached = m_fontsByName.find(name);
    if (cached != m_fontsByName.end())
        return cached->second;
    int index = -1;
    pdf_obj* dict = resource(PDF_NAME(Font), name);
    // A name whose font the file lacks draws with a font MuPDF makes up, which no file holds:
    // text typed in it would reach no reader.
    if (dict && pdf_is_dict(m_ctx, dict)) {
        const int num = pdf_to_num(m_ctx, dict);
        // Two names may point to one font object: if /F1 and /F2 are both object 12, they share
        // one DocFont, which keeps the name met first. A direct dictionary has number 0 and is
        // cached by name alone.
        auto byNum = num > 0 ? m_fontsByNum.find(num) : m_fontsByNum.end();
        if (byNum != m_fontsByNum.end()) {
            index = byNum->second;
        } else if (pdf_font_desc* desc = loadFontDesc(m_ctx, m_doc, m_resources, dict)) {
            bool described = false;
            const std::string base = fontFacts(m_ctx, dict, described);
            m_page.m_fonts.push_back(std::make_unique<DocFont>(m_ctx, desc, base, described));
            m_page.m_fonts.back()->resName = name;
            readWidths(m_ctx, dict, *m_page.m_fonts.back());
            index = static_cast<int>(m_page.m_fonts.size()) - 1;
            if (num > 0)
                m_fontsByNum[num] = index;
        }
    }
    // Failures are cached as -1 too, so a broken font is tried and logged once per name. Other
    // values are positions in m_page.m_fonts, which stay right because fonts are only appended
    // here.
    m_fontsByName[name] = index;
    return index;
}

void Interpreter::setColor(const Op& op, bool stroke, ColorKind kind, fz_colorspace* space)
{
    State& st = m_states.back();
    ColorKind& target = stroke ? st.strokeKind : st.fillKind;
    uint32_t& color = stroke ? st.strokeColor : st.fillColor;
    fz_colorspace*& targetSpace = stroke ? st.strokeSpace : st.fillSpace;
    const float alpha = stroke ? st.strokeAlpha : st.fillAlpha;
    // Current means that only new components arrive, as with `sc`: the kind and space chosen
    // earlier decide how they are read.
    if (kind != ColorKind::Current) {
        target = kind;
        targetSpace = space;
    }
    const float v0 = number(op, 0), v1 = number(op, 1), v2 = number(op, 2), v3 = number(op, 3);
    switch (target) {
    case ColorKind::Gray:
        color = argb(v0, v0, v0, alpha);
        break;
    case ColorKind::Rgb:
        color = argb(v0, v1, v2, alpha);
        break;
    case ColorKind::Cmyk:
        // Black darkens each channel: 0 1 1 0 gives red (1, 0, 0), and 0 1 1 0.5 gives half of it
        // (0.5, 0, 0).
        color = argb((1 - v0) * (1 - v3), (1 - v1) * (1 - v3), (1 - v2) * (1 - v3), alpha);
        break;
    case ColorKind::Pattern:
        break;
    case ColorKind::Other: {
        // Components the operator does not give stay 0, and surplus ones are ignored, so `in` is
        // never overrun.
        float in[FZ_MAX_COLORS] = {};
        float out[3] = {0, 0, 0};
        for (uint32_t i = 0; i < op.operandCount && i < FZ_MAX_COLORS; ++i)
            in[i] = number(op, i);
        toRgb(m_ctx, targetSpace, in, out);
        color = argb(out[0], out[1], out[2], alpha);
        break;
    }
    case ColorKind::Current:
        break;
    }
}

void Interpreter::setColorSpace(const Op& op, bool stroke)
{
    const std::string name = lastName(op);
    ColorKind kind = ColorKind::Other;
    fz_colorspace* space = nullptr;
    if (name == "DeviceGray" || name == "G")
        kind = ColorKind::Gray;
    else if (name == "DeviceRGB" || name == "RGB")
        kind = ColorKind::Rgb;
    else if (name == "DeviceCMYK" || name == "CMYK")
        kind = ColorKind::Cmyk;
    else if (name == "Pattern")
        kind = ColorKind::Pattern;
    else
        space = colorSpace(name, kind);
    // Setting a space resets the colour to its initial value, black for the device spaces.
    Op none{};
    // An operator without operands makes setColor record kind and space and read zeros as the
    // colour. For CMYK that would be white, (1 - 0) * (1 - 0) = 1, so black is set explicitly
    // below.
    setColor(none, stroke, kind, space);
    if (kind == ColorKind::Gray || kind == ColorKind::Rgb || kind == ColorKind::Other) {
        State& st = m_states.back();
        (stroke ? st.strokeColor : st.fillColor) = argb(0, 0, 0, stroke ? st.strokeAlpha : st.fillAlpha);
    } else if (kind == ColorKind::Cmyk) {
        State& st = m_states.back();
        (stroke ? st.strokeColor : st.fillColor) = argb(0, 0, 0, stroke ? st.strokeAlpha : st.fillAlpha);
    }
}

fz_colorspace* Interpreter::colorSpace(const std::string& name, ColorKind& kind)
{
    // Each name is looked up once, and a space that failed to load is remembered as null. `kind`
    // is changed only for a pattern space; otherwise the caller's value stands.
    auto it = m_spaces.find(name);
    if (it == m_spaces.end()) {
        fz_colorspace* space = nullptr;
        if (pdf_obj* obj = resource(PDF_NAME(ColorSpace), name)) {
            fz_try(m_ctx)
            {
                pdf_obj* first = pdf_is_array(m_ctx, obj) ? pdf_array_get(m_ctx, obj, 0) : obj;
                // A pattern space may be written as an array such as [/Pattern /DeviceRGB], so the
                // first element decides. It is not loaded, because pattern colours are never
                // turned into a flat colour.
                if (pdf_name_eq(m_ctx, first, PDF_NAME(Pattern)))
                    space = nullptr;
                else
                    space = pdf_load_colorspace(m_ctx, obj);
            }
            fz_catch(m_ctx) space = nullptr;
            pdf_obj* first = nullptr;
            fz_var(first);
            // Asked again under its own guard, so that the insertion into m_patternSpaces, a C++
            // container, happens outside any fz_try.
            fz_try(m_ctx) first = pdf_is_array(m_ctx, obj) ? pdf_array_get(m_ctx, obj, 0) : obj;
            fz_catch(m_ctx) first = nullptr;
            if (pdf_name_eq(m_ctx, first, PDF_NAME(Pattern))) {
                m_patternSpaces.insert(name);
            }
        }
        it = m_spaces.emplace(name, space).first;
    }
    if (m_patternSpaces.count(name))
        kind = ColorKind::Pattern;
    return it->second;
}

void Interpreter::extGState(const std::string& name)
{
    pdf_obj* gs = resource(PDF_NAME(ExtGState), name);
    if (!gs)
        return;
    State& st = m_states.back();
    fz_try(m_ctx)
    {
        pdf_obj* ca = pdf_dict_get(m_ctx, gs, PDF_NAME(ca));
        if (pdf_is_number(m_ctx, ca)) {
            st.fillAlpha = std::clamp(pdf_to_real(m_ctx, ca), 0.f, 1.f);
            // The alpha also goes into the colour already set, since setColor applies it only when
            // a new colour arrives. 0.5 gives an alpha byte of 128. An entry that is absent leaves
            // the state alone.
            st.fillColor = (st.fillColor & 0xFFFFFFu) | (uint32_t(std::lround(st.fillAlpha * 255)) << 24);
        }
        pdf_obj* CA = pdf_dict_get(m_ctx, gs, PDF_NAME(CA));
        if (pdf_is_number(m_ctx, CA)) {
            st.strokeAlpha = std::clamp(pdf_to_real(m_ctx, CA), 0.f, 1.f);
            st.strokeColor = (st.strokeColor & 0xFFFFFFu) | (uint32_t(std::lround(st.strokeAlpha * 255)) << 24);
        }
        pdf_obj* font = pdf_dict_get(m_ctx, gs, PDF_NAME(Font));
        if (pdf_is_array(m_ctx, font)) {
            // A font set by the graphics state has no resource name; it is left opaque.
            st.font = -1;
            st.fontSize = pdf_to_real(m_ctx, pdf_array_get(m_ctx, font, 1));
        }
    }
    fz_catch(m_ctx) {}
}

bool Interpreter::beginObject(int kind, uint32_t first, uint32_t last, pdf_obj* xobject)
{
    // Inside BT and ET only the text object itself is recorded. Callers must check the result
    // before touching m_objects.back(), which would otherwise be the enclosing text object.
    if (m_textDepth > 0 && kind != OVD_OBJ_TEXT)
        return false;
    PageObject object;
    object.ctm = m_states.back().ctm;
    object.matrix = object.ctm;
    // Ids are the position plus one, leaving 0 free to mean no object.
    object.id = static_cast<int>(m_page.m_objects.size()) + 1;
    object.kind = kind;
    object.firstOp = first;
    object.lastOp = last;
    // resource() only lends the object, so the page object takes a reference of its own.
    object.xobject = xobject ? pdf_keep_obj(m_ctx, xobject) : nullptr;
    object.readMatrix = object.matrix;
    if (const State& st = m_states.back(); st.clipRect >= 0) {
        object.clipOp = st.clipRect;
        object.clipCtm = st.clipCtm;
        // Counts the objects painted under this rectangle; run() needs the totals to tell whether
        // a clip belongs to a single object.
        ++m_clipUsers[st.clipRect];
    }
    m_page.m_objects.push_back(object);
    return true;
}

void Interpreter::endPath(uint32_t index)
{
    if (m_clipAt) {
        // A clip made of one rectangle can follow its object; any other stays where it is.
        State& st = m_states.back();
        // The clip operator must directly follow a single `re`. With re, W, n at 10, 11, 12 the
        // clip is operator 10; with re, re, W, n the start is 10 but W is at 12, so the result is
        // -1.
        const bool rect = m_pathStart && *m_pathStart + 1 == *m_clipAt && *m_clipAt < index &&
                          m_source.ops[*m_pathStart].code == OpCode::re && hasNumbers(m_source.ops[*m_pathStart], 4);
        st.clipRect = rect ? static_cast<int>(*m_pathStart) : -1;
        // The matrix is stored with the clip because a later `cm` changes the state's matrix but
        // not a clip already in force.
        st.clipCtm = st.ctm;
        m_clipAt.reset();
    }
    m_pathStart.reset();
}

void Interpreter::showString(uint32_t opIndex, uint32_t element, const Operand& string)
{
    State& st = m_states.back();
    DocFont* font = m_page.font(st.font);
    if (!font)
        return; // MuPDF draws nothing without a font either
    pdf_font_desc* desc = font->desc();
    // pdf_decode_cmap takes non-const bytes but only reads them.
    auto* p = reinterpret_cast<unsigned char*>(const_cast<char*>(m_source.pool.data()) + string.textOffset);
    unsigned char* const start = p;
    unsigned char* end = p + string.textLength;
    const float scale = st.hScale / 100.f;
    // A pattern cannot be held as one ARGB value, so such text is not offered. Mode 3 is invisible
    // and has no colour to lose; mode 1 paints with the stroke colour, the others are judged by
    // the fill.
    const bool colorOk = st.renderMode == 3 || ((st.renderMode == 1) ? st.strokeKind != ColorKind::Pattern
                                                                       : st.fillKind != ColorKind::Pattern);
    while (p < end) {
        unsigned int cpt = 0;
        const int w = pdf_decode_cmap(desc->encoding, p, end, &cpt);
        // Stops when no bytes were consumed, as the loop would otherwise never end.
        if (w <= 0)
            break;
        const auto byteBegin = static_cast<uint32_t>(p - start);
        p += w;
        const int cid = pdf_lookup_cmap(desc->encoding, cpt);
        // A code without a CID gives no glyph and no advance of its own.
        if (cid >= 0) {
            const fz_matrix tm = m_tm.fz();
            fz_matrix trm =
                fz_concat(fz_concat(fz_make_matrix(st.fontSize * scale, 0, 0, st.fontSize, 0, 0), tm), st.ctm);
            // The origin from the double matrix, so it does not take the float rounding of tm.
            trm.e = static_cast<float>(m_tm.e * st.ctm.a + m_tm.f * st.ctm.c + st.ctm.e);
            trm.f = static_cast<float>(m_tm.e * st.ctm.b + m_tm.f * st.ctm.d + st.ctm.f);
            const pdf_hmtx h = pdf_lookup_hmtx(m_ctx, desc, cid);
            // The font's own widths are indexed by one-byte code, so longer codes take the width
            // from MuPDF's table.
            const double exact = w == 1 ? font->exactWidth(cpt) : -1.0;
            const float w0 = static_cast<float>(exact >= 0.0 ? exact : h.w) * 0.001f;
            // In text space: width 500 at size 12, no spacing and 100% scaling, moves by 0.5 * 12
            // = 6. Word spacing is added after the glyph, further down.
            const float tx = (w0 * st.fontSize + st.charSpacing) * scale;

            Glyph g;
            g.op = opIndex;
            g.element = element;
            g.font = static_cast<int16_t>(st.font);
            g.renderMode = static_cast<uint8_t>(st.renderMode);
            g.mark = m_marks.empty() ? -1 : m_marks.back();
            g.textObject = m_textObject;
            g.byteBegin = byteBegin;
            g.byteLength = static_cast<uint8_t>(w);
            // In thousandths of text space, as a TJ displacement: whole widths add up exactly.
            const double spacing = st.charSpacing + (cpt == 32 && w == 1 ? st.wordSpacing : 0.f);
            // Spacing is converted to the same unit: 0.6 at size 12 is 50 thousandths, so a 500
            // wide glyph advances 550. A font size of 0 would divide by zero and gets the bare
            // width.
            g.advance = (exact >= 0.0 ? exact : static_cast<double>(h.w)) +
                        (st.fontSize != 0.f ? spacing * 1000.0 / st.fontSize : 0.0);
            g.x = trm.e;
            g.y = trm.f;
            g.fontSize = st.fontSize;
            g.rise = st.rise;
            g.charSpacing = st.charSpacing;
            g.hScale = st.hScale;
            // The height across the baseline: a slanted matrix draws no taller letters.
            const float across = std::hypot(trm.a, trm.b);
            // For trm = [12 0 4 12] this is 144 / 12 = 12, while the length of the slanted side
            // would be 12.65.
            g.size = across > 0.f ? std::fabs(trm.a * trm.d - trm.b * trm.c) / across
                                  : std::sqrt(trm.c * trm.c + trm.d * trm.d);
            const fz_matrix placed = fz_concat(tm, st.ctm);
            // Keeps the matrix of an operator's first glyph only. Operators come in rising order,
            // so looking at the last entry is enough and inserting at the end is cheap.
            if (m_page.showMatrix.empty() || m_page.showMatrix.rbegin()->first != opIndex)
                m_page.showMatrix.emplace_hint(m_page.showMatrix.end(), opIndex, placed);
            const fz_point advance = fz_transform_vector(fz_make_point(tx, 0), placed);
            g.width = advance.x;
            const float det = placed.a * placed.d - placed.b * placed.c;
            if (std::fabs(det) > 0.f) {
                // Both describe the matrix without its rotation: [2 0 0 1] has stretch 4 / 2 = 2,
                // and [1 0 0.3 1] has slant 0.3. A matrix with no area has neither and is skipped.
                g.stretch = (placed.a * placed.a + placed.b * placed.b) / std::fabs(det);
                g.slant = (placed.a * placed.c + placed.b * placed.d) / det;
            }
            g.color = st.renderMode == 1 ? st.strokeColor : st.fillColor;
            // Where the glyph is drawn: the rise moves it off the line's baseline.
            const fz_point rise = fz_transform_vector(fz_make_point(0, st.rise), fz_concat(tm, st.ctm));
            g.x += rise.x; // the baseline stays where the line is; the rise is kept in g.rise

            int ucs[8];
            int n = 0;
            // The font's ToUnicode map goes first, as it may give several characters for one
            // glyph, such as a ligature; the table by CID is the fallback and gives one.
            if (desc->to_unicode)
                n = pdf_lookup_cmap_full(desc->to_unicode, cid, ucs);
            if (n <= 0 && static_cast<size_t>(cid) < desc->cid_to_ucs_len) {
                ucs[0] = desc->cid_to_ucs[cid];
                n = 1;
            }
            // U+0000 and U+FFFD alone say that the character is unknown, so they count as no text.
            bool hasText = n > 0 && !(n == 1 && (ucs[0] == 0 || ucs[0] == 0xFFFD));
            g.textOffset = static_cast<uint32_t>(m_page.m_glyphText.size());
            for (int i = 0; hasText && i < n && i < 8; ++i) {
                const int u = ucs[i];
                if (u <= 0 || u > 0x10FFFF || (u >= 0xD800 && u < 0xE000)) {
                    hasText = false;
                } else if (u > 0xFFFF) {
                    // A UTF-16 surrogate pair: U+1F600 leaves 0xF600, whose upper bits make D83D
                    // and lower ten bits DE00.
                    m_page.m_glyphText += static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10));
                    m_page.m_glyphText += static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF));
                } else {
                    m_page.m_glyphText += static_cast<char16_t>(u);
                }
            }
            if (!hasText)
                m_page.m_glyphText.resize(g.textOffset);
            g.textLength = static_cast<uint8_t>(m_page.m_glyphText.size() - g.textOffset);

            // Slanted text (a synthetic italic) still reads along its baseline.
            const bool upright = trm.a > 0 && trm.d > 0 && std::fabs(trm.b) <= 1e-3f * trm.a &&
                                 std::fabs(trm.c) <= 0.35f * trm.d;
            // Glyphs that fail the test are still recorded with their position, only not offered.
            // Modes 4 and up also add the text to the clip.
            g.offered = hasText && font->usable && upright && st.renderMode < 4 && colorOk && st.fontSize != 0 &&
                        st.hScale != 0 && m_textDepth > 0;
            m_page.m_glyphs.push_back(g);
            // Moved only now, because position and matrices above describe the glyph before its
            // own advance.
            m_tm.preTranslate(tx, 0);
        }
        // Word spacing belongs to the single byte 32, whatever glyph it maps to; a two-byte code
        // of the same value gets none.
        if (cpt == 32 && w == 1)
            m_tm.preTranslate(st.wordSpacing * scale, 0);
    }
}

void Interpreter::showArray(uint32_t opIndex, const Op& op)
{
    const State& st = m_states.back();
    const Operand* o = m_source.operandsOf(op);
    // Counts strings and numbers but not brackets, so it is the position within the array: in [(A)
    // -120 (B)] the strings are elements 0 and 2.
    uint32_t element = 0;
    for (uint32_t i = 0; i < op.operandCount; ++i) {
        if (o[i].kind == TokenKind::String)
            showString(opIndex, element, o[i]);
        else if (o[i].kind == TokenKind::Number)
            m_tm.preTranslate(-static_cast<double>(o[i].number) * st.fontSize * 0.001 * st.hScale / 100.0, 0);
        if (o[i].kind != TokenKind::ArrayOpen && o[i].kind != TokenKind::ArrayClose)
            ++element;
    }
}

const Operand* Interpreter::lastString(const Op& op) const
{
    // Returns a pointer into the source's operands, or null when there is no string and so nothing
    // to show.
    for (uint32_t i = op.operandCount; i > 0; --i)
        if (m_source.operandsOf(op)[i - 1].kind == TokenKind::String)
            return &m_source.operandsOf(op)[i - 1];
    return nullptr;
}

void Interpreter::nextLine(float tx, float ty)
{
    // The step is measured from the start of the current line, not from where the last glyph
    // ended, so the line matrix moves first and the text matrix is copied from it.
    m_tlm.preTranslate(tx, ty);
    m_tm = m_tlm;
}

void Interpreter::run()
{
    const auto& ops = m_source.ops;
    for (uint32_t index = 0; index < ops.size(); ++index)
        step(index, ops[index]);
    // A clip that other things are painted under too stays put.
    for (PageObject& o : m_page.m_objects)
        if (o.clipOp >= 0 && m_clipUsers[o.clipOp] != 1)
            o.clipOp = -1;
}

void Interpreter::step(uint32_t index, const Op& op)
{
    // `q` and `Q` change the vector this refers into, so those cases must not use `st` afterwards.
    State& st = m_states.back();
    switch (op.code) {
    case OpCode::q:
        if (m_states.size() < 4096)
            m_states.push_back(st);
        break;
    case OpCode::Q:
        if (m_states.size() > 1)
            m_states.pop_back();
        break;
    case OpCode::cm:
        // The new matrix goes on the left, so it acts before the one in force. With missing
        // numbers the operator is ignored, as zeros would flatten everything after it.
        if (hasNumbers(op, 6))
            st.ctm = fz_concat(fz_make_matrix(number(op, 0), number(op, 1), number(op, 2), number(op, 3),
                                              number(op, 4), number(op, 5)),
                               st.ctm);
        break;
    case OpCode::gs:
        extGState(lastName(op));
        break;
    case OpCode::G:
        setColor(op, true, ColorKind::Gray, nullptr);
        break;
    case OpCode::g:
        setColor(op, false, ColorKind::Gray, nullptr);
        break;
    case OpCode::RG:
        setColor(op, true, ColorKind::Rgb, nullptr);
        break;
    case OpCode::rg:
        setColor(op, false, ColorKind::Rgb, nullptr);
        break;
    case OpCode::K:
        setColor(op, true, ColorKind::Cmyk, nullptr);
        break;
    case OpCode::k:
        setColor(op, false, ColorKind::Cmyk, nullptr);
        break;
    case OpCode::CS:
        setColorSpace(op, true);
        break;
    case OpCode::cs:
        setColorSpace(op, false);
        break;
    case OpCode::SC:
    case OpCode::SCN:
        // In a pattern space the operands name a pattern and perhaps its tint, which are not
        // components of a colour to be computed.
        if (st.strokeKind != ColorKind::Pattern)
            setColor(op, true, ColorKind::Current, nullptr);
        break;
    case OpCode::sc:
    case OpCode::scn:
        if (st.fillKind != ColorKind::Pattern)
            setColor(op, false, ColorKind::Current, nullptr);
        break;
    case OpCode::BT:
        if (m_textDepth == 0)
            beginObject(OVD_OBJ_TEXT, index, index, nullptr);
        // After beginObject the count equals the id of the text object just added. A nested BT
        // gets the same id, since nothing else is added while text is open.
        m_textObject = static_cast<uint32_t>(m_page.m_objects.size());
        ++m_textDepth;
        m_tm = m_tlm = TextMatrix();
        break;
    case OpCode::ET:
        // The last object is the open text object, because beginObject refuses other kinds until
        // the depth is back to 0. An ET without a BT closes nothing.
        if (m_textDepth > 0 && --m_textDepth == 0 && !m_page.m_objects.empty())
            m_page.m_objects.back().lastOp = index;
        m_page.textEndCtm[index] = st.ctm;
        break;
    case OpCode::Tc:
        st.charSpacing = number(op, 0);
        break;
    case OpCode::Tw:
        st.wordSpacing = number(op, 0);
        break;
    case OpCode::Tz:
        st.hScale = number(op, 0);
        break;
    case OpCode::TL:
        st.leading = number(op, 0);
        break;
    case OpCode::Tf:
        st.font = loadFont(lastName(op));
        // The size is the last operand, after the font's name.
        st.fontSize = number(op, op.operandCount ? op.operandCount - 1 : 0);
        break;
    case OpCode::Tr:
        st.renderMode = static_cast<int>(number(op, 0));
        break;
    case OpCode::Ts:
        st.rise = number(op, 0);
        break;
    case OpCode::Td:
        nextLine(number(op, 0), number(op, 1));
        break;
    case OpCode::TD:
        // `0 -14 TD` sets the leading to 14, so a later `T*` moves down by the same distance.
        st.leading = -number(op, 1);
        nextLine(number(op, 0), number(op, 1));
        break;
    case OpCode::Tm:
        // Replaces both matrices instead of adding to them, and later line moves start from here.
        if (hasNumbers(op, 6))
            m_tm = m_tlm =
                TextMatrix{number(op, 0), number(op, 1), number(op, 2), number(op, 3), number(op, 4), number(op, 5)};
        break;
    case OpCode::TStar:
        nextLine(0, -st.leading);
        break;
    case OpCode::Tj:
        if (const Operand* s = lastString(op))
            showString(index, 0, *s);
        break;
    case OpCode::TJ:
        showArray(index, op);
        break;
    case OpCode::Quote:
        // The line move happens even when there is no string to show.
        nextLine(0, -st.leading);
        if (const Operand* s = lastString(op))
            showString(index, 0, *s);
        break;
    case OpCode::DoubleQuote:
        // Word spacing comes first, then character spacing; both stay in the state for later text.
        st.wordSpacing = number(op, 0);
        st.charSpacing = number(op, 1);
        nextLine(0, -st.leading);
        if (const Operand* s = lastString(op))
            showString(index, 0, *s);
        break;
    case OpCode::BDC:
    case OpCode::BMC: {
        const Operand* o = m_source.operandsOf(op);
        const bool ours = op.operandCount > 0 && o[0].kind == TokenKind::Name && m_source.text(o[0]) == "OvdPara";
        // Each BDC or BMC pushes one entry for its EMC to pop. A foreign mark repeats the
        // enclosing value, so glyphs in a span nested inside a paragraph still carry the
        // paragraph's index; -1 means none.
        m_marks.push_back(ours ? static_cast<int32_t>(index) : (m_marks.empty() ? -1 : m_marks.back()));
        if (ours)
            readParagraphMark(index, op);
        break;
    }
    case OpCode::EMC:
        if (!m_marks.empty())
            m_marks.pop_back();
        break;
    case OpCode::sh:
        if (resource(PDF_NAME(Shading), lastName(op)))
            beginObject(OVD_OBJ_SHADING, index, index, nullptr);
        break;
    case OpCode::BI:
        if (m_source.inlineImage(index))
            beginObject(OVD_OBJ_INLINE_IMAGE, index, index, nullptr);
        break;
    case OpCode::Do:
        doXObject(index, op);
        break;
    default:
        if (isPaint(op.code)) {
            // Recorded before endPath, because a clip pending on this path takes effect only after
            // it is painted. The range starts at the path's first operator, or at the paint
            // operator when there was no path.
            beginObject(OVD_OBJ_PATH, m_pathStart.value_or(index), index, nullptr);
            endPath(index);
        } else if (isPathConstruction(op.code)) {
            if (!m_pathStart)
                m_pathStart = index;
        } else if (op.code == OpCode::W || op.code == OpCode::WStar) {
            // Only noted here; the paint operator or `n` that ends the path puts the clip in
            // force.
            m_clipAt = index;
        } else if (op.code == OpCode::n) {
            endPath(index);
        }
        break;
    }
}

// Reads the tokens in one pass, remembering the last name as the key: /W 200 sets the width, and
// /D [0 5 1] appends three decorations. Operand 0 is the tag and is skipped. Closing an array
// clears the key, so stray numbers after it are ignored, as are unknown keys. Alignment is held to
// 0 to 3.
void Interpreter::readParagraphMark(uint32_t index, const Op& op)
{
    // << /W 200 /A 1 /AW 0 /D [0 5 1] /Prev 700 /Next 676 >>: names followed by a number or an array
    // of numbers.
    PageContent::MarkInfo info;
    const Operand* o = m_source.operandsOf(op);
    std::string key;
    bool inArray = false;
    for (uint32_t i = 1; i < op.operandCount; ++i) {
        const Operand& t = o[i];
        if (t.kind == TokenKind::Name && !inArray) {
            key = m_source.text(t);
        } else if (t.kind == TokenKind::ArrayOpen) {
            inArray = true;
        } else if (t.kind == TokenKind::ArrayClose) {
            inArray = false;
            key.clear();
        } else if (t.kind == TokenKind::Number) {
            if (inArray && key == "D")
                info.decorations.push_back(static_cast<int>(t.number));
            else if (key == "W")
                info.width = t.number;
            else if (key == "A")
                info.alignment = std::clamp(static_cast<int>(t.number), 0, 3);
            else if (key == "AW")
                info.autoWidth = t.number != 0;
            else if (key == "Prev")
                info.prev = t.number;
            else if (key == "Next")
                info.next = t.number;
        }
    }
    // Stored under the operator's index, the same value glyphs carry in g.mark.
    m_page.marks[static_cast<int32_t>(index)] = std::move(info);
}

void Interpreter::doXObject(uint32_t index, const Op& op)
{
    pdf_obj* xobject = resource(PDF_NAME(XObject), lastName(op));
    if (!xobject)
        return;
    pdf_obj* subtype = nullptr;
    fz_try(m_ctx) subtype = pdf_dict_get(m_ctx, xobject, PDF_NAME(Subtype));
    fz_catch(m_ctx) return;
    if (pdf_name_eq(m_ctx, subtype, PDF_NAME(Image))) {
        // The name is set only if an object was added; inside a text object back() would be the
        // text.
        if (beginObject(OVD_OBJ_IMAGE, index, index, xobject))
            m_page.m_objects.back().resName = lastName(op);
    }
    else if (pdf_name_eq(m_ctx, subtype, PDF_NAME(Form)))
        beginObject(OVD_OBJ_FORM, index, index, nullptr);
}

} // namespace ravelith::content
