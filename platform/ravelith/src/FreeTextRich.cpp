/*
 * Keeps a free text annotation as an editable paragraph and writes it back as rich text, plain
 * text and a drawn appearance. On first access freeTextParagraph parses /RC, or /Contents when
 * there is none, over the defaults from /DA and /DS, and stores the model in core.freeTexts under
 * the object number. Later calls return that model, merely fitted to the current /Rect.
 * writeRichFreeText goes the other way and clears the model's dirty flag once everything is
 * written. The parser and the writer share one small CSS vocabulary, so a change to one side
 * usually needs the other.
 */
#include "FreeTextRich.h"

#include "Engine.h"
#include "content/ContentWriter.h"
#include "content/EditFonts.h"
#include "content/PageContent.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

namespace ravelith {

using content::CharStyle;
using content::EditFont;
using content::PageContent;
using content::ParagraphImpl;

namespace {

// Room between the border and the text, besides the border itself.
constexpr float kPadding = 2.f;

// The format a /RC span or /DS gives.
struct RichStyle {
    std::string family;
    float size = 12.f;
    // As 0xRRGGBB, without alpha.
    uint32_t rgb = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    // 0 on the baseline, 1 superscript, 2 subscript.
    int script = 0;
    // -1 while nothing has set it, then 0 left, 1 center, 2 right, 3 justify.
    int align = -1;
};

// A stretch of text in one format. It holds whole code points, so no character is split between
// runs.
struct Run {
    std::u32string text;
    RichStyle style;
};

std::string num(double v)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", std::isfinite(v) ? v : 0.0);
    std::string s = buffer;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

std::string lower(std::string s)
{
    // The unsigned char parameter matters: tolower is undefined for the negative values that bytes
    // above 0x7F would give as plain char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// The list is cut before the quotes come off, so "'Times New Roman', serif" gives Times New Roman.
std::string unquote(std::string s)
{
    s = trim(s);
    if (const size_t comma = s.find(','); comma != std::string::npos)
        s = trim(s.substr(0, comma)); // the first family of a list
    if (s.size() >= 2 && (s.front() == '\'' || s.front() == '"') && s.back() == s.front())
        s = s.substr(1, s.size() - 2);
    return s;
}

// Two to four bytes for anything past ASCII: U+00E9 becomes C3 A9.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Adds two units for a character past the BMP, so callers that keep data per unit must measure how
// far the string grew.
void appendUtf16(std::u16string& out, char32_t c)
{
    if (c >= 0x10000) {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += static_cast<char16_t>(c);
    }
}

// One code point of UTF-16 at `i`, advancing `i` past it.
char32_t nextCodePoint(const std::u16string& s, size_t& i)
{
    const char16_t c = s[i++];
    if ((c & 0xFC00) == 0xD800 && i < s.size() && (s[i] & 0xFC00) == 0xDC00)
        return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (s[i++] - 0xDC00);
    // A half without its partner comes back as it is; i has still moved on by one, so loops over
    // the text end.
    return c;
}

// Leaves rgb alone when it returns false, so a colour that cannot be read keeps the inherited one.
// "#fa0" is widened to "#ffaa00" and gives 0xFFAA00.
bool parseColor(const std::string& value, uint32_t& rgb)
{
    std::string v = lower(trim(value));
    if (v.size() == 4 && v[0] == '#')
        v = std::string("#") + v[1] + v[1] + v[2] + v[2] + v[3] + v[3];
    if (v.size() == 7 && v[0] == '#') {
        char* end = nullptr;
        const unsigned long x = std::strtoul(v.c_str() + 1, &end, 16);
        if (end && *end == 0) {
            rgb = static_cast<uint32_t>(x);
            return true;
        }
    }
    int r = 0, g = 0, b = 0;
    // A blank in a scanf format matches any amount of white space, including none, so the second
    // form also takes blanks before the commas. Channels outside 0 to 255 are clamped.
    if (std::sscanf(v.c_str(), "rgb(%d,%d,%d)", &r, &g, &b) == 3 || std::sscanf(v.c_str(), "rgb( %d , %d , %d )", &r, &g, &b) == 3) {
        rgb = (std::clamp(r, 0, 255) << 16) | (std::clamp(g, 0, 255) << 8) | std::clamp(b, 0, 255);
        return true;
    }
    return false;
}

// strtof stops at the unit, so "12pt" gives 12. Text without a number, zero, negative sizes and
// sizes from 2000 up give the fallback.
float parseSize(const std::string& value, float fallback)
{
    const float v = std::strtof(trim(value).c_str(), nullptr);
    return std::isfinite(v) && v > 0.f && v < 2000.f ? v : fallback;
}

// The declarations of a CSS style attribute, over `s`.
void applyCss(const std::string& css, RichStyle& s)
{
    // Declarations apply in order, so a later one wins over an earlier one. Unknown keys and items
    // without a colon are skipped, and the last item needs no semicolon.
    size_t at = 0;
    while (at < css.size()) {
        size_t end = css.find(';', at);
        if (end == std::string::npos)
            end = css.size();
        const std::string item = css.substr(at, end - at);
        at = end + 1;
        const size_t colon = item.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = lower(trim(item.substr(0, colon)));
        const std::string value = trim(item.substr(colon + 1));
        const std::string lv = lower(value);
        if (key == "font-family") {
            s.family = unquote(value);
        } else if (key == "font-size") {
            s.size = parseSize(value, s.size);
        } else if (key == "color") {
            parseColor(value, s.rgb);
        } else if (key == "font-weight") {
            // Takes words and numbers: "700" counts as bold, while "normal" reads as 0 and clears
            // an inherited bold.
            s.bold = lv.find("bold") != std::string::npos || std::atoi(lv.c_str()) >= 600;
        } else if (key == "font-style") {
            s.italic = lv.find("italic") != std::string::npos || lv.find("oblique") != std::string::npos;
        } else if (key == "text-decoration") {
            // Both flags are set from the one value, so "none" or "underline" alone also clears an
            // inherited strike.
            s.underline = lv.find("underline") != std::string::npos;
            s.strike = lv.find("line-through") != std::string::npos;
        } else if (key == "vertical-align") {
            s.script = lv.find("super") != std::string::npos ? 1 : lv.find("sub") != std::string::npos ? 2 : 0;
        } else if (key == "text-align") {
            s.align = lv == "center" ? 1 : lv == "right" ? 2 : lv == "justify" ? 3 : 0;
        } else if (key == "font") {
            // Shorthand as /DS writes it: [style] [weight] size family.
            std::string rest = value;
            const size_t quote = rest.find_first_of("'\"");
            if (quote != std::string::npos) {
                s.family = unquote(rest.substr(quote));
                rest = rest.substr(0, quote);
            }
            size_t p = 0;
            std::string family;
            while (p < rest.size()) {
                const size_t q = rest.find(' ', p);
                const std::string word = rest.substr(p, q == std::string::npos ? std::string::npos : q - p);
                p = q == std::string::npos ? rest.size() : q + 1;
                const std::string lw = lower(word);
                if (word.empty())
                    continue;
                // Words that are neither a keyword nor a size are joined into the family, so "bold
                // 14pt Times New Roman" gives bold, 14 and Times New Roman.
                if (lw == "bold")
                    s.bold = true;
                else if (lw == "italic")
                    s.italic = true;
                else if (std::isdigit(static_cast<unsigned char>(lw[0])) || lw[0] == '.')
                    s.size = parseSize(word, s.size);
                else if (lw != "normal")
                    family += (family.empty() ? "" : " ") + word;
            }
            if (!family.empty() && quote == std::string::npos)
                s.family = unquote(family);
        }
    }
}

// Appends the code points of UTF-8 text with its entities resolved. An entity that is unknown, too
// long or not closed stays in the text as a plain ampersand with whatever follows it.
void decodeText(const std::string& in, std::u32string& out)
{
    for (size_t i = 0; i < in.size();) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c == '&') {
            const size_t semi = in.find(';', i);
            if (semi != std::string::npos && semi - i <= 10) {
                const std::string name = in.substr(i + 1, semi - i - 1);
                char32_t v = 0;
                if (name == "amp")
                    v = U'&';
                else if (name == "lt")
                    v = U'<';
                else if (name == "gt")
                    v = U'>';
                else if (name == "quot")
                    v = U'"';
                else if (name == "apos")
                    v = U'\'';
                else if (name == "nbsp")
                    v = 0xA0;
                else if (name.size() > 1 && name[0] == '#')
                    v = static_cast<char32_t>(name[1] == 'x' || name[1] == 'X' ? std::strtoul(name.c_str() + 2, nullptr, 16)
                                                                               : std::strtoul(name.c_str() + 1, nullptr, 10));
                // Zero stands for an unknown name as well as for a reference to 0. Surrogates and
                // values past 0x10FFFF are refused here too.
                if (v && v < 0x110000 && (v < 0xD800 || v > 0xDFFF)) {
                    out += v;
                    i = semi + 1;
                    continue;
                }
            }
            out += U'&';
            ++i;
            continue;
        }
        // UTF-8; malformed bytes are dropped.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // A stray continuation byte or a sequence cut off by the end of the text loses one byte,
        // and the scan goes on with the next.
        if (extra < 0 || i + extra >= in.size() + (extra ? 0 : 1)) {
            ++i;
            continue;
        }
        // The lead byte gives the top bits and each following byte adds six: C3 A9 gives 3, then 3
        // << 6 | 0x29 = 0xE9.
        char32_t v = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char d = static_cast<unsigned char>(in[i + k]);
            ok = ok && (d & 0xC0) == 0x80;
            v = (v << 6) | (d & 0x3F);
        }
        i += extra + 1;
        if (ok)
            out += v;
    }
}

// Returns the raw value of an attribute, or an empty string when it is missing or not quoted. The
// closing quote must be the same kind as the opening one, so a style in double quotes can hold a
// font name in single ones.
std::string attribute(const std::string& tag, const char* name)
{
    const std::string key = std::string(name) + "=";
    for (size_t at = tag.find(key); at != std::string::npos; at = tag.find(key, at + 1)) {
        // The name must follow white space, or a search for "style" would also stop inside a
        // longer name that ends in it.
        if (at > 0 && !std::isspace(static_cast<unsigned char>(tag[at - 1])))
            continue;
        const size_t open = at + key.size();
        if (open >= tag.size() || (tag[open] != '"' && tag[open] != '\''))
            return {};
        const size_t close = tag.find(tag[open], open + 1);
        return close == std::string::npos ? std::string() : tag.substr(open + 1, close - open - 1);
    }
    return {};
}

// The runs of an XHTML rich text: paragraphs become line feeds, nested spans inherit.
std::vector<Run> parseRich(const std::string& xhtml, const RichStyle& base, int& align)
{
    std::vector<Run> runs;
    // Each open element has its complete format on the stack, so closing one just pops it. The
    // base format at the bottom stays for text outside any element.
    std::vector<RichStyle> stack{base};
    bool paragraphOpened = false;
    // Text in the same format as the last run is added to it. Alignment is left out of the
    // comparison because it belongs to the whole paragraph, not to characters.
    auto add = [&](const std::u32string& text) {
        if (text.empty())
            return;
        if (!runs.empty() && runs.back().style.family == stack.back().family &&
            std::tie(runs.back().style.size, runs.back().style.rgb, runs.back().style.bold, runs.back().style.italic,
                     runs.back().style.underline, runs.back().style.strike, runs.back().style.script) ==
                std::tie(stack.back().size, stack.back().rgb, stack.back().bold, stack.back().italic,
                         stack.back().underline, stack.back().strike, stack.back().script))
            runs.back().text += text;
        else
            runs.push_back({text, stack.back()});
    };
    size_t i = 0;
    while (i < xhtml.size()) {
        if (xhtml[i] != '<') {
            const size_t next = std::min(xhtml.find('<', i), xhtml.size());
            const std::string raw = xhtml.substr(i, next - i);
            i = next;
            // Indentation between elements is not text.
            if (trim(raw).empty() && raw.find('\n') != std::string::npos)
                continue;
            std::u32string text;
            decodeText(raw, text);
            // Line breaks in the source are just white space in XHTML. The line feeds of the
            // result come from br and from paragraph starts.
            for (char32_t& c : text)
                if (c == U'\r' || c == U'\n')
                    c = U' ';
            add(text);
            continue;
        }
        const size_t close = xhtml.find('>', i);
        if (close == std::string::npos)
            break;
        std::string tag = xhtml.substr(i + 1, close - i - 1);
        i = close + 1;
        if (tag.empty() || tag[0] == '?' || tag[0] == '!')
            continue;
        const bool closing = tag[0] == '/';
        const bool selfClosing = tag.back() == '/';
        // The search for the name's end starts at 1 so that the slash of a closing tag does not
        // end it. A namespace prefix is cut off next, so "xhtml:p" counts as p.
        std::string name = lower(tag.substr(closing ? 1 : 0, tag.find_first_of(" \t\r\n/", 1) - (closing ? 1 : 0)));
        if (const size_t colon = name.find(':'); colon != std::string::npos)
            name = name.substr(colon + 1);
        if (closing) {
            // Closing tags are not matched by name. The size test keeps the base format when the
            // markup closes more than it opened.
            if (stack.size() > 1)
                stack.pop_back();
            continue;
        }
        // Handled before the push below, so an unclosed br leaves nothing on the stack.
        if (name == "br") {
            add(U"\n");
            continue;
        }
        RichStyle s = stack.back();
        // Cleared so that a value found after applyCss is known to come from this element and not
        // from a parent.
        s.align = -1;
        if (name == "b" || name == "strong")
            s.bold = true;
        else if (name == "i" || name == "em")
            s.italic = true;
        else if (name == "u")
            s.underline = true;
        else if (name == "s" || name == "strike")
            s.strike = true;
        else if (name == "sup")
            s.script = 1;
        else if (name == "sub")
            s.script = 2;
        // Applied after the tag's own meaning, so the style attribute wins: a b element with
        // font-weight:normal is not bold.
        applyCss(attribute(tag, "style"), s);
        if (name == "p" || name == "div") {
            // The feed goes between paragraphs and not before the first, so two paragraphs a and b
            // become "a\nb".
            if (paragraphOpened)
                add(U"\n");
            paragraphOpened = true;
            // The model has one alignment for the whole box. One passed in by the caller or set by
            // an earlier paragraph stays, while an alignment on body replaces it.
            if (s.align >= 0 && align < 0)
                align = s.align;
        } else if (name == "body" && s.align >= 0) {
            align = s.align;
        }
        if (!selfClosing)
            stack.push_back(s);
    }
    return runs;
}

// The text of a string, or of a stream as its bytes; empty when it cannot be read.
std::string objectText(fz_context* ctx, pdf_obj* obj)
{
    fz_buffer* buffer = nullptr;
    const char* string = nullptr;
    // Both pointers change inside fz_try and are read after it, so they need fz_var to survive a
    // longjmp.
    fz_var(buffer);
    fz_var(string);
    fz_try(ctx)
    {
        if (pdf_is_stream(ctx, obj))
            buffer = pdf_load_stream(ctx, obj);
        else if (pdf_is_string(ctx, obj))
            string = pdf_to_text_string(ctx, obj);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "reading a text box's text");
        buffer = nullptr;
        string = nullptr;
    }
    // The strings are built out here because a MuPDF error inside the block would skip their
    // destructors. The buffer is dropped as soon as its bytes are copied.
    if (buffer) {
        unsigned char* data = nullptr;
        const size_t length = fz_buffer_storage(ctx, buffer, &data);
        std::string text(reinterpret_cast<const char*>(data), length);
        fz_drop_buffer(ctx, buffer);
        // FE FF marks big-endian UTF-16, so FE FF 00 41 becomes "A". Bytes without the mark go
        // back unchanged.
        if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFE && static_cast<unsigned char>(text[1]) == 0xFF) {
            std::string utf8;
            for (size_t k = 2; k + 1 < text.size(); k += 2) {
                char32_t c = (static_cast<unsigned char>(text[k]) << 8) | static_cast<unsigned char>(text[k + 1]);
                if ((c & 0xFC00) == 0xD800 && k + 3 < text.size()) {
                    const char32_t low = (static_cast<unsigned char>(text[k + 2]) << 8) | static_cast<unsigned char>(text[k + 3]);
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    k += 2;
                }
                appendUtf8(utf8, c);
            }
            return utf8;
        }
        return text;
    }
    return string ? string : "";
}

// The width in /BS comes first, then the third number of /Border, then 1. The result lies between
// 0 and 100.
float borderOf(fz_context* ctx, pdf_obj* dict)
{
    pdf_obj* bs = pdf_dict_get(ctx, dict, PDF_NAME(BS));
    pdf_obj* border = pdf_dict_get(ctx, dict, PDF_NAME(Border));
    float w = 1.f;
    if (pdf_is_number(ctx, pdf_dict_get(ctx, bs, PDF_NAME(W))))
        w = pdf_dict_get_real(ctx, bs, PDF_NAME(W));
    else if (pdf_array_len(ctx, border) >= 3)
        w = pdf_array_get_real(ctx, border, 2);
    return std::isfinite(w) ? std::clamp(w, 0.f, 100.f) : 1.f;
}

// Distance from the rectangle to the text on each side, 3 for a border of 1. Placing the text and
// growing the box must use the same value, or the box would shift the text with each write.
float paddingOf(fz_context* ctx, pdf_obj* dict) { return borderOf(ctx, dict) + kPadding; }

// RGB of a colour array, false when there is none (or it is empty: transparent).
bool colorOf(fz_context* ctx, pdf_obj* dict, pdf_obj* key, float rgb[3])
{
    // Three numbers are RGB and one is a grey used for all channels. Any other count gives false
    // and leaves rgb unset, so callers must test the result first.
    pdf_obj* a = pdf_dict_get(ctx, dict, key);
    const int n = pdf_array_len(ctx, a);
    if (n == 3) {
        for (int k = 0; k < 3; ++k)
            rgb[k] = std::clamp(pdf_array_get_real(ctx, a, k), 0.f, 1.f);
        return true;
    }
    if (n == 1) {
        rgb[0] = rgb[1] = rgb[2] = std::clamp(pdf_array_get_real(ctx, a, 0), 0.f, 1.f);
        return true;
    }
    return false;
}

// Fonts chosen for a family and style, once per model.
struct FontChooser {
    fz_context* ctx;
    DocCore& core;
    // Used when no better face is found; it may be null, and then pick can return null as well.
    EditFont* fallback;
    std::map<std::tuple<std::string, bool, bool>, EditFont*> chosen;

    // Tries the family asked for, then the fallback's family in the wanted weight and slant, then
    // the fallback itself. The outcome is remembered even when it is the fallback, so a missing
    // family is searched once per chooser.
    EditFont* pick(const RichStyle& s)
    {
        const auto key = std::make_tuple(s.family, s.bold, s.italic);
        if (auto it = chosen.find(key); it != chosen.end())
            return it->second;
        EditFont* font = nullptr;
        content::FaceMatch face;
        if (!s.family.empty() && content::matchFace(s.family, s.bold, s.italic, 0, face, false))
            font = content::systemFont(ctx, core, face.file, face.index, face.family);
        if (!font && fallback && (s.bold || s.italic) &&
            content::matchFace(fallback->family(), s.bold, s.italic, 0, face, false))
            font = content::systemFont(ctx, core, face.file, face.index, face.family);
        if (!font)
            font = fallback;
        chosen.emplace(key, font);
        return font;
    }

    CharStyle style(const RichStyle& s)
    {
        CharStyle out;
        out.font = pick(s);
        out.size = s.size;
        out.color = 0xFF000000u | (s.rgb & 0xFFFFFF);
        out.script = static_cast<int8_t>(s.script);
        // Bold and italic are imitated just when they are asked for and the chosen face lacks
        // them; otherwise a real bold face would be thickened twice.
        out.fakeBold = s.bold && !(out.font && out.font->bold);
        out.fakeItalic = s.italic && !(out.font && out.font->italic);
        out.underline = s.underline;
        out.strike = s.strike;
        return out;
    }
};

// Starts from Helvetica at 12 in black, lets /DA change size and colour, and then lays /DS over
// that, so /DS wins where both speak.
RichStyle defaultStyle(fz_context* ctx, pdf_obj* dict)
{
    RichStyle s;
    s.family = "Helvetica";
    // /DA gives size and colour to readers that know nothing else.
    const std::string da = objectText(ctx, pdf_dict_get(ctx, dict, PDF_NAME(DA)));
    if (const size_t tf = da.find(" Tf"); tf != std::string::npos) {
        // Goes back from " Tf" to the blank before the size. In "/Helv 12 Tf" that is the one
        // after /Helv, and the piece between reads as 12.
        const size_t start = da.rfind(' ', tf - 1);
        s.size = parseSize(da.substr(start == std::string::npos ? 0 : start + 1, tf - start), s.size);
    }
    float r = 0, g = 0, b = 0;
    if (const size_t rg = da.find(" rg"); rg != std::string::npos) {
        size_t start = rg;
        // Steps back over three blanks to reach the first of the three numbers. In "/Helv 12 Tf 0
        // 0 1 rg" it lands on the blank after Tf, and the colour becomes 0x0000FF. When the
        // numbers open the string, reading starts at its beginning.
        for (int k = 0; k < 3 && start != std::string::npos && start > 0; ++k)
            start = da.rfind(' ', start - 1);
        if (std::sscanf(da.c_str() + (start == std::string::npos ? 0 : start), "%f %f %f", &r, &g, &b) == 3)
            s.rgb = (static_cast<uint32_t>(std::clamp(r, 0.f, 1.f) * 255 + 0.5f) << 16) |
                    (static_cast<uint32_t>(std::clamp(g, 0.f, 1.f) * 255 + 0.5f) << 8) |
                    static_cast<uint32_t>(std::clamp(b, 0.f, 1.f) * 255 + 0.5f);
    }
    applyCss(objectText(ctx, pdf_dict_get(ctx, dict, PDF_NAME(DS))), s);
    // Raised text and lines through or under it belong to single runs, so they are not taken over
    // as the box's default.
    s.script = 0;
    s.underline = s.strike = false;
    return s;
}

// The pointer is borrowed from core.freeTexts and lasts as long as the entry there does.
PageContent* modelOf(DocCore& core, int objNum)
{
    auto it = core.freeTexts.find(objNum);
    return it == core.freeTexts.end() ? nullptr : it->second.get();
}

// Puts the paragraph's frame into the box: left edge and width from the rectangle, first line's
// top at the rectangle's top, both inside the border and padding.
void placeInBox(fz_context* ctx, ParagraphImpl& p, const fz_rect& r, float pad)
{
    const double x = r.x0 + pad;
    const double width = std::max<double>(r.x1 - r.x0 - 2 * pad, 1.0);
    // Laying out again is skipped when the place has changed by no more than a thousandth, which
    // keeps repeated access cheap.
    if (p.autoWidth || std::fabs(p.originX - x) > 1e-3 || std::fabs(p.width - width) > 1e-3) {
        p.autoWidth = false;
        p.originX = x;
        p.width = width;
        p.layout.relayout(ctx);
    }
    if (p.lines.empty())
        return;
    // Measured after the width is settled, since that layout decides where the first line sits.
    // PDF's y grows upward: with the box top at 700, a pad of 3 and the line top at 690, the text
    // moves up by 7.
    const double shift = (r.y1 - pad) - p.lines.front().top;
    if (std::fabs(shift) > 1e-3) {
        p.baseline += shift;
        p.layout.relayout(ctx);
    }
}

// Writes the declarations applyCss reads back. Imitated bold and italic are written like real
// ones, so the wish survives and the next load chooses the face anew.
std::string cssOf(const CharStyle& s)
{
    // Room for the hash, six digits and the closing zero; the mask keeps alpha out, which would
    // need two digits more.
    char color[8];
    std::snprintf(color, sizeof color, "#%06X", s.color & 0xFFFFFF);
    const bool bold = s.fakeBold || (s.font && s.font->bold);
    const bool italic = s.fakeItalic || (s.font && s.font->italic);
    std::string css = "font-family:'" + (s.font ? s.font->family() : std::string("Helvetica")) + "';font-size:" +
                      num(s.size) + "pt;color:" + color + ";font-weight:" + (bold ? "bold" : "normal") +
                      ";font-style:" + (italic ? "italic" : "normal");
    if (s.underline || s.strike)
        css += std::string(";text-decoration:") + (s.underline ? "underline" : "") + (s.underline && s.strike ? " " : "") +
               (s.strike ? "line-through" : "");
    if (s.script)
        css += std::string(";vertical-align:") + (s.script == 1 ? "super" : "sub");
    return css;
}

// Escapes what would end text or an attribute in XML; decodeText resolves the same names when the
// text is read again.
void appendEscaped(std::string& out, char32_t c)
{
    switch (c) {
    case U'&':
        out += "&amp;";
        break;
    case U'<':
        out += "&lt;";
        break;
    case U'>':
        out += "&gt;";
        break;
    case U'"':
        out += "&quot;";
        break;
    default:
        appendUtf8(out, c);
    }
}

// The counterpart of text-align in applyCss. Any other number is written as left.
const char* alignName(int a) { return a == 1 ? "center" : a == 2 ? "right" : a == 3 ? "justify" : "left"; }

std::string richText(const ParagraphImpl& p)
{
    const std::string paragraphOpen =
        std::string("<p dir=\"ltr\" style=\"text-align:") + alignName(p.alignment) + "\">";
    std::string out = "<?xml version=\"1.0\"?><body xmlns=\"http://www.w3.org/1999/xhtml\" "
                      "xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" xfa:APIVersion=\"Acrobat:11.0.0\" "
                      "xfa:spec=\"2.0.2\">" +
                      paragraphOpen;
    const std::u16string& t = p.chars16;
    size_t i = 0;
    while (i < t.size()) {
        // Each line feed closes one paragraph and opens the next, which parseRich turns into a
        // line feed again. An empty line becomes an empty paragraph.
        if (t[i] == u'\n') {
            out += "</p>" + paragraphOpen;
            ++i;
            continue;
        }
        const size_t first = i;
        const std::string css = cssOf(p.styles[i]);
        out += "<span style=\"" + css + "\">";
        // The quick style comparison comes first, and the CSS text decides when it fails. Styles
        // that differ in something the CSS does not show therefore share one span.
        while (i < t.size() && t[i] != u'\n' && (p.styles[i] == p.styles[first] || cssOf(p.styles[i]) == css))
            appendEscaped(out, nextCodePoint(t, i));
        out += "</span>";
    }
    return out + "</p></body>";
}

// The same characters without format, for /Contents, with line feeds kept as they are.
std::string plainText(const ParagraphImpl& p)
{
    std::string out;
    for (size_t i = 0; i < p.chars16.size();)
        appendUtf8(out, nextCodePoint(p.chars16, i));
    return out;
}

std::string defaultStyleText(const ParagraphImpl& p)
{
    // Comes from the format of the empty paragraph, not from the first character, so formatting
    // some of the text does not change the box's default.
    const CharStyle& s = p.emptyStyle;
    char color[8];
    std::snprintf(color, sizeof color, "#%06X", s.color & 0xFFFFFF);
    return "font: '" + (s.font ? s.font->family() : std::string("Helvetica")) + "' " + num(s.size) +
           "pt; text-align:" + alignName(p.alignment) + "; color:" + color;
}

// The operator decides the use: "rg" sets the fill colour and "RG" the stroke colour.
std::string colorOps(const float rgb[3], const char* op)
{
    return num(rgb[0]) + ' ' + num(rgb[1]) + ' ' + num(rgb[2]) + ' ' + op + '\n';
}

// False when the appearance cannot be written.
bool writeAppearance(fz_context* ctx, pdf_document* doc, pdf_obj* dict, ParagraphImpl& p, const fz_rect& r)
{
    const float border = borderOf(ctx, dict);
    float stroke[3], fill[3];
    // A border is drawn when /C gives a colour and the width is above zero. A missing or empty /C
    // means no line, though its width still takes up room.
    const bool hasStroke = colorOf(ctx, dict, PDF_NAME(C), stroke) && border > 0.f;
    const bool hasFill = colorOf(ctx, dict, PDF_NAME(IC), fill);
    pdf_obj* ca = pdf_dict_get(ctx, dict, PDF_NAME(CA));
    const float alpha = pdf_is_number(ctx, ca) ? std::clamp(pdf_to_real(ctx, ca), 0.f, 1.f) : 1.f;

    pdf_obj* res = nullptr;
    fz_buffer* buffer = nullptr;
    pdf_obj* form = nullptr;
    fz_var(res);
    fz_var(buffer);
    fz_var(form);
    bool ok = true;
    // Outside the guarded block: a MuPDF error jumps past destructors.
    std::string ops;
    fz_try(ctx)
    {
        res = pdf_new_dict(ctx, doc, 2);
        buffer = fz_new_buffer(ctx, 256);
        // With the rectangle as bounding box and an identity matrix, the drawing below can use
        // page coordinates directly.
        form = pdf_new_xobject(ctx, doc, r, fz_identity, res, buffer);
        pdf_obj* formRes = pdf_dict_get(ctx, form, PDF_NAME(Resources));
        ops = "q\n";
        if (alpha < 1.f) {
            pdf_obj* states = pdf_dict_put_dict(ctx, formRes, PDF_NAME(ExtGState), 1);
            pdf_obj* state = pdf_dict_puts_dict(ctx, states, "OvdBoxA", 2);
            // CA applies to strokes and ca to fills. Both are needed for border, background and
            // text to fade alike.
            pdf_dict_put_real(ctx, state, PDF_NAME(CA), alpha);
            pdf_dict_put_real(ctx, state, PDF_NAME(ca), alpha);
            ops += "/OvdBoxA gs\n";
        }
        const float w = r.x1 - r.x0, h = r.y1 - r.y0;
        if (hasFill)
            ops += colorOps(fill, "rg") + num(r.x0) + ' ' + num(r.y0) + ' ' + num(w) + ' ' + num(h) + " re f\n";
        if (hasStroke) {
            pdf_obj* bs = pdf_dict_get(ctx, dict, PDF_NAME(BS));
            if (pdf_name_eq(ctx, pdf_dict_get(ctx, bs, PDF_NAME(S)), PDF_NAME(D)))
                ops += "[" + num(3 * border) + "] 0 d\n";
            // A stroke spreads to both sides of its path, so the path is moved in by half the
            // width. With a border of 2 on a box 100 wide it is 98 wide and its outer edge meets
            // the rectangle.
            ops += colorOps(stroke, "RG") + num(border) + " w " + num(r.x0 + border / 2) + ' ' + num(r.y0 + border / 2) +
                   ' ' + num(std::max(w - border, 0.f)) + ' ' + num(std::max(h - border, 0.f)) + " re S\n";
        }
        // Text never paints over the border.
        ops += num(r.x0 + border) + ' ' + num(r.y0 + border) + ' ' + num(std::max(w - 2 * border, 0.f)) + ' ' +
               num(std::max(h - 2 * border, 0.f)) + " re W n\n";
        // Throwing instead of returning leads through the cleanup in fz_always. Empty text is fine
        // and leaves just the box.
        if (!p.chars16.empty() && !content::paragraphOperators(ctx, doc, form, p, ops))
            fz_throw(ctx, FZ_ERROR_GENERIC, "the text cannot be drawn");
        ops += "Q\n";
        // The inner block drops the buffer whether or not the update succeeds, then passes the
        // error on to the outer one.
        fz_buffer* text = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(ops.data()), ops.size());
        fz_try(ctx) pdf_update_stream(ctx, doc, form, text, 0);
        fz_always(ctx) fz_drop_buffer(ctx, text);
        fz_catch(ctx) fz_rethrow(ctx);
        // Done last, so an error while drawing leaves the earlier appearance in place. The
        // dictionary holds its own reference to the form, which is why the local one is still
        // dropped below.
        pdf_obj* ap = pdf_dict_put_dict(ctx, dict, PDF_NAME(AP), 1);
        pdf_dict_put(ctx, ap, PDF_NAME(N), form);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, form);
        fz_drop_buffer(ctx, buffer);
        pdf_drop_obj(ctx, res);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "writing a text box's appearance");
        ok = false;
    }
    return ok;
}

} // namespace

// True for a free text that has rich text stored or a model already loaded, such as a plain one
// opened earlier through freeTextParagraph.
bool isRichFreeText(fz_context* ctx, DocCore& core, int objNum, pdf_obj* dict)
{
    if (!pdf_name_eq(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Subtype)), PDF_NAME(FreeText)))
        return false;
    return modelOf(core, objNum) || pdf_dict_get(ctx, dict, PDF_NAME(RC));
}

// Returns the annotation's paragraph, loading it on first use, or null when the object is no free
// text or no paragraph can be made. The model keeps ownership, so callers must not delete the
// result.
ParagraphImpl* freeTextParagraph(fz_context* ctx, DocCore& core, int objNum, pdf_obj* dict)
{
    if (!pdf_name_eq(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Subtype)), PDF_NAME(FreeText)))
        return nullptr;
    fz_rect r = pdf_dict_get_rect(ctx, dict, PDF_NAME(Rect));
    if (fz_is_empty_rect(r) || !fz_is_valid_rect(r))
        r = fz_make_rect(0, 0, 40, 40); // not placed yet: the next access moves it into its box
    const float pad = paddingOf(ctx, dict);
    PageContent* model = modelOf(core, objNum);
    // A loaded model counts more than the file: /RC is not read again, so edits not yet written
    // survive, and just the place follows the rectangle.
    if (model && model->paragraph(0)) {
        ParagraphImpl* p = model->paragraph(0);
        placeInBox(ctx, *p, r, pad);
        return p;
    }
    // Built apart from the map and stored at the end, so a failure on the way leaves no
    // half-loaded model behind.
    auto made = std::make_shared<PageContent>(&core, objNum);
    const float width = std::max(r.x1 - r.x0 - 2 * pad, 1.f);
    ParagraphImpl* p = made->addParagraph(ctx, r.x0 + pad, r.y1 - pad, width);
    if (!p)
        return nullptr;
    const RichStyle base = defaultStyle(ctx, dict);
    // Has to come before the next line, which overwrites the font that serves as the fallback
    // here.
    FontChooser fonts{ctx, core, p->emptyStyle.font, {}};
    p->emptyStyle = fonts.style(base);
    int align = base.align;
    std::vector<Run> runs;
    if (pdf_obj* rc = pdf_dict_get(ctx, dict, PDF_NAME(RC)))
        runs = parseRich(objectText(ctx, rc), base, align);
    else {
        // A plain free text from another reader: its /Contents in the default style.
        Run run{{}, base};
        decodeText(objectText(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Contents))), run.text);
        runs.push_back(run);
    }
    for (const Run& run : runs) {
        const CharStyle style = fonts.style(run.style);
        for (char32_t c : run.text) {
            if (c == U'\r')
                c = U'\n';
            // Drops control characters, which have no glyph; line feeds and tabs stay.
            if ((c < 0x20 && c != U'\n' && c != U'\t') || (c >= 0x7F && c < 0xA0))
                continue;
            CharStyle s = style;
            std::string code;
            float advance = 0.f;
            // encode is called here to learn whether the font has the character. If not, this one
            // character gets another font and the rest of the run keeps its own.
            if (c != U'\n' && c != U' ' && s.font && !s.font->encode(ctx, c, code, advance))
                if (EditFont* other = content::fontForChar(ctx, core, s.font, c))
                    s.font = other;
            const size_t before = p->chars16.size();
            appendUtf16(p->chars16, c);
            // styles holds one entry per UTF-16 unit, so a character past the BMP adds two. Code
            // that indexes both by the same position relies on equal lengths.
            p->styles.insert(p->styles.end(), p->chars16.size() - before, s);
        }
    }
    // An alignment nobody set is still -1 and becomes 0, left.
    p->alignment = std::clamp(align, 0, 3);
    p->autoWidth = false;
    p->caret = p->selStart = p->selEnd = static_cast<int>(p->chars16.size());
    p->layout.relayout(ctx);
    placeInBox(ctx, *p, r, pad);
    // Loading is no edit; without this a box that was merely opened could count as changed.
    made->dirty = false;
    core.freeTexts[objNum] = std::move(made);
    return p;
}

// Writes the model into the annotation. True also when there is no paragraph to write; false means
// an error, and the model keeps its dirty flag so the change is still reported.
bool writeRichFreeText(fz_context* ctx, DocCore& core, int objNum, pdf_obj* dict)
{
    ParagraphImpl* p = freeTextParagraph(ctx, core, objNum, dict);
    if (!p)
        return true;
    // Outside the guarded block: a MuPDF error jumps past destructors.
    const std::string plain = plainText(*p);
    const std::string rich = richText(*p);
    const std::string style = defaultStyleText(*p);
    bool ok = true;
    fz_try(ctx)
    {
        fz_rect r = pdf_dict_get_rect(ctx, dict, PDF_NAME(Rect));
        const float pad = paddingOf(ctx, dict);
        // Text that runs past the bottom makes the box taller; the top stays.
        if (!p->lines.empty()) {
            float bottom = p->lines.front().bottom;
            for (const content::ParaLine& l : p->lines)
                bottom = std::min(bottom, l.bottom);
            // y grows upward, so the smallest bottom is the lowest line. With that at 590, a pad
            // of 3 and the box ending at 600, the new bottom edge is 587. The box is not made
            // smaller when text is removed.
            if (bottom - pad < r.y0 - 1e-3f) {
                r.y0 = bottom - pad;
                pdf_dict_put_rect(ctx, dict, PDF_NAME(Rect), r);
            }
        }
        pdf_dict_put_text_string(ctx, dict, PDF_NAME(Contents), plain.c_str());
        pdf_dict_put_text_string(ctx, dict, PDF_NAME(RC), rich.c_str());
        pdf_dict_put_text_string(ctx, dict, PDF_NAME(DS), style.c_str());
        // Comes after the rectangle is settled, because r becomes the bounds of the drawing and
        // has to agree with /Rect.
        if (!writeAppearance(ctx, core.pdf, dict, *p, r))
            fz_throw(ctx, FZ_ERROR_GENERIC, "the appearance cannot be written");
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "writing a text box");
        ok = false;
    }
    if (!ok)
        return false;
    if (PageContent* model = modelOf(core, objNum))
        model->dirty = false;
    return true;
}

// Changes the format that new text in an empty box starts with. Characters already there keep
// their own styles, and nothing reaches the annotation until writeRichFreeText runs.
void setFreeTextDefaults(fz_context* ctx, DocCore& core, int objNum, pdf_obj* dict, const char* family, float size,
                         uint32_t argb)
{
    ParagraphImpl* p = freeTextParagraph(ctx, core, objNum, dict);
    if (!p)
        return;
    RichStyle s;
    // A null or empty family becomes Helvetica, and if no such face is found the chooser takes the
    // document's default font.
    s.family = family && *family ? family : "Helvetica";
    s.size = size;
    s.rgb = argb & 0xFFFFFF;
    FontChooser fonts{ctx, core, content::defaultFont(ctx, core), {}};
    p->emptyStyle = fonts.style(s);
    if (p->chars16.empty())
        p->layout.relayout(ctx);
}

// A box whose model was not loaded cannot have been edited, so it counts as unchanged.
bool freeTextChanged(DocCore& core, int objNum)
{
    const PageContent* model = modelOf(core, objNum);
    return model && model->dirty;
}

// Puts a saved state back into the paragraph with this id. False when the model or paragraph is
// gone or detached, and then nothing has changed.
bool restoreFreeText(DocCore& core, int objNum, int paraId, const ParagraphImpl::State& state)
{
    PageContent* model = modelOf(core, objNum);
    ParagraphImpl* p = model ? model->paragraphById(paraId) : nullptr;
    if (!p || p->detached)
        return false;
    p->restoreState(state);
    // The annotation still holds the text from before the restore, so the model has to be written
    // again.
    model->dirty = true;
    return true;
}

} // namespace ravelith
