#include "ObjectStreams.h"

#include "Engine.h"
#include "ReachableObjects.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace ravelith {
namespace {

// Objects per object stream, as other PDF writers use.
constexpr int kPerStream = 100;
// Object text above which compression trades size for time.
constexpr size_t kLargeText = size_t(1) << 20;

// The descriptor with the position writes have reached: asking the kernel for it at every object
// took a system call each.
struct FdState {
    int fd;
    int64_t position;
};

void writeToFd(fz_context* ctx, void* opaque, const void* data, size_t size)
{
    auto* state = static_cast<FdState*>(opaque);
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(state->fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "cannot write the save file: %s", strerror(errno));
        bytes += written;
        size -= size_t(written);
        state->position += written;
    }
}

void seekFd(fz_context* ctx, void* opaque, int64_t offset, int whence)
{
    auto* state = static_cast<FdState*>(opaque);
    const off_t position = lseek(state->fd, offset, whence);
    if (position < 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek in the save file");
    state->position = position;
}

int64_t tellFd(fz_context*, void* opaque)
{
    return static_cast<const FdState*>(opaque)->position;
}

void dropFdState(fz_context* ctx, void* opaque)
{
    fz_free(ctx, opaque);
}

// MuPDF's own formatter knows fewer length modifiers than the C library's.
__attribute__((format(printf, 3, 4))) void writef(fz_context* ctx, fz_output* out, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fz_write_string(ctx, out, text);
}

// Writes `value` as `width` digits, zero-padded; the formatter's parsing of a format per
// object was a tenth of a large file's save.
char* putDigits(char* at, int64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i, value /= 10)
        at[i] = char('0' + value % 10);
    return at + width;
}

int digitCount(int64_t value)
{
    int count = 1;
    while (value >= 10) {
        value /= 10;
        ++count;
    }
    return count;
}

// "<number> <gen> obj\n"
void writeObjectHeader(fz_context* ctx, fz_output* out, int number, int gen)
{
    char text[32];
    char* at = putDigits(text, number, digitCount(number));
    *at++ = ' ';
    at = putDigits(at, gen, digitCount(gen));
    memcpy(at, " obj\n", 5);
    fz_write_data(ctx, out, text, size_t(at + 5 - text));
}

bool isXmlMetadata(fz_context* ctx, pdf_obj* dict)
{
    return pdf_name_eq(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Type)), PDF_NAME(Metadata)) &&
           pdf_name_eq(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Subtype)), PDF_NAME(XML));
}

bool isImage(fz_context* ctx, pdf_obj* dict)
{
    return pdf_name_eq(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Subtype)), PDF_NAME(Image));
}

void writeEncrypted(fz_context* ctx, void* out, const unsigned char* data, size_t size)
{
    fz_write_data(ctx, static_cast<fz_output*>(out), data, size);
}

// Gives every reference inside `obj` (not followed) the generation its object has in the table.
// MuPDF finds an object by its number alone and other readers by number and generation, so a
// reference with another one ("5 256 R" to object 5 0) would lead them nowhere, and an
// encrypted copy keys each object by both. In a table whose objects all have generation 0
// (`varied` false) only references of another generation are looked up. Throws through MuPDF.
void matchGenerations(fz_context* ctx, pdf_document* doc, pdf_obj* obj, bool varied, int depth = 0)
{
    const bool dict = pdf_is_dict(ctx, obj);
    if (depth > 32 || pdf_is_indirect(ctx, obj) || (!dict && !pdf_is_array(ctx, obj)))
        return;
    const int length = pdf_xref_len(ctx, doc);
    const int n = dict ? pdf_dict_len(ctx, obj) : pdf_array_len(ctx, obj);
    for (int i = 0; i < n; ++i) {
        pdf_obj* value = dict ? pdf_dict_get_val(ctx, obj, i) : pdf_array_get(ctx, obj, i);
        if (!pdf_is_indirect(ctx, value)) {
            matchGenerations(ctx, doc, value, varied, depth + 1);
            continue;
        }
        if (!varied && pdf_to_gen(ctx, value) == 0)
            continue;
        const int num = pdf_to_num(ctx, value);
        const pdf_xref_entry* entry = num > 0 && num < length ? pdf_get_xref_entry_no_null(ctx, doc, num) : nullptr;
        if (!entry || (entry->type != 'n' && entry->type != 'o'))
            continue;
        const int gen = entry->type == 'n' ? entry->gen : 0;
        if (pdf_to_gen(ctx, value) == gen)
            continue;
        pdf_obj* matched = pdf_new_indirect(ctx, doc, num, gen);
        if (dict)
            pdf_dict_put_drop(ctx, obj, pdf_dict_get_key(ctx, obj, i), matched);
        else
            pdf_array_put_drop(ctx, obj, i, matched);
    }
}

} // namespace

void ObjectStreamPacker::printObject(fz_output* out, pdf_obj* obj, int number, int gen) const
{
    if (m_crypt && number != m_encryptNumber)
        pdf_print_encrypted_obj(m_ctx, out, obj, 1, 0, m_crypt, number, gen);
    else
        pdf_print_obj(m_ctx, out, obj, 1, 0);
}

fz_output* newFdOutput(fz_context* ctx, int fd)
{
    const off_t position = lseek(fd, 0, SEEK_CUR);
    if (position < 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot tell the save file's position");
    auto* state = static_cast<FdState*>(fz_malloc(ctx, sizeof(FdState)));
    *state = {fd, position};
    fz_output* out = nullptr;
    fz_try(ctx) out = fz_new_output(ctx, 1 << 16, state, writeToFd, nullptr, dropFdState);
    fz_catch(ctx)
    {
        fz_free(ctx, state);
        fz_rethrow(ctx);
    }
    out->seek = seekFd;
    out->tell = tellFd;
    return out;
}

ObjectStreamPacker::ObjectStreamPacker(fz_context* ctx, bool objectStreams) : m_ctx(ctx), m_objectStreams(objectStreams)
{
}

ObjectStreamPacker::~ObjectStreamPacker()
{
    clear();
}

void ObjectStreamPacker::clear()
{
    for (Item& item : m_items) {
        fz_drop_buffer(m_ctx, item.head);
        fz_drop_buffer(m_ctx, item.body);
    }
    m_items.clear();
    m_slots.clear();
    fz_free(m_ctx, m_reachable);
    m_reachable = nullptr;
    fz_free(m_ctx, m_inTree);
    m_inTree = nullptr;
    fz_free(m_ctx, m_destNodes);
    m_destNodes = nullptr;
    dropPrunedNames(m_ctx, m_dropped, m_droppedLength);
    m_dropped = nullptr;
    fz_drop_output(m_ctx, m_batchOut);
    fz_drop_buffer(m_ctx, m_batch);
    fz_drop_buffer(m_ctx, m_index);
    fz_drop_buffer(m_ctx, m_trailer);
    m_batchOut = nullptr;
    m_batch = m_index = m_trailer = nullptr;
    m_batchCount = 0;
    m_crypt = nullptr;
    m_encryptNumber = 0;
}

// Object streams of the input describe a layout the new file replaces; every other object is
// kept under its number.
void ObjectStreamPacker::collectObject(pdf_document* doc, int number, pdf_obj* obj, int gen, bool stream)
{
    fz_context* ctx = m_ctx;
    if (!stream) {
        if (gen != 0 || !m_objectStreams) {
            fz_buffer* text = fz_new_buffer(ctx, 256);
            m_items.push_back({Item::Object, false, number, gen, 0, 0, text, nullptr});
            fz_output* out = fz_new_output_with_buffer(ctx, text);
            fz_try(ctx)
            {
                writeObjectHeader(ctx, out, number, gen);
                printObject(out, obj, number, gen);
                fz_write_string(ctx, out, "\nendobj\n\n");
                fz_close_output(ctx, out);
            }
            fz_always(ctx) fz_drop_output(ctx, out);
            fz_catch(ctx) fz_rethrow(ctx);
        } else {
            if (m_batchCount == 0)
                m_batchNumber = m_next++;
            fz_flush_output(ctx, m_batchOut);
            char entry[48];
            snprintf(entry, sizeof entry, "%d %zu ", number, m_batch->len);
            fz_append_string(ctx, m_index, entry);
            pdf_print_obj(ctx, m_batchOut, obj, 1, 0);
            fz_write_byte(ctx, m_batchOut, '\n');
            m_slots[number] = {2, m_batchNumber, m_batchCount};
            if (++m_batchCount == kPerStream)
                closeBatch();
        }
        return;
    }
    pdf_obj* type = pdf_dict_get(ctx, obj, PDF_NAME(Type));
    if (pdf_name_eq(ctx, type, PDF_NAME(XRef)) || pdf_name_eq(ctx, type, PDF_NAME(ObjStm))) {
        m_slots[number] = {0, 0, 0};
        return;
    }
    // Unfiltered streams are compressed as MuPDF's writer would with the same options.
    const bool deflate = !pdf_dict_get(ctx, obj, PDF_NAME(Filter)) && !isXmlMetadata(ctx, obj) &&
                         (m_compress || (m_compressImages && isImage(ctx, obj)));
    m_items.push_back({Item::Stream, deflate, number, gen, 0, 0, nullptr, nullptr});
    Item& item = m_items.back();
    // A reader finds the metadata in clear text when the security handler says so.
    item.encrypt = m_crypt && (pdf_crypt_encrypt_metadata(ctx, m_crypt) || !isXmlMetadata(ctx, obj));
    item.body = pdf_load_raw_stream_number(ctx, doc, number);
    pdf_obj* dict = pdf_copy_dict(ctx, obj);
    fz_output* out = nullptr;
    fz_var(out);
    fz_try(ctx)
    {
        // The length and filter are settled when the data is written.
        pdf_dict_del(ctx, dict, PDF_NAME(Length));
        if (item.deflate)
            pdf_dict_del(ctx, dict, PDF_NAME(DecodeParms));
        item.head = fz_new_buffer(ctx, 256);
        out = fz_new_output_with_buffer(ctx, item.head);
        writeObjectHeader(ctx, out, number, gen);
        printObject(out, dict, number, gen);
        fz_close_output(ctx, out);
        // Reopen the dictionary: drop its closing ">>".
        if (item.head->len >= 2)
            item.head->len -= 2;
    }
    fz_always(ctx)
    {
        fz_drop_output(ctx, out);
        pdf_drop_obj(ctx, dict);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

// Whether a destination (an array, or a name of one) names a page object the file leaves out.
bool ObjectStreamPacker::pointsAtLostPage(pdf_document* doc, pdf_obj* dest) const
{
    if (pdf_is_name(m_ctx, dest) || pdf_is_string(m_ctx, dest))
        dest = pdf_lookup_dest(m_ctx, doc, dest);
    if (pdf_is_dict(m_ctx, dest))
        dest = pdf_dict_get(m_ctx, dest, PDF_NAME(D));
    if (!m_reachable || !pdf_is_array(m_ctx, dest))
        return false;
    pdf_obj* page = pdf_array_get(m_ctx, dest, 0);
    if (!pdf_is_indirect(m_ctx, page))
        return false;
    const int number = pdf_to_num(m_ctx, page);
    return number > 0 && number < pdf_xref_len(m_ctx, pdf_get_indirect_document(m_ctx, page)) && !m_reachable[number];
}

// An outline item or link whose destination page was removed keeps its title and place but loses
// the destination: readers refuse a destination to a page outside the page tree. A copy without
// it, or null when the object keeps its destination.
pdf_obj* ObjectStreamPacker::withoutLostDestination(pdf_document* doc, pdf_obj* obj) const
{
    fz_context* ctx = m_ctx;
    if (!m_reachable || !pdf_is_dict(ctx, obj))
        return nullptr;
    pdf_obj* dest = pdf_dict_get(ctx, obj, PDF_NAME(Dest));
    pdf_obj* action = pdf_dict_get(ctx, obj, PDF_NAME(A));
    const bool lostDest = dest && pointsAtLostPage(doc, dest);
    const bool lostAction = pdf_name_eq(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)), PDF_NAME(GoTo)) &&
                            pointsAtLostPage(doc, pdf_dict_get(ctx, action, PDF_NAME(D)));
    if (!lostDest && !lostAction)
        return nullptr;
    pdf_obj* copy = pdf_copy_dict(ctx, obj);
    if (lostDest)
        pdf_dict_del(ctx, copy, PDF_NAME(Dest));
    if (lostAction)
        pdf_dict_del(ctx, copy, PDF_NAME(A));
    return copy;
}

namespace {
// What m_destNodes says of an object; several may hold for one.
enum DestHolder : unsigned char {
    kDestsDict = 1,   // the /Dests dictionary
    kNameNode = 2,    // a node of the /Dests name tree
    kHoldsDests = 4,  // the catalog, with the /Dests dictionary inside it
    kHoldsRoot = 8,   // the /Names dictionary, with the tree's root inside it
    kHoldsNames = 16, // the catalog, with the /Names dictionary and the tree's root inside it
};

int objectNumber(fz_context* ctx, pdf_obj* obj, int length)
{
    const int number = pdf_is_indirect(ctx, obj) ? pdf_to_num(ctx, obj) : 0;
    return number > 0 && number < length ? number : 0;
}
} // namespace

void ObjectStreamPacker::markNameTreeNode(pdf_obj* node, int depth)
{
    fz_context* ctx = m_ctx;
    if (!pdf_is_dict(ctx, node) || depth > 32)
        return;
    if (pdf_is_indirect(ctx, node)) {
        const int number = pdf_to_num(ctx, node);
        if (number <= 0 || number >= pdf_xref_len(ctx, pdf_get_indirect_document(ctx, node)) ||
            (m_destNodes[number] & kNameNode))
            return;
        m_destNodes[number] |= kNameNode;
    }
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    const int n = pdf_array_len(ctx, kids);
    for (int i = 0; i < n; ++i)
        markNameTreeNode(pdf_array_get(ctx, kids, i), depth + 1);
}

// Named destinations live in the catalog's /Dests dictionary (the older form) or its /Names /Dests
// tree. Either may be an object of its own or sit inside the object that names it.
void ObjectStreamPacker::markDestinationNodes(pdf_document* doc)
{
    fz_context* ctx = m_ctx;
    const int length = pdf_xref_len(ctx, doc);
    m_destNodes = static_cast<unsigned char*>(fz_calloc(ctx, size_t(length) + 1, 1));
    pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    const int catalog = objectNumber(ctx, root, length);
    pdf_obj* dests = pdf_dict_get(ctx, root, PDF_NAME(Dests));
    if (pdf_is_dict(ctx, dests)) {
        if (const int number = objectNumber(ctx, dests, length))
            m_destNodes[number] |= kDestsDict;
        else if (catalog)
            m_destNodes[catalog] |= kHoldsDests;
    }
    pdf_obj* names = pdf_dict_get(ctx, root, PDF_NAME(Names));
    pdf_obj* tree = pdf_dict_get(ctx, names, PDF_NAME(Dests));
    if (pdf_is_dict(ctx, tree) && !pdf_is_indirect(ctx, tree)) {
        if (const int number = objectNumber(ctx, names, length))
            m_destNodes[number] |= kHoldsRoot;
        else if (catalog)
            m_destNodes[catalog] |= kHoldsNames;
    }
    markNameTreeNode(tree, 0);
}

// A copy of a /Dests dictionary without the names of removed pages, or null when it keeps them.
pdf_obj* ObjectStreamPacker::withoutLostDests(pdf_document* doc, pdf_obj* dests) const
{
    fz_context* ctx = m_ctx;
    const int n = pdf_dict_len(ctx, dests);
    bool lost = false;
    for (int i = 0; i < n && !lost; ++i)
        lost = pointsAtLostPage(doc, pdf_dict_get_val(ctx, dests, i));
    if (!lost)
        return nullptr;
    pdf_obj* copy = pdf_new_dict(ctx, doc, n);
    fz_var(copy);
    fz_try(ctx)
    {
        for (int i = 0; i < n; ++i) {
            if (!pointsAtLostPage(doc, pdf_dict_get_val(ctx, dests, i)))
                pdf_dict_put(ctx, copy, pdf_dict_get_key(ctx, dests, i), pdf_dict_get_val(ctx, dests, i));
        }
    }
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, copy);
        fz_rethrow(ctx);
    }
    return copy;
}

// A copy of a name tree node whose /Names leaves out removed pages, or null when it keeps them.
pdf_obj* ObjectStreamPacker::withoutLostLeaves(pdf_document* doc, pdf_obj* node) const
{
    fz_context* ctx = m_ctx;
    pdf_obj* names = pdf_dict_get(ctx, node, PDF_NAME(Names));
    const int n = pdf_array_len(ctx, names);
    bool lost = false;
    for (int i = 1; i < n && !lost; i += 2)
        lost = pointsAtLostPage(doc, pdf_array_get(ctx, names, i));
    if (!lost)
        return nullptr;
    pdf_obj* copy = pdf_copy_dict(ctx, node);
    fz_var(copy);
    fz_try(ctx)
    {
        pdf_obj* kept = pdf_dict_put_array(ctx, copy, PDF_NAME(Names), n);
        for (int i = 0; i + 1 < n; i += 2) {
            if (!pointsAtLostPage(doc, pdf_array_get(ctx, names, i + 1))) {
                pdf_array_push(ctx, kept, pdf_array_get(ctx, names, i));
                pdf_array_push(ctx, kept, pdf_array_get(ctx, names, i + 1));
            }
        }
    }
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, copy);
        fz_rethrow(ctx);
    }
    return copy;
}

// A copy of a named-destination holder without the names of removed pages, or null when it
// keeps them all: another reader would offer them as links to nowhere.
pdf_obj* ObjectStreamPacker::withoutLostNames(pdf_document* doc, int number, pdf_obj* obj) const
{
    fz_context* ctx = m_ctx;
    const unsigned char holds = m_destNodes && pdf_is_dict(ctx, obj) ? m_destNodes[number] : 0;
    if (holds & kDestsDict)
        return withoutLostDests(doc, obj);
    if (holds & kNameNode)
        return withoutLostLeaves(doc, obj);
    pdf_obj* copy = nullptr;
    pdf_obj* part = nullptr;
    fz_var(copy);
    fz_var(part);
    fz_try(ctx)
    {
        if (holds & kHoldsRoot)
            part = withoutLostLeaves(doc, pdf_dict_get(ctx, obj, PDF_NAME(Dests)));
        if (part) {
            copy = pdf_copy_dict(ctx, obj);
            pdf_dict_put(ctx, copy, PDF_NAME(Dests), part);
        }
        pdf_drop_obj(ctx, part);
        part = nullptr;
        if (holds & kHoldsDests)
            part = withoutLostDests(doc, pdf_dict_get(ctx, obj, PDF_NAME(Dests)));
        if (part) {
            if (!copy)
                copy = pdf_copy_dict(ctx, obj);
            pdf_dict_put(ctx, copy, PDF_NAME(Dests), part);
        }
        pdf_drop_obj(ctx, part);
        part = nullptr;
        if (holds & kHoldsNames) {
            pdf_obj* names = pdf_dict_get(ctx, obj, PDF_NAME(Names));
            part = withoutLostLeaves(doc, pdf_dict_get(ctx, names, PDF_NAME(Dests)));
            if (part) {
                pdf_obj* held = pdf_copy_dict(ctx, names);
                pdf_dict_put_drop(ctx, held, PDF_NAME(Dests), part);
                part = held;
                if (!copy)
                    copy = pdf_copy_dict(ctx, obj);
                pdf_dict_put(ctx, copy, PDF_NAME(Names), part);
            }
        }
    }
    fz_always(ctx) pdf_drop_obj(ctx, part);
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, copy);
        fz_rethrow(ctx);
    }
    return copy;
}

// A copy of a resource dictionary (or one of its category dictionaries) without the entries only
// removed pages named, or null when it keeps them all.
pdf_obj* ObjectStreamPacker::withoutDroppedResources(int number, pdf_obj* obj) const
{
    fz_context* ctx = m_ctx;
    if (!m_dropped || !m_dropped[number] || !pdf_is_dict(ctx, obj))
        return nullptr;
    pdf_obj* pruned = m_dropped[number];
    pdf_obj* copy = pdf_copy_dict(ctx, obj);
    fz_var(copy);
    fz_try(ctx)
    {
        if (pdf_is_array(ctx, pruned)) {
            for (int i = 0; i < pdf_array_len(ctx, pruned); ++i)
                pdf_dict_del(ctx, copy, pdf_array_get(ctx, pruned, i));
        } else {
            for (int c = 0; c < pdf_dict_len(ctx, pruned); ++c) {
                pdf_obj* category = pdf_dict_get_key(ctx, pruned, c);
                pdf_obj* names = pdf_dict_get_val(ctx, pruned, c);
                pdf_obj* entries = pdf_dict_get(ctx, copy, category);
                if (!pdf_is_dict(ctx, entries) || pdf_is_indirect(ctx, entries))
                    continue;
                pdf_obj* kept = pdf_copy_dict(ctx, entries);
                pdf_dict_put_drop(ctx, copy, category, kept);
                for (int i = 0; i < pdf_array_len(ctx, names); ++i)
                    pdf_dict_del(ctx, kept, pdf_array_get(ctx, names, i));
            }
        }
    }
    fz_catch(ctx)
    {
        pdf_drop_obj(ctx, copy);
        fz_rethrow(ctx);
    }
    return copy;
}

bool ObjectStreamPacker::collectNumber(pdf_document* doc, int number, int gen)
{
    pdf_obj* obj = loadOrNull(m_ctx, doc, number);
    if (m_inTree && isPageOutsideTree(m_ctx, obj, number, m_inTree)) {
        pdf_drop_obj(m_ctx, obj);
        return false;
    }
    const bool stream = isStreamObject(m_ctx, doc, number);
    if (!stream && m_reachable) {
        pdf_obj* trimmed = nullptr;
        fz_var(trimmed);
        fz_try(m_ctx)
        {
            trimmed = withoutLostDestination(doc, obj);
            if (!trimmed)
                trimmed = withoutLostNames(doc, number, obj);
            if (!trimmed)
                trimmed = withoutDroppedResources(number, obj);
        }
        fz_catch(m_ctx)
        {
            pdf_drop_obj(m_ctx, obj);
            fz_rethrow(m_ctx);
        }
        if (trimmed) {
            pdf_drop_obj(m_ctx, obj);
            obj = trimmed;
        }
    }
    fz_try(m_ctx)
    {
        matchGenerations(m_ctx, doc, obj, m_generationsVary);
        collectObject(doc, number, obj, gen, stream);
    }
    fz_always(m_ctx) pdf_drop_obj(m_ctx, obj);
    fz_catch(m_ctx) fz_rethrow(m_ctx);
    return true;
}

void ObjectStreamPacker::closeBatch()
{
    if (m_batchCount == 0)
        return;
    fz_context* ctx = m_ctx;
    fz_flush_output(ctx, m_batchOut);
    fz_drop_output(ctx, m_batchOut);
    m_batchOut = nullptr;
    m_items.push_back({Item::Batch, true, m_batchNumber, 0, m_batchCount, m_index->len, m_index, m_batch});
    m_index = m_batch = nullptr;
    m_batchCount = 0;
    m_index = fz_new_buffer(ctx, 1 << 12);
    m_batch = fz_new_buffer(ctx, 1 << 16);
    m_batchOut = fz_new_output_with_buffer(ctx, m_batch);
}

bool ObjectStreamPacker::collect(pdf_document* doc, const pdf_write_options& options)
{
    fz_context* ctx = m_ctx;
    bool ok = false;
    fz_var(ok);
    fz_try(ctx)
    {
        // Removed pages, and what only they used, stay in memory for undo but not in the file.
        // Most saves have none: their objects are written as they stand, as MuPDF's writer does,
        // and only a removed page met on the way starts the pass again after the walk that finds
        // what the file needs (a third of the save's time).
        ok = collectPass(doc, options, false) || collectPass(doc, options, true);
    }
    fz_catch(ctx) logCaught(ctx, "collecting objects to pack");
    if (!ok)
        clear();
    return ok;
}

bool ObjectStreamPacker::collectPass(pdf_document* doc, const pdf_write_options& options, bool walk)
{
    fz_context* ctx = m_ctx;
    clear();
    m_compress = options.do_compress != 0;
    m_compressImages = options.do_compress_images != 0;
    // A file keeping its security is written with its own key, objects standing alone.
    const bool keep = doc->crypt && options.do_encrypt == PDF_ENCRYPT_KEEP && !m_objectStreams;
    // Asking an open document whether it needs a password tries the empty one, which replaces
    // the key it was opened with.
    if ((!keep && pdf_needs_password(ctx, doc)) || pdf_was_repaired(ctx, doc) || (doc->crypt && !keep) ||
        (!keep && pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Encrypt))))
        fz_throw(ctx, FZ_ERROR_GENERIC, "the file to pack is encrypted or damaged");
    m_crypt = keep ? doc->crypt : nullptr;
    const int length = pdf_xref_len(ctx, doc);
    m_generationsVary = false;
    for (int num = 1; num < length && !m_generationsVary; ++num) {
        const pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
        m_generationsVary = entry->type == 'n' && entry->gen != 0;
    }
    m_slots.assign(size_t(length) + size_t(length) / kPerStream + 2, Slot{0, 0, 0});
    m_slots[0] = {0, 0, 65535};
    m_next = length;
    m_version = pdf_version(ctx, doc) < 15 && m_objectStreams ? 15 : pdf_version(ctx, doc);
    m_index = fz_new_buffer(ctx, 1 << 12);
    m_batch = fz_new_buffer(ctx, 1 << 16);
    m_batchOut = fz_new_output_with_buffer(ctx, m_batch);
    m_droppedLength = length;
    if (walk) {
        m_reachable = markReachableObjects(ctx, doc, &m_dropped);
        markDestinationNodes(doc);
    } else {
        m_inTree = markPageTree(ctx, doc);
    }
    // The encryption dictionary hangs off the trailer and is never itself encrypted.
    m_encryptNumber = 0;
    if (pdf_obj* encrypt = m_crypt ? pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Encrypt)) : nullptr) {
        if (pdf_is_indirect(ctx, encrypt) && pdf_to_num(ctx, encrypt) > 0 && pdf_to_num(ctx, encrypt) < length) {
            m_encryptNumber = pdf_to_num(ctx, encrypt);
            if (m_reachable)
                m_reachable[m_encryptNumber] = 1;
        }
    }
    for (int number = 1; number < length; ++number) {
        const pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, number);
        if ((entry->type == 'n' || entry->type == 'o') && m_reachable && !m_reachable[number]) {
            m_slots[number] = {0, 0, 0};
            continue;
        }
        if (entry->type != 'n' && entry->type != 'o') {
            m_slots[number] = {0, 0, entry->type == 'f' ? entry->gen : 0};
            continue;
        }
        if (!collectNumber(doc, number, entry->type == 'n' ? entry->gen : 0))
            return false;
    }
    closeBatch();
    // An object that needed a repair to load changed the table we walked.
    if (pdf_was_repaired(ctx, doc))
        fz_throw(ctx, FZ_ERROR_GENERIC, "the file was repaired while it was packed");
    m_trailer = fz_new_buffer(ctx, 256);
    fz_output* out = fz_new_output_with_buffer(ctx, m_trailer);
    fz_try(ctx)
    {
        pdf_obj* trailer = pdf_trailer(ctx, doc);
        matchGenerations(ctx, doc, trailer, m_generationsVary);
        const struct {
            pdf_obj* key;
            const char* name;
        } keys[] = {{PDF_NAME(Root), "/Root "},
                    {PDF_NAME(Info), "/Info "},
                    {PDF_NAME(ID), "/ID"},
                    {PDF_NAME(Encrypt), "/Encrypt "}};
        for (const auto& k : keys) {
            if (pdf_obj* value = pdf_dict_get(ctx, trailer, k.key); value && (m_crypt || k.key != PDF_NAME(Encrypt))) {
                fz_write_string(ctx, out, k.name);
                pdf_print_obj(ctx, out, value, 1, 0);
            }
        }
        fz_close_output(ctx, out);
    }
    fz_always(ctx) fz_drop_output(ctx, out);
    fz_catch(ctx) fz_rethrow(ctx);
    return true;
}

void ObjectStreamPacker::writeItem(fz_output* out, Item& item)
{
    fz_context* ctx = m_ctx;
    const int64_t offset = fz_tell_output(ctx, out);
    if (item.kind == Item::Object) {
        m_slots[item.number] = {1, offset, item.gen};
        fz_write_data(ctx, out, item.head->data, item.head->len);
        return;
    }
    const unsigned char* data = nullptr;
    size_t length = 0;
    unsigned char* compressed = nullptr;
    fz_var(compressed);
    fz_try(ctx)
    {
        if (item.kind == Item::Batch) {
            // The index of "number offset" pairs comes first.
            fz_append_buffer(ctx, item.head, item.body);
            compressed = fz_new_deflated_data_from_buffer(ctx, &length, item.head, m_level);
            m_slots[item.number] = {1, offset, 0};
            writef(ctx, out, "%d 0 obj\n<</Type/ObjStm/N %d/First %zu/Filter/FlateDecode/Length %zu>>\nstream\n",
                   item.number, item.count, item.first, length);
            data = compressed;
        } else {
            m_slots[item.number] = {1, offset, item.gen};
            fz_write_data(ctx, out, item.head->data, item.head->len);
            if (item.deflate) {
                compressed = fz_new_deflated_data_from_buffer(ctx, &length, item.body, m_level);
                fz_write_string(ctx, out, "/Filter/FlateDecode");
                data = compressed;
            } else {
                length = item.body->len;
                data = item.body->data;
            }
            if (item.encrypt) {
                writef(ctx, out, "/Length %zu>>\nstream\n",
                       pdf_encrypted_len(ctx, m_crypt, item.number, item.gen, length));
                pdf_encrypt_data(ctx, m_crypt, item.number, item.gen, writeEncrypted, out, data, length);
                length = 0;
            } else {
                writef(ctx, out, "/Length %zu>>\nstream\n", length);
            }
        }
        fz_write_data(ctx, out, data, length);
        fz_write_string(ctx, out, "\nendstream\nendobj\n\n");
    }
    fz_always(ctx) fz_free(ctx, compressed);
    fz_catch(ctx) fz_rethrow(ctx);
}

void ObjectStreamPacker::writeXrefStream(fz_output* out)
{
    fz_context* ctx = m_ctx;
    const int number = m_next++;
    const int64_t offset = fz_tell_output(ctx, out);
    m_slots[number] = {1, offset, 0};
    int width = 1;
    for (int i = 0; i < m_next; ++i) {
        while (width < 8 && (m_slots[i].field2 >> (8 * width)) != 0)
            ++width;
    }
    fz_buffer* table = fz_new_buffer(ctx, size_t(m_next) * size_t(width + 3));
    unsigned char* compressed = nullptr;
    fz_var(compressed);
    fz_try(ctx)
    {
        for (int i = 0; i < m_next; ++i) {
            fz_append_byte(ctx, table, m_slots[i].type);
            for (int b = width - 1; b >= 0; --b)
                fz_append_byte(ctx, table, int((m_slots[i].field2 >> (8 * b)) & 0xff));
            fz_append_byte(ctx, table, (m_slots[i].field3 >> 8) & 0xff);
            fz_append_byte(ctx, table, m_slots[i].field3 & 0xff);
        }
        size_t length = 0;
        compressed = fz_new_deflated_data_from_buffer(ctx, &length, table, m_level);
        writef(ctx, out, "%d 0 obj\n<</Type/XRef/Size %d/W[1 %d 2]", number, m_next, width);
        fz_write_data(ctx, out, m_trailer->data, m_trailer->len);
        writef(ctx, out, "/Filter/FlateDecode/Length %zu>>\nstream\n", length);
        fz_write_data(ctx, out, compressed, length);
        writef(ctx, out, "\nendstream\nendobj\n\nstartxref\n%lld\n%%%%EOF\n", static_cast<long long>(offset));
    }
    fz_always(ctx)
    {
        fz_free(ctx, compressed);
        fz_drop_buffer(ctx, table);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

// Free entries all name object 0 as the next free one, as MuPDF's writer does.
void ObjectStreamPacker::writeXrefTable(fz_output* out)
{
    fz_context* ctx = m_ctx;
    const int64_t offset = fz_tell_output(ctx, out);
    writef(ctx, out, "xref\n0 %d\n", m_next);
    for (int i = 0; i < m_next; ++i) {
        const Slot& slot = m_slots[i];
        char entry[20];
        putDigits(entry, slot.type == 1 ? slot.field2 : 0, 10);
        entry[10] = ' ';
        putDigits(entry + 11, slot.field3, 5);
        memcpy(entry + 16, slot.type == 1 ? " n \n" : " f \n", 4);
        fz_write_data(ctx, out, entry, sizeof entry);
    }
    writef(ctx, out, "trailer\n<</Size %d", m_next);
    fz_write_data(ctx, out, m_trailer->data, m_trailer->len);
    writef(ctx, out, ">>\nstartxref\n%lld\n%%%%EOF\n", static_cast<long long>(offset));
}

bool ObjectStreamPacker::write(int fd)
{
    fz_context* ctx = m_ctx;
    if (!m_trailer)
        return false;
    fz_output* out = nullptr;
    bool ok = false;
    fz_var(out);
    fz_var(ok);
    fz_try(ctx)
    {
        // A large file's compression dominates its save: a lower level there costs about a
        // percent of size and saves a third of the time; small files get the default.
        size_t text = 0;
        for (const Item& item : m_items)
            text += item.kind == Item::Batch ? item.head->len + item.body->len : 0;
        m_level = text > kLargeText ? fz_deflate_level(4) : FZ_DEFLATE_DEFAULT;
        out = newFdOutput(ctx, fd);
        writef(ctx, out, "%%PDF-%d.%d\n%%\xC2\xB5\xC2\xB6\n\n", m_version / 10, m_version % 10);
        for (Item& item : m_items)
            writeItem(out, item);
        if (m_objectStreams)
            writeXrefStream(out);
        else
            writeXrefTable(out);
        fz_close_output(ctx, out);
        ok = true;
    }
    fz_always(ctx) fz_drop_output(ctx, out);
    fz_catch(ctx) logCaught(ctx, "writing packed objects");
    return ok;
}

pdf_document* openBufferedDocument(fz_context* ctx, fz_buffer* buffer, const char* what)
{
    fz_stream* stream = nullptr;
    pdf_document* doc = nullptr;
    fz_var(stream);
    fz_var(doc);
    fz_try(ctx)
    {
        stream = fz_open_buffer(ctx, buffer);
        doc = pdf_open_document_with_stream(ctx, stream);
    }
    fz_always(ctx) fz_drop_stream(ctx, stream); // the document keeps its own reference
    fz_catch(ctx)
    {
        logCaught(ctx, what);
        doc = nullptr;
    }
    return doc;
}

bool packObjectStreams(fz_context* ctx, fz_buffer* input, const pdf_write_options& options, int outputFd,
                       bool objectStreams)
{
    pdf_document* doc = openBufferedDocument(ctx, input, "reading a written file to pack");
    ObjectStreamPacker packer(ctx, objectStreams);
    const bool ok = doc && packer.collect(doc, options) && packer.write(outputFd);
    pdf_drop_document(ctx, doc);
    return ok;
}

} // namespace ravelith
