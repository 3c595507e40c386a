#pragma once

#include "DocCore.h"

#include <ravelith/IDocumentSave.h>

namespace ravelith {

class SaveImpl final : public IDocumentSave {
public:
    void release() override { delete this; }
    bool bind(IDocument* document, uint32_t flags) override;
    int save(const char16_t* path, IPDF_Pause* pause, IPDF_Progress* progress) override;
    bool setEncryption(int32_t permissions, const char* permissionPassword, const char* openPassword, int cipher,
                       int keyLength, int encryptMetadata) override;
    bool dropSecurity() override;

private:
    ~SaveImpl() override;
    pdf_write_options options() const;
    // Writes the document to `fd` (the file at `path`), its small objects packed into object
    // streams when the flags ask for a full rewrite and the file had them. Returns its page
    // count, -1 on failure; `openPassword` receives the password the document was opened with.
    int writeTo(fz_context* ctx, int fd, const char* path, std::string* openPassword);
    // After a write that failed: the objects MuPDF cannot read are made null, so that a second
    // write can succeed; false when there were none (the second write would fail the same way).
    bool retryWithoutUnreadable(fz_context* ctx);
    // Whether the open (or a later change) had to rebuild the file's table or page tree.
    bool wasRepaired(fz_context* ctx);
    // Whether every page of the reopened save reads the text the document's page has (up to
    // kTextComparedPages pages).
    bool savedTextMatches(fz_context* ctx, pdf_document* saved, int pages);

    DocCorePtr m_core;
    uint32_t m_flags = 0;
    int m_encrypt = PDF_ENCRYPT_KEEP;
    int32_t m_permissions = -4;
    bool m_encryptMetadata = true;
    std::string m_ownerPassword;
    std::string m_userPassword;
};

} // namespace ravelith
