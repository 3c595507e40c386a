#pragma once

#include <cstddef>
#include <cstdint>

// The two qpdf steps of writing a protected file with its metadata in clear text, in a module of
// their own (liborvqpdf.so, beside the engine's MuPDF library): qpdf and the libraries it
// needs are loaded when a file is first protected that way, not with every start of the program.
extern "C" {

struct OrvQpdfSecurity {
    int aes256; // else revision 4: AES-128 when aes128 is set, RC4-128 otherwise
    int aes128;
    int32_t permissions;
    const char* ownerPassword;
    const char* userPassword;
};

// Encrypts the unprotected PDF in memory into the file `path`, streams as they are. 1 on success;
// otherwise 0 and the reason in `error` (at most `errorSize` bytes, terminated).
int orv_qpdf_encrypt_to_file(const unsigned char* data, size_t size, const char* path, const OrvQpdfSecurity* security,
                             char* error, size_t errorSize);
// Whether the file opens with the owner password as encrypted and its permission bits (0xFFC)
// are `permissions`'. 1 yes, 0 no (with the reason in `error` when it could not be read).
int orv_qpdf_permissions_kept(const char* path, const char* ownerPassword, int32_t permissions, char* error,
                              size_t errorSize);

using OrvQpdfEncryptToFile = decltype(&orv_qpdf_encrypt_to_file);
using OrvQpdfPermissionsKept = decltype(&orv_qpdf_permissions_kept);
}
