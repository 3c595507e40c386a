// Minimal form of the document traits until conversion and OCR are built.
#pragma once

#include <QObject>
#include <QPointer>

class DocBusinessController;
class PDFDocument;

// What a document looks like to the conversion tools: scanned (only images on its first pages)
// or blank. Asks the engine under its mutex; GUI thread.
class DocTraits final : public QObject {
    Q_OBJECT
public:
    explicit DocTraits(DocBusinessController* controller, QObject* parent = nullptr);
    ~DocTraits() override;

    void setDocument(PDFDocument* document) { m_document = document; }
    // The first pages, up to 5, hold only image objects and not all of them are empty.
    bool isScanned() const;
    // No pages, or at most 5 pages and none of them holds a page object.
    bool isBlank() const;
    // The usage tag of the document: "PasswordFile" for a file with an open password, then
    // "_BookFile" for 100 pages or more, else "_TextFile". Reads no page content.
    QString tagString() const;

private:
    DocBusinessController* m_controller;
    PDFDocument* m_document = nullptr;
};
