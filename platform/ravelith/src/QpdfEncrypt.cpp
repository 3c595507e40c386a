/*
 * Encrypts a PDF held in memory into a file with qpdf, and reopens such a file to compare its
 * permissions with those asked for. Both entry points have C linkage, so qpdf's exceptions are
 * caught inside them and become a 0 and an error text.
 */
#include "QpdfEncrypt.h"

// Only qpdf's shared_ptr interface is used.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <exception>

namespace {

// Cuts a long message to fit, still terminated; a null or zero-sized buffer just loses it.
void copyError(const char* text, char* error, size_t errorSize)
{
    if (error && errorSize > 0)
        std::snprintf(error, errorSize, "%s", text);
}

// 0x4 allows printing and 0x800 adds full quality: 0x804 gives full, 0x4 alone low, and 0x800
// without 0x4 none.
qpdf_r3_print_e printRight(int32_t p)
{
    if (!(p & 0x4))
        return qpdf_r3p_none;
    return (p & 0x800) ? qpdf_r3p_full : qpdf_r3p_low;
}

// The flags follow qpdf's argument order: accessibility, extraction, assembly, annotation, form
// filling, other changes. The `false` after the print right leaves the metadata unencrypted.
void setSecurity(QPDFWriter& writer, const OrvQpdfSecurity& s)
{
    const int32_t p = s.permissions;
    if (s.aes256) {
        writer.setR6EncryptionParameters(s.userPassword, s.ownerPassword, p & 0x200, p & 0x10, p & 0x400, p & 0x20,
                                         p & 0x100, p & 0x8, printRight(p), false);
    } else {
        writer.setR4EncryptionParametersInsecure(s.userPassword, s.ownerPassword, p & 0x200, p & 0x10, p & 0x400,
                                                 p & 0x20, p & 0x100, p & 0x8, printRight(p), false, s.aes128 != 0);
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) int orv_qpdf_encrypt_to_file(const unsigned char* data, size_t size,
                                                                               const char* path,
                                                                               const OrvQpdfSecurity* security,
                                                                               char* error, size_t errorSize)
{
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("saved document", reinterpret_cast<const char*>(data), size);
        QPDFWriter writer(pdf, path);
        // Streams stay as MuPDF wrote them: this step only encrypts.
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setCompressStreams(false);
        setSecurity(writer, *security);
        writer.write();
    } catch (const std::exception& caught) {
        copyError(caught.what(), error, errorSize);
        return 0;
    }
    return 1;
}

extern "C" __attribute__((visibility("default"))) int orv_qpdf_permissions_kept(const char* path,
                                                                                const char* ownerPassword,
                                                                                int32_t permissions, char* error,
                                                                                size_t errorSize)
{
    // Bits outside the mask are not compared: 0xFFFFF0C4 read from the file matches 0x0C4.
    constexpr int kPermissionBits = 0xFFC;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(path, ownerPassword);
        int revision = 0;
        int kept = 0;
        // isEncrypted fills `kept`, so it must run first. An unencrypted file or differing bits
        // give 0 with `error` untouched.
        return pdf.isEncrypted(revision, kept) && (kept & kPermissionBits) == (permissions & kPermissionBits) ? 1 : 0;
    } catch (const std::exception& caught) {
        copyError(caught.what(), error, errorSize);
        return 0;
    }
}
