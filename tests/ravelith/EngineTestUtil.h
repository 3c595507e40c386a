#pragma once

#include <ravelith/Ravelith.h>

#include <QString>

#include <memory>

// Small owners for engine objects, so a failing QCOMPARE never leaks or leaves a document open.
namespace enginetest {

struct DocumentDeleter {
    void operator()(IDocument* d) const
    {
        d->close();
        OVD_ReleaseDocument(d);
    }
};
template <typename T> struct ReleaseDeleter {
    void operator()(T* p) const { p->release(); }
};

using DocumentPtr = std::unique_ptr<IDocument, DocumentDeleter>;
template <typename T> using Held = std::unique_ptr<T, ReleaseDeleter<T>>;

inline const char16_t* wide(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }

inline DocumentPtr newDocument() { return DocumentPtr(OVD_CreateDocument()); }

// Opens a file; the load result goes to `code`.
inline DocumentPtr open(const QString& path, int& code, const char* password = nullptr)
{
    DocumentPtr doc = newDocument();
    code = password ? doc->load(wide(path), password) : doc->load(wide(path));
    return doc;
}

// A full, compressed rewrite; returns the engine's save result (1 = success).
inline int saveAs(IDocument* doc, const QString& path)
{
    Held<IDocumentSave> save(OVD_CreateDocumentSave());
    return save->bind(doc, 14) ? save->save(wide(path), nullptr, nullptr) : 0;
}

// Saves with AES-128 security as the application does (cipher 2, 16-byte key).
inline int saveEncrypted(IDocument* doc, const QString& path, int32_t permissions, const char* permissionPassword,
                         const char* openPassword)
{
    Held<IDocumentSave> save(OVD_CreateDocumentSave());
    if (!save->bind(doc, 14) || !save->dropSecurity() ||
        !save->setEncryption(permissions, permissionPassword, openPassword, 2, 16, 0))
        return 0;
    return save->save(wide(path), nullptr, nullptr);
}

inline QString utf8(const std::string& s) { return QString::fromStdString(s); }

} // namespace enginetest
