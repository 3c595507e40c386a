/*
 * Lists what a page paints, and gives callers access to page objects and copies of them. A scan
 * runs the page's content through MuPDF's run processor with its painting operators hooked: a hook
 * opens an entry, the original operator draws into a device that only measures, and the reported
 * boxes grow that entry. PageObjectImpl and content::ObjectCopy keep an id instead of a pointer
 * and look the object up under the core's mutex when asked, so an object that is gone gives a
 * failure value. A copy answers from its snapshot until it is attached, then from the live object.
 */
#include "PageObjects.h"

#include "Engine.h"
#include "content/ImageObjectImpl.h"
#include "content/ObjectCopy.h"
#include "content/PageContent.h"

#include <ravelith/RavelithTypes.h>

#include <cmath>

namespace ravelith {
namespace {

// Scan state, reached from the processor and device callbacks of the scan running on this thread.
struct ScanState {
    // Copy of the processor's function table from before the hooks; its functions are still called
    // with the real processor, which holds the graphics state.
    pdf_processor original{};
    std::vector<PageObjectInfo>* out = nullptr;
    int current = -1; // index in *out receiving boxes
    int formDepth = 0;
    int textDepth = 0;
};

thread_local ScanState* t_scan = nullptr;

struct ScanDevice {
    fz_device super;
};

// Grows the open object's box; drawing outside an open object is ignored. The first box replaces
// the empty start value instead of being united with it, so that value cannot stretch the result.
void addBox(fz_rect box)
{
    if (t_scan && t_scan->current >= 0 && !fz_is_empty_rect(box)) {
        fz_rect& target = (*t_scan->out)[t_scan->current].box;
        target = fz_is_empty_rect(target) ? box : fz_union_rect(target, box);
    }
}

void devFillPath(fz_context* ctx, fz_device*, const fz_path* path, int, fz_matrix ctm, fz_colorspace*,
                 const float*, float, fz_color_params)
{
    addBox(fz_bound_path(ctx, path, nullptr, ctm));
}

// The stroke state is passed on so that the box takes in the line's width, not just its centre
// line.
void devStrokePath(fz_context* ctx, fz_device*, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                   fz_colorspace*, const float*, float, fz_color_params)
{
    addBox(fz_bound_path(ctx, path, stroke, ctm));
}

void devFillText(fz_context* ctx, fz_device*, const fz_text* text, fz_matrix ctm, fz_colorspace*, const float*,
                 float, fz_color_params)
{
    addBox(fz_bound_text(ctx, text, nullptr, ctm));
}

void devStrokeText(fz_context* ctx, fz_device*, const fz_text* text, const fz_stroke_state* stroke, fz_matrix ctm,
                   fz_colorspace*, const float*, float, fz_color_params)
{
    addBox(fz_bound_text(ctx, text, stroke, ctm));
}

// Text used as a clip still belongs to its text object, so it is measured like painted text.
void devClipText(fz_context* ctx, fz_device*, const fz_text* text, fz_matrix ctm, fz_rect)
{
    addBox(fz_bound_text(ctx, text, nullptr, ctm));
}

// MuPDF reports invisible text here; measuring it gives such a text object a box too.
void devIgnoreText(fz_context* ctx, fz_device*, const fz_text* text, fz_matrix ctm)
{
    addBox(fz_bound_text(ctx, text, nullptr, ctm));
}

void devFillShade(fz_context* ctx, fz_device*, fz_shade* shade, fz_matrix ctm, float, fz_color_params)
{
    addBox(fz_bound_shade(ctx, shade, ctm));
}

// An image fills the unit square mapped by its matrix: 200 0 0 100 50 60 gives the box 50, 60 to
// 250, 160.
void devFillImage(fz_context*, fz_device*, fz_image*, fz_matrix ctm, float, fz_color_params)
{
    addBox(fz_transform_rect(fz_unit_rect, ctm));
}

void devFillImageMask(fz_context*, fz_device*, fz_image*, fz_matrix ctm, fz_colorspace*, const float*, float,
                      fz_color_params)
{
    addBox(fz_transform_rect(fz_unit_rect, ctm));
}

// Opens a new entry, except inside a form or, for kinds other than text, inside a text object.
// There the current entry stays open, so nested drawing grows the box of the outer form or text.
// The entry is added before anything is drawn, so an object that draws nothing keeps its place in
// the list with an empty box.
void beginObject(int kind)
{
    if (t_scan->formDepth > 0 || (t_scan->textDepth > 0 && kind != OVD_OBJ_TEXT))
        return;
    PageObjectInfo info;
    info.kind = kind;
    t_scan->out->push_back(info);
    t_scan->current = static_cast<int>(t_scan->out->size()) - 1;
}

// Closes the entry only at the outermost level; the end of an operator nested in a form or a text
// object must not cut off the outer one's box.
void endObject()
{
    if (t_scan->formDepth == 0 && t_scan->textDepth == 0)
        t_scan->current = -1;
}

// The original operator calls the device while it runs, so the entry has to be open around that
// call. The operator that ends a path without painting is not hooked, so a path used only for
// clipping makes no entry.
#define ORV_PAINT_OP(name)                                                                                             \
    void name(fz_context* ctx, pdf_processor* proc)                                                                    \
    {                                                                                                                  \
        beginObject(OVD_OBJ_PATH);                                                                                     \
        t_scan->original.name(ctx, proc);                                                                              \
        endObject();                                                                                                   \
    }

ORV_PAINT_OP(op_S)
ORV_PAINT_OP(op_s)
ORV_PAINT_OP(op_F)
ORV_PAINT_OP(op_f)
ORV_PAINT_OP(op_fstar)
ORV_PAINT_OP(op_B)
ORV_PAINT_OP(op_Bstar)
ORV_PAINT_OP(op_b)
ORV_PAINT_OP(op_bstar)
#undef ORV_PAINT_OP

void op_BT(fz_context* ctx, pdf_processor* proc)
{
    // The entry is opened before the depth is raised and stays open until op_ET, so all text shown
    // in between shares one box.
    beginObject(OVD_OBJ_TEXT);
    ++t_scan->textDepth;
    t_scan->original.op_BT(ctx, proc);
}

void op_ET(fz_context* ctx, pdf_processor* proc)
{
    // The original goes first: MuPDF can hold shown text back until the text object ends, and that
    // text must be measured while the entry is still open.
    t_scan->original.op_ET(ctx, proc);
    // A stray end of text must not take the depth below zero.
    if (t_scan->textDepth > 0)
        --t_scan->textDepth;
    endObject();
}

void op_BI(fz_context* ctx, pdf_processor* proc, fz_image* image, const char* colorspace)
{
    beginObject(OVD_OBJ_INLINE_IMAGE);
    t_scan->original.op_BI(ctx, proc, image, colorspace);
    endObject();
}

void op_sh(fz_context* ctx, pdf_processor* proc, const char* name, fz_shade* shade)
{
    beginObject(OVD_OBJ_SHADING);
    t_scan->original.op_sh(ctx, proc, name, shade);
    endObject();
}

void op_Do_image(fz_context* ctx, pdf_processor* proc, const char* name, fz_image* image)
{
    beginObject(OVD_OBJ_IMAGE);
    t_scan->original.op_Do_image(ctx, proc, name, image);
    endObject();
}

void op_Do_form(fz_context* ctx, pdf_processor* proc, const char* name, pdf_obj* form, pdf_obj* resources)
{
    beginObject(OVD_OBJ_FORM);
    ++t_scan->formDepth;
    // The form's own drawing lands in this object's box even when it throws half-way.
    fz_try(ctx) t_scan->original.op_Do_form(ctx, proc, name, form, resources);
    // Lowered on failure too: with the depth left raised, beginObject would open no entry for
    // anything painted afterwards.
    fz_always(ctx) --t_scan->formDepth;
    fz_catch(ctx) fz_rethrow(ctx);
    endObject();
}

fz_device* newScanDevice(fz_context* ctx)
{
    auto* dev = fz_new_derived_device(ctx, ScanDevice);
    dev->super.fill_path = devFillPath;
    dev->super.stroke_path = devStrokePath;
    dev->super.fill_text = devFillText;
    dev->super.stroke_text = devStrokeText;
    dev->super.clip_text = devClipText;
    dev->super.ignore_text = devIgnoreText;
    dev->super.fill_shade = devFillShade;
    dev->super.fill_image = devFillImage;
    dev->super.fill_image_mask = devFillImageMask;
    return &dev->super;
}

void hookProcessor(pdf_processor* proc, ScanState& state)
{
    // The table must be copied before the hooks go in; copied later, each hook would find itself
    // as the original and call itself without end.
    state.original = *proc;
    proc->op_S = op_S;
    proc->op_s = op_s;
    proc->op_F = op_F;
    proc->op_f = op_f;
    proc->op_fstar = op_fstar;
    proc->op_B = op_B;
    proc->op_Bstar = op_Bstar;
    proc->op_b = op_b;
    proc->op_bstar = op_bstar;
    proc->op_BT = op_BT;
    proc->op_ET = op_ET;
    proc->op_BI = op_BI;
    proc->op_sh = op_sh;
    proc->op_Do_image = op_Do_image;
    proc->op_Do_form = op_Do_form;
}

} // namespace

// Appends the page's objects to `out` in painting order without clearing it first. An error is
// logged and not passed on, so `out` then holds what was found up to that point.
void scanPageObjects(fz_context* ctx, pdf_page* page, std::vector<PageObjectInfo>& out)
{
    ScanState state;
    state.out = &out;
    // The outer scan's state is put back at the end, so a scan started within another on the same
    // thread does not disturb it.
    ScanState* previous = t_scan;
    t_scan = &state;
    fz_device* dev = nullptr;
    pdf_processor* proc = nullptr;
    fz_var(dev);
    fz_var(proc);
    fz_try(ctx)
    {
        dev = newScanDevice(ctx);
        // With the identity matrix the boxes stay in the page's own PDF space, without the flip
        // and rotation of MuPDF's page space.
        proc = pdf_new_run_processor(ctx, dev, fz_identity, "View", nullptr, nullptr, nullptr);
        hookProcessor(proc, state);
        pdf_process_contents(ctx, proc, page->doc, pdf_page_resources(ctx, page), pdf_page_contents(ctx, page),
                             nullptr);
        pdf_close_processor(ctx, proc);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx)
    {
        pdf_drop_processor(ctx, proc);
        fz_drop_device(ctx, dev);
    }
    fz_catch(ctx) logCaught(ctx, "scanning page objects");
    t_scan = previous;
}

// The page's content model, loading the page when needed; null when it cannot be loaded. Needs the
// core's mutex held.
content::PageContent* contentOf(fz_context* ctx, PageImpl* page)
{
    pdf_page* loaded = page->loadedPage(ctx);
    return loaded ? content::pageContent(ctx, *page->core(), page->objNum(), loaded) : nullptr;
}

// The wrapper has no count of its own: a single release ends it and gives back one reference to
// the page.
void PageObjectImpl::release()
{
    m_page->release();
    delete this;
}

// Looks the object up afresh by id, since the model may have changed since the last call. Takes no
// lock: the caller holds the core's mutex for as long as it uses the pointer.
content::PageObject* PageObjectImpl::object() const
{
    fz_context* ctx = threadContext();
    content::PageContent* c = ctx ? contentOf(ctx, m_page) : nullptr;
    return c ? const_cast<content::PageObject*>(c->objectById(m_id)) : nullptr;
}

// Gives -1 once the object is no longer on the page, which tells a missing object apart where
// key() would just answer 0.
int PageObjectImpl::id() const
{
    std::lock_guard lock(m_page->core()->mutex);
    return object() ? m_id : -1;
}

int PageObjectImpl::kind() const
{
    std::lock_guard lock(m_page->core()->mutex);
    const content::PageObject* o = object();
    return o ? o->kind : 0;
}

bool PageObjectImpl::box(PDSDK_FloatBox& box) const
{
    std::lock_guard lock(m_page->core()->mutex);
    fz_context* ctx = threadContext();
    content::PageContent* c = ctx ? contentOf(ctx, m_page) : nullptr;
    if (!c)
        return false;
    // Boxes are measured only on demand, so this has to come before the box is read.
    c->ensureBoxes(ctx, m_page->loadedPage(ctx));
    const content::PageObject* o = c->objectById(m_id);
    if (!o || fz_is_empty_rect(o->box))
        return false;
    box = {o->box.x0, o->box.y0, o->box.x1, o->box.y1};
    return true;
}

int PageObjectImpl::key() const
{
    std::lock_guard lock(m_page->core()->mutex);
    const content::PageObject* o = object();
    return o ? o->key : 0;
}

// Sets the key on the model object only; the page's content is not touched here.
bool PageObjectImpl::setKey(int key)
{
    std::lock_guard lock(m_page->core()->mutex);
    content::PageObject* o = object();
    if (!o)
        return false;
    o->key = key;
    return true;
}

IImageObject* PageObjectImpl::image() const
{
    std::lock_guard lock(m_page->core()->mutex);
    fz_context* ctx = threadContext();
    content::PageContent* c = ctx ? contentOf(ctx, m_page) : nullptr;
    if (c)
        c->ensureBoxes(ctx, m_page->loadedPage(ctx)); // before its image can be changed
    const content::PageObject* o = c ? c->objectById(m_id) : nullptr;
    return o ? content::imageOf(ctx, *m_page->core(), *c, *o) : nullptr;
}

bool PageObjectImpl::rotate(float degrees)
{
    std::lock_guard lock(m_page->core()->mutex);
    fz_context* ctx = threadContext();
    content::PageContent* c = ctx ? contentOf(ctx, m_page) : nullptr;
    if (c)
        c->ensureBoxes(ctx, m_page->loadedPage(ctx));
    content::PageObject* o = c ? c->find(m_id) : nullptr;
    return o && content::rotateObject(*c, *o, degrees);
}

IPageObject* PageObjectImpl::clone() const
{
    std::lock_guard lock(m_page->core()->mutex);
    fz_context* ctx = threadContext();
    content::PageContent* c = ctx ? contentOf(ctx, m_page) : nullptr;
    if (!c)
        return nullptr;
    // Boxes are measured from the content as read, so before anything moves.
    c->ensureBoxes(ctx, m_page->loadedPage(ctx));
    const content::PageObject* o = c->objectById(m_id);
    return o ? content::copyOf(*c, *o) : nullptr;
}

namespace content {

// Makes an image object for an inline image or an image XObject; null for other kinds or when
// loading fails. Needs the core's mutex held.
IImageObject* imageOf(fz_context* ctx, DocCore& core, PageContent& content, const PageObject& o)
{
    fz_image* image = nullptr;
    fz_var(image);
    if (o.kind == OVD_OBJ_INLINE_IMAGE && o.ownOps) {
        // Keeping the image gives this branch a reference of its own, as pdf_load_image does in
        // the other, so both end with one to hand over or drop.
        image = fz_keep_image(ctx, content.source().inlineImage(o.firstOp));
    } else if (o.kind == OVD_OBJ_IMAGE && o.xobject) {
        fz_try(ctx) image = pdf_load_image(ctx, core.pdf, o.xobject);
        fz_catch(ctx)
        {
            logCaught(ctx, "loading an image");
            image = nullptr;
        }
    }
    // The new object needs shared ownership of the core, and only a plain reference is at hand.
    // When the serial no longer finds the core, the image is dropped.
    DocCorePtr keep = DocCore::bySerial(core.serial);
    if (!image || !keep) {
        fz_drop_image(ctx, image);
        return nullptr;
    }
    return new ImageObjectImpl(std::move(keep), image, content.pageObjNum(), o.id,
                               o.kind == OVD_OBJ_IMAGE ? o.xobject : nullptr);
}

// Turns the object about the centre of its mapped unit square. With the matrix 200 0 0 100 50 60
// the centre is 150, 110, and 90 degrees gives 0 200 -100 0 200 10: the box becomes 100, 10 to
// 200, 210 around the same centre. Positive angles turn counterclockwise with y up.
bool rotateObject(PageContent& content, PageObject& o, float degrees)
{
    // A NaN or infinite angle would spoil every entry of the matrix.
    if (!std::isfinite(degrees))
        return false;
    const fz_rect box = fz_transform_rect(fz_unit_rect, o.matrix);
    const float cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
    const fz_matrix turn = fz_concat(fz_concat(fz_translate(-cx, -cy), fz_rotate(degrees)), fz_translate(cx, cy));
    return content.setMatrix(o, fz_concat(o.matrix, turn));
}

// Takes a snapshot of the object and its position. The content's `copies` list owns the result and
// the caller only borrows it; the pointer stays good when the list grows, as each copy is
// allocated on its own.
IPageObject* copyOf(PageContent& content, const PageObject& o)
{
    const int index = content.indexOfId(o.id);
    if (index < 0 || content.isDetached())
        return nullptr;
    fz_context* ctx = threadContext();
    ObjectSnapshot snap;
    snap.state = o;
    // Copying the state copies the bare pointer, so the snapshot needs its own reference; without
    // a context to take one, it holds none.
    snap.state.xobject = ctx ? pdf_keep_obj(ctx, o.xobject) : nullptr;
    snap.order = static_cast<size_t>(index);
    content.copies.push_back(std::make_unique<ObjectCopy>(content.core(), content.pageObjNum(), std::move(snap)));
    return content.copies.back().get();
}

// Only finds content that the core already holds and, unlike contentOf, never loads the page.
// Needs the core's mutex held.
PageContent* ObjectCopy::content() const
{
    auto it = m_core->contents.find(m_pageObjNum);
    return it == m_core->contents.end() || it->second->isDetached() ? nullptr : it->second.get();
}

// The page object this copy has become; null while it is unattached or once that object is gone.
PageObject* ObjectCopy::live() const
{
    PageContent* c = m_attachedId ? content() : nullptr;
    return c ? c->find(m_attachedId) : nullptr;
}

// Gives back the reference the snapshot took. The pointer is cleared so that a second call drops
// nothing.
void ObjectCopy::drop(fz_context* ctx)
{
    pdf_drop_obj(ctx, m_snapshot.state.xobject);
    m_snapshot.state.xobject = nullptr;
}

int ObjectCopy::id() const
{
    std::lock_guard lock(m_core->mutex);
    if (m_attachedId)
        return live() ? m_attachedId : -1;
    // An unattached copy reports the id of the object it was taken from, as long as that page's
    // content is there.
    return content() ? m_snapshot.state.id : -1;
}

int ObjectCopy::kind() const
{
    std::lock_guard lock(m_core->mutex);
    if (m_attachedId) {
        const PageObject* o = live();
        return o ? o->kind : 0;
    }
    return content() ? m_snapshot.state.kind : 0;
}

bool ObjectCopy::box(PDSDK_FloatBox& box) const
{
    std::lock_guard lock(m_core->mutex);
    const PageObject* o = m_attachedId ? live() : (content() ? &m_snapshot.state : nullptr);
    if (!o || fz_is_empty_rect(o->box))
        return false;
    box = {o->box.x0, o->box.y0, o->box.x1, o->box.y1};
    return true;
}

int ObjectCopy::key() const
{
    std::lock_guard lock(m_core->mutex);
    // The snapshot's key needs no page content, so it is answered even when id() already gives -1.
    const PageObject* o = m_attachedId ? live() : &m_snapshot.state;
    return o ? o->key : 0;
}

bool ObjectCopy::setKey(int key)
{
    std::lock_guard lock(m_core->mutex);
    if (!m_attachedId) {
        m_snapshot.state.key = key;
        return true;
    }
    PageObject* o = live();
    if (!o)
        return false;
    o->key = key;
    return true;
}

IImageObject* ObjectCopy::image() const
{
    std::lock_guard lock(m_core->mutex);
    fz_context* ctx = threadContext();
    // Needed for an unattached copy too: an inline image is looked up in the page's source by its
    // first operator.
    PageContent* c = content();
    if (!ctx || !c)
        return nullptr;
    const PageObject* o = m_attachedId ? live() : &m_snapshot.state;
    return o ? imageOf(ctx, *m_core, *c, *o) : nullptr;
}

// Works on attached copies only; the snapshot of an unattached one stays as it was taken, and the
// result is false.
bool ObjectCopy::rotate(float degrees)
{
    std::lock_guard lock(m_core->mutex);
    PageContent* c = content();
    PageObject* o = live();
    return c && o && rotateObject(*c, *o, degrees);
}

IPageObject* ObjectCopy::clone() const
{
    std::lock_guard lock(m_core->mutex);
    PageContent* c = content();
    if (!c)
        return nullptr;
    if (m_attachedId) {
        const PageObject* o = live();
        return o ? copyOf(*c, *o) : nullptr;
    }
    fz_context* ctx = threadContext();
    ObjectSnapshot snap = m_snapshot;
    // Both snapshots drop their XObject in the end, so the second one needs its own reference.
    snap.state.xobject = ctx ? pdf_keep_obj(ctx, m_snapshot.state.xobject) : nullptr;
    c->copies.push_back(std::make_unique<ObjectCopy>(m_core, m_pageObjNum, std::move(snap)));
    return c->copies.back().get();
}

} // namespace content

} // namespace ravelith
