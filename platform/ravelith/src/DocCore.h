#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ravelith {

class PageImpl;
class AnnotImpl;

// The state of one open document, shared by its facade and by every page, text page and
// render context made from it, so none of them dangles when the document is released first.
// Every member is used under `mutex`, the layer's innermost lock.
struct DocCore {
    DocCore();
    ~DocCore();
    DocCore(const DocCore&) = delete;
    DocCore& operator=(const DocCore&) = delete;

    std::recursive_mutex mutex;
    pdf_document* pdf = nullptr;
    bool ownerAccess = false;
    // Kept in memory only, to restore the document key after a failed permission-password check.
    std::string openPassword;

    // Page object numbers in page order, and the reverse map.
    std::vector<int> pageObjs;
    std::unordered_map<int, int> indexOfObj;

    // Wrappers handed out and still held, by page object number (not owned).
    std::map<int, PageImpl*> livePages;
    // Annotation wrappers by object number, owned until the document closes.
    std::map<int, std::unique_ptr<AnnotImpl>> annots;

    // Walks the page tree and refreshes pageObjs; repairs a tree whose counts disagree with
    // its leaves. Call after opening and after every page-tree change.
    void rebuildPageList(fz_context* ctx);
    int pageCount() const { return static_cast<int>(pageObjs.size()); }
    int indexOf(int objNum) const;

    // Releases every page and annotation resource and drops the MuPDF document.
    void closeDocument(fz_context* ctx);
};

using DocCorePtr = std::shared_ptr<DocCore>;

} // namespace ravelith
