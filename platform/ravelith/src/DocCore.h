#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include "ImageBudget.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ravelith {

class PageImpl;
class AnnotImpl;
namespace content {
class PageContent;
class SystemFont;
}

// The state of one open document, shared by its facade and by every page, text page and
// render context made from it, so none of them dangles when the document is released first.
// Every member is used under `mutex`, the layer's innermost lock.
struct DocCore : std::enable_shared_from_this<DocCore> {
    DocCore();
    ~DocCore();
    DocCore(const DocCore&) = delete;
    DocCore& operator=(const DocCore&) = delete;

    std::recursive_mutex mutex;
    pdf_document* pdf = nullptr;
    // Unique among the cores of this process; part of every page handle, so that a handle alone
    // finds its document.
    const uint32_t serial;
    // Counts the documents this core has held; handlers made for one do not act on the next.
    uint32_t generation = 0;
    // The live core with this serial, or null.
    static std::shared_ptr<DocCore> bySerial(uint32_t serial);
    bool ownerAccess = false;
    bool openPasswordNeeded = false;
    // The page tree had to be rebuilt from the pages found in it or in the file (at open, or after
    // the table was rebuilt at the first change).
    bool treeMended = false;
    // The size of the file the document was opened from, -1 when unknown (resetPageList).
    int64_t fileSize = -1;
    // Kept in memory only, to restore the document key after a failed permission-password check.
    std::string openPassword;

    // Page object numbers in page order, looked up on first use: kUnknown until then, 0 when the
    // page tree has no readable page at that index.
    static constexpr int kUnknown = -1;
    std::vector<int> pageObjs;
    // A page is looked up alone first: walking the whole tree reads every page object, which on
    // a large file with object streams costs far more than the page asked for. Once many pages
    // have been asked one by one, a single walk fills every slot, as a descent per page adds up
    // over thousands of pages.
    static constexpr int kLookupsBeforeWalk = 64;
    int singleLookups = 0;
    bool pageTreeWalked = false;
    // A page was found more than a few /Pages nodes down. MuPDF's own search of such a tree
    // reads memory it never wrote, so pages are then loaded with the page list lent as its map.
    static constexpr int kDeepTree = 7;
    bool deepTree = false;
    // MuPDF finds a page by index by walking the tree's kids up to it: in a flat tree of
    // thousands of pages every load costs more the later the page. From this depth on a page is
    // loaded with the page list lent to MuPDF as its page map, which finds any page at once.
    static constexpr int kPageMapDepth = 256;
    // Every slot of the page list names a page object (none unknown, none missing). Only a
    // walk of the whole tree, which lists each page object once, makes the list complete, and
    // every later change keeps its objects distinct.
    bool pageListComplete = false;
    // The complete page list by object number, lent with it as MuPDF's reverse map. A page's
    // links name their target page by object, and MuPDF finds its index by counting the kids
    // before it: in a flat tree that read hundreds of kids for every link of every page loaded.
    // Built on first need, emptied at every change of the page list.
    std::vector<pdf_rev_page_map> pageNumbers;
    // Where indexOf last found a page; only a guess, checked before use.
    int lastIndexFound = -1;
    // The walk of advancePageListWalk between its slices, by object number (numbers never change
    // while a document is open). Thrown away with every change of the page list.
    struct PendingWalk {
        struct Frame {
            int node = 0;
            int next = 0;
            int depth = 0;
        };
        bool started = false;
        std::vector<Frame> stack;
        std::vector<int> leaves;
        std::set<int> seen;
    };
    PendingWalk pendingWalk;
    // The page wrappers whose content is loaded (their own lock): the trim after each render asks
    // for them, which in a long document was a walk over every page.
    mutable std::mutex parsedMutex;
    std::set<const void*> parsedPages;
    // What the parsed pages hold, their memoryUse summed (PageImpl keeps it in step).
    std::atomic<int64_t> parsedBytes{0};
    // Whether the page list has page object `objNum` at `index`.
    bool isPageAt(int index, int objNum) const
    {
        return index >= 0 && index < pageCount() && pageObjs[static_cast<size_t>(index)] == objNum;
    }
    // The page at `index`, loaded by MuPDF (the caller drops it); its obj is always a reference
    // to the page object. Null, logged, when it cannot be loaded. Needs `mutex` held. The heap
    // growth of MuPDF's load of the page itself (not of the page list read for it) is added to
    // `heldBytes` when given.
    pdf_page* loadPage(fz_context* ctx, int index, std::atomic<int64_t>* heldBytes = nullptr);

    // Wrappers handed out and still held, by page object number (not owned).
    std::map<int, PageImpl*> livePages;
    // Set when a live page loads its MuPDF page or display list, cleared once every live page
    // has dropped them: a document holds a wrapper for each of its pages, and a change of many
    // pages, one at a time, visited them all at every page.
    bool pagesLoaded = false;
    // The parent and index-to-slot distance of the last page found in its parent's /Kids
    // (PageTreeSlots.h); only a guess, checked before use.
    int kidHintParent = 0;
    int kidHintOffset = 0;
    // Pages whose inherited attributes were copied onto them since a page last went into the
    // tree: until then no page's ancestors change, so copying again would change nothing.
    std::set<int> inheritedKept;
    // Placeholders for the pictures too large to decode, with the pages looked at for them.
    PictureGuard pictures;
    // Annotation wrappers by object number, owned until the document closes.
    std::map<int, std::unique_ptr<AnnotImpl>> annots;
    // Content models by page object number, built on first need and kept until the document
    // closes; closed ones stay (detached, empty) while the core lives, for paragraphs still held.
    std::map<int, std::shared_ptr<content::PageContent>> contents;
    std::vector<std::shared_ptr<content::PageContent>> closedContents;
    // The rich text of free-text annotations by annotation object number (FreeTextRich.h).
    std::map<int, std::shared_ptr<content::PageContent>> freeTexts;
    // System fonts placed in the document by edits, each once (content/EditFonts.h); closed
    // documents' fonts stay, emptied, while paragraphs or records may still point at them.
    std::vector<std::unique_ptr<content::SystemFont>> systemFonts;
    std::vector<std::unique_ptr<content::SystemFont>> closedSystemFonts;

    // Takes the page count from the page tree. A count the file cannot hold (`fileSize` bytes,
    // -1 when unknown) makes the whole tree be walked and rebuilt from the pages it really has.
    // Call after opening and after every page-tree change.
    void resetPageList(fz_context* ctx, int64_t fileSize = -1);
    // Walks the whole tree for the pages it really holds; when their number differs from
    // `claimed`, the tree is rebuilt flat around them.
    void rebuildPageList(fz_context* ctx, int claimed);
    // A page whose /Parent chain loops (a page that is its own parent, say) fails every lookup of
    // what it inherits, its rotation and boxes among them: its /Parent becomes the node that holds
    // it at `index` in the tree. Needs `mutex` held.
    void mendParentLink(fz_context* ctx, int index, int objNum);
    // Whether the first page can be found: a count alone proves nothing.
    bool hasReadablePage(fz_context* ctx);
    // For a document whose page tree leads to no page: rebuilds MuPDF's cross-reference table from
    // the objects in the file, then looks for a catalog, a page tree or loose pages that hold
    // pages and makes them the document's. Returns whether any page was found.
    bool repairPageTree(fz_context* ctx, int64_t fileSize);
    int pageCount() const { return static_cast<int>(pageObjs.size()); }
    // The count as of the last change of the page list, readable without `mutex`: a reader on
    // the GUI thread must not wait for a render that holds the lock for a whole page.
    int publishedPageCount() const { return m_publishedCount.load(std::memory_order_acquire); }
    // Object number of the page at `index`; 0 when there is none.
    int objAt(fz_context* ctx, int index);
    void fillPageList(fz_context* ctx);
    // Goes on with the walk that fills the page list for about `budgetMs`: in a large file with
    // object streams the walk reads every page object, which takes long enough to hold up a
    // render, so the size reading walks in slices. True once the walk is over (the list is filled,
    // or the tree does not allow it and pages are found one by one).
    bool advancePageListWalk(fz_context* ctx, int budgetMs);
    // Current index of a page object, -1 when it is not in the page tree.
    int indexOf(fz_context* ctx, int objNum);

    // Call after every change of the page tree. MuPDF finds an already loaded page by its index
    // alone, so after a move or delete it would hand out the page that used to be there: every
    // loaded page and what was built from it is dropped, and pages still held elsewhere are
    // taken off MuPDF's list of open pages.
    void pageTreeChanged(fz_context* ctx);
    // The same for one page taken out at `index` or one page object put in at `index` (0 when
    // not known yet): the page list follows the change instead of being read again.
    void pageRemoved(fz_context* ctx, int index);
    void pageInserted(fz_context* ctx, int index, int objNum);
    // `objNums.size()` pages put in from `index` on, with one drop of the loaded pages.
    void pagesInserted(fz_context* ctx, int index, const std::vector<int>& objNums);
    void pageReplaced(fz_context* ctx, int index, int objNum);
    void dropLoadedPages(fz_context* ctx);
    // The page list as it was before a change that was undone (PageTreeUndo), with what was
    // loaded from the changed tree dropped.
    void restorePageList(fz_context* ctx, const std::vector<int>& objs, bool complete, bool walked);
    // Hangs every page of a list that names them all (pageListComplete) straight under the tree's
    // root, in list order, each keeping its look; false when that fails or the list is not whole.
    bool rebuildTreeFromList(fz_context* ctx);
    // Takes a page off MuPDF's list of open pages (its drop then unlinks nothing).
    static void leaveOpenPages(fz_context* ctx, fz_page* page);
    // Takes every page still loaded off the document's list of open pages, so that no later
    // load by index finds one of them.
    void forgetOpenPages(fz_context* ctx);
    // Copies the attributes a page inherits from its /Pages ancestors onto the page itself, so
    // that it keeps its look once it leaves its parent. Throws through MuPDF.
    static void copyInherited(fz_context* ctx, pdf_obj* page);

    // MuPDF rebuilds a cross-reference table when it first reads an object the table misplaces,
    // and forgets every change made in memory until then. Called before each change: at the
    // document's first, a table that misplaces an object is rebuilt at once, while there is
    // nothing to lose. Needs `mutex` held.
    void settleBeforeChange(fz_context* ctx);
    // After the table was rebuilt at the first change: the page list read again, the page tree
    // mended as at open, and the pages `shown` until then kept when the table still has them.
    void pagesAfterRebuild(fz_context* ctx, const std::vector<int>& shown, bool whole);
    // Whether MuPDF rebuilt the table after the document's first change: changes may be lost.
    bool rebuiltAfterChange(fz_context* ctx) const;

    // Releases every page and annotation resource and drops the MuPDF document.
    void closeDocument(fz_context* ctx);

private:
    // Every change of the page list ends here.
    void publishPageCount()
    {
        pageNumbers.clear();
        m_publishedCount.store(pageCount(), std::memory_order_release);
    }
    std::atomic<int> m_publishedCount{0};
    bool m_changed = false;
    bool m_rebuiltBeforeChange = false;
};

using DocCorePtr = std::shared_ptr<DocCore>;

} // namespace ravelith
