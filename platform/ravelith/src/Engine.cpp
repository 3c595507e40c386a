/*
 * Runs MuPDF for the process: one base context, from which each thread clones its own on first
 * use. engineInit() must succeed before threadContext() gives anything but null, and
 * engineUnInit() drops the clones of all threads together with the base. The base and the clone
 * list are guarded by engineMutex(), while a generation number lets a thread see without locking
 * that its cached clone is outdated. MuPDF's locks, heap and messages are routed through the hooks
 * here, and the helpers at the end save documents and join page contents.
 */
#include "Engine.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace ravelith {
namespace {

// One mutex for each MuPDF lock number. Contexts cloned from one base share its store, so they may
// run on several threads only with real locks.
std::mutex g_fzLocks[FZ_LOCK_MAX];

void lockFz(void*, int lock) { g_fzLocks[lock].lock(); }
void unlockFz(void*, int lock) { g_fzLocks[lock].unlock(); }

fz_locks_context g_locks = {nullptr, lockFz, unlockFz};

// MuPDF's heap: the C library's, counted on the thread while a MemoryMeter is set there.
thread_local std::atomic<int64_t>* t_meter = nullptr;

// Relaxed order is enough: only the sum matters, and no other data is published through it.
void count(std::atomic<int64_t>* meter, int64_t bytes) { meter->fetch_add(bytes, std::memory_order_relaxed); }

void* meteredMalloc(void*, size_t size)
{
    void* block = std::malloc(size);
    // Counting the usable size rather than the requested one lets meteredFree subtract the same
    // amount later without storing a size beside the block.
    if (std::atomic<int64_t>* meter = t_meter; meter && block)
        count(meter, int64_t(malloc_usable_size(block)));
    return block;
}

void* meteredRealloc(void*, void* old, size_t size)
{
    std::atomic<int64_t>* meter = t_meter;
    if (!meter)
        return std::realloc(old, size);
    // Read before the call, since `old` may not be touched once realloc has moved it. A block
    // growing from 24 to 40 usable bytes adds 16; a failed growth leaves the old block in place
    // and counts nothing.
    const int64_t before = old ? int64_t(malloc_usable_size(old)) : 0;
    void* block = std::realloc(old, size);
    if (block)
        count(meter, int64_t(malloc_usable_size(block)) - before);
    else if (size == 0)
        count(meter, -before); // freed
    return block;
}

void meteredFree(void*, void* block)
{
    // A block allocated before the meter was set is still subtracted when freed under it, so a
    // total can go below zero.
    if (std::atomic<int64_t>* meter = t_meter; meter && block)
        count(meter, -int64_t(malloc_usable_size(block)));
    std::free(block);
}

const fz_alloc_context g_alloc = {nullptr, meteredMalloc, meteredRealloc, meteredFree};

// MuPDF reports every object of a damaged file it cannot read, often thousands in one save or
// page: at most kBurst of its lines go into the log per kWindow, the rest are counted and the
// count is logged with the next line let through.
constexpr int kBurst = 200;
constexpr auto kWindow = std::chrono::seconds(10);

void mupdfToLog(const char* level, const char* message)
{
    static std::mutex mutex;
    static std::chrono::steady_clock::time_point windowStart;
    static int inWindow = 0;
    static long long dropped = 0;
    long long droppedBefore = 0;
    {
        std::lock_guard lock(mutex);
        const auto now = std::chrono::steady_clock::now();
        if (now - windowStart >= kWindow) {
            windowStart = now;
            inWindow = 0;
        }
        // With 5000 messages in one window, 200 are logged and 4800 counted; the first message of
        // a later window then reports the 4800. Warnings and errors of all threads share this
        // allowance.
        if (++inWindow > kBurst) {
            ++dropped;
            return;
        }
        droppedBefore = dropped;
        dropped = 0;
    }
    if (droppedBefore > 0)
        logLine("WARNING", "mupdf: %lld further messages were not logged", droppedBefore);
    logLine(level, "mupdf: %s", message);
}

void warnToLog(void*, const char* message)
{
    mupdfToLog("WARNING", message);
}
void errorToLog(void*, const char* message)
{
    mupdfToLog("ERROR", message);
}

// The lock and the list of per-thread clones are never destroyed: a worker thread that ends
// while the process exits drops its clone after static objects are gone.
std::mutex& engineMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::vector<fz_context*>& clones()
{
    static auto* list = new std::vector<fz_context*>;
    return *list;
}

// Guarded by engineMutex(), as are the clones.
fz_context* g_base = nullptr;
std::atomic<unsigned> g_generation{0};
std::atomic<size_t> g_storeSize{FZ_STORE_DEFAULT};

struct ThreadContext {
    fz_context* ctx = nullptr;
    unsigned generation = 0;

    ~ThreadContext()
    {
        std::lock_guard lock(engineMutex());
        auto it = std::find(clones().begin(), clones().end(), ctx);
        // After engineUnInit() the clone is already dropped. The list alone could mislead, as a
        // clone of a restarted engine may have the same address, so the generation must match too.
        if (ctx && generation == g_generation.load() && it != clones().end()) {
            clones().erase(it);
            fz_drop_context(ctx);
        }
    }
};

thread_local ThreadContext t_context;

} // namespace

// The previous meter is remembered and put back by the destructor, so meters must end in reverse
// order on the thread that made them, as scoped locals do.
MemoryMeter::MemoryMeter(std::atomic<int64_t>& bytes) : m_outer(std::exchange(t_meter, &bytes)) {}

MemoryMeter::~MemoryMeter() { t_meter = m_outer; }

// Takes effect at the next engineInit(), not on a running engine. Zero selects the default here,
// whereas MuPDF itself would take it as an unlimited store.
void setResourceCacheSize(size_t bytes) { g_storeSize.store(bytes ? bytes : size_t(FZ_STORE_DEFAULT)); }

bool engineInit()
{
    std::lock_guard lock(engineMutex());
    if (g_base)
        return true;
    g_base = fz_new_context(&g_alloc, &g_locks, g_storeSize.load());
    if (!g_base)
        return false;
    fz_set_warning_callback(g_base, warnToLog, nullptr);
    fz_set_error_callback(g_base, errorToLog, nullptr);
    bool registered = true;
    fz_try(g_base) fz_register_document_handlers(g_base);
    fz_catch(g_base) registered = false;
    // Without its handlers the base could open no document, so it is dropped and a later call can
    // start afresh.
    if (!registered) {
        fz_drop_context(g_base);
        g_base = nullptr;
        return false;
    }
    // Raised at start and at stop: a clone made under generation 1 matches neither 2, after the
    // stop, nor 3, after a restart.
    ++g_generation;
    logLine("INFO", "engine started, MuPDF %s", FZ_VERSION);
    return true;
}

void engineUnInit()
{
    std::lock_guard lock(engineMutex());
    if (!g_base)
        return;
    // Other threads' clones are dropped here as well, so none of them may be inside a MuPDF call
    // or keep using its context pointer.
    for (fz_context* clone : clones())
        fz_drop_context(clone);
    clones().clear();
    fz_drop_context(g_base);
    g_base = nullptr;
    ++g_generation;
}

fz_context* threadContext()
{
    const unsigned generation = g_generation.load();
    if (t_context.ctx && t_context.generation == generation)
        return t_context.ctx;
    std::lock_guard lock(engineMutex());
    if (!g_base)
        return nullptr;
    fz_context* clone = fz_clone_context(g_base);
    if (!clone)
        return nullptr;
    clones().push_back(clone);
    t_context.ctx = clone;
    // Read under the lock that engineInit() and engineUnInit() hold while changing it, so the
    // number belongs to the base just cloned. An outdated pointer is simply overwritten, its
    // context being gone already.
    t_context.generation = g_generation.load();
    return clone;
}

void logCaught(fz_context* ctx, const char* what)
{
    logLine("ERROR", "%s: %s", what, fz_caught_message(ctx));
}

pdf_obj* keepTrailerEncrypt(fz_context* ctx, pdf_document* doc)
{
    // pdf_dict_get only lends the object; the extra reference keeps it alive when the writer
    // replaces the trailer's entry.
    return pdf_keep_obj(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Encrypt)));
}

void restoreTrailerEncrypt(fz_context* ctx, pdf_document* doc, pdf_obj* kept)
{
    fz_try(ctx)
    {
        // The first change of a cross-reference stream's dictionary, the trailer of such a file,
        // moves the trailer into a new section of the table: the change is made again there.
        for (int tries = 0; tries < 2 && pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Encrypt)) != kept; ++tries) {
            if (kept)
                pdf_dict_put(ctx, pdf_trailer(ctx, doc), PDF_NAME(Encrypt), kept);
            else
                pdf_dict_del(ctx, pdf_trailer(ctx, doc), PDF_NAME(Encrypt));
        }
        if (pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Encrypt)) != kept)
            fz_throw(ctx, FZ_ERROR_GENERIC, "the trailer does not take its /Encrypt back");
    }
    // The caller's reference is used up here in every case. Errors are logged and not passed on
    // because this runs inside the caller's fz_always block.
    fz_always(ctx) pdf_drop_obj(ctx, kept);
    fz_catch(ctx) logCaught(ctx, "restoring the document's security after a save");
}

fz_buffer* writeDocumentToBuffer(fz_context* ctx, pdf_document* doc, const pdf_write_options* options)
{
    fz_buffer* buffer = nullptr;
    fz_output* out = nullptr;
    fz_var(buffer);
    fz_var(out);
    pdf_obj* encrypt = keepTrailerEncrypt(ctx, doc);
    fz_try(ctx)
    {
        buffer = fz_new_buffer(ctx, 1 << 20);
        out = fz_new_output_with_buffer(ctx, buffer);
        pdf_write_document(ctx, doc, out, options);
        // Closing flushes what is pending and can still fail, so it belongs inside the try;
        // dropping the output alone would not report that.
        fz_close_output(ctx, out);
    }
    fz_always(ctx)
    {
        fz_drop_output(ctx, out);
        restoreTrailerEncrypt(ctx, doc, encrypt);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "saving a document");
        fz_drop_buffer(ctx, buffer);
        buffer = nullptr;
    }
    return buffer;
}

fz_buffer* joinedContents(fz_context* ctx, pdf_obj* page)
{
    pdf_obj* contents = pdf_dict_get(ctx, page, PDF_NAME(Contents));
    fz_buffer* all = fz_new_buffer(ctx, 4096);
    fz_buffer* part = nullptr;
    fz_var(part);
    fz_try(ctx)
    {
        const bool list = pdf_is_array(ctx, contents);
        const int n = list ? pdf_array_len(ctx, contents) : 1;
        for (int i = 0; i < n; ++i) {
            pdf_obj* stream = list ? pdf_array_get(ctx, contents, i) : contents;
            // A page without contents ends here too: the null object is no stream, and the result
            // is an empty buffer.
            if (!pdf_is_stream(ctx, stream))
                continue;
            part = pdf_load_stream(ctx, stream);
            fz_append_buffer(ctx, all, part);
            fz_append_byte(ctx, all, '\n');
            fz_drop_buffer(ctx, part);
            // Cleared so that the fz_always block does not drop the same buffer twice when a later
            // stream fails to load.
            part = nullptr;
        }
    }
    fz_always(ctx) fz_drop_buffer(ctx, part);
    fz_catch(ctx)
    {
        fz_drop_buffer(ctx, all);
        fz_rethrow(ctx);
    }
    return all;
}

} // namespace ravelith
