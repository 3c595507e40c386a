#include "ClearMetadataEncrypt.h"

#include "Engine.h"
#include "ObjectStreams.h"

// Only qpdf's shared_ptr interface is used.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstring>
#include <exception>

namespace ravelith {
namespace {

qpdf_r3_print_e printRight(int32_t p)
{
    if (!(p & 0x4))
        return qpdf_r3p_none;
    return (p & 0x800) ? qpdf_r3p_full : qpdf_r3p_low;
}

void setSecurity(QPDFWriter& writer, const ClearMetadataSecurity& s)
{
    const int32_t p = s.permissions;
    const char* user = s.userPassword.c_str();
    const char* owner = s.ownerPassword.c_str();
    if (s.method == PDF_ENCRYPT_AES_256) {
        writer.setR6EncryptionParameters(user, owner, p & 0x200, p & 0x10, p & 0x400, p & 0x20, p & 0x100, p & 0x8,
                                         printRight(p), false);
    } else {
        writer.setR4EncryptionParametersInsecure(user, owner, p & 0x200, p & 0x10, p & 0x400, p & 0x20, p & 0x100,
                                                 p & 0x8, printRight(p), false, s.method == PDF_ENCRYPT_AES_128);
    }
}

bool encryptToFile(const unsigned char* data, size_t size, const char* path, const ClearMetadataSecurity& security)
{
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("saved document", reinterpret_cast<const char*>(data), size);
        QPDFWriter writer(pdf, path);
        // Streams stay as MuPDF wrote them: this step only encrypts.
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(false);
        setSecurity(writer, security);
        writer.write();
    } catch (const std::exception& error) {
        logLine("ERROR", "encrypting the saved document: %s", error.what());
        return false;
    }
    return true;
}

// qpdf sets permissions from a few switches and always allows some (accessibility): a word
// it cannot write as given must not silently become a more open one.
bool permissionsKept(const char* path, const ClearMetadataSecurity& security)
{
    constexpr int kPermissionBits = 0xFFC;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(path, security.ownerPassword.c_str());
        int revision = 0;
        int permissions = 0;
        return pdf.isEncrypted(revision, permissions) &&
               (permissions & kPermissionBits) == (security.permissions & kPermissionBits);
    } catch (const std::exception& error) {
        logLine("ERROR", "reading the encrypted document back: %s", error.what());
        return false;
    }
}

bool writeWithMuPdf(fz_context* ctx, pdf_document* doc, const char* path, pdf_write_options* options)
{
    bool ok = true;
    pdf_obj* encrypt = keepTrailerEncrypt(ctx, doc);
    fz_try(ctx) pdf_save_document(ctx, doc, path, options);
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
    pdf_write_options plain = options;
    plain.do_encrypt = PDF_ENCRYPT_NONE;
    memset(plain.opwd_utf8, 0, sizeof plain.opwd_utf8);
    memset(plain.upwd_utf8, 0, sizeof plain.upwd_utf8);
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
    if (source != doc)
        pdf_drop_document(ctx, source);
    return written;
}

} // namespace ravelith
