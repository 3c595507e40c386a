/*
 * Draws a page of one document over a page of another, stretched to cover it. The source page's
 * content and resources become a form XObject in the target document, and the target page's
 * Contents gets one stream before and one after its own to call that form. The public method locks
 * both cores and checks the indices before the helpers touch either page. MuPDF's exceptions end
 * inside the helper that edits the page, so callers see only true or false.
 */
#include "DocumentImpl.h"
#include "Engine.h"
#include "OrganizerImpl.h"

#include <cstdio>
#include <mutex>

namespace ravelith {
namespace {

// Null when `document` is null or another implementation of IDocument. The pointer owns nothing,
// so the document has to outlive its use.
DocCore* coreOfDocument(IDocument* document)
{
    auto* impl = dynamic_cast<DocumentImpl*>(document);
    return impl ? impl->core().get() : nullptr;
}

// Maps the source page's user space onto the target page's user space so that the displayed
// source page (crop box, rotation) covers the displayed target page.
fz_matrix overlayMatrix(fz_context* ctx, pdf_obj* sourcePage, pdf_obj* targetPage)
{
    fz_rect sourceBox;
    fz_matrix sourceCtm;
    fz_rect targetBox;
    fz_matrix targetCtm;
    pdf_page_obj_transform(ctx, sourcePage, &sourceBox, &sourceCtm);
    pdf_page_obj_transform(ctx, targetPage, &targetBox, &targetCtm);
    const fz_rect sourceShown = fz_transform_rect(sourceBox, sourceCtm);
    const fz_rect targetShown = fz_transform_rect(targetBox, targetCtm);
    const float sw = sourceShown.x1 - sourceShown.x0;
    const float sh = sourceShown.y1 - sourceShown.y0;
    // Both sides are divisors in the scale below.
    if (sw <= 0 || sh <= 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "empty source page");
    // Goes through displayed space: source user space, shown at the origin, scaled, moved onto the
    // target's shown box, then back into target user space. An unrotated 300 x 400 page over a 600
    // x 800 one gets a scale of 2, and its corner (300, 400) lands on (600, 800). Width and height
    // scale separately, so differing proportions stretch the content.
    fz_matrix m = fz_concat(sourceCtm, fz_translate(-sourceShown.x0, -sourceShown.y0));
    m = fz_concat(m, fz_scale((targetShown.x1 - targetShown.x0) / sw, (targetShown.y1 - targetShown.y0) / sh));
    m = fz_concat(m, fz_translate(targetShown.x0, targetShown.y0));
    return fz_concat(m, fz_invert_matrix(targetCtm));
}

// A resource name not used yet in the page's XObject dictionary.
void freeFormName(fz_context* ctx, pdf_obj* xobjects, char* name, size_t size)
{
    // With OrvOcr1 and OrvOcr2 taken, the result is OrvOcr3, so overlaying the same page again
    // keeps the earlier forms.
    for (int n = 1;; ++n) {
        std::snprintf(name, size, "OrvOcr%d", n);
        if (!pdf_dict_gets(ctx, xobjects, name))
            return;
    }
}

bool overlay(fz_context* ctx, DocCore& target, int targetIndex, DocCore& source, int sourceIndex)
{
    pdf_graft_map* map = nullptr;
    fz_buffer* body = nullptr;
    fz_buffer* call = nullptr;
    pdf_obj* form = nullptr;
    pdf_obj* resources = nullptr;
    pdf_obj* stream = nullptr;
    pdf_obj* open = nullptr;
    pdf_obj* list = nullptr;
    // These are set inside fz_try and dropped in fz_always; fz_var keeps their values intact
    // across the longjmp of a MuPDF throw.
    fz_var(map);
    fz_var(body);
    fz_var(call);
    fz_var(form);
    fz_var(resources);
    fz_var(stream);
    fz_var(open);
    fz_var(list);
    bool ok = true;
    fz_var(ok);
    fz_try(ctx)
    {
        pdf_obj* targetPage = lookupPageObj(ctx, target.pdf, targetIndex);
        pdf_obj* sourcePage = lookupPageObj(ctx, source.pdf, sourceIndex);
        // The Resources lookup below reads the page's own dictionary only, so inherited entries
        // have to be in place before it; otherwise an empty dictionary would be put there and hide
        // them.
        DocCore::copyInherited(ctx, targetPage);
        const fz_matrix m = overlayMatrix(ctx, sourcePage, targetPage);

        // One map for the whole graft, so an object reached by several references is copied into
        // the target document once.
        map = pdf_new_graft_map(ctx, target.pdf);
        pdf_obj* sourceResources = pdf_dict_get_inheritable(ctx, sourcePage, PDF_NAME(Resources));
        resources = sourceResources ? pdf_graft_mapped_object(ctx, map, sourceResources)
                                    : pdf_new_dict(ctx, target.pdf, 1);
        body = joinedContents(ctx, sourcePage);
        const fz_rect box = pdf_dict_get_rect(ctx, sourcePage, PDF_NAME(MediaBox));
        // The form's own matrix stays identity; the placement is done by the cm operator in the
        // calling stream.
        form = pdf_new_xobject(ctx, target.pdf, box, fz_identity, resources, body);

        pdf_obj* pageResources = pdf_dict_get(ctx, targetPage, PDF_NAME(Resources));
        if (!pdf_is_dict(ctx, pageResources))
            pageResources = pdf_dict_put_dict(ctx, targetPage, PDF_NAME(Resources), 2);
        pdf_obj* xobjects = pdf_dict_get(ctx, pageResources, PDF_NAME(XObject));
        if (!pdf_is_dict(ctx, xobjects))
            xobjects = pdf_dict_put_dict(ctx, pageResources, PDF_NAME(XObject), 1);
        char name[32];
        freeFormName(ctx, xobjects, name, sizeof name);
        pdf_dict_puts(ctx, xobjects, name, form);

        // The page's own content may leave its graphics state changed: it runs inside q ... Q.
        call = fz_new_buffer(ctx, 128);
        // The leading Q closes the q of the stream put first in Contents, so the form is placed in
        // the page's initial coordinate system. The second q ... Q keeps cm from leaking out.
        fz_append_printf(ctx, call, "Q\nq %g %g %g %g %g %g cm /%s Do Q\n", m.a, m.b, m.c, m.d, m.e, m.f, name);
        stream = pdf_add_stream(ctx, target.pdf, call, nullptr, 0);
        fz_buffer* q = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>("q\n"), 2);
        // The inner try drops `q` on either path, then passes a failure on to the outer one.
        fz_try(ctx) open = pdf_add_stream(ctx, target.pdf, q, nullptr, 0);
        fz_always(ctx) fz_drop_buffer(ctx, q);
        fz_catch(ctx) fz_rethrow(ctx);

        pdf_obj* old = pdf_dict_get(ctx, targetPage, PDF_NAME(Contents));
        list = pdf_new_array(ctx, target.pdf, 4);
        pdf_array_push(ctx, list, open);
        // Contents may not hold nested arrays, so the old items are copied one by one: [A B]
        // becomes [open A B stream].
        if (pdf_is_array(ctx, old)) {
            for (int i = 0; i < pdf_array_len(ctx, old); ++i)
                pdf_array_push(ctx, list, pdf_array_get(ctx, old, i));
        } else if (old) {
            pdf_array_push(ctx, list, old);
        }
        pdf_array_push(ctx, list, stream);
        // Replaced last: a throw before this leaves the page's old Contents in place, though the
        // form may already be in its resources.
        pdf_dict_put(ctx, targetPage, PDF_NAME(Contents), list);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, list);
        pdf_drop_obj(ctx, open);
        pdf_drop_obj(ctx, stream);
        fz_drop_buffer(ctx, call);
        pdf_drop_obj(ctx, form);
        pdf_drop_obj(ctx, resources);
        fz_drop_buffer(ctx, body);
        pdf_drop_graft_map(ctx, map);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "laying a page over another");
        ok = false;
    }
    return ok;
}

} // namespace

bool OrganizerImpl::overlayPage(int targetIndex, IDocument* source, int sourceIndex)
{
    fz_context* ctx = threadContext();
    DocCore* from = coreOfDocument(source);
    if (!ctx || !from)
        return false;
    // Taking both mutexes in one scoped_lock avoids a deadlock with a thread that overlays the
    // other way round. The page counts are checked only under the locks, so they can't change
    // before use.
    std::scoped_lock lock(m_core->mutex, from->mutex);
    m_core->settleBeforeChange(ctx);
    if (!m_core->pdf || !from->pdf || targetIndex < 0 || targetIndex >= m_core->pageCount() || sourceIndex < 0 ||
        sourceIndex >= from->pageCount())
        return false;
    const bool ok = overlay(ctx, *m_core, targetIndex, *from, sourceIndex);
    // Loaded pages and their content models describe the page as it was.
    m_core->dropLoadedPages(ctx);
    return ok;
}

} // namespace ravelith
