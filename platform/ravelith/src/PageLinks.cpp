/*
 * Collects a page's links in PDF coordinates. PageImpl::links() takes the core's lock, loads the
 * page, has MuPDF read its links and maps each rectangle back through the inverse page transform;
 * a link that stays inside the document also gets a target page index. The helpers keep MuPDF's
 * error jumps away from the C++ objects in links(), so a failed read gives an empty list and a
 * failed resolve costs only that link its target.
 */
#include "PageImpl.h"

#include "Engine.h"

namespace ravelith {
namespace {

fz_link* loadLinks(fz_context* ctx, pdf_page* page)
{
    fz_link* links = nullptr;
    fz_var(links);
    fz_try(ctx)
    {
        links = fz_load_links(ctx, &page->super);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "reading the links of a page");
        return nullptr;
    }
    return links;
}

// The index of the page a link into the document goes to; -1 when it names none.
int targetPageOf(fz_context* ctx, pdf_document* doc, const char* uri)
{
    int page = -1;
    fz_var(page);
    fz_try(ctx)
    {
        const fz_location location = fz_resolve_link(ctx, &doc->super, uri, nullptr, nullptr);
        if (location.page >= 0)
            page = fz_page_number_from_location(ctx, &doc->super, location);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "resolving a link");
        return -1;
    }
    return page;
}

} // namespace

std::vector<PageLink> PageImpl::links()
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return {};
    std::lock_guard lock(m_core->mutex);
    pdf_page* page = loadedPage(ctx);
    fz_rect bounds;
    fz_matrix ctm;
    if (!page || !pageTransform(ctx, bounds, ctm))
        return {};
    fz_link* first = loadLinks(ctx, page);
    // Link rectangles come in MuPDF's page space, y down. On an unrotated page 800 units high with
    // its origin at 0, y 100 to 120 becomes 680 to 700.
    const fz_matrix toPdf = fz_invert_matrix(ctm);
    std::vector<PageLink> out;
    for (fz_link* link = first; link; link = link->next) {
        const fz_rect r = fz_transform_rect(link->rect, toPdf);
        PageLink entry;
        entry.area = {r.x0, r.y0, r.x1, r.y1};
        if (link->uri) {
            entry.uri = link->uri;
            if (!fz_is_external_link(ctx, link->uri))
                entry.targetPage = targetPageOf(ctx, m_core->pdf, link->uri);
        }
        out.push_back(std::move(entry));
    }
    fz_drop_link(ctx, first);
    return out;
}

} // namespace ravelith
