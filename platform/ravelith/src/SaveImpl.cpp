#include "SaveImpl.h"

#include "ClearMetadataEncrypt.h"
#include "DocumentImpl.h"
#include "Engine.h"

#include <ravelith/RavelithTypes.h>

#include <QByteArray>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool writeDocument(fz_context* ctx, pdf_document* doc, const char* path, pdf_write_options* options)
{
    bool ok = true;
    fz_try(ctx) pdf_save_document(ctx, doc, path, options);
    fz_catch(ctx)
    {
        logCaught(ctx, "saving a document");
        ok = false;
    }
    return ok;
}

// A new empty file beside the target, so the final rename stays on one file system.
QByteArray makeTemporary(const QByteArray& target)
{
    QByteArray pattern = target + ".ovdsave-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return {};
    // mkstemp makes the file private; give it the mode the target has, or would get.
    struct stat existing {};
    if (stat(target.constData(), &existing) == 0) {
        fchmod(fd, existing.st_mode & 07777);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    close(fd);
    return pattern;
}

bool syncFile(const QByteArray& path)
{
    const int fd = open(path.constData(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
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

bool SaveImpl::setEncryption(int32_t permissions, const char* permissionPassword, const char* openPassword,
                             int cipher, int keyLength, int encryptMetadata)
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
    const QByteArray target = QFileInfo(QString::fromUtf16(path)).absoluteFilePath().toUtf8();
    const QByteArray temporary = makeTemporary(target);
    if (temporary.isEmpty()) {
        logLine("ERROR", "cannot create a file beside the save target");
        return 0;
    }
    pdf_write_options opts = options();
    bool ok = false;
    {
        std::lock_guard lock(m_core->mutex);
        if (m_encryptMetadata)
            ok = m_core->pdf && writeDocument(ctx, m_core->pdf, temporary.constData(), &opts);
        else
            ok = m_core->pdf && writeKeepingMetadataClear(ctx, m_core->pdf, temporary.constData(), opts,
                                                          {m_encrypt, m_permissions, m_ownerPassword, m_userPassword});
    }
    memset(opts.opwd_utf8, 0, sizeof opts.opwd_utf8);
    memset(opts.upwd_utf8, 0, sizeof opts.upwd_utf8);
    ok = ok && syncFile(temporary) && rename(temporary.constData(), target.constData()) == 0;
    if (!ok) {
        unlink(temporary.constData());
        logLine("ERROR", "save failed; the target file was left as it was");
        return 0;
    }
    if (progress)
        progress->setPosition(1);
    return 1;
}

} // namespace ravelith
