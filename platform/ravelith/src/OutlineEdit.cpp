/*
 * Edits a PDF outline by rewriting the links between its item dictionaries. link and unlink repair
 * the neighbours' /Prev and /Next and the parent's /First and /Last, then call recount, which
 * carries the new /Count values up to the root. An item is moved by unlinking it and linking it
 * again elsewhere. The functions work on borrowed objects and let MuPDF errors pass to the caller,
 * so an error halfway can leave the links partly changed.
 */
#include "OutlineEdit.h"

namespace ravelith::outline {
namespace {

// Bounds the climbs along /Parent, which would not end in a damaged file whose parents form a
// loop.
constexpr int kMaxDepth = 1000;

bool sameObject(fz_context* ctx, pdf_obj* a, pdf_obj* b)
{
    // Two references to one object can be separate pdf_obj values, so references compare by object
    // number; otherwise the resolved objects must be the same pointer. Null equals nothing, not
    // even null.
    if (!a || !b)
        return false;
    if (pdf_is_indirect(ctx, a) && pdf_is_indirect(ctx, b))
        return pdf_to_num(ctx, a) == pdf_to_num(ctx, b);
    return pdf_resolve_indirect(ctx, a) == pdf_resolve_indirect(ctx, b);
}

bool isRoot(fz_context* ctx, pdf_document* doc, pdf_obj* node)
{
    return sameObject(ctx, node, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Outlines"));
}

// Items shown below `node` when it is open: each child, and the items below each open child.
int openDescendants(fz_context* ctx, pdf_obj* node)
{
    // Children with counts 2, -3 and none give 3 + 2 = 5: a closed child adds only itself. The
    // guard ends a /Next chain that loops.
    int count = 0;
    int guard = 0;
    for (pdf_obj* child = pdf_dict_get(ctx, node, PDF_NAME(First)); pdf_is_dict(ctx, child) && guard < 1000000;
         child = pdf_dict_get(ctx, child, PDF_NAME(Next)), ++guard) {
        ++count;
        const int childCount = pdf_dict_get_int(ctx, child, PDF_NAME(Count));
        if (childCount > 0)
            count += childCount;
    }
    return count;
}

// The sibling before `item`, read along /First and /Next: many writers leave /Prev out. Null
// when `item` comes first; the stored /Prev when the chain does not reach it.
pdf_obj* previousSibling(fz_context* ctx, pdf_obj* parent, pdf_obj* item)
{
    pdf_obj* prev = nullptr;
    int guard = 0;
    for (pdf_obj* child = pdf_dict_get(ctx, parent, PDF_NAME(First)); pdf_is_dict(ctx, child) && guard < 1000000;
         child = pdf_dict_get(ctx, child, PDF_NAME(Next)), ++guard) {
        if (sameObject(ctx, child, item))
            return prev;
        prev = child;
    }
    return pdf_dict_get(ctx, item, PDF_NAME(Prev));
}

} // namespace

pdf_obj* root(fz_context* ctx, pdf_document* doc, bool create)
{
    pdf_obj* catalog = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
    pdf_obj* outlines = pdf_dict_get(ctx, catalog, PDF_NAME(Outlines));
    if (pdf_is_dict(ctx, outlines) || !create)
        return pdf_is_dict(ctx, outlines) ? outlines : nullptr;
    pdf_obj* made = pdf_add_new_dict(ctx, doc, 4);
    fz_try(ctx)
    {
        pdf_dict_put(ctx, made, PDF_NAME(Type), PDF_NAME(Outlines));
        pdf_dict_put(ctx, catalog, PDF_NAME(Outlines), made);
    }
    // The catalog holds its own reference, so this one goes on success too, and the result is read
    // back from the catalog.
    fz_always(ctx) pdf_drop_obj(ctx, made);
    fz_catch(ctx) fz_rethrow(ctx);
    return pdf_dict_get(ctx, catalog, PDF_NAME(Outlines));
}

bool isAttached(fz_context* ctx, pdf_obj* item) { return pdf_is_dict(ctx, pdf_dict_get(ctx, item, PDF_NAME(Parent))); }

bool isInSubtree(fz_context* ctx, pdf_obj* item, pdf_obj* node)
{
    for (int depth = 0; node && depth < kMaxDepth; ++depth) {
        if (sameObject(ctx, node, item))
            return true;
        node = pdf_dict_get(ctx, node, PDF_NAME(Parent));
    }
    return false;
}

bool link(fz_context* ctx, pdf_document* doc, pdf_obj* item, pdf_obj* parent, pdf_obj* after)
{
    if (!parent)
        parent = root(ctx, doc, true);
    // Tested before the first write, so a refusal leaves the outline as it was.
    if (after && !sameObject(ctx, pdf_dict_get(ctx, after, PDF_NAME(Parent)), parent))
        return false;
    pdf_obj* next = after ? pdf_dict_get(ctx, after, PDF_NAME(Next)) : pdf_dict_get(ctx, parent, PDF_NAME(First));
    pdf_dict_put(ctx, item, PDF_NAME(Parent), parent);
    if (after)
        pdf_dict_put(ctx, item, PDF_NAME(Prev), after);
    else
        pdf_dict_del(ctx, item, PDF_NAME(Prev));
    if (pdf_is_dict(ctx, next)) {
        pdf_dict_put(ctx, item, PDF_NAME(Next), next);
        pdf_dict_put(ctx, next, PDF_NAME(Prev), item);
    } else {
        pdf_dict_del(ctx, item, PDF_NAME(Next));
        pdf_dict_put(ctx, parent, PDF_NAME(Last), item);
    }
    if (after)
        pdf_dict_put(ctx, after, PDF_NAME(Next), item);
    else
        pdf_dict_put(ctx, parent, PDF_NAME(First), item);
    // Must follow the relinking, as recount walks /First and /Next to find the new item.
    recount(ctx, doc, parent);
    return true;
}

void unlink(fz_context* ctx, pdf_document* doc, pdf_obj* item)
{
    // Kept because deleting the item's /Parent below could release the last reference held to it.
    pdf_obj* parent = pdf_keep_obj(ctx, pdf_dict_get(ctx, item, PDF_NAME(Parent)));
    fz_try(ctx)
    {
        // Both neighbours are looked up before any link changes, since the search walks the chain
        // that is about to be cut.
        pdf_obj* prev = previousSibling(ctx, parent, item);
        pdf_obj* next = pdf_dict_get(ctx, item, PDF_NAME(Next));
        if (pdf_is_dict(ctx, prev)) {
            if (pdf_is_dict(ctx, next))
                pdf_dict_put(ctx, prev, PDF_NAME(Next), next);
            else
                pdf_dict_del(ctx, prev, PDF_NAME(Next));
        } else if (pdf_is_dict(ctx, next)) {
            pdf_dict_put(ctx, parent, PDF_NAME(First), next);
        } else {
            pdf_dict_del(ctx, parent, PDF_NAME(First));
        }
        if (pdf_is_dict(ctx, next)) {
            if (pdf_is_dict(ctx, prev))
                pdf_dict_put(ctx, next, PDF_NAME(Prev), prev);
            else
                pdf_dict_del(ctx, next, PDF_NAME(Prev));
        } else if (pdf_is_dict(ctx, prev)) {
            pdf_dict_put(ctx, parent, PDF_NAME(Last), prev);
        } else {
            pdf_dict_del(ctx, parent, PDF_NAME(Last));
        }
        // Cleared last, as `next` is borrowed from the item's own entry. Without /Parent the item
        // no longer counts as attached.
        pdf_dict_del(ctx, item, PDF_NAME(Prev));
        pdf_dict_del(ctx, item, PDF_NAME(Next));
        pdf_dict_del(ctx, item, PDF_NAME(Parent));
        if (pdf_is_dict(ctx, parent))
            recount(ctx, doc, parent);
    }
    fz_always(ctx) pdf_drop_obj(ctx, parent);
    fz_catch(ctx) fz_rethrow(ctx);
}

void recount(fz_context* ctx, pdf_document* doc, pdf_obj* node)
{
    // Goes upwards because each parent adds up its children's stored counts. With three items
    // shown, an open item's 2 becomes 3 and a closed item's -2 becomes -3. An item that had no
    // /Count reads as 0, so its first child leaves it closed with -1.
    for (int depth = 0; pdf_is_dict(ctx, node) && depth < kMaxDepth; ++depth) {
        const int shown = openDescendants(ctx, node);
        if (isRoot(ctx, doc, node)) {
            pdf_dict_put_int(ctx, node, PDF_NAME(Count), shown);
            return;
        }
        if (shown == 0)
            pdf_dict_del(ctx, node, PDF_NAME(Count));
        else
            pdf_dict_put_int(ctx, node, PDF_NAME(Count), pdf_dict_get_int(ctx, node, PDF_NAME(Count)) > 0 ? shown : -shown);
        node = pdf_dict_get(ctx, node, PDF_NAME(Parent));
    }
}

} // namespace ravelith::outline
