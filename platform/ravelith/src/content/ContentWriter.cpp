#include "content/ContentWriter.h"

#include "DocCore.h"
#include "Engine.h"
#include "PageImpl.h"
#include "content/EditFonts.h"
#include "content/LineSplice.h"
#include "content/PageContent.h"
#include "content/ParagraphImpl.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace ravelith::content {

pdf_obj* pageCategory(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, pdf_obj* category);

namespace {

// A number for the content stream, to `decimals` places, trailing zeros left out.
std::string num(double v, int decimals = 4)
{
    if (!std::isfinite(v))
        v = 0;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    std::string s = buffer;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    if (s == "-0" || s.empty())
        s = "0";
    return s;
}

// Enough digits that a reader parses back the value computed (a blanked glyph's width): the
// glyphs after it on the operator stay exactly where they were.
std::string exactNum(double v)
{
    return num(v, 9);
}

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "<";
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + '>';
}

std::string pdfName(const std::string& name)
{
    std::string out = "/";
    for (unsigned char c : name) {
        if (c < 0x21 || c > 0x7E || std::string_view("#()<>[]{}/%").find(static_cast<char>(c)) != std::string_view::npos) {
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "#%02X", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string colorOp(uint32_t argb, const char* op)
{
    return num(((argb >> 16) & 0xFF) / 255.0) + ' ' + num(((argb >> 8) & 0xFF) / 255.0) + ' ' +
           num((argb & 0xFF) / 255.0) + ' ' + op;
}

std::string matrixOp(const fz_matrix& m)
{
    return num(m.a) + ' ' + num(m.b) + ' ' + num(m.c) + ' ' + num(m.d) + ' ' + num(m.e) + ' ' + num(m.f) + " cm\n";
}

bool isIdentity(const fz_matrix& m) { return m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.e == 0 && m.f == 0; }

// The /ExtGState name for a fill and stroke opacity, added to the page's resources on first use;
// empty when the resources cannot take it.
std::string alphaState(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, int alpha)
{
    char name[16];
    std::snprintf(name, sizeof name, "OvdA%d", alpha);
    pdf_obj* gs = nullptr;
    fz_var(gs);
    bool ok = true;
    fz_try(ctx)
    {
        pdf_obj* states = pageCategory(ctx, doc, pageObj, PDF_NAME(ExtGState));
        if (!pdf_dict_gets(ctx, states, name)) {
            gs = pdf_new_dict(ctx, doc, 3);
            pdf_dict_put(ctx, gs, PDF_NAME(Type), PDF_NAME(ExtGState));
            pdf_dict_put_real(ctx, gs, PDF_NAME(ca), alpha / 255.0);
            pdf_dict_put_real(ctx, gs, PDF_NAME(CA), alpha / 255.0);
            pdf_dict_puts(ctx, states, name, gs);
        }
    }
    fz_always(ctx) pdf_drop_obj(ctx, gs);
    fz_catch(ctx)
    {
        logCaught(ctx, "adding an opacity state");
        ok = false;
    }
    return ok ? std::string(name) : std::string();
}

// The mark that opens an edited paragraph: what a reader of the file needs to get it back (its
// width, alignment, decorations), and for lines written in place of a read paragraph's changed
// lines, the baselines of the read lines they go on from and into.
std::string paragraphMark(const ParagraphImpl& p, const SplicePiece* piece)
{
    const int n = static_cast<int>(p.chars16.size());
    // Decoration ranges, so a reader of the file gets them back with the text.
    std::string decorations;
    const bool whole = !piece || (piece->from == 0 && piece->to == static_cast<int>(p.lines.size()));
    for (int k = 0; k < n && whole;) {
        const int bits = (p.styles[k].underline ? 1 : 0) | (p.styles[k].strike ? 2 : 0);
        int end = k + 1;
        while (end < n && ((p.styles[end].underline ? 1 : 0) | (p.styles[end].strike ? 2 : 0)) == bits)
            ++end;
        if (bits)
            decorations += ' ' + std::to_string(k) + ' ' + std::to_string(end) + ' ' + std::to_string(bits);
        k = end;
    }
    std::string joins;
    if (piece && std::isfinite(piece->prevBaseline))
        joins += " /Prev " + num(piece->prevBaseline);
    if (piece && std::isfinite(piece->nextBaseline))
        joins += " /Next " + num(piece->nextBaseline);
    return "/OvdPara <</W " + num(p.width) + " /A " + std::to_string(p.alignment) + " /AW " +
           (p.autoWidth ? "1" : "0") + (decorations.empty() ? "" : " /D [" + decorations.substr(1) + "]") + joins +
           ">> BDC\n";
}

// The text matrix and TJ that draw units [k, end) of a line in one format, at the layout's places.
void runGlyphs(const ParagraphImpl& p, const ParaLine& line, int k, int end, std::string& out)
{
    const CharStyle& s = p.styles[k];
    const float size = scriptSize(s);
    const float th = s.hScale / 100.f;
    // Right-to-left text is drawn from left to right, as readers that group glyphs into words
    // in drawing order expect (and as word processors write it).
    std::vector<int> drawn;
    bool turned = false;
    for (int c = k; c < end; ++c) {
        // Only drawn units are placed: a glyph of several units (a ligature) spans them all.
        if (!p.chars[c].lowSurrogate && !p.layout.codes[c].empty())
            drawn.push_back(c);
        turned = turned || p.chars[c].rtl;
    }
    // Where a glyph starts: its units' left edge. Right to left, the glyph's later units (the
    // alef of a lam-alef) stand left of its first one.
    std::vector<float> left(static_cast<size_t>(end - k), 0.f);
    const auto readGlyph = [&p](int u) {
        const int o = u < static_cast<int>(p.layout.origin.size()) ? p.layout.origin[u] : -1;
        return o >= 0 && o < static_cast<int>(p.layout.source.chars.size()) ? p.layout.source.chars[o].glyph
                                                                            : p.chars[u].glyph;
    };
    for (int c : drawn) {
        float x = p.chars[c].x0;
        const int glyph = readGlyph(c);
        for (int u = c + 1;
             turned && u < end && p.layout.codes[u].empty() && p.chars16[u] != u'\n' &&
             (p.chars[u].lowSurrogate || (u < static_cast<int>(p.layout.joined.size()) && p.layout.joined[u]) ||
              (glyph >= 0 && readGlyph(u) == glyph));
             ++u)
            x = std::min(x, p.chars[u].x0);
        left[static_cast<size_t>(c - k)] = x + p.chars[c].ox;
    }
    const auto at = [&](int c) { return static_cast<double>(left[static_cast<size_t>(c - k)]); };
    if (turned)
        std::stable_sort(drawn.begin(), drawn.end(), [&](int a, int b) {
            const double xa = at(a), xb = at(b);
            // At one place, a glyph of no width (drawn into the next) first.
            return xa != xb ? xa < xb : p.layout.advances[a] < p.layout.advances[b];
        });
    const int start = drawn.empty() ? k : drawn.front();
    const double origin = drawn.empty() ? p.chars[k].x0 + p.chars[k].ox : at(start);
    out += "1 0 " + std::string(s.fakeItalic ? (s.slant > 0.f ? num(s.slant) : "0.2") : "0") + " 1 " + num(origin) +
           ' ' + num(line.baseline + p.chars[k].dy) + " Tm [";
    // Glyph by glyph at the layout's positions; a gap the fonts do not make becomes a
    // displacement.
    double pen = origin;
    std::string codes;
    auto flushCodes = [&] {
        if (!codes.empty())
            out += hex(codes);
        codes.clear();
    };
    for (int c : drawn) {
        const double place = at(c); // a shaped mark sits off its place
        const double gap = place - pen;
        if (std::fabs(gap) > 1e-3 && size * th != 0) {
            flushCodes();
            out += num(-gap * 1000.0 / (size * th));
            pen = place;
        }
        codes += p.layout.codes[c];
        pen += p.layout.advances[c];
    }
    flushCodes();
    out += "] TJ\n";
}

// The underline and strike-out of units [k, end) of a line, as filled rectangles.
bool runDecorations(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, const ParagraphImpl& p, const ParaLine& line,
                    int k, int end, std::string& r)
{
    const CharStyle& s = p.styles[k];
    float x0 = p.chars[k].x0, x1 = p.chars[end - 1].x1;
    // Right to left, the run's units do not go from left to right.
    const bool turned =
        std::any_of(p.chars.begin() + k, p.chars.begin() + end, [](const ParaChar& c) { return c.rtl; });
    for (int c = k; turned && c < end; ++c) {
        x0 = std::min(x0, p.chars[c].x0);
        x1 = std::max(x1, p.chars[c].x1);
    }
    bool ok = true;
    r += colorOp(s.color, "rg") + '\n';
    if (s.color >> 24 != 255) {
        const std::string state = alphaState(ctx, doc, pageObj, static_cast<int>(s.color >> 24));
        ok = !state.empty();
        r += pdfName(state) + " gs\n";
    }
    const float thick = std::max(0.05f * s.size, 0.3f);
    if (s.underline)
        r += num(x0) + ' ' + num(line.baseline - 0.12f * s.size - thick / 2) + ' ' + num(x1 - x0) + ' ' + num(thick) +
             " re f\n";
    if (s.strike)
        r += num(x0) + ' ' + num(line.baseline + 0.28f * s.size - thick / 2) + ' ' + num(x1 - x0) + ' ' + num(thick) +
             " re f\n";
    return ok;
}

// One edited paragraph as marked content, appended to `out` (with a piece: only the piece's
// lines); false when a font or state it needs cannot be added to the page's resources.
bool paragraphText(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, ParagraphImpl& p, const fz_matrix& inverseCtm,
                   std::string& out, const SplicePiece* piece = nullptr)
{
    out += "q\n";
    if (!isIdentity(inverseCtm))
        out += matrixOp(inverseCtm);
    if (p.isTurned())
        out += matrixOp(fz_make_matrix(static_cast<float>(p.turn[0]), static_cast<float>(p.turn[1]),
                                       static_cast<float>(p.turn[2]), static_cast<float>(p.turn[3]),
                                       static_cast<float>(p.turn[4]), static_cast<float>(p.turn[5])));
    out += paragraphMark(p, piece);

    std::string rects;
    int currentAlpha = 255;
    bool ok = true;
    auto setAlpha = [&](std::string& target, int alpha) {
        if (alpha == currentAlpha)
            return;
        const std::string state = alphaState(ctx, doc, pageObj, alpha);
        ok = ok && !state.empty();
        target += pdfName(state) + " gs\n";
        currentAlpha = alpha;
    };
    out += "BT\n0 Tw 0 Tc 100 Tz 0 Ts 0 Tr\n";
    std::map<EditFont*, std::string> names;
    const size_t from = piece ? static_cast<size_t>(piece->from) : 0;
    const size_t to = piece ? static_cast<size_t>(piece->to) : p.lines.size();
    for (size_t li = from; li < to && li < p.lines.size(); ++li) {
        const ParaLine& line = p.lines[li];
        int k = line.first;
        while (k < line.end) {
            if (p.chars16[k] == u'\n' || p.chars[k].lowSurrogate) {
                ++k;
                continue;
            }
            const CharStyle& s = p.styles[k];
            int end = k + 1;
            while (end < line.end && p.chars16[end] != u'\n' &&
                   (p.chars[end].lowSurrogate || (p.styles[end] == s && p.chars[end].dy == p.chars[k].dy)))
                ++end;
            auto found = names.find(s.font);
            if (found == names.end()) {
                std::string name = s.font ? s.font->resourceName(ctx, doc, pageObj) : std::string();
                if (name.empty()) {
                    logLine("ERROR", "an edited paragraph's font cannot be placed on its page");
                    return false;
                }
                found = names.emplace(s.font, name).first;
            }
            const float size = scriptSize(s);
            setAlpha(out, static_cast<int>(s.color >> 24));
            out += pdfName(found->second) + ' ' + num(size) + " Tf " + colorOp(s.color, "rg");
            if (s.fakeBold)
                out += ' ' + colorOp(s.color, "RG") + ' ' + num(size * 0.03) + " w 2 Tr";
            else
                out += " 0 Tr";
            out += ' ' + num(s.charSpacing) + " Tc " + num(s.hScale) + " Tz " + num(scriptRise(s)) + " Ts\n";
            runGlyphs(p, line, k, end, out);
            if ((s.underline || s.strike) && !runDecorations(ctx, doc, pageObj, p, line, k, end, rects))
                ok = false;
            k = end;
        }
    }
    out += "ET\n";
    if (!rects.empty()) {
        setAlpha(out, 255);
        out += rects;
    }
    out += "EMC\nQ\n";
    if (!ok)
        logLine("ERROR", "an edited paragraph's opacity cannot be set on its page");
    return ok;
}

// The paragraph's text as last written while its layout has not changed since (a paragraph only
// pushed down, say, is written once, not at every keystroke above it); null when it cannot be
// written.
const std::string* writtenText(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, ParagraphImpl& p,
                               const fz_matrix& inverseCtm)
{
    ParagraphImpl::Written& w = p.written;
    const bool sameCtm = w.ctm.a == inverseCtm.a && w.ctm.b == inverseCtm.b && w.ctm.c == inverseCtm.c &&
                         w.ctm.d == inverseCtm.d && w.ctm.e == inverseCtm.e && w.ctm.f == inverseCtm.f;
    if (!w.valid || w.generation != p.layout.generation || !sameCtm) {
        w.valid = false;
        w.text.clear();
        if (!paragraphText(ctx, doc, pageObj, p, inverseCtm, w.text))
            return nullptr;
        w.ctm = inverseCtm;
        w.generation = p.layout.generation;
        w.valid = true;
    }
    return &w.text;
}

// A piece of a paragraph's lines as written into the page's content, with what ends the page's
// text object before it and begins it again after it at the line matrix it had; as last written
// while the layout has not changed since. Null when it cannot be written.
const std::string* writtenPiece(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, const SplicePiece& piece)
{
    ParagraphImpl& p = *piece.p;
    ParagraphImpl::Written& w = p.written;
    if (w.piecesGeneration != p.layout.generation) {
        w.pieces.clear();
        w.piecesGeneration = p.layout.generation;
    }
    for (const ParagraphImpl::Written::Piece& k : w.pieces)
        if (k.from == piece.from && k.to == piece.to && k.at == piece.at && k.afterOp == piece.afterOp)
            return &k.text;
    ParagraphImpl::Written::Piece made;
    made.from = piece.from;
    made.to = piece.to;
    made.at = piece.at;
    made.afterOp = piece.afterOp;
    made.text = piece.split ? "\nET\n" : "\n";
    if (!paragraphText(ctx, doc, pageObj, p, fz_invert_matrix(piece.ctm), made.text, &piece))
        return nullptr;
    if (piece.split) {
        made.text += "BT\n";
        for (double v : piece.lineMatrix)
            made.text += exactNum(v) + ' ';
        made.text += "Tm\n";
    }
    w.pieces.push_back(std::move(made));
    return &w.pieces.back().text;
}

// The op with the listed glyphs blanked: each run of them becomes a displacement as wide. A ' or "
// takes `move` after its next-line move.
std::string blankedOp(const PageContent& content, const Op& op, const std::vector<int>& glyphs,
                      const std::string& move = {})
{
    const ContentSource& src = content.source();
    const Operand* operands = src.operandsOf(op);
    const auto& all = content.glyphs();
    auto stringPieces = [&](uint32_t element, const Operand& string) {
        std::string out;
        const std::string_view bytes = src.text(string);
        uint32_t position = 0;
        double pending = 0.0;
        bool havePending = false;
        auto flushPending = [&] {
            if (havePending)
                out += ' ' + exactNum(pending) + ' ';
            pending = 0.0;
            havePending = false;
        };
        for (int gi : glyphs) {
            const Glyph& g = all[gi];
            if (g.element != element)
                continue;
            if (g.byteBegin > position) {
                flushPending();
                out += hex(std::string(bytes.substr(position, g.byteBegin - position)));
            }
            if (g.fontSize * g.hScale != 0) {
                pending -= g.advance;
                havePending = true;
            }
            position = g.byteBegin + g.byteLength;
        }
        flushPending();
        if (position < bytes.size())
            out += hex(std::string(bytes.substr(position)));
        return out;
    };
    std::string array = "[";
    if (op.code == OpCode::TJ) {
        uint32_t element = 0;
        for (uint32_t i = 0; i < op.operandCount; ++i) {
            const Operand& o = operands[i];
            if (o.kind == TokenKind::ArrayOpen || o.kind == TokenKind::ArrayClose)
                continue;
            if (o.kind == TokenKind::String)
                array += stringPieces(element, o);
            else
                array += ' ' + std::string(src.bytes, o.begin, o.end - o.begin) + ' ';
            ++element;
        }
    } else {
        for (uint32_t i = op.operandCount; i > 0; --i)
            if (operands[i - 1].kind == TokenKind::String) {
                array += stringPieces(0, operands[i - 1]);
                break;
            }
    }
    array += "] TJ";
    std::string prefix;
    if (op.code == OpCode::Quote) {
        prefix = "T* ";
    } else if (op.code == OpCode::DoubleQuote && op.operandCount >= 3) {
        // aw ac (string) ": word and character spacing stay set, then the next line.
        prefix = std::string(src.bytes, operands[0].begin, operands[0].end - operands[0].begin) + " Tw " +
                 std::string(src.bytes, operands[1].begin, operands[1].end - operands[1].begin) + " Tc T* ";
    }
    return prefix + move + array;
}

// Whether another page uses any of this page's content streams, in `shared`; false when the page
// tree cannot be read.
bool streamsShared(fz_context* ctx, pdf_document* doc, int pageObjNum, pdf_obj* contents, bool& shared)
{
    shared = false;
    std::set<int> ours;
    if (pdf_is_indirect(ctx, contents))
        ours.insert(pdf_to_num(ctx, contents));
    if (pdf_is_array(ctx, contents))
        for (int i = 0; i < pdf_array_len(ctx, contents); ++i)
            if (pdf_obj* e = pdf_array_get(ctx, contents, i); pdf_is_indirect(ctx, e))
                ours.insert(pdf_to_num(ctx, e));
    if (ours.empty())
        return true;
    auto usesOurs = [&ours](fz_context* c, pdf_obj* page) {
        pdf_obj* other = pdf_dict_get(c, page, PDF_NAME(Contents));
        if (pdf_is_indirect(c, other) && ours.count(pdf_to_num(c, other)))
            return true;
        for (int k = 0; pdf_is_array(c, other) && k < pdf_array_len(c, other); ++k)
            if (ours.count(pdf_to_num(c, pdf_array_get(c, other, k))))
                return true;
        return false;
    };
    bool ok = true;
    bool found = false;
    fz_var(ok);
    fz_var(found);
    fz_try(ctx)
    {
        const int count = pdf_count_pages(ctx, doc);
        for (int i = 0; i < count && !found; ++i) {
            pdf_obj* page = lookupPageObj(ctx, doc, i);
            found = pdf_to_num(ctx, page) != pageObjNum && usesOurs(ctx, page);
        }
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "looking for pages that share a content stream");
        ok = false;
    }
    shared = found;
    return ok;
}

// An object painted from its write-side state where `here` is the transformation in force,
// appended to `out`; false when its opacity state cannot be added to the page's resources.
bool objectText(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, const ContentSource& src, const PageObject& o,
                const fz_matrix& here, std::string& out)
{
    if (std::fabs(here.a * here.d - here.b * here.c) < 1e-12f)
        return true;
    std::string text = "q\n" + matrixOp(fz_concat(o.matrix, fz_invert_matrix(here)));
    // An image's matrix maps its unit square; a form's or shading's is the transformation it
    // was read under, which never changes.
    std::string body;
    if (o.kind == OVD_OBJ_IMAGE && !o.resName.empty()) {
        if (o.alpha < 255) {
            const std::string state = alphaState(ctx, doc, pageObj, o.alpha);
            if (state.empty())
                return false;
            text += pdfName(state) + " gs\n";
        }
        body = pdfName(o.resName) + " Do";
    } else if (o.ownOps) {
        body = std::string(src.span(src.ops[o.firstOp]));
    }
    if (!body.empty())
        out += text + body + "\nQ\n";
    return true;
}

// An image's own clip rectangle carried along with the image: the path of the read rectangle
// under the image's change since it was read, as four corners (a turn makes it no rectangle).
std::string movedClip(const ContentSource& src, const PageObject& o)
{
    const Op& op = src.ops[static_cast<size_t>(o.clipOp)];
    const Operand* v = src.operandsOf(op) + (op.operandCount - 4);
    const fz_matrix change = fz_concat(fz_invert_matrix(o.readMatrix), o.matrix);
    const fz_matrix local = fz_concat(fz_concat(o.clipCtm, change), fz_invert_matrix(o.clipCtm));
    const float x = v[0].number, y = v[1].number, w = v[2].number, h = v[3].number;
    if (std::fabs(local.b) < 1e-6f && std::fabs(local.c) < 1e-6f) {
        // Still a rectangle, so a later move finds it again.
        const fz_rect r = fz_transform_rect(fz_make_rect(x, y, x + w, y + h), local);
        return num(r.x0) + ' ' + num(r.y0) + ' ' + num(r.x1 - r.x0) + ' ' + num(r.y1 - r.y0) + " re";
    }
    const fz_point corners[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    std::string out;
    for (int k = 0; k < 4; ++k) {
        const fz_point p = fz_transform_point(corners[k], local);
        out += num(p.x) + ' ' + num(p.y) + (k == 0 ? " m " : " l ");
    }
    return out + "h";
}

// Whether the image carries a clip rectangle of the page's along: its own, once it changed, or the
// one of the picture it replaced.
bool hasOwnClip(const ContentSource& src, const PageObject& o)
{
    const bool carried = o.ownOps ? o.edited && !o.relocated : o.relocated;
    return o.kind == OVD_OBJ_IMAGE && carried && !o.removed && o.clipOp >= 0 &&
           static_cast<size_t>(o.clipOp) < src.ops.size() &&
           src.ops[static_cast<size_t>(o.clipOp)].code == OpCode::re &&
           src.ops[static_cast<size_t>(o.clipOp)].operandCount >= 4 &&
           std::fabs(o.readMatrix.a * o.readMatrix.d - o.readMatrix.b * o.readMatrix.c) > 1e-12f &&
           std::fabs(o.clipCtm.a * o.clipCtm.d - o.clipCtm.b * o.clipCtm.c) > 1e-12f;
}

// A path that follows pushed text: its operators drawn under its page-space shift.
void shiftPath(const ContentSource& src, const PageObject& o, std::map<uint32_t, std::string>& replaced)
{
    if (o.lastOp >= src.ops.size() || std::fabs(o.ctm.a * o.ctm.d - o.ctm.b * o.ctm.c) < 1e-12f)
        return;
    const fz_matrix local = fz_concat(fz_concat(o.ctm, o.shift), fz_invert_matrix(o.ctm));
    replaced[o.firstOp] = "q " + matrixOp(local) + std::string(src.span(src.ops[o.firstOp]));
    if (o.lastOp != o.firstOp)
        replaced[o.lastOp] = std::string(src.span(src.ops[o.lastOp]));
    replaced[o.lastOp] += "\nQ";
}

// The first text end at or after `lastOp` that the page's own text does not run on across: a
// paragraph written between two glyphs of one word (a link's text set apart from its bracket)
// splits that word for a reader that groups glyphs in drawing order. The page's end when a few
// text ends on there is none.
std::map<uint32_t, fz_matrix>::const_iterator cleanTextEnd(const PageContent& content, uint32_t lastOp,
                                                           const std::vector<char>& blanked)
{
    const auto& glyphs = content.glyphs();
    int tries = 0;
    for (auto it = content.textEndCtm.lower_bound(lastOp); it != content.textEndCtm.end(); ++it) {
        if (++tries > 16)
            break;
        auto next = std::lower_bound(glyphs.begin(), glyphs.end(), it->first,
                                     [](const Glyph& g, uint32_t op) { return g.op < op; });
        if (next == glyphs.end() || next == glyphs.begin())
            return it;
        const Glyph& a = *(next - 1);
        const Glyph& b = *next;
        const float size = std::max(a.size, b.size);
        const float gap = b.x - (a.x + a.width);
        const bool runsOn = !blanked[next - glyphs.begin() - 1] && !blanked[next - glyphs.begin()] &&
                            std::fabs(a.y - b.y) <= 0.3f * size && gap >= -0.1f * size && gap <= 0.3f * size;
        if (!runsOn)
            return it;
    }
    return content.textEndCtm.end();
}

// Whether the op's operands open more arrays or dictionaries than they close.
bool leavesOpen(const ContentSource& src, const Op& op)
{
    int depth = 0;
    for (uint32_t k = 0; k < op.operandCount && op.firstOperand + k < src.operands.size(); ++k) {
        const TokenKind kind = src.operands[op.firstOperand + k].kind;
        if (kind == TokenKind::ArrayOpen || kind == TokenKind::DictOpen)
            ++depth;
        else if ((kind == TokenKind::ArrayClose || kind == TokenKind::DictClose) && depth > 0)
            --depth;
    }
    return depth > 0;
}

// Whether the page's content streams are those its content was read from: a /Contents
// reference that named no object then may name one made since.
bool readFrom(fz_context* ctx, const PageContent& content, pdf_obj* contents)
{
    const std::vector<int>& read = content.contentStreams;
    auto known = [&](pdf_obj* stream) {
        return !pdf_is_stream(ctx, stream) ||
               std::find(read.begin(), read.end(), pdf_to_num(ctx, stream)) != read.end();
    };
    if (!pdf_is_array(ctx, contents))
        return known(contents);
    for (int k = 0; k < pdf_array_len(ctx, contents); ++k)
        if (!known(pdf_array_get(ctx, contents, k)))
            return false;
    return true;
}

} // namespace

namespace {

// What a write changes of the page's operators: glyphs to blank by operator, paragraphs to write
// after which operator or at the end, and operators rewritten or objects painted at a place.
struct WritePlan {
    std::map<uint32_t, std::vector<int>> blanks;
    std::map<uint32_t, std::vector<ParagraphImpl*>> after;
    std::vector<ParagraphImpl*> atEnd;
    std::map<uint32_t, std::string> replaced;
    std::map<int64_t, std::string> placed;
    // Runs of lines of paragraphs that keep others as read, written before or after an operator.
    std::map<uint32_t, std::vector<const SplicePiece*>> piecesBefore;
    std::map<uint32_t, std::vector<const SplicePiece*>> piecesAfter;
    // Bytes that form no operator at the end of a stream (a stream cut short, ending inside a
    // string, say) are left out: they would swallow whatever is written after them. So are
    // operands that leave an array or a dictionary open anywhere: the drawing code drops them,
    // and other readers would take the rest of the page, and what is written after it, into them.
    std::vector<std::pair<uint32_t, uint32_t>> cutTails;
};

// Each edited paragraph's read glyphs blanked (those of lines it keeps as read aside), and the
// paragraph written after the first text end after its last glyph that the page's own text does
// not run on across (at the end without); `blanked` gets the glyphs blanked.
void planWholeParagraphs(const PageContent& content, const LineMoves& moves, const LineSplices& splices,
                         WritePlan& plan, std::vector<char>& blanked)
{
    const auto& glyphs = content.glyphs();
    plan.blanks.clear();
    plan.after.clear();
    plan.atEnd.clear();
    auto blank = [&](const ParagraphImpl& p) {
        for (int gi : p.layout.sourceGlyphs)
            if (!splices.kept[size_t(gi)])
                plan.blanks[glyphs[gi].op].push_back(gi);
    };
    for (const auto& p : content.removedParagraphs())
        if (!p->layout.sourceGlyphs.empty())
            blank(*p);
    for (int i = 0; i < content.paragraphCount(); ++i) {
        const ParagraphImpl& p = *content.paragraph(i);
        if (p.edited && !moves.moved.count(&p))
            blank(p);
    }
    blanked.assign(glyphs.size(), 0);
    for (const auto& [op, list] : plan.blanks)
        for (int gi : list)
            blanked[gi] = 1;
    for (int i = 0; i < content.paragraphCount(); ++i) {
        ParagraphImpl& p = *content.paragraph(i);
        if (!p.edited || moves.moved.count(&p) || splices.spliced.count(&p))
            continue;
        if (p.layout.sourceGlyphs.empty()) {
            plan.atEnd.push_back(&p);
            continue;
        }
        uint32_t lastOp = 0;
        for (int gi : p.layout.sourceGlyphs)
            lastOp = std::max(lastOp, glyphs[gi].op);
        auto et = cleanTextEnd(content, lastOp, blanked);
        const fz_matrix& m = et != content.textEndCtm.end() ? et->second : fz_identity;
        if (et == content.textEndCtm.end() || std::fabs(m.a * m.d - m.b * m.c) < 1e-12f) {
            plan.atEnd.push_back(&p);
            continue;
        }
        plan.after[et->first].push_back(&p);
    }
}

// The edited paragraphs as planWholeParagraphs writes them, but those that keep lines as read:
// their changed lines are written in place, unless a piece would no longer meet its lines in
// order, which makes its paragraph written whole.
void planParagraphs(const PageContent& content, const LineMoves& moves, LineSplices& splices, WritePlan& plan)
{
    const auto& glyphs = content.glyphs();
    std::vector<char> blanked;
    for (;;) {
        planWholeParagraphs(content, moves, splices, plan, blanked);
        std::set<uint32_t> writtenAfter;
        for (const auto& entry : plan.after)
            writtenAfter.insert(entry.first);
        std::set<const ParagraphImpl*> misfits;
        for (const SplicePiece& piece : splices.pieces)
            if (!pieceFits(content, piece, blanked, writtenAfter))
                misfits.insert(piece.p);
        if (misfits.empty())
            break;
        for (const ParagraphImpl* p : misfits)
            dropSplice(splices, p);
    }
    plan.piecesBefore.clear();
    plan.piecesAfter.clear();
    for (const SplicePiece& piece : splices.pieces)
        (piece.afterOp ? plan.piecesAfter : plan.piecesBefore)[piece.at].push_back(&piece);
    for (auto& [op, list] : plan.blanks) {
        std::sort(list.begin(), list.end(), [&](int a, int b) {
            return glyphs[a].element != glyphs[b].element ? glyphs[a].element < glyphs[b].element
                                                          : glyphs[a].byteBegin < glyphs[b].byteBegin;
        });
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
}

void planCutTails(const ContentSource& src, WritePlan& plan)
{
    for (const Op& op : src.ops) {
        if (op.code != OpCode::Opaque)
            continue;
        if (leavesOpen(src, op)) {
            plan.cutTails.emplace_back(op.begin, op.end);
            continue;
        }
        const int stream = src.streamOf(op.begin);
        const uint32_t streamEnd = stream >= 0 && size_t(stream) < src.streamEnds.size()
                                       ? src.streamEnds[size_t(stream)]
                                       : static_cast<uint32_t>(src.bytes.size());
        uint32_t rest = op.end;
        while (rest < streamEnd && std::isspace(static_cast<unsigned char>(src.bytes[rest])))
            ++rest;
        if (rest >= streamEnd)
            plan.cutTails.emplace_back(op.begin, streamEnd);
    }
}

// Page objects changed through the write side: their own operators rewritten or blanked, and those
// that left their place painted where they went. Throws (MuPDF) when one cannot be written.
void planObjects(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, PageContent& content, WritePlan& plan)
{
    const ContentSource& src = content.source();
    for (const PageObject& o : content.objects()) {
        if (o.ownOps && (o.removed || o.relocated)) {
            for (uint32_t k = o.firstOp; k <= o.lastOp && k < src.ops.size(); ++k)
                plan.replaced[k].clear();
        } else if (o.ownOps && o.edited && o.firstOp < src.ops.size()) {
            plan.replaced[o.firstOp].clear();
            if (!objectText(ctx, doc, pageObj, src, o, o.ctm, plan.replaced[o.firstOp]))
                fz_throw(ctx, FZ_ERROR_GENERIC, "an edited object cannot be written");
            if (hasOwnClip(src, o))
                plan.replaced[static_cast<uint32_t>(o.clipOp)] = movedClip(src, o);
        }
        if (!o.removed && (o.relocated || !o.ownOps) &&
            !objectText(ctx, doc, pageObj, src, o, o.place.ctm, plan.placed[o.place.afterOp]))
            fz_throw(ctx, FZ_ERROR_GENERIC, "a moved object cannot be written");
        if (!o.ownOps && hasOwnClip(src, o))
            plan.replaced[static_cast<uint32_t>(o.clipOp)] = movedClip(src, o);
        if (o.kind == OVD_OBJ_PATH && o.ownOps && !o.removed && !isIdentity(o.shift))
            shiftPath(src, o, plan.replaced);
    }
}

const std::vector<int> kNoGlyphs;

// Copies the page's bytes to `out` as read, from where the last copy stopped up to `end`; streams
// are joined at a line break, and the cut tails left out.
struct ByteCopier {
    const ContentSource& src;
    const std::vector<std::pair<uint32_t, uint32_t>>& cutTails;
    std::string& out;
    uint32_t position = 0;
    size_t stream = 0;
    size_t cut = 0;
    void copyTo(uint32_t end)
    {
        while (position < end) {
            while (stream < src.streamEnds.size() && src.streamEnds[stream] <= position) {
                out += '\n';
                ++stream;
            }
            if (cut < cutTails.size() && position >= cutTails[cut].first) {
                position = std::max(position, std::min(end, cutTails[cut].second));
                if (position >= cutTails[cut].second)
                    ++cut;
                continue;
            }
            uint32_t stop = stream < src.streamEnds.size() ? std::min(end, src.streamEnds[stream]) : end;
            if (cut < cutTails.size())
                stop = std::min(stop, cutTails[cut].first);
            out.append(src.bytes, position, stop - position);
            position = stop;
        }
    }
};

// Appends the pieces' texts. Throws (MuPDF) when one cannot be written.
void writePieces(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, const std::vector<const SplicePiece*>& pieces,
                 std::string& out)
{
    for (const SplicePiece* piece : pieces) {
        const std::string* text = writtenPiece(ctx, doc, pageObj, *piece);
        if (!text)
            fz_throw(ctx, FZ_ERROR_GENERIC, "an edited paragraph's lines cannot be written");
        out += *text;
    }
}

// The page's operators as read with the plan's changes spliced in; answers the q depth left open
// at the end. Throws (MuPDF) when an edited paragraph cannot be written.
int spliceOperators(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, PageContent& content,
                    const LineMoves& moves, const WritePlan& plan, ByteCopier& copier)
{
    const ContentSource& src = content.source();
    std::string& out = copier.out;
    int depth = 0;
    for (uint32_t i = 0; i < src.ops.size(); ++i) {
        const Op& op = src.ops[i];
        if (op.code == OpCode::q)
            ++depth;
        else if (op.code == OpCode::Q && depth > 0)
            --depth;
        auto b = plan.blanks.find(i);
        auto a = plan.after.find(i);
        auto r = plan.replaced.find(i);
        auto pl = plan.placed.find(i);
        auto moveBefore = moves.before.find(i);
        auto moveAfter = moves.after.find(i);
        auto moveQuote = moves.quote.find(i);
        auto pieceBefore = plan.piecesBefore.find(i);
        auto pieceAfter = plan.piecesAfter.find(i);
        if (b == plan.blanks.end() && a == plan.after.end() && r == plan.replaced.end() && pl == plan.placed.end() &&
            moveBefore == moves.before.end() && moveAfter == moves.after.end() && moveQuote == moves.quote.end() &&
            pieceBefore == plan.piecesBefore.end() && pieceAfter == plan.piecesAfter.end())
            continue;
        copier.copyTo(op.begin);
        if (moveBefore != moves.before.end())
            out += moveBefore->second;
        // After the move taken back: a piece puts the line matrix back as the page had it here.
        if (pieceBefore != plan.piecesBefore.end())
            writePieces(ctx, doc, pageObj, pieceBefore->second, out);
        if (r != plan.replaced.end()) {
            out += r->second;
            copier.position = op.end;
        } else if (moveQuote != moves.quote.end()) {
            out += blankedOp(content, op, b != plan.blanks.end() ? b->second : kNoGlyphs, moveQuote->second);
            copier.position = op.end;
        } else if (b != plan.blanks.end()) {
            auto& kept = content.blankCache[i];
            if (kept.first != b->second) {
                kept.second = blankedOp(content, op, b->second);
                kept.first = b->second;
            }
            out += kept.second;
            copier.position = op.end;
        } else {
            copier.copyTo(op.end);
        }
        if (moveAfter != moves.after.end())
            out += '\n' + moveAfter->second;
        if (pieceAfter != plan.piecesAfter.end())
            writePieces(ctx, doc, pageObj, pieceAfter->second, out);
        if (a != plan.after.end()) {
            const fz_matrix inverse = fz_invert_matrix(content.textEndCtm[i]);
            for (ParagraphImpl* p : a->second) {
                const std::string* text = writtenText(ctx, doc, pageObj, *p, inverse);
                if (!text)
                    fz_throw(ctx, FZ_ERROR_GENERIC, "an edited paragraph cannot be written");
                out += '\n';
                out += *text;
            }
        }
        if (pl != plan.placed.end())
            out += '\n' + pl->second;
    }
    return depth;
}

// The written content into the page's own streams, or a fresh one when the streams are shared with
// other pages or are not those the content was read from. Throws (MuPDF) on failure; `buffer` is
// the caller's to drop.
void storeContent(fz_context* ctx, pdf_document* doc, pdf_obj* pageObj, PageContent& content, const std::string& out,
                  fz_buffer*& buffer)
{
    pdf_obj* contents = pdf_dict_get(ctx, pageObj, PDF_NAME(Contents));
    bool ownStreams = content.streamChecked;
    const bool streamsOk =
        (pdf_is_stream(ctx, contents) || (pdf_is_array(ctx, contents) && pdf_array_len(ctx, contents) > 0 &&
                                          pdf_is_stream(ctx, pdf_array_get(ctx, contents, 0)))) &&
        readFrom(ctx, content, contents);
    bool shared = false;
    if (!ownStreams && streamsOk) {
        if (!streamsShared(ctx, doc, content.pageObjNum(), contents, shared))
            fz_throw(ctx, FZ_ERROR_GENERIC, "the pages sharing the content cannot be found");
        ownStreams = !shared;
    }
    buffer = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(out.data()), out.size());
    if (!ownStreams || !streamsOk) {
        pdf_obj* fresh = pdf_add_stream(ctx, doc, buffer, nullptr, 0);
        pdf_dict_put_drop(ctx, pageObj, PDF_NAME(Contents), fresh);
        content.contentStreams.assign(1, pdf_to_num(ctx, fresh));
    } else if (pdf_is_stream(ctx, contents)) {
        pdf_update_stream(ctx, doc, contents, buffer, 0);
    } else {
        pdf_update_stream(ctx, doc, pdf_array_get(ctx, contents, 0), buffer, 0);
        fz_drop_buffer(ctx, buffer);
        buffer = fz_new_buffer(ctx, 1);
        for (int k = 1; k < pdf_array_len(ctx, contents); ++k)
            if (pdf_is_stream(ctx, pdf_array_get(ctx, contents, k)))
                pdf_update_stream(ctx, doc, pdf_array_get(ctx, contents, k), buffer, 0);
    }
    content.streamChecked = true;
}

// Whether `content` names the resource `name` (as "/name" ending at a delimiter).
bool namesResource(const std::string& content, const char* name)
{
    const std::string key = std::string("/") + name;
    for (size_t at = content.find(key); at != std::string::npos; at = content.find(key, at + 1)) {
        const size_t end = at + key.size();
        if (end >= content.size() || std::isspace(static_cast<unsigned char>(content[end])) ||
            std::strchr("/[]()<>{}%", content[end]))
            return true;
    }
    return false;
}

// A font placed for an edit that the page's text no longer draws with (a letter typed, drawn and
// undone) leaves the page's resources: nothing in the file then leads to its program, which the
// save would otherwise write whole. The page's own font dictionary only; placed again when needed.
void dropUnusedPlacedFonts(fz_context* ctx, DocCore& core, pdf_obj* pageObj, const std::string& content)
{
    pdf_obj* resources = pdf_dict_get(ctx, pageObj, PDF_NAME(Resources));
    pdf_obj* fonts = pdf_dict_get(ctx, resources, PDF_NAME(Font));
    if (!pdf_is_dict(ctx, fonts) || pdf_is_indirect(ctx, fonts) || pdf_is_indirect(ctx, resources))
        return;
    const auto placed = [&](pdf_obj* value) {
        if (!pdf_is_indirect(ctx, value))
            return false;
        for (const auto& f : core.systemFonts)
            if (f->object() && pdf_to_num(ctx, f->object()) == pdf_to_num(ctx, value))
                return true;
        return false;
    };
    for (int i = pdf_dict_len(ctx, fonts) - 1; i >= 0; --i) {
        char name[128];
        fz_strlcpy(name, pdf_to_name(ctx, pdf_dict_get_key(ctx, fonts, i)), sizeof name);
        if (placed(pdf_dict_get_val(ctx, fonts, i)) && !namesResource(content, name))
            pdf_dict_dels(ctx, fonts, name);
    }
}

} // namespace

bool writeContent(fz_context* ctx, PageContent& content)
{
    DocCore& core = *content.core();
    if (!core.pdf || content.isDetached())
        return false;
    core.settleBeforeChange(ctx);
    pdf_document* doc = core.pdf;
    const ContentSource& src = content.source();
    if (src.damaged) {
        logLine("ERROR", "page object %d: its content is damaged and cannot be written back", content.pageObjNum());
        return false;
    }
    LineSplices splices = lineSplices(content);
    const LineMoves moves = lineMoves(content, splices.kept);
    // Outside the guarded block: a MuPDF error jumps past destructors.
    WritePlan plan;
    planParagraphs(content, moves, splices, plan);
    planCutTails(src, plan);
    std::string out;
    ByteCopier copier{src, plan.cutTails, out};
    bool ok = true;
    fz_var(ok);
    pdf_obj* pageObj = nullptr;
    fz_buffer* buffer = nullptr;
    fz_var(pageObj);
    fz_var(buffer);
    fz_try(ctx)
    {
        pageObj = pdf_load_object(ctx, doc, content.pageObjNum());
        planObjects(ctx, doc, pageObj, content, plan);
        const auto placedAtEnd = plan.placed.find(PaintPlace::kAtEnd);
        const bool wrap = !plan.atEnd.empty() || placedAtEnd != plan.placed.end();
        out.reserve(src.bytes.size() + 1024);
        if (wrap)
            out += "q\n";
        if (auto first = plan.placed.find(-1); first != plan.placed.end())
            out += first->second;
        const int depth = spliceOperators(ctx, doc, pageObj, content, moves, plan, copier);
        copier.copyTo(static_cast<uint32_t>(src.bytes.size()));
        if (wrap) {
            out += '\n';
            for (int k = 0; k < depth; ++k)
                out += "Q ";
            out += "Q\n";
            for (ParagraphImpl* p : plan.atEnd) {
                const std::string* text = writtenText(ctx, doc, pageObj, *p, fz_identity);
                if (!text)
                    fz_throw(ctx, FZ_ERROR_GENERIC, "a new paragraph cannot be written");
                out += *text;
            }
            if (placedAtEnd != plan.placed.end())
                out += placedAtEnd->second;
        }
        storeContent(ctx, doc, pageObj, content, out, buffer);
        dropUnusedPlacedFonts(ctx, core, pageObj, out);
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, buffer);
        pdf_drop_obj(ctx, pageObj);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "writing a page's content");
        ok = false;
    }
    if (!ok)
        return false;
    content.dirty = false;
    // What was built from the old content is stale now.
    auto live = core.livePages.find(content.pageObjNum());
    if (live != core.livePages.end())
        live->second->dropLoadedContent(ctx);
    return true;
}

bool paragraphOperators(fz_context* ctx, pdf_document* doc, pdf_obj* owner, ParagraphImpl& p, std::string& out)
{
    return paragraphText(ctx, doc, owner, p, fz_identity, out);
}

bool writeAllEdits(fz_context* ctx, DocCore& core)
{
    bool ok = true;
    for (auto& [num, content] : core.contents)
        if (content->dirty && !writeContent(ctx, *content))
            ok = false;
    return ok;
}

} // namespace ravelith::content
