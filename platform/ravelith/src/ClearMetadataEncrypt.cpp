/*
 * Saves a document encrypted while its metadata stays readable, which is done by writing it
 * unencrypted into memory and letting a separately loaded qpdf module encrypt that. The written
 * file is then read back to see whether its permissions match the request. If they do not, MuPDF
 * writes the file again with the caller's own options, and the metadata is encrypted along with
 * the rest. A failure in the qpdf step itself returns false without that second attempt.
 */
#include "ClearMetadataEncrypt.h"

#include "Engine.h"
#include "ObjectStreams.h"
#include "QpdfEncrypt.h"

#include <cstring>
#include <dlfcn.h>
#include <mutex>

namespace ravelith {
namespace {

// The qpdf module, loaded once when first needed. It lies beside the MuPDF library and is found
// the same way, through the program's run path.
struct QpdfModule {
    OrvQpdfEncryptToFile encryptToFile = nullptr;
    OrvQpdfPermissionsKept permissionsKept = nullptr;
};

const QpdfModule* qpdfModule()
{
    static QpdfModule module;
    static std::once_flag once;
    // A failed load is not tried again, since call_once counts a normal return as done. The handle
    // is not closed, because the function pointers stay in use for as long as the process runs.
    std::call_once(once, [] {
        void* handle = dlopen("liborvqpdf.so", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            logLine("ERROR", "loading the qpdf module: %s", dlerror());
            return;
        }
        module.encryptToFile = reinterpret_cast<OrvQpdfEncryptToFile>(dlsym(handle, "orv_qpdf_encrypt_to_file"));
        module.permissionsKept = reinterpret_cast<OrvQpdfPermissionsKept>(dlsym(handle, "orv_qpdf_permissions_kept"));
        if (!module.encryptToFile || !module.permissionsKept) {
            logLine("ERROR", "the qpdf module lacks its functions");
            // Clearing both pointers after a partial load lets the return below test just one of
            // them.
            module = QpdfModule();
        }
    });
    return module.encryptToFile ? &module : nullptr;
}

// Both AES flags stay false for 128-bit RC4, the one other method that canKeepMetadataClear lets
// through. The password pointers borrow from `s`, which must outlive the result.
OrvQpdfSecurity qpdfSecurity(const ClearMetadataSecurity& s)
{
    OrvQpdfSecurity security{};
    security.aes256 = s.method == PDF_ENCRYPT_AES_256;
    security.aes128 = s.method == PDF_ENCRYPT_AES_128;
    security.permissions = s.permissions;
    security.ownerPassword = s.ownerPassword.c_str();
    security.userPassword = s.userPassword.c_str();
    return security;
}

bool encryptToFile(const unsigned char* data, size_t size, const char* path, const ClearMetadataSecurity& security)
{
    const QpdfModule* qpdf = qpdfModule();
    if (!qpdf)
        return false;
    const OrvQpdfSecurity settings = qpdfSecurity(security);
    char error[512] = {};
    if (qpdf->encryptToFile(data, size, path, &settings, error, sizeof error))
        return true;
    logLine("ERROR", "encrypting the saved document: %s", error);
    return false;
}

// qpdf sets permissions from a few switches and always allows some (accessibility): a word
// it cannot write as given must not silently become a more open one.
bool permissionsKept(const char* path, const ClearMetadataSecurity& security)
{
    const QpdfModule* qpdf = qpdfModule();
    if (!qpdf)
        return false;
    char error[512] = {};
    if (qpdf->permissionsKept(path, security.ownerPassword.c_str(), security.permissions, error, sizeof error))
        return true;
    // An empty error text means there is no read error to report; the caller logs its own warning
    // before falling back.
    if (error[0])
        logLine("ERROR", "reading the encrypted document back: %s", error);
    return false;
}

bool writeWithMuPdf(fz_context* ctx, pdf_document* doc, const char* path, pdf_write_options* options)
{
    bool ok = true;
    pdf_obj* encrypt = keepTrailerEncrypt(ctx, doc);
    fz_try(ctx) pdf_save_document(ctx, doc, path, options);
    // The trailer's encryption entry is put back whether the save succeeds or throws, so the open
    // document keeps its state.
    fz_always(ctx) restoreTrailerEncrypt(ctx, doc, encrypt);
    fz_catch(ctx)
    {
        logCaught(ctx, "saving a document");
        ok = false;
    }
    return ok;
}

} // namespace

bool canKeepMetadataClear(int method)
{
    return method == PDF_ENCRYPT_RC4_128 || method == PDF_ENCRYPT_AES_128 || method == PDF_ENCRYPT_AES_256;
}

bool writeKeepingMetadataClear(fz_context* ctx, pdf_document* doc, const char* path, pdf_write_options options,
                               const ClearMetadataSecurity& security, fz_buffer* plainCopy)
{
    if (!canKeepMetadataClear(security.method))
        return false;
    // Works on a copy with encryption off and passwords blanked, because qpdf does the encrypting.
    // The untouched `options` are still needed for the MuPDF fallback.
    pdf_write_options plain = options;
    plain.do_encrypt = PDF_ENCRYPT_NONE;
    memset(plain.opwd_utf8, 0, sizeof plain.opwd_utf8);
    memset(plain.upwd_utf8, 0, sizeof plain.upwd_utf8);
    // A given plainCopy is borrowed: it is neither wiped nor dropped here, and the fallback may
    // read it again.
    fz_buffer* buffer = plainCopy ? plainCopy : writeDocumentToBuffer(ctx, doc, &plain);
    if (!buffer)
        return false;
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(ctx, buffer, &data);
    const bool encrypted = encryptToFile(data, size, path, security);
    // The plain text of a document meant to be protected does not outlive this call.
    if (!plainCopy) {
        memset(data, 0, size);
        fz_drop_buffer(ctx, buffer);
    }
    if (!encrypted)
        return false;
    if (permissionsKept(path, security))
        return true;
    logLine("WARNING", "the permissions cannot be kept with clear metadata; the metadata is encrypted too");
    // The given copy, not the document: it leaves out what removed pages used.
    pdf_document* source =
        plainCopy ? openBufferedDocument(ctx, plainCopy, "reading a packed document to protect") : doc;
    const bool written = source && writeWithMuPdf(ctx, source, path, &options);
    // Closes the document opened from the copy, never the caller's. If opening failed, source is
    // null, which pdf_drop_document accepts.
    if (source != doc)
        pdf_drop_document(ctx, source);
    return written;
}

} // namespace ravelith
