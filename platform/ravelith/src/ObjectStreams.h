#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstdint>
#include <vector>

namespace ravelith {

// An output that writes to `fd` (which must outlive it) from the descriptor's position on; the
// descriptor is written only through it meanwhile. Throws on a MuPDF error.
fz_output* newFdOutput(fz_context* ctx, int fd);

// Writes an unencrypted document as a file whose small objects sit in compressed object streams,
// with a cross-reference stream; without `objectStreams`, every object stands alone and a
// cross-reference table follows. Either way, when pages were removed, only the objects the file
// needs are written (see markReachableObjects) and destinations to removed pages are left out. Object numbers and
// stream data stay as they are; object streams take numbers after the last object. `collect`
// reads the document (under the engine lock) and keeps what it printed; `write` compresses and
// writes it, without touching the document.
class ObjectStreamPacker {
public:
    explicit ObjectStreamPacker(fz_context* ctx, bool objectStreams = true);
    ~ObjectStreamPacker();
    ObjectStreamPacker(const ObjectStreamPacker&) = delete;
    ObjectStreamPacker& operator=(const ObjectStreamPacker&) = delete;

    // False (with a log line) for a damaged document, or an encrypted one that does not keep its
    // security in a file without object streams; nothing is kept then. A document that keeps its
    // security must stay open until `write` returns.
    bool collect(pdf_document* doc, const pdf_write_options& options);
    bool write(int fd);

private:
    // One cross-reference stream entry: type 0 free, 1 at an offset, 2 in an object stream.
    struct Slot {
        uint8_t type;
        int64_t field2;
        int field3;
    };
    // Plain members only, so MuPDF's error jumps may cross the code that fills them.
    struct Item {
        enum Kind : uint8_t { Batch, Object, Stream } kind;
        bool deflate;
        int number;
        int gen;
        int count;     // objects in a batch
        size_t first;  // length of a batch's index
        fz_buffer* head; // a batch's index, an object's text, a stream's open dictionary
        fz_buffer* body; // a batch's objects, a stream's data
        bool encrypt;    // a stream's data is encrypted as it is written
    };

    void clear();
    void printObject(fz_output* out, pdf_obj* obj, int number, int gen) const;
    bool pointsAtLostPage(pdf_document* doc, pdf_obj* dest) const;
    pdf_obj* withoutLostDestination(pdf_document* doc, pdf_obj* obj) const;
    void markDestinationNodes(pdf_document* doc);
    void markNameTreeNode(pdf_obj* node, int depth);
    pdf_obj* withoutLostDests(pdf_document* doc, pdf_obj* dests) const;
    pdf_obj* withoutLostLeaves(pdf_document* doc, pdf_obj* node) const;
    pdf_obj* withoutLostNames(pdf_document* doc, int number, pdf_obj* obj) const;
    pdf_obj* withoutDroppedResources(int number, pdf_obj* obj) const;
    // False when a pass that has not walked meets a removed page; the next pass drops what it kept.
    bool collectPass(pdf_document* doc, const pdf_write_options& options, bool walk);
    // False when object `number` is a removed page and the pass has not walked.
    bool collectNumber(pdf_document* doc, int number, int gen);
    void collectObject(pdf_document* doc, int number, pdf_obj* obj, int gen, bool stream);
    void closeBatch();
    void writeItem(fz_output* out, Item& item);
    void writeXrefStream(fz_output* out);
    void writeXrefTable(fz_output* out);

    fz_context* m_ctx;
    bool m_objectStreams;
    // The open document's own security, kept for a file that keeps it; it lives with the document.
    pdf_crypt* m_crypt = nullptr;
    int m_encryptNumber = 0;
    bool m_compress = false;
    // Some object of the table has a generation other than 0 (see matchGenerations).
    bool m_generationsVary = false;
    bool m_compressImages = false;
    std::vector<Item> m_items;
    std::vector<Slot> m_slots;
    // After the walk: a byte per object number, 1 for what the file needs; null before it.
    unsigned char* m_reachable = nullptr;
    // Before the walk: the page objects the page tree holds (markPageTree).
    unsigned char* m_inTree = nullptr;
    // Per object number: which named-destination holder it is or holds (DestHolder flags).
    unsigned char* m_destNodes = nullptr;
    // Per object number: the resource names it leaves out (see markReachableObjects), or null.
    pdf_obj** m_dropped = nullptr;
    int m_droppedLength = 0;
    fz_buffer* m_batch = nullptr;
    fz_output* m_batchOut = nullptr;
    fz_buffer* m_index = nullptr;
    fz_buffer* m_trailer = nullptr;
    int m_next = 0;
    int m_batchNumber = 0;
    int m_batchCount = 0;
    int m_version = 15;
    fz_deflate_level m_level = FZ_DEFLATE_DEFAULT;
};

// A document read from a buffer that stays the caller's; null (logged as `what`) when it
// cannot be read.
pdf_document* openBufferedDocument(fz_context* ctx, fz_buffer* buffer, const char* what);

// Packs the unencrypted PDF file in `input`, as MuPDF wrote it, into `outputFd`. False (with a
// log line) when the input is encrypted or damaged; the output is then partial.
bool packObjectStreams(fz_context* ctx, fz_buffer* input, const pdf_write_options& options, int outputFd,
                       bool objectStreams = true);

} // namespace ravelith
