#pragma once

#include <QtGlobal>

class PDFDocument;

// A document as tasks know it: a request carries its tab's token, never the document or its
// controller. 0 names no document.
using DocumentToken = quint64;

// Open documents by token. The token is filled when its document opens and emptied before that
// document is freed, under the engine lock; a document found here stays alive while the finder
// holds the engine lock. Any thread.
class DocumentRegistry final {
public:
    DocumentRegistry() = delete;

    // A fresh token that names nothing yet.
    static DocumentToken newToken();
    // Lets the token name `document` unless it names one already; false then. Under the engine lock.
    static bool fill(DocumentToken token, PDFDocument* document);
    // The token names nothing from now on. Under the engine lock when its document is about to go.
    static void empty(DocumentToken token);
    // The token's document; null when it has none (not opened yet, or closed). Under the engine lock.
    static PDFDocument* document(DocumentToken token);
};
