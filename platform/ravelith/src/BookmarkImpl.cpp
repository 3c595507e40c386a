/*
 * Reads and edits a PDF document's outline through MuPDF, one item at a time. The wrappers keep
 * nothing but an object number, so a getter or setter loads the item's dictionary afresh under the
 * core's mutex. Field setters go through editItem, while creating, inserting and moving meet in
 * placeItem, which checks the request before it touches the links. Changing methods call
 * settleBeforeChange after taking the lock and before their first write. MuPDF errors are caught
 * in the helpers below and come back as false, 0 or null, so they do not reach the caller.
 */
#include "BookmarkImpl.h"

#include "Engine.h"
#include "OutlineEdit.h"

#include <QString>

#include <cmath>

namespace ravelith {
namespace {

// The outline item's entry `key` as an object number (0 when absent or not indirect).
int linkedItem(fz_context* ctx, pdf_document* doc, int objNum, pdf_obj* key)
{
    // MuPDF reports errors by longjmp, so a local changed inside fz_try needs fz_var or its value
    // is undefined in the always and catch blocks.
    int result = 0;
    fz_var(result);
    pdf_obj* item = nullptr;
    fz_var(item);
    fz_try(ctx)
    {
        // Object number 0 stands for the outline root, which is how a walk begins: First of
        // Root/Outlines instead of First of an item.
        item = objNum > 0 ? pdf_load_object(ctx, doc, objNum) : nullptr;
        pdf_obj* from = item ? item : pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/Outlines");
        pdf_obj* next = pdf_dict_get(ctx, from, key);
        // A link counts when it is a reference to a dictionary. A direct dictionary has no object
        // number to build a wrapper on, and a reference to a missing object would give a wrapper
        // without an item.
        if (pdf_is_indirect(ctx, next) && pdf_is_dict(ctx, next))
            result = pdf_to_num(ctx, next);
    }
    fz_always(ctx) pdf_drop_obj(ctx, item);
    fz_catch(ctx) result = 0;
    return result;
}

// The title as newly allocated UTF-8 that the caller must give to fz_free, or null when the item
// could not be read.
char* itemTitle(fz_context* ctx, pdf_document* doc, int objNum)
{
    char* text = nullptr;
    fz_var(text);
    pdf_obj* item = nullptr;
    fz_var(item);
    fz_try(ctx)
    {
        item = pdf_load_object(ctx, doc, objNum);
        text = pdf_new_utf8_from_pdf_string_obj(ctx, pdf_dict_get(ctx, item, PDF_NAME(Title)));
    }
    fz_always(ctx) pdf_drop_obj(ctx, item);
    fz_catch(ctx) text = nullptr;
    return text;
}

// Kinds as PDSDK_Dest numbers them here: 1 XYZ, 2 Fit, 3 FitH, 4 FitV, 5 FitR, 0 for anything
// else. The bounding-box variants share the number of their plain form, so FitBH also answers 3.
int destinationKind(fz_context* ctx, pdf_obj* type)
{
    if (pdf_name_eq(ctx, type, PDF_NAME(XYZ)))
        return 1;
    if (pdf_name_eq(ctx, type, PDF_NAME(Fit)) || pdf_name_eq(ctx, type, PDF_NAME(FitB)))
        return 2;
    if (pdf_name_eq(ctx, type, PDF_NAME(FitH)) || pdf_name_eq(ctx, type, PDF_NAME(FitBH)))
        return 3;
    if (pdf_name_eq(ctx, type, PDF_NAME(FitV)) || pdf_name_eq(ctx, type, PDF_NAME(FitBV)))
        return 4;
    return pdf_name_eq(ctx, type, PDF_NAME(FitR)) ? 5 : 0;
}

// Resolves /Dest or a GoTo action's /D to [page /Kind ...]; pageObjNum 0 when none.
bool readDestination(fz_context* ctx, pdf_document* doc, int objNum, int& pageObjNum, PDSDK_Dest& dest)
{
    pdf_obj* item = nullptr;
    fz_var(item);
    bool ok = true;
    fz_try(ctx)
    {
        item = pdf_load_object(ctx, doc, objNum);
        pdf_obj* d = pdf_dict_get(ctx, item, PDF_NAME(Dest));
        if (!d)
            d = pdf_dict_getp(ctx, item, "A/D");
        // The steps run in this order because one can lead to the next: a named destination is
        // looked up, and the result may be a dictionary that wraps the array in /D. For example, a
        // name leading to << /D [12 0 R /XYZ 0 700 0] >> ends as page object 12, kind 1, left 0,
        // top 700.
        if (pdf_is_name(ctx, d) || pdf_is_string(ctx, d))
            d = pdf_lookup_dest(ctx, doc, d);
        if (pdf_is_dict(ctx, d))
            d = pdf_dict_get(ctx, d, PDF_NAME(D));
        pdf_obj* page = pdf_array_get(ctx, d, 0);
        // A page given as a plain number instead of a reference leaves 0 here.
        pageObjNum = pdf_is_indirect(ctx, page) ? pdf_to_num(ctx, page) : 0;
        dest.kind = destinationKind(ctx, pdf_array_get(ctx, d, 1));
        // Kinds 2 and 5 fill in no coordinates, so those keep the values the caller set
        // beforehand. A null entry in an XYZ array reads as 0.
        if (dest.kind == 1) {
            dest.left = pdf_array_get_real(ctx, d, 2);
            dest.top = pdf_array_get_real(ctx, d, 3);
            dest.zoom = pdf_array_get_real(ctx, d, 4);
        } else if (dest.kind == 3) {
            dest.top = pdf_array_get_real(ctx, d, 2);
        } else if (dest.kind == 4) {
            dest.left = pdf_array_get_real(ctx, d, 2);
        }
    }
    fz_always(ctx) pdf_drop_obj(ctx, item);
    fz_catch(ctx) ok = false;
    return ok;
}

// Reads colour and flags in one load. The answer is false when /C does not have exactly three
// entries, yet flags is still filled in then, and style() relies on that.
bool readNumbers(fz_context* ctx, pdf_document* doc, int objNum, float rgb[3], int& flags)
{
    pdf_obj* item = nullptr;
    fz_var(item);
    bool ok = true;
    fz_try(ctx)
    {
        item = pdf_load_object(ctx, doc, objNum);
        pdf_obj* c = pdf_dict_get(ctx, item, PDF_NAME(C));
        ok = pdf_array_len(ctx, c) == 3;
        for (int i = 0; i < 3; ++i)
            rgb[i] = ok ? pdf_array_get_real(ctx, c, i) : 0.f;
        flags = pdf_dict_get_int(ctx, item, PDF_NAME(F));
    }
    fz_always(ctx) pdf_drop_obj(ctx, item);
    fz_catch(ctx) ok = false;
    return ok;
}

// An edit of one outline item, run under MuPDF's error handling. The item is loaded, `edit`
// gets it; a caught error is logged and answers false.
template <typename Edit> bool editItem(fz_context* ctx, pdf_document* doc, int objNum, const char* what, Edit edit)
{
    pdf_obj* item = nullptr;
    fz_var(item);
    bool ok = false;
    fz_var(ok);
    fz_try(ctx)
    {
        // The loaded object is the document's own dictionary and not a copy, so what `edit` writes
        // changes the document. The reference dropped below is just this function's hold on it.
        item = pdf_load_object(ctx, doc, objNum);
        ok = pdf_is_dict(ctx, item) && edit(item);
    }
    fz_always(ctx) pdf_drop_obj(ctx, item);
    fz_catch(ctx)
    {
        logCaught(ctx, what);
        ok = false;
    }
    return ok;
}

// Borrowed item dictionary of a wrapper, null for null; throws through MuPDF.
pdf_obj* itemObject(fz_context* ctx, pdf_document* doc, const IBookmark* bookmark, pdf_obj*& held)
{
    // The new reference goes into `held` so that the caller's fz_always can drop it even when a
    // later call throws; the returned pointer is the same reference and must not be dropped a
    // second time.
    auto* b = dynamic_cast<const BookmarkImpl*>(bookmark);
    if (!b)
        return nullptr;
    held = pdf_new_indirect(ctx, doc, b->objNum(), 0);
    return held;
}

// Create and Insert both demand an item that is not yet in the outline; Move demands one that is.
enum class Placement { Create, Insert, Move };

// Places `item` under `parent` after `after`, first taking it out of the outline when moving.
// False when the placement is refused.
bool placeItem(fz_context* ctx, pdf_document* doc, int itemNum, const IBookmark* parent, const IBookmark* after,
               Placement how)
{
    pdf_obj* item = nullptr;
    pdf_obj* parentObj = nullptr;
    pdf_obj* afterObj = nullptr;
    fz_var(item);
    fz_var(parentObj);
    fz_var(afterObj);
    bool ok = false;
    fz_var(ok);
    fz_try(ctx)
    {
        // References are used here instead of loaded dictionaries because the checks compare
        // object numbers, and pdf_to_num answers 0 for a direct object.
        item = pdf_new_indirect(ctx, doc, itemNum, 0);
        pdf_obj* p = itemObject(ctx, doc, parent, parentObj);
        pdf_obj* a = itemObject(ctx, doc, after, afterObj);
        const bool attached = outline::isAttached(ctx, item);
        const bool wanted = how == Placement::Move ? attached : !attached;
        // The parent must itself hang in the outline, and never below the item placed.
        const bool parentOk = !p || (outline::isAttached(ctx, p) && !outline::isInSubtree(ctx, item, p));
        // An item cannot be its own predecessor: a move would unlink it and then look for its
        // place behind itself.
        const bool afterOk = !a || (pdf_to_num(ctx, a) != itemNum && pdf_is_dict(ctx, a));
        if (pdf_is_dict(ctx, item) && wanted && parentOk && afterOk) {
            pdf_obj* root = outline::root(ctx, doc, true);
            // `after` must already be a child of the chosen parent, or the sibling chain would run
            // across two levels. With no parent given, the /Parent of `after` has to be the
            // outline root: if the root is object 7, an `after` whose /Parent is 12 is refused.
            const bool afterFits =
                !a || pdf_to_num(ctx, pdf_dict_get(ctx, a, PDF_NAME(Parent))) == pdf_to_num(ctx, p ? p : root);
            if (afterFits) {
                // Unlinking waits until the checks have passed, so a refused move leaves the item
                // where it was.
                if (how == Placement::Move)
                    outline::unlink(ctx, doc, item);
                ok = outline::link(ctx, doc, item, p, a);
            }
        }
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, afterObj);
        pdf_drop_obj(ctx, parentObj);
        pdf_drop_obj(ctx, item);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "changing the outline");
        ok = false;
    }
    return ok;
}

// Makes an item that holds a title and no links yet, and returns its object number, or 0 on
// failure. The item becomes part of the outline when placeItem links it.
int newItem(fz_context* ctx, pdf_document* doc, const char* title)
{
    pdf_obj* item = nullptr;
    fz_var(item);
    int num = 0;
    fz_var(num);
    fz_try(ctx)
    {
        // pdf_add_new_dict returns a reference to the new object, which is why pdf_to_num below
        // yields its number.
        item = pdf_add_new_dict(ctx, doc, 4);
        pdf_dict_put_text_string(ctx, item, PDF_NAME(Title), title);
        num = pdf_to_num(ctx, item);
    }
    fz_always(ctx) pdf_drop_obj(ctx, item);
    fz_catch(ctx)
    {
        logCaught(ctx, "making a bookmark");
        num = 0;
    }
    return num;
}

bool unlinkItem(fz_context* ctx, pdf_document* doc, int itemNum)
{
    return editItem(ctx, doc, itemNum, "removing a bookmark", [&](pdf_obj* item) {
        if (!outline::isAttached(ctx, item))
            return false;
        // editItem hands over the dictionary itself, which does not carry its object number, so a
        // reference is made for the unlinking.
        pdf_obj* ref = pdf_new_indirect(ctx, doc, itemNum, 0);
        fz_try(ctx) outline::unlink(ctx, doc, ref);
        fz_always(ctx) pdf_drop_obj(ctx, ref);
        // The inner try exists to drop `ref`; the error is passed on so that editItem logs it and
        // answers false.
        fz_catch(ctx) fz_rethrow(ctx);
        return true;
    });
}

// One byte of a packed colour as 0 to 1, with red lowest: 0x336699 gives red 0x99 = 0.6 at shift
// 0, green 0x66 = 0.4 at 8 and blue 0x33 = 0.2 at 16.
float channel(uint32_t bgr, int shift) { return static_cast<float>((bgr >> shift) & 0xff) / 255.f; }

} // namespace

bool BookmarkImpl::setTitle(const char* utf8)
{
    fz_context* ctx = threadContext();
    std::lock_guard lock(m_core->mutex);
    m_core->settleBeforeChange(ctx);
    if (!ctx || !m_core->pdf || !utf8)
        return false;
    // The return inside the lambda leaves the lambda and not the fz_try in editItem. Returning
    // straight out of an fz_try block would upset MuPDF's exception stack.
    return editItem(ctx, m_core->pdf, m_objNum, "setting a bookmark title", [&](pdf_obj* item) {
        pdf_dict_put_text_string(ctx, item, PDF_NAME(Title), utf8);
        return true;
    });
}

bool BookmarkImpl::setColor(uint32_t bgr)
{
    fz_context* ctx = threadContext();
    std::lock_guard lock(m_core->mutex);
    m_core->settleBeforeChange(ctx);
    if (!ctx || !m_core->pdf)
        return false;
    return editItem(ctx, m_core->pdf, m_objNum, "setting a bookmark colour", [&](pdf_obj* item) {
        // Black is stored as no /C at all, which color() reads back as 0. The top byte is ignored,
        // so 0xff000000 counts as black too.
        if ((bgr & 0xffffff) == 0) {
            pdf_dict_del(ctx, item, PDF_NAME(C));
            return true;
        }
        pdf_obj* c = pdf_dict_put_array(ctx, item, PDF_NAME(C), 3);
        pdf_array_push_real(ctx, c, channel(bgr, 0));
        pdf_array_push_real(ctx, c, channel(bgr, 8));
        pdf_array_push_real(ctx, c, channel(bgr, 16));
        return true;
    });
}

bool BookmarkImpl::setStyle(int style)
{
    fz_context* ctx = threadContext();
    std::lock_guard lock(m_core->mutex);
    m_core->settleBeforeChange(ctx);
    if (!ctx || !m_core->pdf)
        return false;
    return editItem(ctx, m_core->pdf, m_objNum, "setting a bookmark style", [&](pdf_obj* item) {
        // The two low bits are kept, so 5 is stored as 1, and 4 removes the entry.
        if ((style & 3) == 0)
            pdf_dict_del(ctx, item, PDF_NAME(F));
        else
            pdf_dict_put_int(ctx, item, PDF_NAME(F), style & 3);
        return true;
    });
}

bool BookmarkImpl::setDestination(const PDSDK_Dest& dest, IDocument*)
{
    fz_context* ctx = threadContext();
    // PDF has no notation for infinity or NaN, so such values are refused before anything changes.
    // Page -1 is allowed and means that the bookmark loses its destination.
    if (!std::isfinite(dest.left) || !std::isfinite(dest.top) || !std::isfinite(dest.zoom) || dest.page < -1)
        return false;
    std::lock_guard lock(m_core->mutex);
    m_core->settleBeforeChange(ctx);
    if (!ctx || !m_core->pdf)
        return false;
    const int pageNum = dest.page >= 0 ? m_core->objAt(ctx, dest.page) : 0;
    // A page index without an object fails here, so further down a pageNum of 0 can mean nothing
    // but page -1.
    if (dest.page >= 0 && pageNum <= 0)
        return false;
    return editItem(ctx, m_core->pdf, m_objNum, "setting a bookmark destination", [&](pdf_obj* item) {
        // The action goes in both cases: destination() falls back to A/D when /Dest is absent, so
        // a cleared bookmark would otherwise still lead to its old target.
        pdf_dict_del(ctx, item, PDF_NAME(A));
        if (pageNum <= 0) {
            pdf_dict_del(ctx, item, PDF_NAME(Dest));
            return true;
        }
        pdf_obj* d = pdf_dict_put_array(ctx, item, PDF_NAME(Dest), 5);
        // The array takes over the new reference, so there is nothing to drop afterwards.
        pdf_array_push_drop(ctx, d, pdf_new_indirect(ctx, m_core->pdf, pageNum, 0));
        pdf_array_push(ctx, d, PDF_NAME(XYZ));
        pdf_array_push_real(ctx, d, dest.left);
        pdf_array_push_real(ctx, d, dest.top);
        pdf_array_push_real(ctx, d, dest.zoom);
        return true;
    });
}

std::string BookmarkImpl::title() const
{
    fz_context* ctx = threadContext();
    std::lock_guard lock(m_core->mutex);
    if (!ctx || !m_core->pdf)
        return {};
    char* text = itemTitle(ctx, m_core->pdf, m_objNum);
    // A missing title and an unreadable one both come back as an empty string.
    std::string result = text ? text : "";
    fz_free(ctx, text);
    return result;
}

std::u16string BookmarkImpl::wideTitle() const
{
    // Takes no lock of its own, since title() does the locking. The size counts UTF-16 units, so a
    // character outside the basic plane counts as two.
    const QString title = QString::fromStdString(this->title());
    return std::u16string(reinterpret_cast<const char16_t*>(title.utf16()), static_cast<size_t>(title.size()));
}

bool BookmarkImpl::destination(PDSDK_Dest& dest) const
{
    fz_context* ctx = threadContext();
    std::lock_guard lock(m_core->mutex);
    if (!ctx || !m_core->pdf)
        return false;
    // Reset first, because readDestination fills in just the fields that belong to the kind it
    // finds.
    dest = PDSDK_Dest{};
    int pageObjNum = 0;
    if (!readDestination(ctx, m_core->pdf, m_objNum, pageObjNum, dest))
        return false;
    dest.page = m_core->indexOf(ctx, pageObjNum);
    // A destination whose page is not in the document answers false, though `dest` has been
    // overwritten by then.
    return dest.page >= 0;
}

uint32_t BookmarkImpl::color() const
{
    fz_context* ctx = threadContext();
    std::lock_guard lock(m_core->mutex);
    float rgb[3] = {0, 0, 0};
    int flags = 0;
    if (!ctx || !m_core->pdf || !readNumbers(ctx, m_core->pdf, m_objNum, rgb, flags))
        return 0;
    // Rounds to the nearest byte, so a colour written by setColor survives the round trip: 128 is
    // stored as 0.502 and comes back as 128. Out-of-range values in a file are clamped first, so
    // they cannot spill into the neighbouring channel.
    auto channel = [](float v) { return static_cast<uint32_t>(fz_clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
    return channel(rgb[0]) | (channel(rgb[1]) << 8) | (channel(rgb[2]) << 16);
}

int BookmarkImpl::style() const
{
    fz_context* ctx = threadContext();
    std::lock_guard lock(m_core->mutex);
    float rgb[3];
    int flags = 0;
    if (!ctx || !m_core->pdf)
        return 0;
    // The result is ignored on purpose: false may just mean that the item has no colour, and flags
    // stays 0 if reading failed.
    readNumbers(ctx, m_core->pdf, m_objNum, rgb, flags);
    return flags & 3;
}

IBookmark* BookmarkManagerImpl::follow(int objNum, pdf_obj* key)
{
    fz_context* ctx = threadContext();
    std::lock_guard lock(m_core->mutex);
    if (!ctx || !m_core->pdf)
        return nullptr;
    const int next = linkedItem(ctx, m_core->pdf, objNum, key);
    // insert().second is false for a number already handed out, which ends a cycle. It also means
    // that asking twice for the same child or sibling within one walk gives null the second time.
    if (next <= 0 || !m_seen.insert(next).second)
        return nullptr;
    return new BookmarkImpl(m_core, next);
}

IBookmark* BookmarkManagerImpl::firstChild(const IBookmark* parent)
{
    auto* p = dynamic_cast<const BookmarkImpl*>(parent);
    if (!p) {
        // The inner scope releases the mutex before follow() takes it again.
        std::lock_guard lock(m_core->mutex);
        m_seen.clear();
    }
    return follow(p ? p->objNum() : 0, PDF_NAME(First));
}

IBookmark* BookmarkManagerImpl::nextSibling(const IBookmark* bookmark)
{
    auto* b = dynamic_cast<const BookmarkImpl*>(bookmark);
    return b ? follow(b->objNum(), PDF_NAME(Next)) : nullptr;
}

IBookmark* BookmarkManagerImpl::createBookmark(const char* titleUtf8, IBookmark* parent, IBookmark* after)
{
    fz_context* ctx = threadContext();
    std::lock_guard lock(m_core->mutex);
    m_core->settleBeforeChange(ctx);
    // A parent or `after` of a foreign class is refused here, because itemObject would turn it
    // into null and the item would land at the top level.
    if (!ctx || !m_core->pdf || (parent && !dynamic_cast<BookmarkImpl*>(parent)) ||
        (after && !dynamic_cast<BookmarkImpl*>(after)))
        return nullptr;
    const int num = newItem(ctx, m_core->pdf, titleUtf8 ? titleUtf8 : "");
    if (num <= 0 || !placeItem(ctx, m_core->pdf, num, parent, after, Placement::Create))
        return nullptr;
    return new BookmarkImpl(m_core, num);
}

bool BookmarkManagerImpl::insertBookmark(IBookmark* bookmark, IBookmark* parent, IBookmark* after)
{
    fz_context* ctx = threadContext();
    auto* b = dynamic_cast<BookmarkImpl*>(bookmark);
    std::lock_guard lock(m_core->mutex);
    m_core->settleBeforeChange(ctx);
    // An object number has meaning in its own document alone; one from another core could name an
    // unrelated object here.
    if (!ctx || !m_core->pdf || !b || b->core() != m_core)
        return false;
    return placeItem(ctx, m_core->pdf, b->objNum(), parent, after, Placement::Insert);
}

int BookmarkManagerImpl::moveBookmark(IBookmark* bookmark, IBookmark* parent, IBookmark* after)
{
    fz_context* ctx = threadContext();
    auto* b = dynamic_cast<BookmarkImpl*>(bookmark);
    std::lock_guard lock(m_core->mutex);
    m_core->settleBeforeChange(ctx);
    if (!ctx || !m_core->pdf || !b || b->core() != m_core)
        return 1;
    // Unlike its neighbours, this answers 0 for success and 1 for failure.
    return placeItem(ctx, m_core->pdf, b->objNum(), parent, after, Placement::Move) ? 0 : 1;
}

bool BookmarkManagerImpl::removeBookmark(IBookmark* bookmark)
{
    fz_context* ctx = threadContext();
    auto* b = dynamic_cast<BookmarkImpl*>(bookmark);
    std::lock_guard lock(m_core->mutex);
    m_core->settleBeforeChange(ctx);
    if (!ctx || !m_core->pdf || !b || b->core() != m_core)
        return false;
    // Takes the item out of the outline but leaves the wrapper alone, which the caller must still
    // release.
    return unlinkItem(ctx, m_core->pdf, b->objNum());
}

} // namespace ravelith
