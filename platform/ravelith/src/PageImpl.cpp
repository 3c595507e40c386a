/*
 * Wraps one page, known by its object number because its index shifts as pages move. Sizes and
 * boxes come from a cached geometry under a small mutex of its own, while the MuPDF page and its
 * display list are loaded on demand and can be dropped again. Object edits gather in the core's
 * content model, and syncEdits writes them into the page before it is loaded. Public calls that
 * touch the document take the core's mutex; helpers such as loadedPage, contentList and
 * editableContent rely on their caller holding it. Changing the rotation or crop box drops the
 * loaded content and reads the geometry again.
 */
#include "PageImpl.h"

#include "AnnotImpl.h"
#include "Engine.h"
#include "MatrixImpl.h"
#include "PageObjects.h"
#include "RunGuard.h"
#include "TextPageImpl.h"
#include "content/ContentWriter.h"
#include "content/ObjectCopy.h"
#include "content/PageContent.h"

#include <QString>

#include <algorithm>
#include <cmath>

namespace ravelith {
namespace {

// Reads straight from the page object, without loading the page. The boxes and the turn may be
// inherited from the page tree, while UserUnit counts only on the page itself. After an error some
// outputs may already be set, so the result must be checked.
bool readPageGeometry(fz_context* ctx, pdf_document* doc, int objNum, fz_rect& bounds, fz_matrix& ctm,
                      fz_rect& media, fz_rect& crop, int& rotate, float& userUnit)
{
    pdf_obj* page = nullptr;
    // MuPDF errors leave fz_try by a long jump; fz_var keeps a local that changes inside the block
    // valid in fz_always and fz_catch.
    fz_var(page);
    bool ok = true;
    fz_try(ctx)
    {
        page = pdf_load_object(ctx, doc, objNum);
        pdf_page_obj_transform(ctx, page, &bounds, &ctm);
        media = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox)));
        // A missing or empty box has no area, so the media box falls back to a fixed size and the
        // crop box to the bounds MuPDF worked out.
        if (fz_is_empty_rect(media))
            media = fz_make_rect(0, 0, 612, 792);
        crop = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(CropBox)));
        if (fz_is_empty_rect(crop))
            crop = bounds;
        rotate = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Rotate)));
        pdf_obj* unit = pdf_dict_get(ctx, page, PDF_NAME(UserUnit));
        userUnit = pdf_is_number(ctx, unit) ? pdf_to_real(ctx, unit) : 1.f;
    }
    fz_always(ctx) pdf_drop_obj(ctx, page);
    fz_catch(ctx)
    {
        logCaught(ctx, "reading page geometry");
        ok = false;
    }
    return ok;
}

// Brings any angle to 0..3 quarter turns: 450 gives 5 % 4 = 1, and -90 gives -1, which becomes 3.
// An angle between quarters is cut towards zero, so 135 gives 1.
int quarterTurns(int degrees)
{
    int turns = (degrees / 90) % 4;
    return turns < 0 ? turns + 4 : turns;
}

void toBox(const fz_rect& r, PDSDK_FloatBox& box)
{
    box.left = r.x0;
    box.bottom = r.y0;
    box.right = r.x1;
    box.top = r.y1;
}

} // namespace

PageImpl::PageImpl(DocCorePtr core, int objNum) : m_core(std::move(core)), m_objNum(objNum)
{
    // Read at once, so size queries work before the page is ever loaded. Without a context the
    // geometry stays invalid and the sizes read as 0.
    if (fz_context* ctx = threadContext())
        readGeometry(ctx);
}

PageImpl::~PageImpl()
{
    // Takes the raw pointer out of the core's parsedPages, where it would otherwise dangle, and
    // the page's bytes out of the shared total.
    setParsed(false);
}

void PageImpl::setParsed(bool parsed)
{
    // The exchange lets only a real change of state touch the shared set, so repeated calls with
    // the same value cost no lock.
    if (m_parsed.exchange(parsed, std::memory_order_acq_rel) != parsed) {
        const std::lock_guard lock(m_core->parsedMutex);
        if (parsed)
            m_core->parsedPages.insert(static_cast<const IPage*>(this));
        else
            m_core->parsedPages.erase(static_cast<const IPage*>(this));
    }
    countHeld();
}

void PageImpl::countHeld()
{
    // Adds only the difference from what was last counted: going from 300 to 500 bytes adds 200,
    // and an unparsed page reads as 0 and takes its whole share back.
    const int64_t now = memoryUse();
    m_core->parsedBytes.fetch_add(now - m_counted.exchange(now, std::memory_order_relaxed), std::memory_order_relaxed);
}

void PageImpl::readGeometry(fz_context* ctx)
{
    // Filled in a local first and swapped in under the mutex, so a reader on another thread sees
    // either the old geometry or the new one, not a mix.
    Geometry g;
    if (m_core->pdf)
        g.valid = readPageGeometry(ctx, m_core->pdf, m_objNum, g.bounds, g.ctm, g.media, g.crop, g.rotation,
                                   g.userUnit);
    g.rotation = quarterTurns(g.rotation);
    std::lock_guard lock(m_geometryMutex);
    m_geometry = g;
}

void PageImpl::release()
{
    DocCorePtr keep = m_core; // the core must outlive its mutex's guard below
    std::lock_guard lock(keep->mutex);
    if (--m_refs > 0)
        return;
    auto it = keep->livePages.find(m_objNum);
    // The entry is erased only if it still points here, as another wrapper may be registered under
    // the same object number.
    if (it != keep->livePages.end() && it->second == this)
        keep->livePages.erase(it);
    if (fz_context* ctx = threadContext())
        dropLoaded(ctx);
    delete this;
}

void PageImpl::dropLoaded(fz_context* ctx)
{
    m_annots.reset();
    dropLoadedContent(ctx);
}

// Lets go of the page and its display list but keeps the annotation manager. setParsed comes last
// and takes the page's bytes off the core's total.
void PageImpl::dropLoadedContent(fz_context* ctx)
{
    fz_drop_display_list(ctx, m_contentList);
    m_contentList = nullptr;
    m_drawnStraight = false;
    fz_drop_page(ctx, m_page ? &m_page->super : nullptr);
    m_page = nullptr;
    m_pageBytes = 0;
    m_listBytes = 0;
    setParsed(false);
}

// Cuts the wrapper off from its page while callers may still hold it: from here on loading and
// editing refuse, the index is -1 and the sizes read as 0.
void PageImpl::detach(fz_context* ctx)
{
    dropLoaded(ctx);
    m_detached = true;
    std::lock_guard lock(m_geometryMutex);
    m_geometry.valid = false;
}

uint64_t PageImpl::handle() const { return pageHandle(m_core->serial, m_objNum); }

int PageImpl::pageIndex() const
{
    fz_context* ctx = threadContext();
    std::lock_guard lock(m_core->mutex);
    if (m_detached || !ctx)
        return -1;
    // Where the page was last loaded: the unloading asks every parsed page after each render.
    return m_core->isPageAt(m_indexHint, m_objNum) ? m_indexHint : m_core->indexOf(ctx, m_objNum);
}

// Writes pending object edits into the page's content stream. True also when there is nothing to
// write, so false means that the page is detached, the document is closed or the writing failed.
bool PageImpl::syncEdits(fz_context* ctx)
{
    if (m_detached || !m_core->pdf)
        return false;
    auto it = m_core->contents.find(m_objNum);
    if (it == m_core->contents.end() || !it->second->dirty)
        return true;
    return content::writeContent(ctx, *it->second);
}

// Gives the borrowed MuPDF page, loading it if needed, or null when it is not in the tree. The
// remembered index is tried first, and the loaded page's object number is checked against this
// one; on a mismatch the open pages are forgotten and the load is tried once more.
pdf_page* PageImpl::loadedPage(fz_context* ctx)
{
    syncEdits(ctx);
    if (m_page || m_detached || !m_core->pdf)
        return m_page;
    const int index = m_core->isPageAt(m_indexHint, m_objNum) ? m_indexHint : m_core->indexOf(ctx, m_objNum);
    if (index < 0)
        return nullptr;
    m_indexHint = index;
    m_pageBytes = 0;
    pdf_page* page = m_core->loadPage(ctx, index, &m_pageBytes);
    if (page && pdf_to_num(ctx, page->obj) != m_objNum) {
        // An open page that was loaded at this index before the tree changed.
        fz_drop_page(ctx, &page->super);
        m_core->forgetOpenPages(ctx);
        m_pageBytes = 0;
        page = m_core->loadPage(ctx, index, &m_pageBytes);
        if (page && pdf_to_num(ctx, page->obj) != m_objNum) {
            fz_drop_page(ctx, &page->super);
            page = nullptr;
        }
    }
    m_page = page;
    if (!page)
        m_pageBytes = 0;
    // Comes after m_pageBytes has its final value, because setParsed also counts the page's
    // memory.
    setParsed(page != nullptr);
    m_core->pagesLoaded = m_core->pagesLoaded || page;
    return m_page;
}

// Drops only the MuPDF page, so that the next load reads its annotations afresh. The display list
// stays, as it records page contents without annotations.
void PageImpl::reloadAnnotations(fz_context* ctx)
{
    fz_drop_page(ctx, m_page ? &m_page->super : nullptr);
    m_page = nullptr;
    m_pageBytes = 0;
    setParsed(false);
}

namespace {

// Passes on only the wish to give way: a reading stopped for a cancel or a pause would be lost.
class YieldOnly final : public IPDF_Pause {
public:
    explicit YieldOnly(IPDF_Pause* inner) : m_inner(inner) {}
    bool needPauseNow() override { return false; }
    bool yieldNow() override { return m_inner->yieldNow(); }

private:
    IPDF_Pause* m_inner;
};

} // namespace

// Returns a new reference that the caller must drop, or null. `yielded` is set to true when the
// reading gave way and is otherwise left untouched, so the caller must set it to false beforehand.
fz_display_list* PageImpl::contentList(fz_context* ctx, IPDF_Pause* yieldTo, bool* yielded)
{
    syncEdits(ctx);
    if (!m_contentList) {
        pdf_page* page = loadedPage(ctx);
        if (!page)
            return nullptr;
        // Read under the document's lock, so a hostile content stream must not hold it for long.
        YieldOnly yieldOnly(yieldTo);
        // Without yieldTo the wrapper holds a null pointer that yieldNow would call through, so
        // the limit gets null instead of the wrapper.
        RunLimit limit(yieldTo ? &yieldOnly : nullptr);
        if (yieldTo)
            limit.allowYield();
        fz_display_list* list = nullptr;
        fz_device* dev = nullptr;
        fz_device* guarded = nullptr;
        fz_var(list);
        fz_var(dev);
        fz_var(guarded);
        // The list, with the fonts and pictures first read for it, is the bulk of a parsed page.
        std::atomic<int64_t> recorded{0};
        MemoryMeter meter(recorded);
        fz_try(ctx)
        {
            list = fz_new_display_list(ctx, fz_bound_page(ctx, &page->super));
            dev = fz_new_list_device(ctx, list);
            guarded = newGuardDevice(ctx, dev, &limit, fz_infinite_irect);
            fz_run_page_contents(ctx, &page->super, guarded, fz_identity, limit.cookie());
            // The guard is closed before the list device it wraps, and both before the list is
            // used.
            fz_close_device(ctx, guarded);
            fz_close_device(ctx, dev);
        }
        fz_always(ctx)
        {
            fz_drop_device(ctx, guarded);
            fz_drop_device(ctx, dev);
        }
        fz_catch(ctx)
        {
            fz_drop_display_list(ctx, list);
            if (limit.yielded()) {
                if (yielded)
                    *yielded = true;
                return nullptr;
            }
            logCaught(ctx, "reading page contents");
            return nullptr;
        }
        // A cookie can stop the run without raising an error, which leaves a list with only part
        // of the page. Such a list is dropped here, as a cached one would show the page incomplete
        // from then on.
        if (limit.yielded()) {
            fz_drop_display_list(ctx, list);
            if (yielded)
                *yielded = true;
            return nullptr;
        }
        if (limit.aborted()) {
            logLine("warning", "reading page contents stopped after %lld ms", static_cast<long long>(limit.elapsedMs()));
            fz_drop_display_list(ctx, list);
            return nullptr;
        }
        // Only a finished list is kept. The page is already counted, so countHeld adds just the
        // list: with 200 bytes for the page and 800 for the list, the total rises by 800.
        m_contentList = list;
        m_listBytes = recorded.load();
        countHeld();
        m_core->pagesLoaded = true;
    }
    return fz_keep_display_list(ctx, m_contentList);
}

// Draws the contents straight to the device without recording a list. A stop by the limit returns
// false without a log entry, since it is no error of the page; the device may then hold part of
// the drawing.
bool PageImpl::runContent(fz_context* ctx, fz_device* dev, fz_matrix ctm, RunLimit& limit)
{
    pdf_page* page = loadedPage(ctx);
    if (!page)
        return false;
    bool ok = true;
    fz_var(ok);
    fz_try(ctx) fz_run_page_contents(ctx, &page->super, dev, ctm, limit.cookie());
    fz_catch(ctx)
    {
        if (!limit.aborted())
            logCaught(ctx, "drawing page contents");
        ok = false;
    }
    ok = ok && !limit.aborted();
    m_drawnStraight = m_drawnStraight || ok;
    return ok;
}

bool PageImpl::parse()
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return false;
    std::lock_guard lock(m_core->mutex);
    return loadedPage(ctx) != nullptr;
}

// Reads only atomics, so it needs no document lock. A page measured at -50 bytes with a list of 30
// reports 0, not -20.
int64_t PageImpl::memoryUse() const
{
    if (!m_parsed.load(std::memory_order_acquire))
        return 0;
    // Blocks of other pages freed meanwhile (the resource cache making room) count against it.
    return std::max<int64_t>(0, m_pageBytes.load(std::memory_order_relaxed) + m_listBytes.load(std::memory_order_relaxed));
}

// Frees the content but not the wrapper: the geometry and the annotation manager stay, so pointers
// handed out by annotManager remain good, and the next use loads the page again.
void PageImpl::unload()
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return;
    std::lock_guard lock(m_core->mutex);
    // Edits of the page's objects are written into its content first, as a reload would.
    syncEdits(ctx);
    dropLoadedContent(ctx);
}

bool PageImpl::isParsed() const
{
    // Without the document's lock: the trim asks every page of a long document after each render.
    return m_parsed.load(std::memory_order_acquire);
}

// The outputs are written even when the geometry is invalid, so callers must check the result
// before using them.
bool PageImpl::pageTransform(fz_context*, fz_rect& bounds, fz_matrix& ctm) const
{
    std::lock_guard lock(m_geometryMutex);
    bounds = m_geometry.bounds;
    ctm = m_geometry.ctm;
    return m_geometry.valid;
}

float PageImpl::width() const
{
    std::lock_guard lock(m_geometryMutex);
    // MuPDF's page transform puts the page's corner at the origin and includes its rotation, so
    // the far edge is the size. A page of 200 by 300 with a quarter turn has width 300.
    return m_geometry.valid ? fz_transform_rect(m_geometry.bounds, m_geometry.ctm).x1 : 0.f;
}

float PageImpl::height() const
{
    std::lock_guard lock(m_geometryMutex);
    return m_geometry.valid ? fz_transform_rect(m_geometry.bounds, m_geometry.ctm).y1 : 0.f;
}

bool PageImpl::mediaBox(PDSDK_FloatBox& box) const
{
    std::lock_guard lock(m_geometryMutex);
    toBox(m_geometry.media, box);
    return m_geometry.valid;
}

bool PageImpl::cropBox(PDSDK_FloatBox& box) const
{
    std::lock_guard lock(m_geometryMutex);
    toBox(m_geometry.crop, box);
    return m_geometry.valid;
}

int PageImpl::rotation() const
{
    std::lock_guard lock(m_geometryMutex);
    return m_geometry.rotation;
}

bool PageImpl::setRotation(int turns)
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return false;
    std::lock_guard lock(m_core->mutex);
    m_core->settleBeforeChange(ctx);
    if (m_detached || !m_core->pdf)
        return false;
    pdf_obj* page = nullptr;
    fz_var(page);
    bool ok = true;
    fz_var(ok);
    fz_try(ctx)
    {
        page = pdf_load_object(ctx, m_core->pdf, m_objNum);
        if (!pdf_is_dict(ctx, page))
            fz_throw(ctx, FZ_ERROR_GENERIC, "not a page");
        // Stored as 0, 90, 180 or 270: 5 turns become 90 and -1 becomes 270.
        const int rotate = 90 * quarterTurns(turns * 90);
        pdf_dict_put_int(ctx, page, PDF_NAME(Rotate), rotate);
        // What the page reads back is what a save writes and every reader shows.
        if (pdf_dict_get_int(ctx, page, PDF_NAME(Rotate)) != rotate)
            fz_throw(ctx, FZ_ERROR_GENERIC, "the page does not keep its turn");
    }
    fz_always(ctx) pdf_drop_obj(ctx, page);
    fz_catch(ctx)
    {
        logCaught(ctx, "turning a page");
        ok = false;
    }
    // The loaded page keeps the transform it was loaded with.
    dropLoadedContent(ctx);
    // Done after a failure too, because the new value may have been written before the error was
    // raised.
    readGeometry(ctx);
    ++m_geometryEpoch;
    return ok;
}

bool PageImpl::setCropBox(const PDSDK_FloatBox& box)
{
    // Tested first, as an infinite edge would pass the size check below.
    if (!std::isfinite(box.left) || !std::isfinite(box.bottom) || !std::isfinite(box.right) ||
        !std::isfinite(box.top))
        return false;
    // The corners may come in either order: left 500 and right 100 give a box from 100 to 500.
    // Anything under one unit wide or high is refused.
    const fz_rect r = fz_make_rect(std::fmin(box.left, box.right), std::fmin(box.bottom, box.top),
                                   std::fmax(box.left, box.right), std::fmax(box.bottom, box.top));
    if (r.x1 - r.x0 < 1.f || r.y1 - r.y0 < 1.f)
        return false;
    fz_context* ctx = threadContext();
    if (!ctx)
        return false;
    std::lock_guard lock(m_core->mutex);
    m_core->settleBeforeChange(ctx);
    // Tested after settling, so the check sees the state the change starts from. A page that is no
    // longer in the tree is refused.
    if (m_detached || !m_core->pdf || m_core->indexOf(ctx, m_objNum) < 0)
        return false;
    pdf_obj* page = nullptr;
    fz_var(page);
    bool ok = true;
    fz_var(ok);
    fz_try(ctx)
    {
        page = pdf_load_object(ctx, m_core->pdf, m_objNum);
        if (!pdf_is_dict(ctx, page))
            fz_throw(ctx, FZ_ERROR_GENERIC, "not a page");
        pdf_dict_put_rect(ctx, page, PDF_NAME(CropBox), r);
    }
    fz_always(ctx) pdf_drop_obj(ctx, page);
    fz_catch(ctx)
    {
        logCaught(ctx, "setting a crop box");
        ok = false;
    }
    if (!ok)
        return false;
    dropLoadedContent(ctx);
    readGeometry(ctx);
    ++m_geometryEpoch;
    return true;
}

float PageImpl::userUnit() const
{
    std::lock_guard lock(m_geometryMutex);
    return m_geometry.userUnit;
}

// Builds the matrix from page space to the given device rectangle, with `rotate` extra quarter
// turns on top of the page's own. Width and height are scaled separately, so the rectangle's
// proportions win over the page's.
bool PageImpl::displayMatrix(IMatrix* matrix, int x, int y, int width, int height, int rotate) const
{
    if (!matrix || width <= 0 || height <= 0)
        return false;
    fz_rect bounds;
    fz_matrix ctm;
    if (!pageTransform(nullptr, bounds, ctm))
        return false;
    // Extra clockwise quarter turns in device space, then fit the turned page into the rectangle.
    ctm = fz_concat(ctm, fz_rotate(90.f * static_cast<float>(quarterTurns(rotate * 90))));
    const fz_rect turned = fz_transform_rect(bounds, ctm);
    const float w = turned.x1 - turned.x0;
    const float h = turned.y1 - turned.y0;
    if (w <= 0 || h <= 0)
        return false;
    // The turn moves the page off the origin, so it is shifted back before scaling. A page of 200
    // by 100 turned once spans x -100..0 and y 0..200; it moves right by 100, and for a rectangle
    // of 50 by 100 both scales are 0.5. The rectangle's own offset comes last, so it is not
    // scaled.
    ctm = fz_concat(ctm, fz_translate(-turned.x0, -turned.y0));
    ctm = fz_concat(ctm, fz_scale(static_cast<float>(width) / w, static_cast<float>(height) / h));
    ctm = fz_concat(ctm, fz_translate(static_cast<float>(x), static_cast<float>(y)));
    matrix->set(ctm.a, ctm.b, ctm.c, ctm.d, ctm.e, ctm.f);
    return true;
}

bool PageImpl::contentDamaged()
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return false;
    std::lock_guard lock(m_core->mutex);
    const content::PageContent* content = contentOf(ctx, this);
    return content && content->source().damaged;
}

bool PageImpl::regenerateContent()
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return false;
    std::lock_guard lock(m_core->mutex);
    return syncEdits(ctx);
}

bool PageImpl::prepareDisplay()
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return false;
    std::lock_guard lock(m_core->mutex);
    // contentList writes the edits back first; the list stays with the page until it changes.
    fz_display_list* list = contentList(ctx);
    // Drops only the reference contentList gave out; the page keeps its own. The pointer is merely
    // compared with null afterwards.
    fz_drop_display_list(ctx, list);
    return list != nullptr;
}

int PageImpl::objectCount()
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return 0;
    std::lock_guard lock(m_core->mutex);
    content::PageContent* c = contentOf(ctx, this);
    return c ? c->liveCount() : 0;
}

IPageObject* PageImpl::object(int index)
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return nullptr;
    std::lock_guard lock(m_core->mutex);
    content::PageContent* c = contentOf(ctx, this);
    const content::PageObject* o = c ? c->liveAt(index) : nullptr;
    if (!o)
        return nullptr;
    // Taken only once the object is found, so a miss leaves the count alone. The wrapper points to
    // this page and holds the object's id, as an index shifts when objects are removed or
    // reordered.
    addRef();
    return new PageObjectImpl(this, o->id);
}

bool PageImpl::hasObjectModel() const
{
    // Only looks the model up and never builds one, unlike objectCount, which goes through
    // contentOf.
    std::lock_guard lock(m_core->mutex);
    return m_core->contents.count(m_objNum) != 0;
}

int PageImpl::uneditableTextAt(float x, float y)
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return 0;
    std::lock_guard lock(m_core->mutex);
    content::PageContent* c = contentOf(ctx, this);
    return c ? c->type3TextAt(x, y) : 0;
}

IPageObject* PageImpl::objectById(int id)
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return nullptr;
    std::lock_guard lock(m_core->mutex);
    content::PageContent* c = contentOf(ctx, this);
    if (!c || !c->objectById(id))
        return nullptr;
    addRef();
    return new PageObjectImpl(this, id);
}

IAnnotManager* PageImpl::annotManager()
{
    std::lock_guard lock(m_core->mutex);
    if (m_detached)
        return nullptr;
    // Made on first use and owned by the page, so repeated calls return the same pointer until
    // dropLoaded resets it.
    if (!m_annots)
        m_annots = std::make_unique<AnnotManagerImpl>(this);
    return m_annots.get();
}

ITextPage* PageImpl::textPage()
{
    std::lock_guard lock(m_core->mutex);
    if (m_detached)
        return nullptr;
    addRef();
    return new TextPageImpl(this);
}

// The content model ready for a change, or null. Pending work is settled first and the boxes are
// measured on the loaded page; the model's own detached state is tested last, after both steps.
content::PageContent* PageImpl::editableContent(fz_context* ctx)
{
    if (m_detached || !m_core->pdf)
        return nullptr;
    m_core->settleBeforeChange(ctx);
    content::PageContent* c = contentOf(ctx, this);
    if (c)
        c->ensureBoxes(ctx, loadedPage(ctx));
    return c && !c->isDetached() ? c : nullptr;
}

// Turns a caller's object into an id on this page, with 0 for none. A live wrapper must belong to
// this very page, and a copy counts only while it is attached to an object of this page.
int PageImpl::idOf(const IPageObject* object) const
{
    if (auto* live = dynamic_cast<const PageObjectImpl*>(object))
        return live->page() == this ? live->id() : 0;
    if (auto* copy = dynamic_cast<const content::ObjectCopy*>(object))
        return copy->pageObjNum() == m_objNum && copy->attached() ? copy->id() : 0;
    return 0;
}

bool PageImpl::insertObject(int /*position*/, IPageObject* object)
{
    fz_context* ctx = threadContext();
    auto* copy = dynamic_cast<content::ObjectCopy*>(object);
    // Only a detached copy taken from this page can go back. Once attach has given it the restored
    // object's id, a second insert is refused here.
    if (!ctx || !copy || copy->attached() || copy->pageObjNum() != m_objNum)
        return false;
    std::lock_guard lock(m_core->mutex);
    content::PageContent* c = editableContent(ctx);
    const int id = c ? c->restore(ctx, copy->snapshot()) : 0;
    if (id == 0)
        return false;
    copy->attach(id);
    return true;
}

// Shared path of the calls that change one object: it takes the lock, finds the id, readies the
// content and then runs the given member function. An object of another page has id 0 and stops
// before anything is settled.
bool PageImpl::changeObject(IPageObject* object, bool (content::PageContent::*change)(int))
{
    fz_context* ctx = threadContext();
    if (!ctx || !object)
        return false;
    std::lock_guard lock(m_core->mutex);
    const int id = idOf(object);
    content::PageContent* c = id > 0 ? editableContent(ctx) : nullptr;
    return c && (c->*change)(id);
}

bool PageImpl::removeObject(IPageObject* object)
{
    return changeObject(object, &content::PageContent::removeObject);
}

bool PageImpl::bringForward(IPageObject* object)
{
    return changeObject(object, &content::PageContent::bringForward);
}

bool PageImpl::sendBackward(IPageObject* object)
{
    return changeObject(object, &content::PageContent::sendBackward);
}

// Adds the picture file to the document and to the page's XObject resources under a new name. The
// returned reference belongs to the caller, who must drop it; null means nothing usable was added.
pdf_obj* PageImpl::addPicture(fz_context* ctx, const char16_t* path, std::string& resName)
{
    if (!path || !*path)
        return nullptr;
    const QByteArray utf8 = QString::fromUtf16(path).toUtf8();
    pdf_document* doc = m_core->pdf;
    fz_image* image = nullptr;
    pdf_obj* ref = nullptr;
    pdf_obj* pageObj = nullptr;
    fz_var(image);
    fz_var(ref);
    fz_var(pageObj);
    fz_try(ctx)
    {
        // A JPEG stays compressed: it goes into the document as it is, never decoded here.
        image = fz_new_image_from_file(ctx, utf8.constData());
        ref = pdf_add_image(ctx, doc, image);
        pageObj = pdf_load_object(ctx, doc, m_objNum);
        pdf_obj* xobjects = content::pageCategory(ctx, doc, pageObj, PDF_NAME(XObject));
        // Takes the first free name: with OvdIm1 and OvdIm2 present it picks OvdIm3, so a picture
        // already used by the content keeps its name.
        for (int n = 1;; ++n) {
            resName = "OvdIm" + std::to_string(n);
            if (!pdf_dict_gets(ctx, xobjects, resName.c_str()))
                break;
        }
        pdf_dict_puts(ctx, xobjects, resName.c_str(), ref);
    }
    fz_always(ctx)
    {
        fz_drop_image(ctx, image);
        pdf_drop_obj(ctx, pageObj);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "adding a picture");
        // Dropped here and not in fz_always, because on success the reference passes to the
        // caller.
        pdf_drop_obj(ctx, ref);
        return nullptr;
    }
    return ref;
}

IPageObject* PageImpl::createImageObject(const char16_t* path, float x, float y, float w, float h, float alpha)
{
    fz_context* ctx = threadContext();
    if (!ctx || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h) ||
        !std::isfinite(alpha) || std::fabs(w) < 1e-3f || std::fabs(h) < 1e-3f)
        return nullptr;
    std::lock_guard lock(m_core->mutex);
    content::PageContent* c = editableContent(ctx);
    if (!c)
        return nullptr;
    std::string name;
    pdf_obj* ref = addPicture(ctx, path, name);
    if (!ref)
        return nullptr;
    // An image fills the unit square, which the matrix maps to the wanted place: w 100, h 50, x 20
    // and y 30 put its corners at (20, 30) and (120, 80). A negative size mirrors it.
    const int id = c->addImage(ctx, ref, name, fz_make_matrix(w, 0, 0, h, x, y), static_cast<int>(std::lround(alpha)));
    // The page's resources hold their own reference, so the one from addPicture can go.
    pdf_drop_obj(ctx, ref);
    addRef();
    return new PageObjectImpl(this, id);
}

IPageObject* PageImpl::replaceImage(IPageObject* object, const char16_t* path)
{
    fz_context* ctx = threadContext();
    if (!ctx || !object)
        return nullptr;
    std::lock_guard lock(m_core->mutex);
    const int id = idOf(object);
    content::PageContent* c = id > 0 ? editableContent(ctx) : nullptr;
    const content::PageObject* old = c ? c->objectById(id) : nullptr;
    // Checked before the file is read, so a request for text or a path adds no picture to the
    // document.
    if (!old || (old->kind != OVD_OBJ_IMAGE && old->kind != OVD_OBJ_INLINE_IMAGE))
        return nullptr;
    std::string name;
    pdf_obj* ref = addPicture(ctx, path, name);
    if (!ref)
        return nullptr;
    const int fresh = c->replaceImage(ctx, id, ref, name);
    pdf_drop_obj(ctx, ref);
    if (fresh == 0)
        return nullptr;
    addRef();
    return new PageObjectImpl(this, fresh);
}

} // namespace ravelith
