/*
 * Turns page content streams into a flat model of operators and operands that point back into the
 * source bytes, and writes that model out again. All streams are loaded and joined first, with the
 * end of each recorded; then one lexer walks them in order, gathering operands until an operator
 * claims them. What cannot be understood is kept as opaque or unknown segments. Serialising copies
 * the source bytes between edited operators and sends each piece back to the stream it came from.
 */
#include "content/ContentTokens.h"

#include "Engine.h"

#include <algorithm>
#include <cstring>

namespace ravelith::content {
namespace {

struct OpName {
    const char* name;
    OpCode code;
};

// Used in both directions, by lookupOp and opName. Unknown and Opaque have no entry, so their name
// is the empty string.
constexpr OpName kOpNames[] = {
    {"q", OpCode::q},       {"Q", OpCode::Q},       {"cm", OpCode::cm},     {"w", OpCode::w},
    {"J", OpCode::J},       {"j", OpCode::j},       {"M", OpCode::M},       {"d", OpCode::d},
    {"ri", OpCode::ri},     {"i", OpCode::i},       {"gs", OpCode::gs},     {"m", OpCode::m},
    {"l", OpCode::l},       {"c", OpCode::c},       {"v", OpCode::v},       {"y", OpCode::y},
    {"h", OpCode::h},       {"re", OpCode::re},     {"S", OpCode::S},       {"s", OpCode::s},
    {"f", OpCode::f},       {"F", OpCode::F},       {"f*", OpCode::fStar},  {"B", OpCode::B},
    {"B*", OpCode::BStar},  {"b", OpCode::b},       {"b*", OpCode::bStar},  {"n", OpCode::n},
    {"W", OpCode::W},       {"W*", OpCode::WStar},  {"CS", OpCode::CS},     {"cs", OpCode::cs},
    {"SC", OpCode::SC},     {"SCN", OpCode::SCN},   {"sc", OpCode::sc},     {"scn", OpCode::scn},
    {"G", OpCode::G},       {"g", OpCode::g},       {"RG", OpCode::RG},     {"rg", OpCode::rg},
    {"K", OpCode::K},       {"k", OpCode::k},       {"BT", OpCode::BT},     {"ET", OpCode::ET},
    {"Tc", OpCode::Tc},     {"Tw", OpCode::Tw},     {"Tz", OpCode::Tz},     {"TL", OpCode::TL},
    {"Tf", OpCode::Tf},     {"Tr", OpCode::Tr},     {"Ts", OpCode::Ts},     {"Td", OpCode::Td},
    {"TD", OpCode::TD},     {"Tm", OpCode::Tm},     {"T*", OpCode::TStar},  {"Tj", OpCode::Tj},
    {"TJ", OpCode::TJ},     {"'", OpCode::Quote},   {"\"", OpCode::DoubleQuote},
    {"d0", OpCode::d0},     {"d1", OpCode::d1},     {"sh", OpCode::sh},     {"Do", OpCode::Do},
    {"BI", OpCode::BI},     {"MP", OpCode::MP},     {"DP", OpCode::DP},     {"BMC", OpCode::BMC},
    {"BDC", OpCode::BDC},   {"EMC", OpCode::EMC},   {"BX", OpCode::BX},     {"EX", OpCode::EX},
};

OpCode lookupOp(const char* name, size_t length)
{
    if (length == 0 || length > 3)
        return OpCode::Unknown;
    // Lengths are compared first, so that "T" does not pass for the beginning of "Tc".
    for (const OpName& entry : kOpNames)
        if (std::strlen(entry.name) == length && std::memcmp(entry.name, name, length) == 0)
            return entry.code;
    return OpCode::Unknown;
}

// Never throws: an error or a negative position gives the fallback instead.
int64_t tellOr(fz_context* ctx, fz_stream* stm, int64_t fallback)
{
    int64_t at = -1;
    fz_var(at);
    fz_try(ctx) at = fz_tell(ctx, stm);
    fz_catch(ctx) at = -1;
    return at < 0 ? fallback : at;
}

void seekTo(fz_context* ctx, fz_stream* stm, int64_t offset)
{
    fz_try(ctx) fz_seek(ctx, stm, offset, SEEK_SET);
    fz_catch(ctx) {}
}

bool isWhite(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

bool isDelimiter(unsigned char c)
{
    // strchr also finds the zero that ends the set, so a zero byte has to be ruled out separately.
    return std::strchr("()<>[]{}/%", c) != nullptr && c != 0;
}

// One lexer serves all streams of a page, because its pending operands carry over: "1 0 0" may end
// one stream and "rg" open the next, which makes a single operator spanning both. Call lexStream
// in stream order, then finish once, or operands left at the very end get no operator entry.
class Lexer {
public:
    Lexer(fz_context* ctx, pdf_document* doc, pdf_obj* resources, ContentSource& out)
        : m_ctx(ctx), m_doc(doc), m_resources(resources), m_out(out)
    {
    }

    void lexStream(uint32_t base, uint32_t end);
    void finish() { flushOpaque(static_cast<uint32_t>(m_out.bytes.size())); }

private:
    uint32_t tokenStart(uint32_t from, uint32_t to) const;
    void addOperand(TokenKind kind, uint32_t begin, uint32_t end, float number = 0.f, const char* text = nullptr,
                    size_t length = 0);
    void addOp(OpCode code, uint32_t begin, uint32_t end);
    // Pending operands with no operator become one opaque segment ending at `end`.
    void flushOpaque(uint32_t end);
    uint32_t inlineImage(fz_stream* stm, pdf_lexbuf* lb, uint32_t base, uint32_t begin, uint32_t streamEnd);
    uint32_t findEndOfImage(uint32_t from, uint32_t to) const;

    fz_context* m_ctx;
    pdf_document* m_doc;
    pdf_obj* m_resources;
    ContentSource& m_out;
    bool m_pending = false;
    int m_openDepth = 0; // arrays and dictionaries the pending operands leave open
    // Byte offset of the first pending token; like the operand index below it, it means something
    // only while m_pending is set.
    uint32_t m_pendingBegin = 0;
    uint32_t m_pendingFirst = 0;
};

uint32_t Lexer::tokenStart(uint32_t from, uint32_t to) const
{
    const std::string& bytes = m_out.bytes;
    while (from < to) {
        const auto c = static_cast<unsigned char>(bytes[from]);
        if (isWhite(c)) {
            ++from;
        } else if (c == '%') {
            // A comment runs up to its line end, which the outer loop then skips as white space.
            while (from < to && bytes[from] != '\n' && bytes[from] != '\r')
                ++from;
        } else {
            break;
        }
    }
    return from;
}

void Lexer::addOperand(TokenKind kind, uint32_t begin, uint32_t end, float number, const char* text, size_t length)
{
    if (!m_pending) {
        m_pending = true;
        m_pendingBegin = begin;
        m_pendingFirst = static_cast<uint32_t>(m_out.operands.size());
    }
    // A closing bracket with nothing open leaves the depth at 0, so it cannot hide a later opening
    // one.
    if (kind == TokenKind::ArrayOpen || kind == TokenKind::DictOpen)
        ++m_openDepth;
    else if ((kind == TokenKind::ArrayClose || kind == TokenKind::DictClose) && m_openDepth > 0)
        --m_openDepth;
    Operand o;
    o.kind = kind;
    o.number = number;
    o.begin = begin;
    o.end = end;
    if (text) {
        // The pool holds the decoded text of names and strings, while begin and end mark how the
        // token was written in the source.
        o.textOffset = static_cast<uint32_t>(m_out.pool.size());
        o.textLength = static_cast<uint32_t>(length);
        m_out.pool.append(text, length);
    }
    m_out.operands.push_back(o);
}

void Lexer::addOp(OpCode code, uint32_t begin, uint32_t end)
{
    Op op;
    op.code = code;
    // The operator's range takes in its operands: "1 0 0 rg" at offset 10 gives begin 10, end 18
    // and three operands. Replacing that range therefore replaces the whole instruction.
    op.begin = m_pending ? m_pendingBegin : begin;
    op.end = end;
    op.firstOperand = m_pending ? m_pendingFirst : static_cast<uint32_t>(m_out.operands.size());
    op.operandCount = static_cast<uint32_t>(m_out.operands.size()) - op.firstOperand;
    m_out.ops.push_back(op);
    m_pending = false;
    m_openDepth = 0;
}

void Lexer::flushOpaque(uint32_t end)
{
    // Does nothing without pending operands, so it can be called at any point between tokens.
    if (m_pending)
        addOp(OpCode::Opaque, m_pendingBegin, std::max(end, m_pendingBegin));
}

// Returns the offset just past the mark, or `to` when there is none, in which case the image takes
// up the rest of the stream.
uint32_t Lexer::findEndOfImage(uint32_t from, uint32_t to) const
{
    // "EI" standing alone, as the reader that draws the page looks for it.
    const std::string& bytes = m_out.bytes;
    for (uint32_t i = from; i + 1 < to; ++i) {
        if (bytes[i] != 'E' || bytes[i + 1] != 'I')
            continue;
        const bool before = i == from || isWhite(static_cast<unsigned char>(bytes[i - 1]));
        const bool after = i + 2 >= to || isWhite(static_cast<unsigned char>(bytes[i + 2])) ||
                           isDelimiter(static_cast<unsigned char>(bytes[i + 2]));
        if (before && after)
            return i + 2;
    }
    return to;
}

// Reads one inline image from its BI at `begin`, adds it as a single operator and returns the
// offset after its end mark. A failed decode still adds the operator, only without an image.
uint32_t Lexer::inlineImage(fz_stream* stm, pdf_lexbuf* lb, uint32_t base, uint32_t begin, uint32_t streamEnd)
{
    fz_context* ctx = m_ctx;
    pdf_obj* dict = nullptr;
    fz_image* image = nullptr;
    fz_var(dict);
    fz_var(image);
    fz_try(ctx)
    {
        if (!m_doc) // bytes read on their own: the image data is skipped to its end mark only
            break;
        dict = pdf_parse_dict(ctx, m_doc, stm, lb);
        // One white space byte separates ID from the data, with CR LF counting as one; reading
        // more would eat image data.
        int c = fz_read_byte(ctx, stm);
        if (c == '\r' && fz_peek_byte(ctx, stm) == '\n')
            fz_read_byte(ctx, stm);
        image = pdf_load_inline_image(ctx, m_doc, m_resources, dict, stm);
    }
    fz_always(ctx) pdf_drop_obj(ctx, dict);
    fz_catch(ctx)
    {
        logCaught(ctx, "reading an inline image");
        image = nullptr;
    }
    // The search starts where the decoder stopped, so that an "EI" among the data it consumed is
    // not taken for the end. If the position cannot be told, it starts at `begin`.
    const uint32_t from = std::clamp(base + static_cast<uint32_t>(tellOr(ctx, stm, begin - base)), begin, streamEnd);
    const uint32_t end = findEndOfImage(from, streamEnd);
    seekTo(ctx, stm, end - base);
    // Must come before addOp: the count of operators is now the index this one is about to get.
    // Appending in that order also keeps the list sorted for the lookup.
    if (image)
        m_out.inlineImages.emplace_back(static_cast<uint32_t>(m_out.ops.size()), image);
    addOp(OpCode::BI, begin, end);
    return end;
}

void Lexer::lexStream(uint32_t base, uint32_t end)
{
    fz_context* ctx = m_ctx;
    fz_stream* stm = nullptr;
    // On the heap because of its size, and freed in the always block, which runs after an error
    // too.
    auto* lb = new pdf_lexbuf_large;
    pdf_lexbuf_init(ctx, &lb->base, PDF_LEXBUF_LARGE);
    uint32_t position = base;
    fz_var(stm);
    // Changed inside the try and read in the catch, so it must survive the jump there.
    fz_var(position);
    fz_try(ctx)
    {
        // The stream reads m_out.bytes in place, so those bytes must not change or move while
        // lexing. Opening only this range also keeps a token from running on into the next stream.
        stm = fz_open_memory(ctx, reinterpret_cast<const unsigned char*>(m_out.bytes.data()) + base, end - base);
        for (;;) {
            const auto before = static_cast<uint32_t>(fz_tell(ctx, stm));
            const pdf_token tok = pdf_lex(ctx, stm, &lb->base);
            if (tok == PDF_TOK_EOF)
                break;
            uint32_t after = base + static_cast<uint32_t>(fz_tell(ctx, stm));
            // The lexer passes over white space and comments before a token, so the start is
            // searched for: in "1 0 m" the second token is [2, 3). White space taken in at its end
            // is trimmed next, leaving at least one byte.
            const uint32_t start = std::min(tokenStart(base + before, after), after);
            while (after > start + 1 && isWhite(static_cast<unsigned char>(m_out.bytes[after - 1])))
                --after;
            position = after;
            pdf_lexbuf& b = lb->base;
            switch (tok) {
            case PDF_TOK_INT:
                // A float is exact for whole numbers only up to 16777216; the digits as written
                // remain in the source range.
                addOperand(TokenKind::Number, start, after, static_cast<float>(b.i));
                break;
            case PDF_TOK_REAL:
                addOperand(TokenKind::Number, start, after, b.f);
                break;
            case PDF_TOK_NAME:
                addOperand(TokenKind::Name, start, after, 0.f, b.scratch, b.len);
                break;
            case PDF_TOK_STRING:
                addOperand(TokenKind::String, start, after, 0.f, b.scratch, b.len);
                break;
            case PDF_TOK_TRUE:
            case PDF_TOK_FALSE:
                addOperand(TokenKind::Bool, start, after, tok == PDF_TOK_TRUE ? 1.f : 0.f);
                break;
            case PDF_TOK_NULL:
                addOperand(TokenKind::Null, start, after);
                break;
            case PDF_TOK_OPEN_ARRAY:
                addOperand(TokenKind::ArrayOpen, start, after);
                break;
            case PDF_TOK_CLOSE_ARRAY:
                addOperand(TokenKind::ArrayClose, start, after);
                break;
            case PDF_TOK_OPEN_DICT:
                addOperand(TokenKind::DictOpen, start, after);
                break;
            case PDF_TOK_CLOSE_DICT:
                addOperand(TokenKind::DictClose, start, after);
                break;
            case PDF_TOK_KEYWORD: {
                const OpCode code = lookupOp(b.scratch, std::strlen(b.scratch));
                if (code == OpCode::BI) {
                    // Flushed first so that the image's operator begins at BI itself and gets the
                    // right index.
                    flushOpaque(start);
                    position = inlineImage(stm, &lb->base, base, start, end);
                } else if (m_openDepth > 0) {
                    // An operator inside an array or dictionary left open: the drawing code
                    // drops the lot, other readers take what follows into the array.
                    addOperand(TokenKind::Other, start, after);
                    // This also resets the open depth, so reading recovers at once: "[ 1 2 re 0 0
                    // 0 rg" gives one opaque segment, then rg with three operands.
                    flushOpaque(after);
                } else {
                    addOp(code, start, after);
                }
                break;
            }
            case PDF_TOK_ERROR:
                addOperand(TokenKind::Other, start, after);
                flushOpaque(after);
                break;
            default: // R, obj, stream and the like have no place here
                addOp(OpCode::Unknown, start, after);
                // They are the file's own syntax: the stream holds more than its content (a wrong
                // /Length took in the objects after it), and readers stop at "endstream" or give
                // up on the errors, so nothing written after them would be seen.
                m_out.damaged = true;
                break;
            }
        }
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stm);
        pdf_lexbuf_fin(ctx, &lb->base);
        delete lb;
    }
    fz_catch(ctx)
    {
        // What is left of the stream stays as it is, one opaque segment.
        logCaught(ctx, "reading page content");
        // With an operand pending since 30, a failure at 40 in a stream ending at 100 leaves two
        // opaque segments, [30, 40) and [40, 100).
        flushOpaque(position);
        if (position < end) {
            addOperand(TokenKind::Other, position, end);
            flushOpaque(end);
        }
    }
}

} // namespace

int ContentSource::streamOf(uint32_t offset) const
{
    // An offset equal to a stream's end belongs to the next stream that has bytes: with ends 10,
    // 10 and 25, offset 9 is in stream 0 and 10 in stream 2. The very end, 25, is held to the last
    // stream, and without streams the result is -1.
    const auto it = std::upper_bound(streamEnds.begin(), streamEnds.end(), offset);
    return std::min(static_cast<int>(it - streamEnds.begin()), static_cast<int>(streamEnds.size()) - 1);
}

// The image stays owned by this source; null means the operator has none.
fz_image* ContentSource::inlineImage(uint32_t opIndex) const
{
    const auto it = std::lower_bound(inlineImages.begin(), inlineImages.end(), opIndex,
                                     [](const auto& entry, uint32_t index) { return entry.first < index; });
    return it != inlineImages.end() && it->first == opIndex ? it->second : nullptr;
}

void ContentSource::clear(fz_context* ctx)
{
    // The list holds a reference to each image, so these are dropped before the entries go.
    for (auto& [index, image] : inlineImages)
        fz_drop_image(ctx, image);
    inlineImages.clear();
    ops.clear();
    operands.clear();
    pool.clear();
    bytes.clear();
    streamEnds.clear();
    streamLoaded.clear();
    damaged = false;
}

namespace {

// Counts MuPDF's warnings (a filter's "premature end of data", say) while passing them on.
struct WarningTally {
    // The callback that was set before, which still gets each message and is put back after
    // loading.
    fz_warning_cb* forward;
    void* user;
    int count;
};

void countWarning(void* user, const char* message)
{
    auto* tally = static_cast<WarningTally*>(user);
    ++tally->count;
    if (tally->forward)
        tally->forward(tally->user, message);
}

} // namespace

// Expects an empty `out`, since bytes and operators are appended to what it holds.
void tokenise(fz_context* ctx, pdf_document* doc, pdf_obj* contents, pdf_obj* resources, ContentSource& out)
{
    std::vector<pdf_obj*> streams;
    fz_try(ctx)
    {
        if (pdf_is_array(ctx, contents)) {
            const int n = pdf_array_len(ctx, contents);
            for (int i = 0; i < n; ++i)
                streams.push_back(pdf_array_get(ctx, contents, i));
        } else if (contents) {
            streams.push_back(contents);
        }
    }
    fz_catch(ctx) logCaught(ctx, "listing page content");

    // A warning repeating the last one is only counted by MuPDF: flushed first, each reaches us.
    fz_flush_warnings(ctx);
    WarningTally tally{nullptr, nullptr, 0};
    tally.forward = fz_warning_callback(ctx, &tally.user);
    fz_set_warning_callback(ctx, countWarning, &tally);
    for (pdf_obj* stream : streams) {
        fz_buffer* buffer = nullptr;
        fz_var(buffer);
        bool loaded = false;
        fz_var(loaded);
        bool isStream = false;
        fz_var(isStream);
        fz_try(ctx)
        {
            if (pdf_is_stream(ctx, stream)) {
                isStream = true;
                buffer = pdf_load_stream(ctx, stream);
                unsigned char* data = nullptr;
                const size_t length = fz_buffer_storage(ctx, buffer, &data);
                out.bytes.append(reinterpret_cast<const char*>(data), length);
                loaded = true;
            }
        }
        fz_always(ctx) fz_drop_buffer(ctx, buffer);
        fz_catch(ctx) logCaught(ctx, "loading a content stream");
        // Recorded for an entry that failed or is no stream as well, as an empty range, so that
        // stream numbers keep matching the array.
        out.streamEnds.push_back(static_cast<uint32_t>(out.bytes.size()));
        out.streamLoaded.push_back(loaded);
        // Brings out repeats still held back, so they count for this stream and not for the next.
        fz_flush_warnings(ctx);
        // A warning is enough to mark damage even when bytes were loaded, since the decoded text
        // may be cut short. An entry that is no stream does not count as damage.
        if ((isStream && !loaded) || tally.count > 0)
            out.damaged = true;
        tally.count = 0;
    }
    // The tally lives on this call's stack, so the callback must not outlast it.
    fz_set_warning_callback(ctx, tally.forward, tally.user);

    // Lexing begins only after the last append, because growing the bytes could move them under
    // the reading stream.
    Lexer lexer(ctx, doc, resources, out);
    for (size_t i = 0; i < out.streamEnds.size(); ++i)
        lexer.lexStream(out.streamBegin(static_cast<int>(i)), out.streamEnds[i]);
    lexer.finish();
}

// Treats the bytes as a single stream. `doc` may be null, and inline images are then kept as
// source ranges without a decoded image.
void tokeniseBytes(fz_context* ctx, pdf_document* doc, std::string bytes, pdf_obj* resources, ContentSource& out)
{
    out.bytes = std::move(bytes);
    out.streamEnds = {static_cast<uint32_t>(out.bytes.size())};
    out.streamLoaded = {true};
    Lexer lexer(ctx, doc, resources, out);
    lexer.lexStream(0, out.streamEnds[0]);
    lexer.finish();
}

std::string writeOp(const ContentSource& source, const Op& op)
{
    // These have no usable name or have data beyond their operands, so their source is repeated as
    // it stands.
    if (op.code == OpCode::BI || op.code == OpCode::Opaque || op.code == OpCode::Unknown)
        return std::string(source.span(op));
    std::string text;
    const Operand* operands = source.operandsOf(op);
    for (uint32_t i = 0; i < op.operandCount; ++i) {
        // Each operand keeps its source spelling and only the spacing is made regular: "1  0
        // 0\nrg" becomes "1 0 0 rg".
        text.append(source.bytes, operands[i].begin, operands[i].end - operands[i].begin);
        text += ' ';
    }
    text += opName(op.code);
    return text;
}

std::vector<std::string> serialise(const ContentSource& source)
{
    std::vector<std::string> out(source.streamEnds.size());
    if (out.empty())
        return out;
    // Copies source bytes [a, b) into the streams they came from.
    auto copy = [&](uint32_t a, uint32_t b) {
        // Splits a range at stream ends: with ends 10 and 30, [5, 25) gives 5 bytes to stream 0
        // and 15 to stream 1. Each round advances, as the stream found ends after `a`.
        while (a < b) {
            const int stream = source.streamOf(a);
            const uint32_t stop = std::min(b, source.streamEnds[stream]);
            out[stream].append(source.bytes, a, stop - a);
            a = stop;
        }
    };
    uint32_t position = 0;
    // Relies on operators standing in source order without overlap. If only [10, 18) of 30 bytes
    // is edited, [0, 10) is copied, the operator written and [18, 30) copied; with no edits each
    // stream comes out byte for byte.
    for (const Op& op : source.ops) {
        if (!op.edited)
            continue;
        copy(position, op.begin);
        // An operator that spans streams is written whole into the one where it begins, and its
        // old bytes in the others are skipped by moving to op.end.
        out[source.streamOf(op.begin)] += writeOp(source, op);
        position = op.end;
    }
    copy(position, static_cast<uint32_t>(source.bytes.size()));
    return out;
}

const char* opName(OpCode code)
{
    for (const OpName& entry : kOpNames)
        if (entry.code == code)
            return entry.name;
    return "";
}

} // namespace ravelith::content
