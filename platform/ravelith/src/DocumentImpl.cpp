/*
 * Opens, creates and closes a PDF through MuPDF, reads and writes its document information, and
 * hands out its page, bookmark and organizer objects. All state but the bookmark manager sits in
 * one DocCore, made with the facade, kept across opens and shared with those objects, so they can
 * outlive the facade. Opening checks the file's first bytes, lets MuPDF parse it, settles the
 * password, then builds the page list and repairs it if no page can be read. Helpers in the
 * unnamed namespaces catch MuPDF's exceptions and turn them into codes, nulls or zeros.
 */
#include "DocumentImpl.h"

#include "BookmarkImpl.h"
#include "Engine.h"
#include "OrganizerImpl.h"
#include "PageImpl.h"
#include "PageLabels.h"

#include <ravelith/RavelithPaths.h>
#include <ravelith/RavelithTypes.h>

#include <QString>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelith {
namespace {

// Tells a file that is no PDF at all (code 1) from a damaged one (code 2) before MuPDF tries
// to repair it; MuPDF would "repair" any file into an empty document.
// Plain system calls: this runs before every open, and QFile costs several times more.
int classifyFile(const char* path, int64_t& size)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the S_ISREG test below
    // then turns such a path away.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return OVD_LOAD_FILE_ERROR;
    struct stat st {};
    char head[1024];
    ssize_t got = -1;
    // For a directory, a device or an empty file nothing is read and got stays -1, which the last
    // line reports as a file error.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        got = pread(fd, head, sizeof head, 0);
    ::close(fd);
    size = st.st_size;
    // The marker may follow leading junk, but must lie whole within the bytes read: in a full 1024
    // it can start at offset 1020 at the latest.
    return got > 0 && memmem(head, size_t(got), "%PDF", 4) ? OVD_LOAD_SUCCESS : OVD_LOAD_FILE_ERROR;
}

// Writes *out on success only; the caller then owns the document and must drop it.
int openPdf(fz_context* ctx, const char* path, pdf_document** out)
{
    pdf_document* doc = nullptr;
    fz_var(doc);
    fz_try(ctx) doc = pdf_open_document(ctx, path);
    fz_catch(ctx)
    {
        const char* message = fz_caught_message(ctx);
        logLine("ERROR", "cannot open document: %s", message);
        // MuPDF tells of an encryption handler it does not support only in its message text, so
        // the code returned hangs on that wording and has to be checked when the library is
        // updated.
        if (strstr(message, "encryption handler"))
            return strstr(message, "PubSec") ? OVD_LOAD_CERT_SECURITY : OVD_LOAD_OTHER_SECURITY;
        return OVD_LOAD_FORMAT_ERROR;
    }
    *out = doc;
    return OVD_LOAD_SUCCESS;
}

bool hasEncryption(fz_context* ctx, pdf_document* doc)
{
    bool result = false;
    fz_var(result);
    fz_try(ctx) result = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Encrypt)) != nullptr;
    fz_catch(ctx) result = false;
    return result;
}

// The result is a set of bits, not a yes or no: 0 is refusal, 2 the user password, 4 the owner
// password, 6 both. Callers that need owner rights test the 4 bit.
int authenticate(fz_context* ctx, pdf_document* doc, const char* password)
{
    int result = 0;
    fz_var(result);
    fz_try(ctx) result = pdf_authenticate_password(ctx, doc, password);
    fz_catch(ctx) result = 0;
    return result;
}

// Returns a string allocated by MuPDF, which the caller frees with fz_free, or null when the entry
// is missing or reading throws. The dictionary lookups lend their objects, so nothing is dropped
// here.
char* readInfo(fz_context* ctx, pdf_document* doc, const char* key)
{
    char* text = nullptr;
    fz_var(text);
    fz_try(ctx)
    {
        pdf_obj* info = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info));
        pdf_obj* value = pdf_dict_gets(ctx, info, key);
        if (value)
            text = pdf_new_utf8_from_pdf_string_obj(ctx, value);
    }
    fz_catch(ctx) text = nullptr;
    return text;
}

bool writeInfo(fz_context* ctx, pdf_document* doc, const char* key, const char* value)
{
    bool ok = true;
    fz_try(ctx)
    {
        pdf_obj* info = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info));
        fz_var(info);
        // An /Info that is missing or no dictionary is replaced by a new one.
        if (!pdf_is_dict(ctx, info)) {
            // Making the first new object can move the trailer to a new xref section: look it up afresh.
            pdf_obj* made = pdf_add_new_dict(ctx, doc, 8);
            pdf_dict_put_drop(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info), made);
            info = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info));
        }
        pdf_obj* name = pdf_new_name(ctx, key);
        // The inner try exists to drop the key name even when the write throws; the error then
        // goes on to the outer catch. A null value does not remove the entry.
        fz_try(ctx) pdf_dict_put_text_string(ctx, info, name, value ? value : "");
        fz_always(ctx) pdf_drop_obj(ctx, name);
        fz_catch(ctx) fz_rethrow(ctx);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "writing document information");
        ok = false;
    }
    return ok;
}

} // namespace

DocumentImpl::DocumentImpl() : m_core(std::make_shared<DocCore>()) {}

DocumentImpl::~DocumentImpl() { close(); }

namespace {

pdf_document* createDocument(fz_context* ctx, float width, float height, int pages)
{
    pdf_document* doc = nullptr;
    pdf_obj* page = nullptr;
    pdf_obj* resources = nullptr;
    fz_var(doc);
    fz_var(page);
    fz_var(resources);
    fz_try(ctx)
    {
        doc = pdf_create_document(ctx);
        for (int i = 0; i < pages; ++i) {
            resources = pdf_new_dict(ctx, doc, 1);
            page = pdf_add_page(ctx, doc, fz_make_rect(0, 0, width, height), 0, resources, nullptr);
            // Index -1 appends, so the pages end up in the order they are made.
            pdf_insert_page(ctx, doc, -1, page);
            pdf_drop_obj(ctx, page);
            // Cleared after each drop because the fz_always block drops both pointers again: a
            // failure in a later round would otherwise release this page twice.
            page = nullptr;
            pdf_drop_obj(ctx, resources);
            resources = nullptr;
        }
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, page);
        pdf_drop_obj(ctx, resources);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "creating a document");
        pdf_drop_document(ctx, doc);
        doc = nullptr;
    }
    return doc;
}

} // namespace

// Arguments are checked before the current document is closed, so a refused call leaves it open,
// while a failure to create leaves none. With zero pages the size is not looked at: (0, 0, 0)
// succeeds, (0, 0, 1) does not.
bool DocumentImpl::initEmpty(float width, float height, int pages)
{
    fz_context* ctx = threadContext();
    constexpr int kMaxBlankPages = 100000;
    if (!ctx || pages < 0 || pages > kMaxBlankPages ||
        (pages > 0 && !(std::isfinite(width) && std::isfinite(height) && width > 0 && height > 0)))
        return false;
    close();
    std::lock_guard lock(m_core->mutex);
    pdf_document* doc = createDocument(ctx, width, height, pages);
    if (!doc)
        return false;
    m_core->pdf = doc;
    m_core->ownerAccess = true;
    // Needs pdf set first. With no file behind the document, the size stays at its default of
    // unknown.
    m_core->resetPageList(ctx);
    return true;
}

int DocumentImpl::load(const char16_t* path) { return open(path, nullptr); }

int DocumentImpl::load(const char16_t* path, const char* passwordUtf8) { return open(path, passwordUtf8); }

// Once the path is accepted the previous document is closed, so any later failure leaves nothing
// loaded.
int DocumentImpl::open(const char16_t* path, const char* password)
{
    fz_context* ctx = threadContext();
    if (!ctx || !path)
        return OVD_LOAD_FILE_ERROR;
    close();
    const QByteArray file = osFileName(QString::fromUtf16(path));
    int64_t fileSize = 0;
    if (const int code = classifyFile(file.constData(), fileSize); code != OVD_LOAD_SUCCESS) {
        logLine("ERROR", "not a PDF file or unreadable: %s", file.constData());
        return code;
    }
    std::lock_guard lock(m_core->mutex);
    pdf_document* doc = nullptr;
    if (const int code = openPdf(ctx, file.constData(), &doc); code != OVD_LOAD_SUCCESS)
        return code;
    const bool hasPassword = password && *password;
    int access = 1;
    const bool needsPassword = pdf_needs_password(ctx, doc);
    if (needsPassword) {
        access = hasPassword ? authenticate(ctx, doc, password) : 0;
        if (access == 0) {
            logLine("WARNING", "document needs a password; %s", hasPassword ? "the given one is wrong" : "none given");
            pdf_drop_document(ctx, doc);
            return OVD_LOAD_PASSWORD;
        }
    } else if (hasPassword && hasEncryption(ctx, doc)) {
        // Opens without a password; a given one may still be the permission password.
        access = authenticate(ctx, doc, password);
        // The refused attempt can leave a wrong key in MuPDF, and this call replaces it. Its
        // result is ignored: access stays 0, so the document opens, but without owner access.
        if (access == 0)
            authenticate(ctx, doc, "");
    }
    // From here the core owns the document: a later failure must go through closeDocument, not
    // drop it directly as the password check above does.
    m_core->pdf = doc;
    // An encrypted file opened with its user password gives access 2, and 2 & 4 is 0: no owner
    // access. With 6 the test gives 4 and grants it.
    m_core->ownerAccess = !hasEncryption(ctx, doc) || (access & 4);
    m_core->openPasswordNeeded = needsPassword;
    // A refused password is not kept, because checkPassword authenticates with this one to restore
    // the key.
    m_core->openPassword = hasPassword && access != 0 ? password : "";
    m_core->fileSize = fileSize;
    m_core->resetPageList(ctx, fileSize);
    // A document without a single page is damaged, however well its pieces parse.
    if (!m_core->hasReadablePage(ctx) && !m_core->repairPageTree(ctx, fileSize)) {
        logLine("ERROR", "the document has no readable page");
        m_core->closeDocument(ctx);
        return OVD_LOAD_FORMAT_ERROR;
    }
    logLine("INFO", "opened a document of %d pages", m_core->pageCount());
    return OVD_LOAD_SUCCESS;
}

void DocumentImpl::close()
{
    fz_context* ctx = threadContext();
    std::lock_guard lock(m_core->mutex);
    // Pointers handed out by bookmarkManager() end here, while the core's document is still open.
    // The mutex is recursive, so callers may already hold it.
    m_bookmarks.reset();
    if (m_core->pdf && ctx)
        m_core->closeDocument(ctx);
}

bool DocumentImpl::isLoaded() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->pdf != nullptr;
}

bool DocumentImpl::preparePageList(int budgetMs)
{
    fz_context* ctx = threadContext();
    // True means there is nothing left to wait for, so a caller that repeats until true also stops
    // when there is no context.
    if (!ctx)
        return true;
    std::lock_guard lock(m_core->mutex);
    return m_core->advancePageListWalk(ctx, budgetMs);
}

// Takes only parsedMutex, so it does not wait for a render holding the core's mutex. The pointers
// carry no added reference.
std::vector<IPage*> DocumentImpl::parsedPages() const
{
    const std::lock_guard lock(m_core->parsedMutex);
    std::vector<IPage*> pages;
    pages.reserve(m_core->parsedPages.size());
    // A cast from void* adjusts no address, so the set must be filled with IPage addresses, not
    // those of another base or of the derived object.
    for (const void* page : m_core->parsedPages)
        pages.push_back(const_cast<IPage*>(static_cast<const IPage*>(page)));
    return pages;
}

int64_t DocumentImpl::parsedPagesMemory() const
{
    // A running sum that dips below zero is reported as 0. Relaxed order is enough for a figure
    // that guards no other data.
    return std::max<int64_t>(0, m_core->parsedBytes.load(std::memory_order_relaxed));
}

int DocumentImpl::pageCount() const
{
    // Read without the mutex, the count may be outdated by the time it is used; page() therefore
    // checks its index again under the lock.
    return m_core->publishedPageCount();
}

std::u16string DocumentImpl::pageLabel(int index) const
{
    fz_context* ctx = threadContext();
    std::lock_guard lock(m_core->mutex);
    if (!ctx || !m_core->pdf || index < 0 || index >= m_core->pageCount())
        return {};
    return readPageLabel(ctx, m_core->pdf, index);
}

IPage* DocumentImpl::page(int index)
{
    std::lock_guard lock(m_core->mutex);
    if (index < 0 || index >= m_core->pageCount())
        return nullptr;
    const int objNum = m_core->objAt(threadContext(), index);
    if (objNum <= 0)
        return nullptr;
    // Wrappers are keyed by object number, not index, so a page that has moved is still found.
    // Asking again for a live page returns the same pointer with one more reference.
    auto it = m_core->livePages.find(objNum);
    if (it != m_core->livePages.end()) {
        it->second->addRef();
        return it->second;
    }
    // Done before the wrapper exists, so that its first lookup of inherited boxes or rotation does
    // not run into a looping parent chain.
    m_core->mendParentLink(threadContext(), index, objNum);
    auto* page = new PageImpl(m_core, objNum);
    page->setIndexHint(index);
    m_core->livePages.emplace(objNum, page);
    return page;
}

int DocumentImpl::isOwnerAccess() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->pdf && m_core->ownerAccess ? 1 : 0;
}

bool DocumentImpl::isEncrypted() const
{
    fz_context* ctx = threadContext();
    std::lock_guard lock(m_core->mutex);
    return ctx && m_core->pdf && hasEncryption(ctx, m_core->pdf);
}

// Narrower than isEncrypted: a file with only a permission password is encrypted, yet opens
// without one and gives false here.
bool DocumentImpl::hasOpenPassword() const
{
    std::lock_guard lock(m_core->mutex);
    return m_core->pdf && m_core->openPasswordNeeded;
}

int32_t DocumentImpl::permissions() const
{
    fz_context* ctx = threadContext();
    std::lock_guard lock(m_core->mutex);
    if (!ctx || !m_core->pdf)
        return 0;
    if (!hasEncryption(ctx, m_core->pdf))
        return -4;
    int p = 0;
    fz_var(p);
    fz_try(ctx) p = pdf_document_permissions(ctx, m_core->pdf);
    fz_catch(ctx) p = 0;
    return p;
}

int DocumentImpl::checkPassword(const char* password, int length, int)
{
    fz_context* ctx = threadContext();
    if (!ctx || !password || length < 0)
        return 0;
    // Held over both authentications, so no other user of the document reads with the wrong key in
    // between.
    std::lock_guard lock(m_core->mutex);
    if (!m_core->pdf)
        return 0;
    // The copy supplies the terminator MuPDF needs, as the caller's buffer may have none. A zero
    // byte inside the given length ends the password there.
    const std::string text(password, static_cast<size_t>(length));
    const int access = authenticate(ctx, m_core->pdf, text.c_str());
    // The open password alone gives 2 and counts as a failure here. A failure does not take away
    // owner access granted earlier.
    if (access & 4) {
        m_core->ownerAccess = true;
        return 1;
    }
    // A failed attempt can leave MuPDF holding a wrong key; restore the one the file opened with.
    authenticate(ctx, m_core->pdf, m_core->openPassword.c_str());
    return 0;
}

std::string DocumentImpl::info(const char* key) const
{
    fz_context* ctx = threadContext();
    std::lock_guard lock(m_core->mutex);
    if (!ctx || !m_core->pdf)
        return {};
    char* text = readInfo(ctx, m_core->pdf, key);
    std::string result = text ? text : "";
    fz_free(ctx, text);
    return result;
}

bool DocumentImpl::setInfo(const char* key, const char* value)
{
    fz_context* ctx = threadContext();
    std::lock_guard lock(m_core->mutex);
    m_core->settleBeforeChange(ctx);
    return ctx && m_core->pdf && writeInfo(ctx, m_core->pdf, key, value);
}

// MuPDF gives the version as one number, 17 for PDF 1.7; 0 stands for no document or a failed
// read.
int DocumentImpl::version() const
{
    fz_context* ctx = threadContext();
    std::lock_guard lock(m_core->mutex);
    if (!ctx || !m_core->pdf)
        return 0;
    int v = 0;
    fz_var(v);
    fz_try(ctx) v = pdf_version(ctx, m_core->pdf);
    fz_catch(ctx) v = 0;
    return v;
}

IPageOrganizer* DocumentImpl::pageOrganizer()
{
    std::lock_guard lock(m_core->mutex);
    // Each call makes a new organizer and keeps no pointer to it, so releasing it is up to the
    // caller.
    return m_core->pdf ? new OrganizerImpl(m_core) : nullptr;
}

IBookmarkManager* DocumentImpl::bookmarkManager()
{
    std::lock_guard lock(m_core->mutex);
    if (!m_core->pdf)
        return nullptr;
    // Unlike the organizer, there is one manager per open document, made on first use and owned
    // here; callers must not delete it or use it after close().
    if (!m_bookmarks)
        m_bookmarks = std::make_unique<BookmarkManagerImpl>(m_core);
    return m_bookmarks.get();
}

} // namespace ravelith
