/*
 * Exposes the content model as plain strings, so that what the serialiser writes can be compared
 * with what MuPDF decodes. The two page functions take the document core's mutex before they touch
 * the page's model, and give false or an empty list when there is no page, context or model. The
 * operator listing works on loose bytes and needs no page.
 */
#include "content/ContentCheck.h"

#include "Engine.h"
#include "PageImpl.h"
#include "PageObjects.h"
#include "content/PageContent.h"

namespace ravelith::content {
namespace {

// Gives an empty text both for an object that is no stream and for one that fails to load.
std::string streamText(fz_context* ctx, pdf_obj* stream)
{
    fz_buffer* buffer = nullptr;
    fz_var(buffer);
    std::string text;
    fz_try(ctx)
    {
        if (pdf_is_stream(ctx, stream)) {
            buffer = pdf_load_stream(ctx, stream);
            unsigned char* data = nullptr;
            const size_t length = fz_buffer_storage(ctx, buffer, &data);
            text.assign(reinterpret_cast<const char*>(data), length);
        }
    }
    fz_always(ctx) fz_drop_buffer(ctx, buffer);
    fz_catch(ctx) text.clear();
    return text;
}

pdf_obj* contentsOf(fz_context* ctx, pdf_page* page)
{
    pdf_obj* contents = nullptr;
    fz_var(contents);
    fz_try(ctx) contents = page ? pdf_page_contents(ctx, page) : nullptr;
    fz_catch(ctx) contents = nullptr;
    return contents;
}

} // namespace

bool contentStreams(IPage* page, std::vector<std::string>& serialised, std::vector<std::string>& decoded)
{
    auto* impl = dynamic_cast<PageImpl*>(page);
    fz_context* ctx = threadContext();
    if (!impl || !ctx)
        return false;
    std::lock_guard lock(impl->core()->mutex);
    PageContent* c = contentOf(ctx, impl);
    if (!c)
        return false;
    serialised = serialise(c->source());
    decoded.clear();
    pdf_obj* contents = contentsOf(ctx, impl->loadedPage(ctx));
    if (pdf_is_array(ctx, contents)) {
        // An entry that cannot be decoded still adds an empty text, so positions follow the array.
        for (int i = 0; i < pdf_array_len(ctx, contents); ++i)
            decoded.push_back(streamText(ctx, pdf_array_get(ctx, contents, i)));
    } else if (contents) {
        decoded.push_back(streamText(ctx, contents));
    }
    return true;
}

std::vector<std::string> rewrittenStreams(IPage* page)
{
    auto* impl = dynamic_cast<PageImpl*>(page);
    fz_context* ctx = threadContext();
    if (!impl || !ctx)
        return {};
    std::lock_guard lock(impl->core()->mutex);
    PageContent* c = contentOf(ctx, impl);
    if (!c)
        return {};
    // Copied field by field without the inline images, whose references stay with the page's
    // model; writing needs only their source bytes.
    ContentSource copy;
    copy.bytes = c->source().bytes;
    copy.streamEnds = c->source().streamEnds;
    copy.streamLoaded = c->source().streamLoaded;
    copy.ops = c->source().ops;
    copy.operands = c->source().operands;
    copy.pool = c->source().pool;
    // Marking the copy sends each operator through writeOp and leaves the page's own model
    // unedited.
    for (Op& op : copy.ops)
        op.edited = true;
    return serialise(copy);
}

std::vector<std::string> operatorList(const std::string& bytes)
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return {};
    ContentSource source;
    // Without a document, inline images are not decoded, only skipped up to their end mark.
    tokeniseBytes(ctx, nullptr, bytes, nullptr, source);
    std::vector<std::string> out;
    for (const Op& op : source.ops) {
        std::string line = op.code == OpCode::Unknown || op.code == OpCode::Opaque || op.code == OpCode::BI
                               ? std::string(source.span(op))
                               : std::string(opName(op.code));
        // "1 0 0 rg" becomes "rg|1|0|0", and an array's brackets count as operands of their own.
        const Operand* operands = source.operandsOf(op);
        for (uint32_t i = 0; op.code != OpCode::BI && i < op.operandCount; ++i) {
            line += '|';
            line.append(source.bytes, operands[i].begin, operands[i].end - operands[i].begin);
        }
        out.push_back(std::move(line));
    }
    source.clear(ctx);
    return out;
}

} // namespace ravelith::content
