#include "ObjectStreams.h"

#include "Engine.h"

#include <mupdf/pdf.h>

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

void writeToFd(fz_context* ctx, void* state, const void* data, size_t size)
{
    const int fd = *static_cast<const int*>(state);
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "cannot write the save file: %s", strerror(errno));
        bytes += written;
        size -= size_t(written);
    }
}

void seekFd(fz_context* ctx, void* state, int64_t offset, int whence)
{
    if (lseek(*static_cast<const int*>(state), offset, whence) < 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot seek in the save file");
}

int64_t tellFd(fz_context* ctx, void* state)
{
    const off_t offset = lseek(*static_cast<const int*>(state), 0, SEEK_CUR);
    if (offset < 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "cannot tell the save file's position");
    return offset;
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

// One cross-reference stream entry: type 0 free, 1 at an offset, 2 in an object stream.
struct Slot {
    uint8_t type;
    int64_t field2;
    int field3;
};

// Everything the packer holds; plain members only, so MuPDF's error jumps may cross it.
struct Packer {
    fz_stream* input = nullptr;
    pdf_document* src = nullptr;
    fz_output* out = nullptr;
    Slot* slots = nullptr;
    int next = 0;               // the next free object number
    fz_buffer* batch = nullptr; // objects of the open object stream
    fz_output* batchOut = nullptr;
    fz_buffer* index = nullptr; // its "number offset" pairs
    int batchNumber = 0;
    int batchCount = 0;
};

void writeCompressedStream(fz_context* ctx, Packer& p, int number, const char* dict, fz_buffer* data)
{
    size_t length = 0;
    unsigned char* compressed = fz_new_deflated_data_from_buffer(ctx, &length, data, FZ_DEFLATE_DEFAULT);
    fz_try(ctx)
    {
        p.slots[number] = {1, fz_tell_output(ctx, p.out), 0};
        writef(ctx, p.out, "%d 0 obj\n<<%s/Filter/FlateDecode/Length %zu>>\nstream\n", number, dict, length);
        fz_write_data(ctx, p.out, compressed, length);
        fz_write_string(ctx, p.out, "\nendstream\nendobj\n\n");
    }
    fz_always(ctx) fz_free(ctx, compressed);
    fz_catch(ctx) fz_rethrow(ctx);
}

void flushBatch(fz_context* ctx, Packer& p)
{
    if (p.batchCount == 0)
        return;
    fz_flush_output(ctx, p.batchOut);
    const size_t first = p.index->len;
    fz_append_buffer(ctx, p.index, p.batch);
    char dict[96];
    snprintf(dict, sizeof dict, "/Type/ObjStm/N %d/First %zu", p.batchCount, first);
    writeCompressedStream(ctx, p, p.batchNumber, dict, p.index);
    fz_clear_buffer(ctx, p.index);
    fz_clear_buffer(ctx, p.batch);
    p.batchCount = 0;
}

void addToBatch(fz_context* ctx, Packer& p, int number, pdf_obj* obj)
{
    if (p.batchCount == 0)
        p.batchNumber = p.next++;
    fz_flush_output(ctx, p.batchOut);
    char entry[48];
    snprintf(entry, sizeof entry, "%d %zu ", number, p.batch->len);
    fz_append_string(ctx, p.index, entry);
    pdf_print_obj(ctx, p.batchOut, obj, 1, 0);
    fz_write_byte(ctx, p.batchOut, '\n');
    p.slots[number] = {2, p.batchNumber, p.batchCount};
    if (++p.batchCount == kPerStream)
        flushBatch(ctx, p);
}

void writeDirect(fz_context* ctx, Packer& p, int number, int gen, pdf_obj* obj)
{
    p.slots[number] = {1, fz_tell_output(ctx, p.out), gen};
    writef(ctx, p.out, "%d %d obj\n", number, gen);
    pdf_print_obj(ctx, p.out, obj, 1, 0);
    fz_write_string(ctx, p.out, "\nendobj\n\n");
}

void writeStream(fz_context* ctx, Packer& p, int number, int gen, pdf_obj* dict)
{
    fz_buffer* raw = pdf_load_raw_stream_number(ctx, p.src, number);
    fz_try(ctx)
    {
        pdf_dict_put_int(ctx, dict, PDF_NAME(Length), int64_t(raw->len));
        p.slots[number] = {1, fz_tell_output(ctx, p.out), gen};
        writef(ctx, p.out, "%d %d obj\n", number, gen);
        pdf_print_obj(ctx, p.out, dict, 1, 0);
        fz_write_string(ctx, p.out, "\nstream\n");
        fz_write_data(ctx, p.out, raw->data, raw->len);
        fz_write_string(ctx, p.out, "\nendstream\nendobj\n\n");
    }
    fz_always(ctx) fz_drop_buffer(ctx, raw);
    fz_catch(ctx) fz_rethrow(ctx);
}

void writeObject(fz_context* ctx, Packer& p, int number)
{
    const pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, p.src, number);
    if (entry->type != 'n' && entry->type != 'o') {
        p.slots[number] = {0, 0, entry->type == 'f' ? entry->gen : 0};
        return;
    }
    const int gen = entry->type == 'n' ? entry->gen : 0;
    pdf_obj* obj = pdf_load_object(ctx, p.src, number);
    fz_try(ctx)
    {
        if (pdf_obj_num_is_stream(ctx, p.src, number)) {
            pdf_obj* type = pdf_dict_get(ctx, obj, PDF_NAME(Type));
            // Cross-reference and object streams of the input describe a layout this file replaces.
            if (pdf_name_eq(ctx, type, PDF_NAME(XRef)) || pdf_name_eq(ctx, type, PDF_NAME(ObjStm)))
                p.slots[number] = {0, 0, 0};
            else
                writeStream(ctx, p, number, gen, obj);
        } else if (gen != 0) {
            writeDirect(ctx, p, number, gen, obj);
        } else {
            addToBatch(ctx, p, number, obj);
        }
    }
    fz_always(ctx) pdf_drop_obj(ctx, obj);
    fz_catch(ctx) fz_rethrow(ctx);
}

void writeTrailerEntry(fz_context* ctx, Packer& p, pdf_obj* trailer, pdf_obj* key, const char* name)
{
    pdf_obj* value = pdf_dict_get(ctx, trailer, key);
    if (!value)
        return;
    fz_write_string(ctx, p.out, name);
    pdf_print_obj(ctx, p.out, value, 1, 0);
}

void writeXrefStream(fz_context* ctx, Packer& p)
{
    const int number = p.next++;
    const int64_t offset = fz_tell_output(ctx, p.out);
    p.slots[number] = {1, offset, 0};
    int width = 1;
    for (int i = 0; i < p.next; ++i) {
        while (width < 8 && (p.slots[i].field2 >> (8 * width)) != 0)
            ++width;
    }
    fz_buffer* table = fz_new_buffer(ctx, size_t(p.next) * size_t(width + 3));
    fz_try(ctx)
    {
        for (int i = 0; i < p.next; ++i) {
            fz_append_byte(ctx, table, p.slots[i].type);
            for (int b = width - 1; b >= 0; --b)
                fz_append_byte(ctx, table, int((p.slots[i].field2 >> (8 * b)) & 0xff));
            fz_append_byte(ctx, table, (p.slots[i].field3 >> 8) & 0xff);
            fz_append_byte(ctx, table, p.slots[i].field3 & 0xff);
        }
        size_t length = 0;
        unsigned char* compressed = fz_new_deflated_data_from_buffer(ctx, &length, table, FZ_DEFLATE_DEFAULT);
        fz_try(ctx)
        {
            pdf_obj* trailer = pdf_trailer(ctx, p.src);
            writef(ctx, p.out, "%d 0 obj\n<</Type/XRef/Size %d/W[1 %d 2]", number, p.next, width);
            writeTrailerEntry(ctx, p, trailer, PDF_NAME(Root), "/Root ");
            writeTrailerEntry(ctx, p, trailer, PDF_NAME(Info), "/Info ");
            writeTrailerEntry(ctx, p, trailer, PDF_NAME(ID), "/ID");
            writef(ctx, p.out, "/Filter/FlateDecode/Length %zu>>\nstream\n", length);
            fz_write_data(ctx, p.out, compressed, length);
            writef(ctx, p.out, "\nendstream\nendobj\n\nstartxref\n%lld\n%%%%EOF\n", static_cast<long long>(offset));
        }
        fz_always(ctx) fz_free(ctx, compressed);
        fz_catch(ctx) fz_rethrow(ctx);
    }
    fz_always(ctx) fz_drop_buffer(ctx, table);
    fz_catch(ctx) fz_rethrow(ctx);
}

void pack(fz_context* ctx, Packer& p)
{
    if (pdf_needs_password(ctx, p.src) || pdf_was_repaired(ctx, p.src) ||
        pdf_dict_get(ctx, pdf_trailer(ctx, p.src), PDF_NAME(Encrypt)))
        fz_throw(ctx, FZ_ERROR_GENERIC, "the file to pack is encrypted or damaged");
    const int length = pdf_xref_len(ctx, p.src);
    p.slots = static_cast<Slot*>(fz_calloc(ctx, size_t(length) + size_t(length) / kPerStream + 2, sizeof(Slot)));
    p.slots[0] = {0, 0, 65535};
    p.next = length;
    p.batch = fz_new_buffer(ctx, 1 << 16);
    p.batchOut = fz_new_output_with_buffer(ctx, p.batch);
    p.index = fz_new_buffer(ctx, 1 << 12);

    const int version = pdf_version(ctx, p.src) < 15 ? 15 : pdf_version(ctx, p.src);
    writef(ctx, p.out, "%%PDF-%d.%d\n%%\xC2\xB5\xC2\xB6\n\n", version / 10, version % 10);
    for (int number = 1; number < length; ++number)
        writeObject(ctx, p, number);
    flushBatch(ctx, p);
    writeXrefStream(ctx, p);
    fz_close_output(ctx, p.out);
}

} // namespace

fz_output* newFdOutput(fz_context* ctx, int* fd)
{
    fz_output* out = fz_new_output(ctx, 1 << 16, fd, writeToFd, nullptr, nullptr);
    out->seek = seekFd;
    out->tell = tellFd;
    return out;
}

bool packObjectStreams(fz_context* ctx, fz_buffer* input, int outputFd)
{
    Packer p;
    bool ok = false;
    fz_var(p);
    fz_var(ok);
    fz_try(ctx)
    {
        p.input = fz_open_buffer(ctx, input);
        p.src = pdf_open_document_with_stream(ctx, p.input);
        p.out = newFdOutput(ctx, &outputFd);
        pack(ctx, p);
        ok = true;
    }
    fz_always(ctx)
    {
        fz_drop_output(ctx, p.batchOut);
        fz_drop_buffer(ctx, p.batch);
        fz_drop_buffer(ctx, p.index);
        fz_free(ctx, p.slots);
        fz_drop_output(ctx, p.out);
        pdf_drop_document(ctx, p.src);
        fz_drop_stream(ctx, p.input);
    }
    fz_catch(ctx) logCaught(ctx, "packing object streams");
    return ok;
}

} // namespace ravelith
