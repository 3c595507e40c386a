#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ravelith::content {

// Content-stream operators the model knows; everything else is kept as Unknown.
enum class OpCode : uint8_t {
    Unknown,
    Opaque, // bytes that form no operator (a lexer error, operands without an operator)
    // graphics state
    q, Q, cm, w, J, j, M, d, ri, i, gs,
    // path construction and painting
    m, l, c, v, y, h, re, S, s, f, F, fStar, B, BStar, b, bStar, n, W, WStar,
    // colour
    CS, cs, SC, SCN, sc, scn, G, g, RG, rg, K, k,
    // text
    BT, ET, Tc, Tw, Tz, TL, Tf, Tr, Ts, Td, TD, Tm, TStar, Tj, TJ, Quote, DoubleQuote, d0, d1,
    // objects
    sh, Do, BI,
    // marked content and compatibility
    MP, DP, BMC, BDC, EMC, BX, EX,
};

enum class TokenKind : uint8_t { Number, Name, String, Bool, Null, ArrayOpen, ArrayClose, DictOpen, DictClose, Other };

// One operand token. Texts (decoded strings, names without the slash) live in the source's pool.
struct Operand {
    TokenKind kind = TokenKind::Other;
    float number = 0.f;
    uint32_t begin = 0; // byte span in the source
    uint32_t end = 0;
    uint32_t textOffset = 0;
    uint32_t textLength = 0;
};

// One operator with its operands: bytes [begin, end) of the source, operands
// [firstOperand, firstOperand + operandCount) of the source's operand list.
struct Op {
    uint32_t begin = 0;
    uint32_t end = 0;
    uint32_t firstOperand = 0;
    uint32_t operandCount = 0;
    OpCode code = OpCode::Unknown;
    bool edited = false; // written again from its operands instead of copied
};

// The decoded content streams of a page, one after the other in one buffer, with every
// operator's span into it. Spans are offsets, so large pages hold one copy of their bytes.
struct ContentSource {
    std::string bytes;
    std::vector<uint32_t> streamEnds; // end offset of each stream in `bytes`
    std::vector<bool> streamLoaded;   // false: the stream could not be read (it counts as empty)
    // A stream could not be read or decoded whole: writing the page back would lose what was
    // not read, so its content is not rewritten.
    bool damaged = false;
    std::vector<Op> ops;
    std::vector<Operand> operands;
    std::string pool;
    // Inline images by op index (kept references; dropped by clear()).
    std::vector<std::pair<uint32_t, fz_image*>> inlineImages;

    std::string_view text(const Operand& o) const { return {pool.data() + o.textOffset, o.textLength}; }
    std::string_view span(const Op& op) const { return {bytes.data() + op.begin, op.end - op.begin}; }
    const Operand* operandsOf(const Op& op) const { return operands.data() + op.firstOperand; }
    int streamOf(uint32_t offset) const;
    uint32_t streamBegin(int stream) const { return stream == 0 ? 0 : streamEnds[stream - 1]; }
    fz_image* inlineImage(uint32_t opIndex) const;
    void clear(fz_context* ctx);
};

// Reads the page's /Contents (a stream or an array of streams) into `out` and splits it into
// operators. Never throws: an unreadable stream counts as empty, unparsable bytes become Opaque
// operators and the rest is still read. `resources` resolves inline-image colour spaces.
void tokenise(fz_context* ctx, pdf_document* doc, pdf_obj* contents, pdf_obj* resources, ContentSource& out);

// Splits already decoded bytes (one stream) into operators; for tests and forms.
void tokeniseBytes(fz_context* ctx, pdf_document* doc, std::string bytes, pdf_obj* resources, ContentSource& out);

// The content streams written back from the operators: bytes between operators as they were,
// unedited operators copied, edited ones written from their operands. One text per stream.
std::vector<std::string> serialise(const ContentSource& source);

// Text of one operator written from its operands (normalised spacing).
std::string writeOp(const ContentSource& source, const Op& op);

const char* opName(OpCode code);

} // namespace ravelith::content
