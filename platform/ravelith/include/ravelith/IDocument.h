#pragma once

#include "RavelithTypes.h"

#include <string>
#include <vector>

class IPage;
class IPageOrganizer;
class IBookmarkManager;

// One PDF document. Created by OVD_CreateDocument, freed by OVD_ReleaseDocument after close().
// Every call is safe on a document that is not loaded: it answers with its failure value.
// Calls may come from any thread; the engine serialises them per document.
class IDocument {
public:
    // A new document with `pages` blank pages of width × height points (none when 0).
    virtual bool initEmpty(float width, float height, int pages) = 0;
    bool initEmpty() { return initEmpty(0.f, 0.f, 0); }
    // Opens a file (UTF-16 path). Returns an OVD_LoadResult; an empty password is a plain load.
    virtual int load(const char16_t* path) = 0;
    virtual int load(const char16_t* path, const char* passwordUtf8) = 0;
    virtual void close() = 0;
    virtual bool isLoaded() const = 0;

    virtual int pageCount() const = 0;
    // The page's label as the document's page labels give it (UTF-16), such as "iii" or "T-1";
    // empty when the document labels the page not at all.
    virtual std::u16string pageLabel(int index) const = 0;
    // A page wrapper the caller releases; null for an index out of range or an unreadable page.
    virtual IPage* page(int index) = 0;
    // The wrappers of the pages whose content is loaded now (IPage::isParsed), in no order, found
    // without asking every page. Not released by the caller; valid while the caller holds the
    // engine.
    virtual std::vector<IPage*> parsedPages() const = 0;
    // The sum of IPage::memoryUse over every parsed page wrapper, kept as pages load and unload:
    // read without the engine and without a walk of the pages.
    virtual int64_t parsedPagesMemory() const = 0;
    // Reads on in the page tree for about `budgetMs`, so that later pages are found at once; true
    // once it is read (the pages are then found by a list, or, in a tree that does not allow one,
    // one by one). page() reads what it needs itself: this spreads the reading of a large file.
    virtual bool preparePageList(int budgetMs) = 0;

    // Non-zero when the document is not encrypted or was opened with its owner password.
    virtual int isOwnerAccess() const = 0;
    virtual bool isEncrypted() const = 0;
    // Recorded at load: the file is encrypted and the empty user password does not open it.
    // False for a file protected by a permission password only.
    virtual bool hasOpenPassword() const = 0;
    // The PDF permission word (P); -4 (every bit from bit 2 up) for an unencrypted document.
    virtual int32_t permissions() const = 0;
    // Checks the permission (owner) password; non-zero when accepted, which grants owner access.
    virtual int checkPassword(const char* password, int length, int flag) = 0;

    // Information entries as UTF-8; dates as PDF date text. Empty when absent.
    virtual std::string title() const = 0;
    virtual std::string subject() const = 0;
    virtual std::string author() const = 0;
    virtual std::string keywords() const = 0;
    virtual std::string producer() const = 0;
    virtual std::string creator() const = 0;
    virtual std::string creationDate() const = 0;
    virtual std::string modificationDate() const = 0;
    virtual bool setTitle(const char* utf8) = 0;
    virtual bool setSubject(const char* utf8) = 0;
    virtual bool setAuthor(const char* utf8) = 0;
    virtual bool setKeywords(const char* utf8) = 0;
    virtual bool setModificationDate(const char* pdfDate) = 0;

    // PDF version times ten (1.7 → 17); 0 when not loaded.
    virtual int version() const = 0;

    // A new organizer the caller releases.
    virtual IPageOrganizer* pageOrganizer() = 0;
    // Owned by the document.
    virtual IBookmarkManager* bookmarkManager() = 0;

protected:
    virtual ~IDocument() = default;
};

// Page-level changes to one document. Page wrappers already handed out keep their identity.
class IPageOrganizer {
public:
    virtual void release() = 0;
    // Copies pages of this organizer's document into `target` at `at` (-1: at the end), in the
    // order given.
    virtual bool importPages(const int* indexes, int count, IDocument* target, int at = -1) = 0;
    // Copies pages of `source` into this organizer's document at `at` (-1: at the end).
    virtual bool insertPages(int at, IDocument* source, const int* indexes, int count) = 0;
    virtual bool insertBlankPage(int at, float width, float height) = 0;
    // Takes the page out of the page tree. Its object stays in the document (whatever `keep`
    // says), so a page handler made before can put it back with its annotations, and links and
    // bookmarks to it lead to it again.
    virtual bool deletePage(int index, int keep = 1) = 0;
    virtual bool movePage(int from, int to) = 0;
    // Draws page `sourceIndex` of `source` over page `targetIndex` of this organizer's document,
    // as a form in a content stream of its own appended to the page, scaled onto the target's
    // displayed crop box (both pages' rotation and crop origin undone).
    virtual bool overlayPage(int targetIndex, IDocument* source, int sourceIndex) = 0;

protected:
    virtual ~IPageOrganizer() = default;
};

class IBookmark {
public:
    virtual void release() = 0;
    virtual uint64_t handle() const = 0;
    virtual std::string title() const = 0;         // UTF-8
    virtual std::u16string wideTitle() const = 0;
    virtual bool destination(PDSDK_Dest& dest) const = 0;
    virtual uint32_t color() const = 0; // 0x00BBGGRR, 0 when none
    virtual int style() const = 0;      // bit 1 italic, bit 2 bold

    // Setters write the item's dictionary; they work on a removed bookmark too.
    virtual bool setTitle(const char* utf8) = 0;
    // 0x00BBGGRR as color() gives it (0x0000FF is red); 0 removes the colour (black).
    virtual bool setColor(uint32_t bgr) = 0;
    virtual bool setStyle(int style) = 0;
    // Page ≥ 0: a position with zoom on that page of `document` (this bookmark's document when
    // null); page -1: no destination. False for a page out of range or a coordinate that is not
    // finite.
    virtual bool setDestination(const PDSDK_Dest& dest, IDocument* document = nullptr) = 0;

protected:
    virtual ~IBookmark() = default;
};

// The outline. firstChild(nullptr) is the first top-level bookmark. Each returned bookmark is
// released by the caller. A parent of null stands for the top level; an `after` of null puts the
// bookmark first among its siblings. Bookmarks are addressed by their dictionaries, so a wrapper
// stays valid across remove and insert.
class IBookmarkManager {
public:
    virtual IBookmark* firstChild(const IBookmark* parent) = 0;
    virtual IBookmark* nextSibling(const IBookmark* bookmark) = 0;

    // A new bookmark without destination (the outline is made when the document has none);
    // null when `after` is not a child of `parent`.
    virtual IBookmark* createBookmark(const char* titleUtf8, IBookmark* parent, IBookmark* after) = 0;
    // Hangs a removed bookmark, with its children, in again; refused for a bookmark in the outline.
    virtual bool insertBookmark(IBookmark* bookmark, IBookmark* parent, IBookmark* after) = 0;
    // 0 when moved, 1 when refused (not in the outline, `after` not a child of `parent`, or the
    // parent inside the moved bookmark's own subtree).
    virtual int moveBookmark(IBookmark* bookmark, IBookmark* parent, IBookmark* after) = 0;
    // Takes the bookmark and its children out of the outline; its wrapper stays usable.
    virtual bool removeBookmark(IBookmark* bookmark) = 0;

protected:
    virtual ~IBookmarkManager() = default;
};
