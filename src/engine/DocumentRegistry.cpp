/*
 * Keeps one process-wide table from tokens to open documents. Tokens count up from 1, which leaves
 * 0 free to mean no document. The table's own mutex protects the lookup alone; it does not keep a
 * found document alive, which is what the engine lock is for.
 */
#include "engine/DocumentRegistry.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>

namespace {

struct Registry {
    QMutex lock;
    QHash<DocumentToken, PDFDocument*> documents;
};

Registry& registry()
{
    // Built on first use, and once even when several threads arrive together.
    static Registry instance;
    return instance;
}

std::atomic<DocumentToken> nextToken{1};

} // namespace

DocumentToken DocumentRegistry::newToken()
{
    return nextToken.fetch_add(1);
}

bool DocumentRegistry::fill(DocumentToken token, PDFDocument* document)
{
    if (token == 0 || !document)
        return false;
    Registry& all = registry();
    QMutexLocker locker(&all.lock);
    // A token in use is refused, not redirected; it has to be emptied first.
    if (all.documents.contains(token))
        return false;
    all.documents.insert(token, document);
    return true;
}

void DocumentRegistry::empty(DocumentToken token)
{
    Registry& all = registry();
    QMutexLocker locker(&all.lock);
    all.documents.remove(token);
}

PDFDocument* DocumentRegistry::document(DocumentToken token)
{
    if (token == 0)
        return nullptr;
    Registry& all = registry();
    QMutexLocker locker(&all.lock);
    return all.documents.value(token, nullptr);
}
