#include "DocCore.h"

#include "content/EditFonts.h"

#include "AnnotImpl.h"
#include "Engine.h"
#include "PageImpl.h"
#include "content/PageContent.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <unordered_set>

namespace ravelith {
namespace {

constexpr int kMaxTreeDepth = 256;
constexpr size_t kMaxPages = 1000000;

bool isLeaf(fz_context* ctx, pdf_obj* node)
{
    pdf_obj* type = pdf_dict_get(ctx, node, PDF_NAME(Type));
    if (pdf_name_eq(ctx, type, PDF_NAME(Page)))
        return true;
    return !pdf_is_array(ctx, pdf_dict_get(ctx, node, PDF_NAME(Kids)));
}

struct TreeWalk {
    std::vector<pdf_obj*> leaves;
    std::unordered_set<pdf_obj*> seen;
};

// Collects the leaves of the page tree once each; cycles and absurd depths are cut off.
// Throws only through MuPDF (callers wrap it in fz_try).
void walkTree(fz_context* ctx, pdf_obj* node, int depth, TreeWalk& walk)
{
    if (!pdf_is_dict(ctx, node) || depth > kMaxTreeDepth || walk.leaves.size() >= kMaxPages)
        return;
    pdf_obj* resolved = pdf_resolve_indirect(ctx, node);
    if (!walk.seen.insert(resolved).second)
        return;
    if (depth > 0 && isLeaf(ctx, node)) {
        walk.leaves.push_back(node);
        return;
    }
    pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
    const int n = pdf_array_len(ctx, kids);
    for (int i = 0; i < n; ++i)
        walkTree(ctx, pdf_array_get(ctx, kids, i), depth + 1, walk);
}

// Flattens the tree so that MuPDF's count-based lookup agrees with the leaves found. Inherited
// attributes are copied onto each leaf first so that no page changes its look.
void flattenTree(fz_context* ctx, pdf_document* doc, pdf_obj* root, const std::vector<pdf_obj*>& leaves)
{
    pdf_obj* kids = pdf_new_array(ctx, doc, static_cast<int>(leaves.size()));
    fz_try(ctx)
    {
        for (pdf_obj* leaf : leaves) {
            DocCore::copyInherited(ctx, leaf);
            pdf_dict_put(ctx, leaf, PDF_NAME(Parent), root);
            pdf_array_push(ctx, kids, leaf);
        }
        pdf_dict_put(ctx, root, PDF_NAME(Kids), kids);
        pdf_dict_put_int(ctx, root, PDF_NAME(Count), static_cast<int64_t>(leaves.size()));
    }
    fz_always(ctx) pdf_drop_obj(ctx, kids);
    fz_catch(ctx) fz_rethrow(ctx);
}

// MuPDF's own repair, as it runs when a file's cross-reference table is unreadable: every
// object is found again by scanning the file. Done at most once per document.
bool rebuildXref(fz_context* ctx, pdf_document* doc)
{
    if (doc->repair_attempted)
        return false;
    // Section indexes cached for the old table would point past the rebuilt one.
    if (doc->xref_index)
        memset(doc->xref_index, 0, sizeof(int) * static_cast<size_t>(doc->max_xref_len));
    fz_try(ctx)
    {
        // MuPDF's repair fills the table it has, and every object read from it before was lost
        // (never dropped): the table is set aside first, to be dropped with the document, as
        // later MuPDF does itself.
        pdf_forget_xref(ctx, doc);
        pdf_repair_xref(ctx, doc);
        pdf_repair_obj_stms(ctx, doc);
        pdf_repair_trailer(ctx, doc);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "repairing the document");
        return false;
    }
    return true;
}

// Whether the bytes at `at` open object `num` ("num gen obj"), as MuPDF reads an object there.
bool opensObject(const unsigned char* at, size_t length, int num)
{
    size_t k = 0;
    auto spaces = [&] {
        while (k < length &&
               (at[k] == ' ' || at[k] == '\t' || at[k] == '\r' || at[k] == '\n' || at[k] == '\f' || at[k] == 0))
            ++k;
    };
    auto number = [&](long long& value) {
        const size_t start = k;
        value = 0;
        while (k < length && k - start < 12 && at[k] >= '0' && at[k] <= '9')
            value = value * 10 + (at[k++] - '0');
        return k > start;
    };
    long long found = 0;
    long long gen = 0;
    spaces();
    if (!number(found))
        return false;
    spaces();
    if (!number(gen))
        return false;
    spaces();
    return found == num && k + 3 <= length && memcmp(at + k, "obj", 3) == 0;
}

// Whether following /Parent from `node` meets a node twice (or goes deeper than any tree).
bool parentChainLoops(fz_context* ctx, pdf_obj* node)
{
    constexpr int kMaxDepth = 64;
    pdf_obj* seen[kMaxDepth];
    int count = 0;
    for (; node; node = pdf_dict_get(ctx, node, PDF_NAME(Parent))) {
        pdf_obj* resolved = pdf_resolve_indirect(ctx, node);
        if (count == kMaxDepth || std::find(seen, seen + count, resolved) != seen + count)
            return true;
        seen[count++] = resolved;
    }
    return false;
}

// The /Pages node whose /Kids holds the page at `index`, found down the kids as MuPDF finds
// the page, whole branches passed by their /Count; null when that is not page object `objNum`.
pdf_obj* holderOfPage(fz_context* ctx, pdf_document* doc, int index, int objNum)
{
    pdf_obj* node = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages");
    for (int depth = 0; depth <= kMaxTreeDepth && pdf_is_dict(ctx, node); ++depth) {
        pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
        pdf_obj* next = nullptr;
        for (int i = 0, n = pdf_array_len(ctx, kids); i < n && !next; ++i) {
            pdf_obj* kid = pdf_array_get(ctx, kids, i);
            if (isLeaf(ctx, kid)) {
                if (index == 0)
                    return pdf_to_num(ctx, kid) == objNum ? node : nullptr;
                --index;
            } else if (const int count = pdf_dict_get_int(ctx, kid, PDF_NAME(Count)); index < count) {
                next = kid;
            } else {
                index -= count;
            }
        }
        node = next;
    }
    return nullptr;
}

// A page, or a leaf without /Type (which readers take for one); not an object of another type.
bool mayBePage(fz_context* ctx, pdf_document* doc, int num)
{
    pdf_obj* obj = nullptr;
    bool page = false;
    fz_var(obj);
    fz_var(page);
    fz_try(ctx)
    {
        obj = pdf_load_object(ctx, doc, num);
        pdf_obj* type = pdf_dict_get(ctx, obj, PDF_NAME(Type));
        page = pdf_is_dict(ctx, obj) && (!type || pdf_name_eq(ctx, type, PDF_NAME(Page)));
    }
    fz_always(ctx) pdf_drop_obj(ctx, obj);
    fz_catch(ctx) page = false;
    return page;
}

bool isPageObject(fz_context* ctx, pdf_document* doc, int num)
{
    pdf_obj* obj = nullptr;
    bool page = false;
    fz_var(obj);
    fz_var(page);
    fz_try(ctx)
    {
        obj = num > 0 ? pdf_load_object(ctx, doc, num) : nullptr;
        page = pdf_name_eq(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Type)), PDF_NAME(Page));
    }
    fz_always(ctx) pdf_drop_obj(ctx, obj);
    fz_catch(ctx) page = false;
    return page;
}

// Whether the root's /Count is what its kids add up to (a page one, a branch its own /Count):
// a count larger than the pages would offer pages that are not there. Only a root of a few kids
// is looked at; a flat tree's kids are its pages, each an object to read.
bool rootCountAddsUp(fz_context* ctx, pdf_document* doc, int count)
{
    constexpr int kMaxKidsLooked = 64;
    bool adds = true;
    fz_var(adds);
    fz_try(ctx)
    {
        pdf_obj* kids = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Pages/Kids");
        const int n = pdf_array_len(ctx, kids);
        if (n > 0 && n <= kMaxKidsLooked) {
            int64_t sum = 0;
            for (int i = 0; i < n; ++i) {
                pdf_obj* kid = pdf_array_get(ctx, kids, i);
                pdf_obj* type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
                const bool branch =
                    type ? pdf_name_eq(ctx, type, PDF_NAME(Pages))
                         : pdf_dict_get(ctx, kid, PDF_NAME(Kids)) && !pdf_dict_get(ctx, kid, PDF_NAME(MediaBox));
                sum += branch ? std::max<int64_t>(0, pdf_dict_get_int(ctx, kid, PDF_NAME(Count))) : 1;
            }
            adds = sum == count;
        }
    }
    fz_catch(ctx) adds = false;
    return adds;
}

// Whether looking the first and the last page up by index finds the walk's first and last leaf.
// Throws only through MuPDF.
bool lookupsFind(fz_context* ctx, pdf_document* doc, const std::vector<pdf_obj*>& leaves)
{
    bool found = false;
    fz_var(found);
    fz_try(ctx)
    {
        const int last = static_cast<int>(leaves.size()) - 1;
        found = pdf_to_num(ctx, lookupPageObj(ctx, doc, 0)) == pdf_to_num(ctx, leaves.front()) &&
                pdf_to_num(ctx, lookupPageObj(ctx, doc, last)) == pdf_to_num(ctx, leaves.back());
    }
    fz_catch(ctx) found = false;
    return found;
}

bool lastPageFindable(fz_context* ctx, pdf_document* doc, int count)
{
    bool found = false;
    fz_var(found);
    fz_try(ctx) found = pdf_to_num(ctx, lookupPageObj(ctx, doc, count - 1)) > 0;
    fz_catch(ctx) found = false;
    return found;
}

struct PlacedObject {
    int64_t offset;
    int num;
};

// Whether every object the cross-reference table places in the file starts where it says, and
// every object stream it names is an object of the file. The objects not yet read are checked
// in the order of their offsets, in one pass over the file.
bool tablePlacesEveryObject(fz_context* ctx, pdf_document* doc)
{
    constexpr size_t kChunk = size_t(1) << 20;
    constexpr size_t kHead = 40;
    if (!doc->file)
        return true; // a new document: nothing is read from a file
    PlacedObject* placed = nullptr;
    unsigned char* chunk = nullptr;
    bool sound = true;
    fz_var(placed);
    fz_var(chunk);
    fz_var(sound);
    fz_try(ctx)
    {
        const int length = pdf_xref_len(ctx, doc);
        fz_seek(ctx, doc->file, 0, SEEK_END);
        const int64_t fileSize = fz_tell(ctx, doc->file);
        placed = fz_malloc_array(ctx, length, PlacedObject);
        int count = 0;
        for (int num = 1; num < length && sound; ++num) {
            const pdf_xref_entry* entry = pdf_get_xref_entry_no_null(ctx, doc, num);
            if (entry->obj)
                continue; // read already, or made in memory
            if (entry->type == 'n') {
                sound = entry->ofs > 0 && entry->ofs < fileSize;
                placed[count++] = {entry->ofs, num};
            } else if (entry->type == 'o') {
                const pdf_xref_entry* stream = entry->ofs > 0 && entry->ofs < length
                                                   ? pdf_get_xref_entry_no_null(ctx, doc, int(entry->ofs))
                                                   : nullptr;
                sound = stream && (stream->type == 'n' || stream->obj);
            }
        }
        std::sort(placed, placed + count,
                  [](const PlacedObject& a, const PlacedObject& b) { return a.offset < b.offset; });
        chunk = static_cast<unsigned char*>(fz_malloc(ctx, kChunk));
        int64_t chunkStart = -1;
        size_t chunkLength = 0;
        for (int i = 0; i < count && sound; ++i) {
            const int64_t at = placed[i].offset;
            if (chunkStart < 0 || at + int64_t(kHead) > chunkStart + int64_t(chunkLength)) {
                fz_seek(ctx, doc->file, at, SEEK_SET);
                chunkLength = fz_read(ctx, doc->file, chunk, kChunk);
                chunkStart = at;
            }
            const size_t from = size_t(at - chunkStart);
            sound = from < chunkLength && opensObject(chunk + from, std::min(kHead, chunkLength - from), placed[i].num);
        }
    }
    fz_always(ctx)
    {
        fz_free(ctx, chunk);
        fz_free(ctx, placed);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "checking the cross-reference table");
        sound = false;
    }
    return sound;
}

// What a scan of every object offers to stand in for a broken catalog.
struct TreeCandidates {
    std::vector<int> catalogs;  // newest (highest number) first
    std::vector<int> treeRoots; // /Type /Pages without a /Pages parent
    std::vector<int> loosePages;
};

constexpr int kMaxScannedObjects = 2000000;

void classifyDict(fz_context* ctx, pdf_obj* obj, int num, TreeCandidates& found)
{
    pdf_obj* type = pdf_dict_get(ctx, obj, PDF_NAME(Type));
    if (pdf_name_eq(ctx, type, PDF_NAME(Catalog))) {
        if (pdf_is_dict(ctx, pdf_dict_get(ctx, obj, PDF_NAME(Pages))))
            found.catalogs.push_back(num);
    } else if (pdf_name_eq(ctx, type, PDF_NAME(Pages))) {
        pdf_obj* parent = pdf_dict_get(ctx, obj, PDF_NAME(Parent));
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, parent, PDF_NAME(Type)), PDF_NAME(Pages)))
            found.treeRoots.push_back(num);
    } else if (pdf_name_eq(ctx, type, PDF_NAME(Page))) {
        found.loosePages.push_back(num);
    }
}

// An unreadable object is simply no candidate.
void classifyObject(fz_context* ctx, pdf_document* doc, int num, TreeCandidates& found)
{
    pdf_obj* obj = nullptr;
    fz_var(obj);
    fz_try(ctx)
    {
        obj = pdf_load_object(ctx, doc, num);
        if (pdf_is_dict(ctx, obj))
            classifyDict(ctx, obj, num, found);
    }
    fz_always(ctx) pdf_drop_obj(ctx, obj);
    fz_catch(ctx) {}
}

TreeCandidates scanObjects(fz_context* ctx, pdf_document* doc)
{
    TreeCandidates found;
    const int count = std::min(pdf_xref_len(ctx, doc), kMaxScannedObjects);
    for (int num = count - 1; num > 0; --num)
        classifyObject(ctx, doc, num, found);
    std::reverse(found.loosePages.begin(), found.loosePages.end());
    return found;
}

void setRoot(fz_context* ctx, pdf_document* doc, int catalog)
{
    pdf_obj* ref = pdf_new_indirect(ctx, doc, catalog, 0);
    pdf_dict_put_drop(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root), ref);
}

// A new page tree of `leaves`, hung from the current catalog or a new one.
void adoptPages(fz_context* ctx, pdf_document* doc, const std::vector<pdf_obj*>& leaves)
{
    pdf_obj* root = nullptr;
    pdf_obj* catalog = nullptr;
    fz_var(root);
    fz_var(catalog);
    fz_try(ctx)
    {
        root = pdf_add_new_dict(ctx, doc, 4);
        pdf_dict_put(ctx, root, PDF_NAME(Type), PDF_NAME(Pages));
        flattenTree(ctx, doc, root, leaves);
        pdf_obj* current = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        if (pdf_name_eq(ctx, pdf_dict_get(ctx, current, PDF_NAME(Type)), PDF_NAME(Catalog))) {
            pdf_dict_put(ctx, current, PDF_NAME(Pages), root);
        } else {
            catalog = pdf_add_new_dict(ctx, doc, 2);
            pdf_dict_put(ctx, catalog, PDF_NAME(Type), PDF_NAME(Catalog));
            pdf_dict_put(ctx, catalog, PDF_NAME(Pages), root);
            pdf_dict_put(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root), catalog);
        }
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, catalog);
        pdf_drop_obj(ctx, root);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

// Walks the tree under object `num` as its top node; no leaves when it is unreadable.
void walkFrom(fz_context* ctx, pdf_document* doc, int num, TreeWalk& walk)
{
    pdf_obj* node = nullptr;
    fz_var(node);
    fz_try(ctx)
    {
        node = pdf_new_indirect(ctx, doc, num, 0);
        walkTree(ctx, node, 0, walk);
    }
    fz_always(ctx) pdf_drop_obj(ctx, node);
    fz_catch(ctx) walk.leaves.clear();
}

// The pages of the fullest parentless tree, else every loose page in object order. The
// references made for loose pages go to `held`, for the caller to drop.
std::vector<pdf_obj*> orphanedPages(fz_context* ctx, pdf_document* doc, const TreeCandidates& found,
                                    std::vector<pdf_obj*>& held)
{
    TreeWalk best;
    for (int num : found.treeRoots) {
        TreeWalk walk;
        walkFrom(ctx, doc, num, walk);
        // A branch whose /Kids is broken ends the walk as a leaf: it is no page, and a tree
        // holding only such leaves must not win over the pages loose in the file.
        std::erase_if(walk.leaves, [&](pdf_obj* leaf) {
            pdf_obj* type = pdf_dict_get(ctx, leaf, PDF_NAME(Type));
            return type && !pdf_name_eq(ctx, type, PDF_NAME(Page));
        });
        if (walk.leaves.size() > best.leaves.size())
            best = std::move(walk);
    }
    if (!best.leaves.empty())
        return best.leaves;
    for (int num : found.loosePages) {
        pdf_obj* ref = nullptr;
        fz_try(ctx) ref = pdf_new_indirect(ctx, doc, num, 0);
        fz_catch(ctx) break;
        held.push_back(ref);
    }
    return held;
}

} // namespace

namespace {

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<uint32_t, DocCore*>& registry()
{
    static std::map<uint32_t, DocCore*> cores;
    return cores;
}

uint32_t nextSerial()
{
    static std::atomic<uint32_t> counter{0};
    uint32_t serial = ++counter;
    return serial == 0 ? ++counter : serial;
}

} // namespace

DocCore::DocCore() : serial(nextSerial())
{
    std::lock_guard lock(registryMutex());
    registry()[serial] = this;
}

std::shared_ptr<DocCore> DocCore::bySerial(uint32_t serial)
{
    std::lock_guard lock(registryMutex());
    auto it = registry().find(serial);
    return it == registry().end() ? nullptr : it->second->weak_from_this().lock();
}

DocCore::~DocCore()
{
    {
        std::lock_guard lock(registryMutex());
        registry().erase(serial);
    }
    if (pdf) {
        fz_context* ctx = threadContext();
        if (ctx)
            closeDocument(ctx);
    }
}

namespace {

// A page found through a map holds its dictionary, not a reference to it.
bool referToPageObject(fz_context* ctx, pdf_document* doc, pdf_page* page)
{
    if (pdf_is_indirect(ctx, page->obj))
        return true;
    const int num = pdf_obj_parent_num(ctx, page->obj);
    pdf_obj* ref = nullptr;
    fz_var(ref);
    fz_try(ctx) ref = pdf_new_indirect(ctx, doc, num, 0);
    fz_catch(ctx) return false;
    pdf_drop_obj(ctx, page->obj);
    page->obj = ref;
    return num > 0;
}

} // namespace

pdf_page* DocCore::loadPage(fz_context* ctx, int index, std::atomic<int64_t>* heldBytes)
{
    if (!pdf || index < 0 || index >= pageCount())
        return nullptr;
    if ((index >= kPageMapDepth || deepTree) && !pageTreeWalked && !pageListComplete)
        fillPageList(ctx);
    // Only a list that names every page can stand in for the maps. Once it does, it serves early
    // pages too: their links may point anywhere in the document.
    int* map = nullptr;
    pdf_rev_page_map* numbers = nullptr;
    if (pageListComplete) {
        if (pageNumbers.size() != pageObjs.size()) {
            pageNumbers.resize(pageObjs.size());
            for (size_t i = 0; i < pageObjs.size(); ++i)
                pageNumbers[i] = {static_cast<int>(i), pageObjs[i]};
            std::sort(pageNumbers.begin(), pageNumbers.end(),
                      [](const pdf_rev_page_map& a, const pdf_rev_page_map& b) { return a.object < b.object; });
        }
        map = pageObjs.data();
        numbers = pageNumbers.data();
    }
    // A deep tree the list does not wholly name: MuPDF is lent the one page asked for, so that it
    // does not search the tree itself (no page lookup by object is lent with it).
    std::vector<int> single;
    if (!map && deepTree) {
        if (const int num = objAt(ctx, index); num > 0) {
            single.assign(static_cast<size_t>(pageCount()), 0);
            single[static_cast<size_t>(index)] = num;
            map = single.data();
        }
    }
    std::atomic<int64_t> loaded{0};
    pdf_page* page = nullptr;
    {
        MemoryMeter meter(loaded);
        page = loadPageLendingMap(ctx, pdf, index, map, numbers, pageCount());
    }
    if (heldBytes && page)
        *heldBytes += loaded.load();
    if (page)
        leaveOpenPages(ctx, &page->super);
    if (page && !referToPageObject(ctx, pdf, page)) {
        fz_drop_page(ctx, &page->super);
        page = nullptr;
    }
    // Before anything draws or reads the page: its pictures too large to decode are stood in for.
    if (page)
        pictures.guard(ctx, pdf, page->obj);
    return page;
}

void DocCore::resetPageList(fz_context* ctx, int64_t fileSize)
{
    pendingWalk = PendingWalk();
    pageObjs.clear();
    inheritedKept.clear();
    pageListComplete = false;
    singleLookups = 0;
    pageTreeWalked = false;
    publishPageCount();
    if (!pdf)
        return;
    int count = -1;
    fz_var(count);
    fz_try(ctx) count = pdf_count_pages(ctx, pdf);
    fz_catch(ctx) count = -1;
    // Every page needs at least a few dozen bytes of the file. A tree claiming no page at all
    // costs nothing to walk and may still hold pages under a wrong /Count.
    // A file MuPDF had to repair proves no count: its last page must be there too (a look down the
    // tree, which a sound file is spared at open).
    const bool plausible = count > 0 && (fileSize < 0 || count <= fileSize / 16 + 1) &&
                           rootCountAddsUp(ctx, pdf, count) &&
                           (!pdf_was_repaired(ctx, pdf) || lastPageFindable(ctx, pdf, count));
    if (plausible)
        pageObjs.assign(static_cast<size_t>(count), kUnknown);
    else
        rebuildPageList(ctx, count);
    publishPageCount();
}

void DocCore::rebuildPageList(fz_context* ctx, int claimed)
{
    pendingWalk = PendingWalk();
    pageObjs.clear();
    singleLookups = 0;
    pageTreeWalked = false;
    TreeWalk walk;
    fz_var(walk);
    fz_try(ctx)
    {
        pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, pdf), "Root/Pages");
        walkTree(ctx, root, 0, walk);
        if (walk.leaves.size() != static_cast<size_t>(std::max(claimed, 0))) {
            logLine("WARNING", "page tree claims %d pages but holds %zu; rebuilding it", claimed, walk.leaves.size());
            treeMended = true;
            flattenTree(ctx, pdf, root, walk.leaves);
        } else if (!walk.leaves.empty() && !lookupsFind(ctx, pdf, walk.leaves)) {
            // As many pages as it says, but its counts lead a lookup by index to other objects
            // (a branch whose /Type is wrong passes for a page): every reader must find these.
            logLine("WARNING", "the page tree's counts lead elsewhere than its %zu pages; rebuilding it",
                    walk.leaves.size());
            treeMended = true;
            flattenTree(ctx, pdf, root, walk.leaves);
        }
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "reading the page tree");
        walk.leaves.clear();
    }
    pageObjs.reserve(walk.leaves.size());
    for (pdf_obj* leaf : walk.leaves)
        pageObjs.push_back(pdf_to_num(ctx, leaf));
    pageListComplete = std::all_of(pageObjs.begin(), pageObjs.end(), [](int num) { return num > 0; });
    publishPageCount();
}

// One walk of the tree fills every page slot; a tree whose leaves do not match its count is
// left to the page-by-page lookup.
void DocCore::fillPageList(fz_context* ctx)
{
    advancePageListWalk(ctx, -1);
}

namespace {

// The leaves the walk found, put in the list when they are as many as its slots. True when a
// page looked up by index before is not the leaf the walk found there (or was not found at all):
// the tree's counts lead elsewhere than its kids, and the leaves then stand in the list.
bool takeLeaves(std::vector<int>& pageObjs, const std::vector<int>& leaves, bool& complete)
{
    if (leaves.size() != pageObjs.size())
        return false;
    bool disagree = false;
    for (size_t i = 0; i < leaves.size(); ++i) {
        if (pageObjs[i] == DocCore::kUnknown)
            pageObjs[i] = leaves[i];
        else if (pageObjs[i] != leaves[i])
            disagree = true;
    }
    if (disagree)
        pageObjs = leaves;
    complete = std::all_of(pageObjs.begin(), pageObjs.end(), [](int num) { return num > 0; });
    return disagree;
}

// The walk at once, as a whole: for a tree with direct (numberless) nodes, which cannot be
// walked by number. Returns what takeLeaves does.
bool walkAtOnce(fz_context* ctx, pdf_document* pdf, std::vector<int>& pageObjs, bool& complete)
{
    TreeWalk walk;
    fz_var(walk);
    fz_try(ctx) walkTree(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, pdf), "Root/Pages"), 0, walk);
    fz_catch(ctx)
    {
        logCaught(ctx, "reading the page tree");
        return false;
    }
    std::vector<int> leaves;
    leaves.reserve(walk.leaves.size());
    for (pdf_obj* leaf : walk.leaves)
        leaves.push_back(pdf_to_num(ctx, leaf));
    return takeLeaves(pageObjs, leaves, complete);
}

// One step of the walk: the next kid of the innermost node, the same order and the same cuts as
// walkTree. False when a node has no number (the walk cannot go on by number).
bool walkStep(fz_context* ctx, pdf_document* pdf, DocCore::PendingWalk& walk)
{
    DocCore::PendingWalk::Frame& frame = walk.stack.back();
    pdf_obj* node = pdf_load_object(ctx, pdf, frame.node);
    bool numbered = true;
    fz_try(ctx)
    {
        pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
        if (frame.next >= pdf_array_len(ctx, kids)) {
            walk.stack.pop_back();
        } else {
            pdf_obj* kid = pdf_array_get(ctx, kids, frame.next++);
            const int depth = frame.depth + 1;
            const int num = pdf_to_num(ctx, kid);
            if (pdf_is_dict(ctx, kid) && depth <= kMaxTreeDepth && walk.leaves.size() < kMaxPages) {
                if (num <= 0)
                    numbered = false;
                else if (walk.seen.insert(num).second) {
                    if (isLeaf(ctx, kid))
                        walk.leaves.push_back(num);
                    else
                        walk.stack.push_back({num, 0, depth});
                }
            }
        }
    }
    fz_always(ctx) pdf_drop_obj(ctx, node);
    fz_catch(ctx) fz_rethrow(ctx);
    return numbered;
}

} // namespace

bool DocCore::advancePageListWalk(fz_context* ctx, int budgetMs)
{
    if (pageTreeWalked || !pdf)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(budgetMs, 0));
    PendingWalk& walk = pendingWalk;
    bool numbered = true;
    bool failed = false;
    fz_var(numbered);
    fz_var(failed);
    fz_try(ctx)
    {
        if (!walk.started) {
            walk.started = true;
            pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, pdf), "Root/Pages");
            const int num = pdf_to_num(ctx, root);
            if (!pdf_is_dict(ctx, root))
                walk.stack.clear();
            else if (num <= 0)
                numbered = false;
            else {
                walk.seen.insert(num);
                walk.stack.push_back({num, 0, 0});
            }
        }
        while (numbered && !walk.stack.empty()) {
            numbered = walkStep(ctx, pdf, walk);
            if (budgetMs >= 0 && std::chrono::steady_clock::now() >= deadline)
                break;
        }
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "reading the page tree");
        failed = true;
    }
    if (!failed && numbered && !walk.stack.empty())
        return false;
    pageTreeWalked = true;
    if (!failed) {
        const bool disagree = numbered ? takeLeaves(pageObjs, walk.leaves, pageListComplete)
                                       : walkAtOnce(ctx, pdf, pageObjs, pageListComplete);
        // The counts mislead every reader that finds pages by them, a saved copy's too: the
        // tree is hung flat from the pages its kids hold.
        if (disagree && pageListComplete && rebuildTreeFromList(ctx)) {
            treeMended = true;
            logLine("WARNING", "the page tree's counts lead elsewhere than its kids; it is rebuilt from them");
        }
        publishPageCount();
    }
    pendingWalk = PendingWalk();
    return true;
}

int DocCore::objAt(fz_context* ctx, int index)
{
    if (index < 0 || index >= pageCount())
        return 0;
    if (pageObjs[static_cast<size_t>(index)] == kUnknown && !pageTreeWalked && singleLookups >= kLookupsBeforeWalk)
        fillPageList(ctx);
    int& slot = pageObjs[static_cast<size_t>(index)];
    if (slot != kUnknown)
        return slot;
    int num = 0;
    int depth = 0;
    fz_var(num);
    fz_try(ctx) num = pdf_to_num(ctx, lookupPageObj(ctx, pdf, index, &depth));
    fz_catch(ctx)
    {
        logCaught(ctx, "finding a page");
        num = 0;
    }
    ++singleLookups;
    slot = num;
    deepTree = deepTree || depth > kDeepTree;
    return num;
}

int DocCore::indexOf(fz_context* ctx, int objNum)
{
    if (!pdf || objNum <= 0)
        return -1;
    // Pages are mostly asked for in order, as a change of many pages goes through them.
    for (int guess : {lastIndexFound, lastIndexFound + 1}) {
        if (isPageAt(guess, objNum))
            return guess;
    }
    // The list answers alone once it knows every page; a search of it costs far less than a
    // walk of the tree, which reads page objects.
    auto known = std::find(pageObjs.begin(), pageObjs.end(), objNum);
    if (known != pageObjs.end()) {
        lastIndexFound = static_cast<int>(known - pageObjs.begin());
        return lastIndexFound;
    }
    if (pageListComplete || std::find(pageObjs.begin(), pageObjs.end(), kUnknown) == pageObjs.end())
        return -1;
    pdf_obj* page = nullptr;
    int index = -1;
    fz_var(page);
    fz_var(index);
    fz_try(ctx)
    {
        page = pdf_new_indirect(ctx, pdf, objNum, 0);
        index = pdf_lookup_page_number(ctx, pdf, page);
    }
    fz_always(ctx) pdf_drop_obj(ctx, page);
    fz_catch(ctx) index = -1;
    // A page object listed twice, or a stale /Parent, must not pass for another page.
    if (index >= 0 && objAt(ctx, index) != objNum)
        index = -1;
    return index;
}

void DocCore::copyInherited(fz_context* ctx, pdf_obj* page)
{
    static pdf_obj* const inheritable[] = {PDF_NAME(Resources), PDF_NAME(MediaBox), PDF_NAME(CropBox),
                                          PDF_NAME(Rotate)};
    for (pdf_obj* key : inheritable) {
        if (!pdf_dict_get(ctx, page, key)) {
            pdf_obj* value = pdf_dict_get_inheritable(ctx, page, key);
            if (value)
                pdf_dict_put(ctx, page, key, value);
        }
    }
}

void DocCore::dropLoadedPages(fz_context* ctx)
{
    if (pagesLoaded) {
        for (auto& [num, page] : livePages)
            page->dropLoadedContent(ctx);
        pagesLoaded = false;
    }
    forgetOpenPages(ctx);
}

void DocCore::restorePageList(fz_context* ctx, const std::vector<int>& objs, bool complete, bool walked)
{
    pendingWalk = PendingWalk();
    inheritedKept.clear();
    dropLoadedPages(ctx);
    pageObjs = objs;
    pageListComplete = complete;
    pageTreeWalked = walked;
    publishPageCount();
}

bool DocCore::rebuildTreeFromList(fz_context* ctx)
{
    if (!pdf || !pageListComplete || pageObjs.empty())
        return false;
    std::vector<pdf_obj*> leaves(pageObjs.size(), nullptr);
    bool ok = true;
    fz_var(ok);
    fz_try(ctx)
    {
        for (size_t i = 0; i < pageObjs.size(); ++i)
            leaves[i] = pdf_new_indirect(ctx, pdf, pageObjs[i], 0);
        pdf_obj* root = pdf_dict_getp(ctx, pdf_trailer(ctx, pdf), "Root/Pages");
        if (!pdf_is_dict(ctx, root))
            fz_throw(ctx, FZ_ERROR_GENERIC, "the page tree has no root");
        flattenTree(ctx, pdf, root, leaves);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "putting the page tree together again");
        ok = false;
    }
    for (pdf_obj* leaf : leaves)
        pdf_drop_obj(ctx, leaf);
    inheritedKept.clear();
    dropLoadedPages(ctx);
    return ok;
}

void DocCore::pageTreeChanged(fz_context* ctx)
{
    inheritedKept.clear();
    dropLoadedPages(ctx);
    resetPageList(ctx);
}

void DocCore::pageRemoved(fz_context* ctx, int index)
{
    pendingWalk = PendingWalk();
    dropLoadedPages(ctx);
    if (index >= 0 && index < pageCount())
        pageObjs.erase(pageObjs.begin() + index);
    else
        resetPageList(ctx);
    publishPageCount();
}

void DocCore::pageReplaced(fz_context* ctx, int index, int objNum)
{
    pendingWalk = PendingWalk();
    inheritedKept.clear();
    dropLoadedPages(ctx);
    if (index >= 0 && index < pageCount()) {
        pageObjs[static_cast<size_t>(index)] = objNum;
        pageListComplete = pageListComplete && objNum > 0;
        publishPageCount();
    } else {
        resetPageList(ctx);
    }
}

void DocCore::pageInserted(fz_context* ctx, int index, int objNum)
{
    pendingWalk = PendingWalk();
    inheritedKept.clear();
    dropLoadedPages(ctx);
    if (index >= 0 && index <= pageCount()) {
        pageObjs.insert(pageObjs.begin() + index, objNum > 0 ? objNum : kUnknown);
        pageListComplete = pageListComplete && objNum > 0;
    } else {
        resetPageList(ctx);
    }
    publishPageCount();
}

void DocCore::pagesInserted(fz_context* ctx, int index, const std::vector<int>& objNums)
{
    pendingWalk = PendingWalk();
    inheritedKept.clear();
    dropLoadedPages(ctx);
    if (index >= 0 && index <= pageCount()) {
        auto at = pageObjs.begin() + index;
        for (int num : objNums) {
            at = pageObjs.insert(at, num > 0 ? num : kUnknown) + 1;
            pageListComplete = pageListComplete && num > 0;
        }
    } else {
        resetPageList(ctx);
    }
    publishPageCount();
}

void DocCore::leaveOpenPages(fz_context* ctx, fz_page* page)
{
    // MuPDF looks for an already loaded page in its list, one by one, before it loads one: with
    // every page of a long document held, each load walked thousands. The wrappers find their own.
    fz_lock(ctx, FZ_LOCK_ALLOC);
    if (page->next)
        page->next->prev = page->prev;
    if (page->prev)
        *page->prev = page->next;
    page->prev = nullptr;
    page->next = nullptr;
    fz_unlock(ctx, FZ_LOCK_ALLOC);
}

void DocCore::forgetOpenPages(fz_context* ctx)
{
    if (!pdf)
        return;
    // The list is MuPDF's own, guarded by its allocation lock; a page taken off it unlinks
    // nothing when it is finally dropped.
    fz_lock(ctx, FZ_LOCK_ALLOC);
    fz_page* page = pdf->super.open;
    pdf->super.open = nullptr;
    while (page) {
        fz_page* next = page->next;
        page->prev = nullptr;
        page->next = nullptr;
        page = next;
    }
    fz_unlock(ctx, FZ_LOCK_ALLOC);
}

bool DocCore::hasReadablePage(fz_context* ctx)
{
    // What a lookup finds must be a page: a branch whose /Type is broken passes for a leaf.
    const int num = pageCount() > 0 ? objAt(ctx, 0) : 0;
    return num > 0 && mayBePage(ctx, pdf, num);
}

bool DocCore::repairPageTree(fz_context* ctx, int64_t fileSize)
{
    if (!pdf)
        return false;
    // A count with no page behind it: the pages the tree really holds, if any.
    if (pageCount() > 0) {
        rebuildPageList(ctx, pageCount());
        if (hasReadablePage(ctx))
            return true;
    }
    if (rebuildXref(ctx, pdf)) {
        treeMended = true;
        resetPageList(ctx, fileSize);
        if (hasReadablePage(ctx)) {
            logLine("WARNING", "the page tree was unreadable; the repaired file has %d pages", pageCount());
            return true;
        }
    }
    const TreeCandidates found = scanObjects(ctx, pdf);
    for (int catalog : found.catalogs) {
        fz_try(ctx) setRoot(ctx, pdf, catalog);
        fz_catch(ctx) continue;
        resetPageList(ctx, fileSize);
        if (hasReadablePage(ctx)) {
            treeMended = true;
            logLine("WARNING", "the document's catalog was broken; another one holds %d pages", pageCount());
            return true;
        }
    }
    treeMended = true;
    std::vector<pdf_obj*> held;
    const std::vector<pdf_obj*> pages = orphanedPages(ctx, pdf, found, held);
    if (!pages.empty()) {
        fz_try(ctx) adoptPages(ctx, pdf, pages);
        fz_catch(ctx) logCaught(ctx, "rebuilding the page tree");
    }
    for (pdf_obj* obj : held)
        pdf_drop_obj(ctx, obj);
    resetPageList(ctx, fileSize);
    if (!hasReadablePage(ctx))
        return false;
    logLine("WARNING", "the document's page tree was broken; %d pages were found without it", pageCount());
    return true;
}

void DocCore::mendParentLink(fz_context* ctx, int index, int objNum)
{
    pdf_obj* page = nullptr;
    fz_var(page);
    fz_try(ctx)
    {
        page = pdf_load_object(ctx, pdf, objNum);
        if (parentChainLoops(ctx, page)) {
            pdf_obj* parent = holderOfPage(ctx, pdf, index, objNum);
            if (pdf_is_indirect(ctx, parent) && !parentChainLoops(ctx, parent)) {
                pdf_dict_put(ctx, page, PDF_NAME(Parent), parent);
                logLine("WARNING", "page object %d was its own ancestor; its parent is the node that holds it", objNum);
            }
        }
    }
    fz_always(ctx) pdf_drop_obj(ctx, page);
    fz_catch(ctx) logCaught(ctx, "mending a page's parent");
}

void DocCore::settleBeforeChange(fz_context* ctx)
{
    if (!ctx || !pdf || m_changed)
        return;
    m_changed = true;
    if (!pdf_was_repaired(ctx, pdf) && !tablePlacesEveryObject(ctx, pdf)) {
        logLine("WARNING", "the cross-reference table misplaces objects: it is rebuilt before the first change");
        const std::vector<int> shown = pageObjs;
        const bool whole = pageListComplete;
        if (rebuildXref(ctx, pdf))
            pagesAfterRebuild(ctx, shown, whole);
    }
    m_rebuiltBeforeChange = pdf_was_repaired(ctx, pdf);
}

void DocCore::pagesAfterRebuild(fz_context* ctx, const std::vector<int>& shown, bool whole)
{
    // The rebuild forgets what the open mended in memory: it is mended again the same way.
    treeMended = true;
    inheritedKept.clear();
    dropLoadedPages(ctx);
    resetPageList(ctx, fileSize);
    if (!hasReadablePage(ctx))
        repairPageTree(ctx, fileSize);
    if (pageObjs == shown)
        return;
    // The pages shown so far stay the document's, in their order, when the rebuilt table still
    // holds every one of them as a page.
    bool pages = whole && !shown.empty();
    for (size_t i = 0; pages && i < shown.size(); ++i)
        pages = isPageObject(ctx, pdf, shown[i]);
    if (pages) {
        pageObjs = shown;
        pageListComplete = true;
        if (rebuildTreeFromList(ctx)) {
            publishPageCount();
            logLine("WARNING", "the rebuilt table's page tree was put together from the %zu pages shown", shown.size());
            return;
        }
        resetPageList(ctx, fileSize);
    }
    logLine("WARNING", "the rebuilt table holds %d pages where %zu were shown", pageCount(), shown.size());
}

bool DocCore::rebuiltAfterChange(fz_context* ctx) const
{
    return pdf && m_changed && !m_rebuiltBeforeChange && pdf_was_repaired(ctx, pdf);
}

void DocCore::closeDocument(fz_context* ctx)
{
    for (auto& [num, page] : livePages)
        page->detach(ctx);
    livePages.clear();
    annots.clear();
    for (auto& [num, content] : contents) {
        content->detach(ctx);
        closedContents.push_back(std::move(content));
    }
    contents.clear();
    for (auto& [num, content] : freeTexts) {
        content->detach(ctx);
        closedContents.push_back(std::move(content));
    }
    freeTexts.clear();
    for (auto& font : systemFonts) {
        font->drop(ctx);
        closedSystemFonts.push_back(std::move(font));
    }
    systemFonts.clear();
    pageObjs.clear();
    inheritedKept.clear();
    pageListComplete = false;
    publishPageCount();
    singleLookups = 0;
    pageTreeWalked = false;
    pendingWalk = PendingWalk();
    treeMended = false;
    pictures.clear(ctx);
    pdf_drop_document(ctx, pdf);
    pdf = nullptr;
    m_changed = false;
    m_rebuiltBeforeChange = false;
    ++generation;
    ownerAccess = false;
    openPasswordNeeded = false;
    openPassword.assign(openPassword.size(), '\0');
    openPassword.clear();
}

} // namespace ravelith
