#pragma once

#include "engine/DocBusinessController.h"
#include "engine/PDFDocument.h"
#include "ravelith/Ravelith.h"

#include <QSharedPointer>
#include <QSignalSpy>
#include <QString>
#include <QTest>

// Documents for the dialog tests: opened, saved and encrypted through the real engine and the
// document controller.
namespace DocumentFixture {

// Opens the file in a new controller and waits until the queue has let go of the open task;
// none when the file does not open.
inline QSharedPointer<DocBusinessController> open(const QString& file, const QString& password = {})
{
    auto controller = QSharedPointer<DocBusinessController>::create();
    QSignalSpy spy(controller.data(), &DocBusinessController::openFileFinish);
    controller->onOpenFile(file, password);
    if (!spy.wait(10000) || !controller->document())
        return {};
    if (!QTest::qWaitFor([&controller] { return controller->pendingTaskIds().isEmpty(); }, 10000))
        return {};
    return controller;
}

// Saves to the working copy; true when the save finished with success.
inline bool save(const QSharedPointer<DocBusinessController>& controller)
{
    QSignalSpy spy(controller.data(), &DocBusinessController::saveFileFinish);
    controller->onSaveFile(SaveOnly);
    return spy.wait(10000);
}

// Writes `source` again with the passwords and permission word; 1 on success.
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

// The engine's load result for the file: 0 loaded, 3 password needed or wrong.
inline int loadCode(const QString& path, const char* password = nullptr)
{
    IDocument* doc = OVD_CreateDocument();
    const auto* wide = reinterpret_cast<const char16_t*>(path.utf16());
    const int code = password ? doc->load(wide, password) : doc->load(wide);
    doc->close();
    OVD_ReleaseDocument(doc);
    return code;
}

} // namespace DocumentFixture
