#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>

namespace ravelith {

// The calling thread's MuPDF context, cloned from the engine's base context on first use.
// Null before OVD_Init, after OVD_UnInit, or when cloning ran out of memory.
fz_context* threadContext();

void setResourceCacheSize(size_t bytes);

// While one lives, what MuPDF allocates on this thread less what it frees there is added to
// `bytes` (heap blocks at their allocated size): what loading an object leaves behind, where the
// process's resident size, which reused freed memory does not grow, tells nothing. Meters nest;
// the innermost counts. Other threads are not counted.
class MemoryMeter {
public:
    explicit MemoryMeter(std::atomic<int64_t>& bytes);
    ~MemoryMeter();
    MemoryMeter(const MemoryMeter&) = delete;
    MemoryMeter& operator=(const MemoryMeter&) = delete;

private:
    std::atomic<int64_t>* m_outer;
};
bool engineInit();
void engineUnInit();

void setLogFolder(const char* folderUtf8);
// One line in the engine log; never pass secrets.
void logLine(const char* level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Logs the error just caught in `ctx` with what was being done.
void logCaught(fz_context* ctx, const char* what);

// MuPDF's writer leaves the security it wrote in the document's own trailer (a new /Encrypt, or
// none), while the document's key stays the one it was read with: a later save keeping the
// document's security would then write the streams as read under another dictionary. A write
// takes the trailer's /Encrypt (kept, maybe null) before and puts it back after, success or not;
// neither call throws.
pdf_obj* keepTrailerEncrypt(fz_context* ctx, pdf_document* doc);
void restoreTrailerEncrypt(fz_context* ctx, pdf_document* doc, pdf_obj* kept);

// The whole file MuPDF writes for `doc`, in memory; null on failure (logged).
fz_buffer* writeDocumentToBuffer(fz_context* ctx, pdf_document* doc, const pdf_write_options* options);

// The page object at `index` (borrowed), found down the kids by their /Count as MuPDF's own
// lookup finds it, with the nodes passed checked for a cycle by a list of our own: MuPDF's reads
// memory it never wrote once a tree is more than eight levels deep. `depth`, when given, receives
// the number of /Pages nodes passed. Throws through MuPDF, also when no page is at `index`.
pdf_obj* lookupPageObj(fz_context* ctx, pdf_document* doc, int index, int* depth = nullptr);

// pdf_load_page with `map` (object numbers by index, 0 where not known; `count` entries) and
// `numbers` (may be null) lent as MuPDF's page maps for the call only, and the reference MuPDF's
// lookup through a lent map takes and never gives back returned. Null (logged) on failure.
pdf_page* loadPageLendingMap(fz_context* ctx, pdf_document* doc, int index, int* map, pdf_rev_page_map* numbers,
                             int count);

// The page's content streams joined into one buffer, each followed by a newline so that
// operators do not run together. Throws on a MuPDF error.
fz_buffer* joinedContents(fz_context* ctx, pdf_obj* page);

} // namespace ravelith
