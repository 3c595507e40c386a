#pragma once

#include "RavelithTypes.h"

class IDocument;

// Writes a document to a file. Created by OVD_CreateDocumentSave; the caller releases it.
class IDocumentSave {
public:
    virtual void release() = 0;
    virtual bool bind(IDocument* document, uint32_t flags) = 0;
    // Writes a complete file next to `path` and renames it into place, so a failed save leaves
    // the old file whole. Returns 1 on success, 0 on failure. The document keeps its own
    // encryption unless dropSecurity or setEncryption was called.
    virtual int save(const char16_t* path, IPDF_Pause* pause, IPDF_Progress* progress) = 0;
    // cipher 1 RC4, 2 AES; keyLength in bytes (5, 16 or 32); encryptMetadata 0 or 1.
    virtual bool setEncryption(int32_t permissions, const char* permissionPassword, const char* openPassword,
                               int cipher, int keyLength, int encryptMetadata) = 0;
    virtual bool dropSecurity() = 0;

protected:
    virtual ~IDocumentSave() = default;
};
