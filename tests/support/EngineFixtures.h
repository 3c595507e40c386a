#pragma once

#include "TestPdf.h"
#include "engine/PDFDocument.h"
#include "ravelith/Ravelith.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// Files for the engine tests, written through the real engine where they need encryption.
namespace fixtures {

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray withEncryptFilter(const QByteArray& pdf, const QByteArray& filter)
{
    QByteArray out = pdf;
    const qsizetype open = out.indexOf("<<", out.lastIndexOf("trailer"));
    out.insert(open + 2, " /Encrypt << /Filter /" + filter + " /V 4 /R 4 /Length 128 >> ");
    return out;
}

// Saves `source` again with the passwords and permission word; 1 on success.
inline int writeEncrypted(const QString& source, const QString& target, int permissions, const char* owner,
                          const char* user)
{
    IDocument* doc = OVD_CreateDocument();
    int result = doc->load(reinterpret_cast<const char16_t*>(source.utf16()));
    if (result == 0) {
        IDocumentSave* save = OVD_CreateDocumentSave();
        save->bind(doc, PDFDocument::SaveFlags);
        save->setEncryption(permissions, owner, user, PDFDocument::Cipher, PDFDocument::KeyLength, 0);
        result = save->save(reinterpret_cast<const char16_t*>(target.utf16()), nullptr, nullptr);
        save->release();
    }
    doc->close();
    OVD_ReleaseDocument(doc);
    return result;
}

// Title of a file as the engine reads it; empty when it does not open.
inline QString titleOf(const QString& path, const char* password = nullptr)
{
    IDocument* doc = OVD_CreateDocument();
    const auto* wide = reinterpret_cast<const char16_t*>(path.utf16());
    const int code = password ? doc->load(wide, password) : doc->load(wide);
    const QString title = code == 0 ? QString::fromStdString(doc->title()) : QString();
    doc->close();
    OVD_ReleaseDocument(doc);
    return title;
}

inline int loadCode(const QString& path, const char* password = nullptr)
{
    IDocument* doc = OVD_CreateDocument();
    const auto* wide = reinterpret_cast<const char16_t*>(path.utf16());
    const int code = password ? doc->load(wide, password) : doc->load(wide);
    doc->close();
    OVD_ReleaseDocument(doc);
    return code;
}

} // namespace fixtures
