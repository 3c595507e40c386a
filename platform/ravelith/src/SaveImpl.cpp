#include "SaveImpl.h"

#include "content/ContentWriter.h"
#include "content/EditReadBack.h"
#include "content/FontSubset.h"

#include "AnnotImpl.h"
#include "ClearMetadataEncrypt.h"
#include "DocumentImpl.h"
#include "Engine.h"
#include "ObjectStreams.h"
#include "SaveFiles.h"

#include <ravelith/RavelithPaths.h>
#include <ravelith/RavelithTypes.h>

#include <QByteArray>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ravelith {
namespace {

int encryptionMethod(int cipher, int keyLength)
{
    if (cipher == 1)
        return keyLength <= 5 ? PDF_ENCRYPT_RC4_40 : PDF_ENCRYPT_RC4_128;
    if (cipher == 2)
        return keyLength >= 32 ? PDF_ENCRYPT_AES_256 : PDF_ENCRYPT_AES_128;
    return PDF_ENCRYPT_UNKNOWN;
}

void wipe(std::string& secret)
{
    secret.assign(secret.size(), '\0');
    secret.clear();
}

// Writes through our own descriptor rather than a path: MuPDF would delete and re-create the
// file, losing the mode and the lock the temporary carries.
bool writeDocument(fz_context* ctx, pdf_document* doc, const int* fd, const pdf_write_options* options)
{
    fz_output* out = nullptr;
    bool ok = true;
    fz_var(out);
    fz_var(ok);
    pdf_obj* encrypt = keepTrailerEncrypt(ctx, doc);
    fz_try(ctx)
    {
        out = newFdOutput(ctx, *fd);
        pdf_write_document(ctx, doc, out, options);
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
        ok = false;
    }
    return ok;
}

// `doc`, unencrypted and whole, as our packer writes it without object streams, in memory only;
// null when it cannot be packed.
fz_buffer* packedCopyOf(fz_context* ctx, pdf_document* doc, const pdf_write_options& plain)
{
    const int memory = memfd_create("orvendel-save", MFD_CLOEXEC);
    if (memory < 0)
        return nullptr;
    ObjectStreamPacker loose(ctx, false);
    const off_t size = loose.collect(doc, plain) && loose.write(memory) ? lseek(memory, 0, SEEK_END) : -1;
    fz_buffer* buffer = nullptr;
    fz_var(buffer);
    fz_try(ctx)
    {
        if (size <= 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "the document could not be packed");
        buffer = fz_new_buffer(ctx, size_t(size));
        if (pread(memory, buffer->data, size_t(size), 0) != size)
            fz_throw(ctx, FZ_ERROR_GENERIC, "cannot read the packed document back");
        buffer->len = size_t(size);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "packing a document to protect");
        fz_drop_buffer(ctx, buffer);
        buffer = nullptr;
    }
    close(memory);
    return buffer;
}

void dropPlainCopy(fz_context* ctx, fz_buffer* buffer);

// An unprotected document without what removed pages used, as our packer writes it, in memory
// only; null when it cannot be packed. Protection is then put on this copy, whose object
// numbers do not matter. The packer reads only a document that is unencrypted and was not
// repaired: any other is first written plain into memory by MuPDF and packed from there.
fz_buffer* packedPlainCopy(fz_context* ctx, pdf_document* doc, const pdf_write_options& options)
{
    pdf_write_options plain = options;
    plain.do_encrypt = PDF_ENCRYPT_NONE;
    memset(plain.opwd_utf8, 0, sizeof plain.opwd_utf8);
    memset(plain.upwd_utf8, 0, sizeof plain.upwd_utf8);
    if (!doc->crypt && !pdf_was_repaired(ctx, doc))
        return packedCopyOf(ctx, doc, plain);
    fz_buffer* written = writeDocumentToBuffer(ctx, doc, &plain);
    pdf_document* copy = written ? openBufferedDocument(ctx, written, "reading a plain copy to pack") : nullptr;
    fz_buffer* packed = copy ? packedCopyOf(ctx, copy, plain) : nullptr;
    pdf_drop_document(ctx, copy);
    dropPlainCopy(ctx, written);
    return packed;
}

void dropPlainCopy(fz_context* ctx, fz_buffer* buffer)
{
    // The document's plain text does not outlive the save.
    if (buffer)
        memset(buffer->data, 0, buffer->len);
    fz_drop_buffer(ctx, buffer);
}

// MuPDF protects the packed copy; false, with the file emptied, when it cannot.
bool writeEncryptedCopy(fz_context* ctx, fz_buffer* plain, int fd, const pdf_write_options& options)
{
    pdf_document* copy = openBufferedDocument(ctx, plain, "reading a packed document to protect");
    bool ok = copy && writeDocument(ctx, copy, &fd, &options);
    if (!ok && (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0))
        logLine("ERROR", "cannot empty the save file: %s", strerror(errno));
    pdf_drop_document(ctx, copy);
    return ok;
}

// Makes /Perms again from the permission word, as the standard says (AES-256 of the word, "adb"
// and filler, no vector): the key does not keep /Perms as read. Throws through MuPDF.
void sealPermissions(fz_context* ctx, pdf_crypt* crypt, pdf_obj* encrypt)
{
    const uint32_t word = uint32_t(pdf_crypt_permissions(ctx, crypt));
    unsigned char block[16] = {static_cast<unsigned char>(word),
                               static_cast<unsigned char>(word >> 8),
                               static_cast<unsigned char>(word >> 16),
                               static_cast<unsigned char>(word >> 24),
                               0xff,
                               0xff,
                               0xff,
                               0xff,
                               static_cast<unsigned char>(pdf_crypt_encrypt_metadata(ctx, crypt) ? 'T' : 'F'),
                               'a',
                               'd',
                               'b',
                               0,
                               0,
                               0,
                               0};
    unsigned char sealed[16];
    unsigned char vector[16] = {};
    fz_aes aes;
    if (fz_aes_setkey_enc(&aes, pdf_crypt_key(ctx, crypt), 256) != 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "the file key is not an AES-256 key");
    fz_aes_crypt_cbc(&aes, FZ_AES_ENCRYPT, sizeof block, vector, block, sealed);
    pdf_dict_put_string(ctx, encrypt, PDF_NAME(Perms), reinterpret_cast<const char*>(sealed), 16);
}

// A table rebuilt at open loads the encryption dictionary again once the key is known, and MuPDF
// then decrypts its hashes as if they were text: written so, no password opens the file. The key
// holds the hashes as they were read; they go back before the file is written with that key.
bool restoreEncryptionHashes(fz_context* ctx, pdf_document* doc)
{
    pdf_obj* encrypt = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Encrypt));
    if (!doc->crypt || !pdf_is_dict(ctx, encrypt) ||
        !pdf_name_eq(ctx, pdf_dict_get(ctx, encrypt, PDF_NAME(Filter)), PDF_NAME(Standard)))
        return false;
    bool ok = false;
    fz_var(ok);
    fz_try(ctx)
    {
        pdf_crypt* crypt = doc->crypt;
        const bool aes256 = pdf_crypt_revision(ctx, crypt) >= 5;
        const size_t hash = aes256 ? 48 : 32;
        pdf_dict_put_string(ctx, encrypt, PDF_NAME(O),
                            reinterpret_cast<const char*>(pdf_crypt_owner_password(ctx, crypt)), hash);
        pdf_dict_put_string(ctx, encrypt, PDF_NAME(U),
                            reinterpret_cast<const char*>(pdf_crypt_user_password(ctx, crypt)), hash);
        if (aes256) {
            pdf_dict_put_string(ctx, encrypt, PDF_NAME(OE),
                                reinterpret_cast<const char*>(pdf_crypt_owner_encryption(ctx, crypt)), 32);
            pdf_dict_put_string(ctx, encrypt, PDF_NAME(UE),
                                reinterpret_cast<const char*>(pdf_crypt_user_encryption(ctx, crypt)), 32);
            if (pdf_dict_get(ctx, encrypt, PDF_NAME(Perms)))
                sealPermissions(ctx, crypt, encrypt);
        }
        ok = true;
    }
    fz_catch(ctx) logCaught(ctx, "restoring the encryption dictionary");
    return ok;
}

// MuPDF reads an encryption dictionary that lacks its permission word with all permissions, and
// an AES-256 one without its sealed copy (/Perms); qpdf and others refuse both. A file that keeps
// its security is written with the word MuPDF applied, sealed again. False when the dictionary is no dictionary, or MuPDF holds no key for it: the file
// cannot be written with the document's security then.
bool completeKeptEncryption(fz_context* ctx, pdf_document* doc)
{
    pdf_obj* encrypt = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Encrypt));
    if (!encrypt)
        return true;
    if (!doc->crypt || !pdf_is_dict(ctx, encrypt)) {
        logLine("ERROR", "the document's encryption dictionary is damaged; it cannot be saved with it");
        return false;
    }
    const bool word = pdf_is_int(ctx, pdf_dict_get(ctx, encrypt, PDF_NAME(P)));
    pdf_obj* perms = pdf_dict_get(ctx, encrypt, PDF_NAME(Perms));
    const bool sealed = pdf_crypt_revision(ctx, doc->crypt) < 5 || (pdf_is_string(ctx, perms) && pdf_to_str_len(ctx, perms) == 16);
    if (word && sealed)
        return true;
    bool ok = false;
    fz_var(ok);
    fz_try(ctx)
    {
        pdf_dict_put_int(ctx, encrypt, PDF_NAME(P), pdf_crypt_permissions(ctx, doc->crypt));
        if (pdf_crypt_revision(ctx, doc->crypt) >= 5)
            sealPermissions(ctx, doc->crypt, encrypt);
        ok = true;
    }
    fz_catch(ctx) logCaught(ctx, "completing the encryption dictionary");
    return ok;
}

bool authenticates(fz_context* ctx, pdf_document* doc, const char* password)
{
    bool ok = false;
    fz_var(ok);
    fz_try(ctx) ok = pdf_authenticate_password(ctx, doc, password) != 0;
    fz_catch(ctx) logCaught(ctx, "checking a password");
    return ok;
}

// A repaired file keeping its password: the packer does not read a repaired table, so MuPDF
// first writes the file with its own key into memory, and the packer writes that clean copy,
// opened with the same password, without what removed pages used. False, with nothing written,
// when any step fails.
bool writeRepairedKeepingKey(fz_context* ctx, pdf_document* doc, const std::string& password,
                             const pdf_write_options& options, int fd)
{
    fz_buffer* written = restoreEncryptionHashes(ctx, doc) ? writeDocumentToBuffer(ctx, doc, &options) : nullptr;
    pdf_document* copy = written ? openBufferedDocument(ctx, written, "reading a protected copy to pack") : nullptr;
    bool ok = copy && copy->crypt && authenticates(ctx, copy, password.c_str());
    if (ok) {
        ObjectStreamPacker loose(ctx, false);
        ok = loose.collect(copy, options) && loose.write(fd);
        if (!ok && (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0))
            logLine("ERROR", "cannot empty the save file: %s", strerror(errno));
    }
    pdf_drop_document(ctx, copy);
    fz_drop_buffer(ctx, written);
    return ok;
}

bool writeAll(int fd, const unsigned char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

bool usesObjectStreams(fz_context* ctx, pdf_document* doc)
{
    bool found = false;
    fz_var(found);
    fz_try(ctx)
    {
        const int length = pdf_xref_len(ctx, doc);
        for (int i = 1; i < length && !found; ++i)
            found = pdf_get_xref_entry_no_null(ctx, doc, i)->type == 'o';
    }
    fz_catch(ctx) logCaught(ctx, "reading the cross-reference table");
    return found;
}

int countPages(fz_context* ctx, pdf_document* doc)
{
    int count = -1;
    fz_var(count);
    fz_try(ctx) count = pdf_count_pages(ctx, doc);
    fz_catch(ctx) logCaught(ctx, "counting the pages to save");
    return count;
}

// Whether the page tree's last branch that holds pages ends in a page. Found along the last kids:
// a lookup of the last page by index reads every page object before it in a flat tree. Branches
// left empty (their pages moved away) are passed over.
bool lastPageFound(fz_context* ctx, pdf_document* doc)
{
    pdf_obj* node = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
    for (int depth = 0; depth < 64; ++depth) {
        pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
        pdf_obj* next = nullptr;
        for (int i = pdf_array_len(ctx, kids) - 1; i >= 0 && !next; --i) {
            pdf_obj* kid = pdf_array_get(ctx, kids, i);
            if (!pdf_is_dict(ctx, kid))
                return false;
            // A node is a branch the way MuPDF reads the tree.
            pdf_obj* type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
            const bool branch =
                type ? pdf_name_eq(ctx, type, PDF_NAME(Pages))
                     : pdf_dict_get(ctx, kid, PDF_NAME(Kids)) && !pdf_dict_get(ctx, kid, PDF_NAME(MediaBox));
            if (!branch)
                return true;
            if (pdf_dict_get_int(ctx, kid, PDF_NAME(Count)) > 0)
                next = kid;
        }
        if (!next)
            return false;
        node = next;
    }
    return false;
}

// The file at `path` opened afresh with the document's passwords (the caller drops it), and its
// page count in `count`; null, with -1, when it does not open cleanly (an error, a wrong
// password, or a file MuPDF had to repair). The first and last pages are looked for, so a tree
// that only claims its count fails too.
pdf_document* reopenSaved(fz_context* ctx, const char* path, const char* const* passwords, int passwordCount,
                          int& count)
{
    pdf_document* doc = nullptr;
    count = -1;
    fz_var(doc);
    fz_try(ctx)
    {
        doc = pdf_open_document(ctx, path);
        bool open = !pdf_needs_password(ctx, doc);
        for (int i = 0; !open && i < passwordCount; ++i)
            open = pdf_authenticate_password(ctx, doc, passwords[i]) != 0;
        if (!open)
            fz_throw(ctx, FZ_ERROR_GENERIC, "the saved file does not open with the document's passwords");
        int pages = pdf_count_pages(ctx, doc);
        if (pages > 0) {
            lookupPageObj(ctx, doc, 0);
            if (!lastPageFound(ctx, doc))
                pages = -1;
        }
        if (pdf_was_repaired(ctx, doc))
            pages = -1;
        count = pages;
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "checking a saved file");
        pdf_drop_document(ctx, doc);
        doc = nullptr;
        count = -1;
    }
    if (count < 0) {
        pdf_drop_document(ctx, doc);
        doc = nullptr;
    }
    return doc;
}

// The characters of a page's text, white space left out, folded into a number (FNV-1a) with
// their count: what a reader of the page gets, compared without keeping the text. False when the
// page cannot be read.
bool textDigest(fz_context* ctx, pdf_page* page, uint64_t& digest, int64_t& characters)
{
    digest = 1469598103934665603ull;
    characters = 0;
    fz_stext_page* text = nullptr;
    bool ok = page != nullptr;
    fz_var(text);
    fz_var(ok);
    fz_try(ctx)
    {
        if (ok)
            text = fz_new_stext_page_from_page(ctx, &page->super, nullptr);
    }
    fz_catch(ctx) ok = false;
    for (fz_stext_block* block = text ? text->first_block : nullptr; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                if (ch->c <= ' ' || ch->c == 0xA0)
                    continue;
                digest = (digest ^ uint64_t(uint32_t(ch->c))) * 1099511628211ull;
                ++characters;
            }
        }
    }
    fz_drop_stext_page(ctx, text);
    return ok;
}

// A page of the reopened file, found by our own lookup and loaded with it lent as MuPDF's map.
pdf_page* savedPage(fz_context* ctx, pdf_document* doc, int index, int count, std::vector<int>& map)
{
    int num = 0;
    fz_var(num);
    fz_try(ctx) num = pdf_to_num(ctx, lookupPageObj(ctx, doc, index));
    fz_catch(ctx) return nullptr;
    map.assign(static_cast<size_t>(count), 0);
    map[static_cast<size_t>(index)] = num;
    return num > 0 ? loadPageLendingMap(ctx, doc, index, map.data(), nullptr, count) : nullptr;
}

// Pages whose text a save of a repaired document compares; past them only the page count is.
constexpr int kTextComparedPages = 300;

} // namespace

bool SaveImpl::savedTextMatches(fz_context* ctx, pdf_document* saved, int pages)
{
    std::lock_guard lock(m_core->mutex);
    if (!m_core->pdf)
        return false;
    std::vector<int> map;
    for (int i = 0; i < std::min(pages, kTextComparedPages); ++i) {
        pdf_page* held = m_core->loadPage(ctx, i);
        pdf_page* written = savedPage(ctx, saved, i, pages, map);
        uint64_t heldDigest = 0;
        uint64_t writtenDigest = 0;
        int64_t heldCount = 0;
        int64_t writtenCount = 0;
        const bool heldRead = textDigest(ctx, held, heldDigest, heldCount);
        const bool writtenRead = textDigest(ctx, written, writtenDigest, writtenCount);
        fz_drop_page(ctx, held ? &held->super : nullptr);
        fz_drop_page(ctx, written ? &written->super : nullptr);
        // A page the engine cannot read either is no difference; one it reads is, read otherwise.
        if (heldRead && (!writtenRead || heldDigest != writtenDigest)) {
            logLine("ERROR", "page %d of the saved file reads %lld characters where the document has %lld", i + 1,
                    static_cast<long long>(writtenCount), static_cast<long long>(heldCount));
            return false;
        }
    }
    return true;
}

namespace {

// MuPDF's writer fails the whole file on one object it cannot read: one whose text does not
// parse, or one kept in an object stream that is gone. The document as the engine shows it has no
// such object, so it is written as null (nullUnreadableObjects, which returns how many were;
// needs the document's lock).
bool objectReadable(fz_context* ctx, pdf_document* doc, int num)
{
    bool readable = true;
    fz_var(readable);
    fz_try(ctx)
    {
        pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
        if (!entry->obj && (entry->type == 'n' || entry->type == 'o'))
            pdf_drop_obj(ctx, pdf_load_object(ctx, doc, num));
    }
    fz_catch(ctx) readable = false;
    return readable;
}

bool makeNull(fz_context* ctx, pdf_document* doc, int num)
{
    fz_try(ctx) pdf_update_object(ctx, doc, num, PDF_NULL);
    fz_catch(ctx)
    {
        logCaught(ctx, "writing an unreadable object as null");
        return false;
    }
    return true;
}

int nullUnreadableObjects(fz_context* ctx, pdf_document* doc)
{
    int length = 0;
    fz_var(length);
    fz_try(ctx) length = pdf_xref_len(ctx, doc);
    fz_catch(ctx) return 0;
    int nulled = 0;
    for (int num = 1; num < length; ++num) {
        if (!objectReadable(ctx, doc, num) && makeNull(ctx, doc, num))
            ++nulled;
    }
    if (nulled > 0)
        logLine("WARNING", "%d objects of the document cannot be read; they are written as null", nulled);
    return nulled;
}

bool isWritableFile(const QByteArray& path, const struct stat& status)
{
    // Write bits count even for the super-user: a file nobody may write is not replaced.
    return S_ISREG(status.st_mode) && (status.st_mode & 0222) && access(path.constData(), W_OK) == 0;
}

} // namespace

SaveImpl::~SaveImpl()
{
    wipe(m_ownerPassword);
    wipe(m_userPassword);
}

bool SaveImpl::bind(IDocument* document, uint32_t flags)
{
    auto* impl = dynamic_cast<DocumentImpl*>(document);
    if (!impl)
        return false;
    m_core = impl->core();
    m_flags = flags;
    return true;
}

bool SaveImpl::setEncryption(int32_t permissions, const char* permissionPassword, const char* openPassword, int cipher,
                             int keyLength, int encryptMetadata)
{
    const int method = encryptionMethod(cipher, keyLength);
    const size_t limit = sizeof(pdf_write_options::opwd_utf8) - 1;
    if (method == PDF_ENCRYPT_UNKNOWN || (permissionPassword && strlen(permissionPassword) > limit) ||
        (openPassword && strlen(openPassword) > limit))
        return false;
    m_encrypt = method;
    m_permissions = permissions;
    m_encryptMetadata = encryptMetadata != 0 || !canKeepMetadataClear(method);
    m_ownerPassword = permissionPassword ? permissionPassword : "";
    m_userPassword = openPassword ? openPassword : "";
    // Without a permission password anyone could lift the restrictions; MuPDF then uses the
    // open password for both, which the PDF standard allows.
    if (m_ownerPassword.empty())
        m_ownerPassword = m_userPassword;
    return true;
}

bool SaveImpl::dropSecurity()
{
    m_encrypt = PDF_ENCRYPT_NONE;
    m_encryptMetadata = true;
    wipe(m_ownerPassword);
    wipe(m_userPassword);
    return true;
}

pdf_write_options SaveImpl::options() const
{
    pdf_write_options opts = pdf_default_write_options;
    opts.do_incremental = 0; // a full file every time: the target is never the opened file
    opts.do_compress = (m_flags & OVD_SAVE_COMPRESS) ? 1 : 0;
    opts.do_compress_fonts = opts.do_compress;
    opts.do_compress_images = (m_flags & OVD_SAVE_COMPRESS_IMAGES) ? 1 : 0;
    opts.do_garbage = 0; // object numbers must stay: wrappers and undo records address objects by them
    opts.do_encrypt = m_encrypt;
    opts.permissions = m_permissions;
    snprintf(opts.opwd_utf8, sizeof opts.opwd_utf8, "%s", m_ownerPassword.c_str());
    snprintf(opts.upwd_utf8, sizeof opts.upwd_utf8, "%s", m_userPassword.c_str());
    return opts;
}

int SaveImpl::writeTo(fz_context* ctx, int fd, const char* path, std::string* openPassword)
{
    pdf_write_options opts = options();
    int pages = -1;
    fz_buffer* plain = nullptr;
    bool streams = false;
    ObjectStreamPacker packer(ctx);
    ObjectStreamPacker loose(ctx, false);
    bool packed = false;
    {
        std::lock_guard lock(m_core->mutex);
        if (m_core->pdf) {
            m_core->settleBeforeChange(ctx);
            // Every annotation we touched must carry its appearance in the file, every edited page
            // its text: a page that cannot be written fails the save.
            refreshAllStaleAppearances(ctx, m_core.get());
            const bool edits = content::writeAllEdits(ctx, *m_core) && content::editsReadBack(ctx, *m_core);
            const bool security = m_encrypt != PDF_ENCRYPT_KEEP || completeKeptEncryption(ctx, m_core->pdf);
            pages = edits && security ? countPages(ctx, m_core->pdf) : -1;
            if (!edits)
                logLine("ERROR", "an edited page could not be written; nothing was saved");
            // Placed fonts go into the file with the glyphs the text uses; whole again afterwards.
            content::FontSubsetter subsets(ctx, *m_core);
            *openPassword = m_core->openPassword;
            // A full rewrite without encryption is written by our packer, which leaves out what
            // removed pages used. Only a file that had object streams gets them back: packing
            // costs time, and a file without them keeps its form.
            const bool clear =
                (m_flags & OVD_SAVE_FULL_REWRITE) &&
                (m_encrypt == PDF_ENCRYPT_NONE || (m_encrypt == PDF_ENCRYPT_KEEP && !m_core->pdf->crypt));
            streams = clear && !(m_flags & OVD_SAVE_NO_OBJECT_STREAMS) && usesObjectStreams(ctx, m_core->pdf);
            ObjectStreamPacker& chosen = streams ? packer : loose;
            // A file keeping its password is written with its own key, by the packer too, so what
            // only removed pages used leaves it as well. Written under the lock: the key is the
            // document's.
            const bool keptSecurity =
                (m_flags & OVD_SAVE_FULL_REWRITE) && m_encrypt == PDF_ENCRYPT_KEEP && m_core->pdf->crypt;
            if (pages < 0) {
                // nothing to write
            } else if (!m_encryptMetadata) {
                fz_buffer* copy = (m_flags & OVD_SAVE_FULL_REWRITE) ? packedPlainCopy(ctx, m_core->pdf, opts) : nullptr;
                if (!writeKeepingMetadataClear(ctx, m_core->pdf, path, opts,
                                               {m_encrypt, m_permissions, m_ownerPassword, m_userPassword}, copy))
                    pages = -1;
                dropPlainCopy(ctx, copy);
            } else if (fz_buffer* copy = (m_flags & OVD_SAVE_FULL_REWRITE) && m_encrypt != PDF_ENCRYPT_KEEP &&
                                                 m_encrypt != PDF_ENCRYPT_NONE
                                             ? packedPlainCopy(ctx, m_core->pdf, opts)
                                             : nullptr) {
                const bool written =
                    writeEncryptedCopy(ctx, copy, fd, opts) || writeDocument(ctx, m_core->pdf, &fd, &opts);
                dropPlainCopy(ctx, copy);
                if (!written)
                    pages = -1;
            } else if (keptSecurity && pdf_was_repaired(ctx, m_core->pdf) &&
                       writeRepairedKeepingKey(ctx, m_core->pdf, m_core->openPassword, opts, fd)) {
                // written
            } else if (keptSecurity && loose.collect(m_core->pdf, opts)) {
                if (!loose.write(fd))
                    pages = -1;
            } else if (clear && !m_core->pdf->crypt && chosen.collect(m_core->pdf, opts)) {
                // Packed straight from the open document; compressed and written after the lock.
                packed = true;
            } else if (clear && (m_core->pdf->crypt || pdf_was_repaired(ctx, m_core->pdf))
                           ? !(plain = writeDocumentToBuffer(ctx, m_core->pdf, &opts))
                           : !writeDocument(ctx, m_core->pdf, &fd, &opts)) {
                pages = -1;
            }
            if (pages >= 0 && m_core->rebuiltAfterChange(ctx)) {
                logLine("ERROR", "MuPDF rebuilt the damaged file's table after it was changed: changes may be lost, "
                                 "nothing was saved");
                pages = -1;
            }
        }
    }
    memset(opts.opwd_utf8, 0, sizeof opts.opwd_utf8);
    memset(opts.upwd_utf8, 0, sizeof opts.upwd_utf8);
    if (packed && !(streams ? packer : loose).write(fd))
        pages = -1;
    if (plain) {
        // Packing only saves space: when it fails, MuPDF's own file is written instead.
        if (!packObjectStreams(ctx, plain, opts, fd, streams) &&
            !(ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0 && writeAll(fd, plain->data, plain->len)))
            pages = -1;
        fz_drop_buffer(ctx, plain);
    }
    return pages;
}

bool SaveImpl::wasRepaired(fz_context* ctx)
{
    std::lock_guard lock(m_core->mutex);
    return m_core->pdf && (pdf_was_repaired(ctx, m_core->pdf) || m_core->treeMended);
}

bool SaveImpl::retryWithoutUnreadable(fz_context* ctx)
{
    std::lock_guard lock(m_core->mutex);
    return m_core->pdf && !m_core->rebuiltAfterChange(ctx) && nullUnreadableObjects(ctx, m_core->pdf) > 0 &&
           !m_core->rebuiltAfterChange(ctx);
}

int SaveImpl::save(const char16_t* path, IPDF_Pause*, IPDF_Progress* progress)
{
    fz_context* ctx = threadContext();
    if (!ctx || !m_core || !path)
        return 0;
    if (progress) {
        progress->setTotal(1);
        if (progress->needToCancelNow())
            return 0;
    }
    // Through a link to the file it names: the link stays a link.
    const QByteArray target = resolveSaveTarget(osFileName(QFileInfo(QString::fromUtf16(path)).absoluteFilePath()));
    struct stat existing {};
    const bool exists = !target.isEmpty() && stat(target.constData(), &existing) == 0;
    if (target.isEmpty() || (exists && !isWritableFile(target, existing))) {
        logLine("ERROR", "the save target is not a writable file; it was left as it was");
        return 0;
    }
    removeTemporariesOf(target);
    SaveTemporary written;
    if (!written.create(target, exists ? &existing : nullptr)) {
        logLine("ERROR", "cannot create a file beside the save target");
        return 0;
    }
    std::string openPassword;
    int pages = writeTo(ctx, written.fd(), written.path().constData(), &openPassword);
    if (pages < 0 && retryWithoutUnreadable(ctx) && written.reset())
        pages = writeTo(ctx, written.fd(), written.path().constData(), &openPassword);
    // The file must read back as the document it was written from before it replaces anything.
    const char* passwords[] = {m_userPassword.c_str(), openPassword.c_str(), m_ownerPassword.c_str()};
    int reopened = -1;
    pdf_document* saved = pages > 0 ? reopenSaved(ctx, written.path().constData(), passwords, 3, reopened) : nullptr;
    // A document repaired at open (its table or page tree) is what the engine made of a damaged
    // file: its text, page by page, is what the file must hold before it replaces anything.
    bool ok = saved && reopened == pages && (!wasRepaired(ctx) || savedTextMatches(ctx, saved, pages));
    pdf_drop_document(ctx, saved);
    ok = ok && written.commit(target);
    wipe(openPassword);
    if (!ok) {
        logLine("ERROR", "save failed (%d pages to write); the target file was left as it was", pages);
        return 0;
    }
    if (progress)
        progress->setPosition(1);
    return 1;
}

} // namespace ravelith
