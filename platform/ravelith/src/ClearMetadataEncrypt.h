#pragma once

#include <mupdf/pdf.h>

#include <cstdint>
#include <string>

namespace ravelith {

// Security for a file whose metadata stays readable without the password.
struct ClearMetadataSecurity {
    int method = 0; // PDF_ENCRYPT_RC4_128, PDF_ENCRYPT_AES_128 or PDF_ENCRYPT_AES_256
    int32_t permissions = -4;
    std::string ownerPassword;
    std::string userPassword;
};

// Whether `method` can leave the metadata unencrypted (only revisions 4 and 6 can).
bool canKeepMetadataClear(int method);

// Writes `doc` to the existing file `path` encrypted with `security`, its XMP metadata left in
// clear text and marked so (/EncryptMetadata false). MuPDF cannot write that: it writes the
// file into memory without security (`options` otherwise apply) and qpdf encrypts it on the
// way to the disk, so no unprotected copy ever lies there. A permission word qpdf cannot
// write exactly is never widened: MuPDF then writes the file with `options`, metadata
// encrypted. Returns false, with the reason logged, on any failure. Call with the document's
// lock held. A given `plain` copy of the file (unprotected) is encrypted instead of the
// document, by either writer.
bool writeKeepingMetadataClear(fz_context* ctx, pdf_document* doc, const char* path, pdf_write_options options,
                               const ClearMetadataSecurity& security, fz_buffer* plain = nullptr);

} // namespace ravelith
