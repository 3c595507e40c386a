/*
 * Reads and edits the annotations of a PDF page through MuPDF, in the engine's own subtype
 * numbers, colours and points. A wrapper knows its annotation by object number and loads the
 * dictionary afresh, under the document's lock, for a read or an edit; the core keeps one wrapper
 * per object number. An edit that succeeds changes the dictionary and marks the wrapper stale, and
 * the appearance stream is rebuilt later, on request or by the refresh functions. The page's
 * manager turns /Annots into wrappers, and removes or inserts annotations by changing that array
 * and then having the page reload its annotations.
 */
#include "AnnotImpl.h"
#include "FreeTextRich.h"

#include "Engine.h"
#include "MatrixImpl.h"
#include "PageImpl.h"
#include "RenderImpl.h"

#include <ravelith/RavelithTypes.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <set>

namespace ravelith {
namespace {

// The engine's numbers are not MuPDF's (Highlight is 10 here and 8 there, 12 is Squiggly here
// and Redact there), so every crossing goes through this table.
struct SubtypeEntry {
    // The OVD_ANNOT_ number that callers pass in and get back.
    int number;
    enum pdf_annot_type type;
    // The /Subtype name as it stands in the file, compared exactly, including case.
    const char* name;
    // Asked by AnnotManagerImpl::create. A subtype marked false is still recognised when read, and
    // insert accepts it too, widgets excepted.
    bool creatable;
};

// Searched by number, by MuPDF type and by name, so each of the three must stay unique among the
// rows. A subtype without a row reads as OVD_ANNOT_UNKNOWN, gives no points and is refused by
// insert.
constexpr SubtypeEntry kSubtypes[] = {
    {OVD_ANNOT_TEXT, PDF_ANNOT_TEXT, "Text", true},
    {OVD_ANNOT_LINK, PDF_ANNOT_LINK, "Link", false},
    {OVD_ANNOT_FREETEXT, PDF_ANNOT_FREE_TEXT, "FreeText", true},
    {OVD_ANNOT_LINE, PDF_ANNOT_LINE, "Line", true},
    {OVD_ANNOT_SQUARE, PDF_ANNOT_SQUARE, "Square", true},
    {OVD_ANNOT_CIRCLE, PDF_ANNOT_CIRCLE, "Circle", true},
    {OVD_ANNOT_POLYGON, PDF_ANNOT_POLYGON, "Polygon", true},
    {OVD_ANNOT_POLYLINE, PDF_ANNOT_POLY_LINE, "PolyLine", true},
    {OVD_ANNOT_INK, PDF_ANNOT_INK, "Ink", true},
    {OVD_ANNOT_HIGHLIGHT, PDF_ANNOT_HIGHLIGHT, "Highlight", true},
    {OVD_ANNOT_UNDERLINE, PDF_ANNOT_UNDERLINE, "Underline", true},
    {OVD_ANNOT_SQUIGGLY, PDF_ANNOT_SQUIGGLY, "Squiggly", true},
    {OVD_ANNOT_STRIKEOUT, PDF_ANNOT_STRIKE_OUT, "StrikeOut", true},
    {OVD_ANNOT_CARET, PDF_ANNOT_CARET, "Caret", true},
    {OVD_ANNOT_STAMP, PDF_ANNOT_STAMP, "Stamp", true},
    {OVD_ANNOT_POPUP, PDF_ANNOT_POPUP, "Popup", true},
    {OVD_ANNOT_FILEATTACHMENT, PDF_ANNOT_FILE_ATTACHMENT, "FileAttachment", false},
    {OVD_ANNOT_SOUND, PDF_ANNOT_SOUND, "Sound", false},
    {OVD_ANNOT_MOVIE, PDF_ANNOT_MOVIE, "Movie", false},
    {OVD_ANNOT_WIDGET, PDF_ANNOT_WIDGET, "Widget", false},
    {OVD_ANNOT_SCREEN, PDF_ANNOT_SCREEN, "Screen", false},
    {OVD_ANNOT_PRINTERMARK, PDF_ANNOT_PRINTER_MARK, "PrinterMark", false},
    {OVD_ANNOT_TRAPNET, PDF_ANNOT_TRAP_NET, "TrapNet", false},
    {OVD_ANNOT_WATERMARK, PDF_ANNOT_WATERMARK, "Watermark", false},
    {OVD_ANNOT_3D, PDF_ANNOT_3D, "3D", false},
    {OVD_ANNOT_REDACT, PDF_ANNOT_REDACT, "Redact", true},
};

// Null for a number without a row, OVD_ANNOT_UNKNOWN included; create takes that as a refusal.
const SubtypeEntry* entryOf(int number)
{
    for (const SubtypeEntry& e : kSubtypes)
        if (e.number == number)
            return &e;
    return nullptr;
}

// Our own name for stickers: a Stamp without /Name is redrawn by MuPDF as its "Draft" stamp.
constexpr const char* kStickerName = "OrvSticker";
// Resource names of a sticker's own picture appearance.
constexpr const char* kPictureKey = "OrvPicture";
// Longer side of the bitmap an SVG sticker is drawn on: about 400 dpi on a 180-point sticker.
constexpr double kSvgPixels = 1024;
// Names the graphics state that carries the opacity. The resource dictionary and the content
// stream must use the same name, or the picture is drawn without it.
constexpr const char* kPictureState = "OrvAlpha";

// The setters ask this before they touch the document, as PDF syntax has no way to write NaN or
// infinity.
bool finite(float v) { return std::isfinite(v); }

// Red goes into the low byte: (1, 0.5, 0) gives 255, 128 and 0, which is 0x0080FF.
uint32_t toBgr(float r, float g, float b)
{
    // Adding a half rounds to the nearest step, so a byte that putColor wrote as a fraction of 255
    // reads back as the same byte.
    auto channel = [](float v) { return static_cast<uint32_t>(fz_clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
    return channel(r) | (channel(g) << 8) | (channel(b) << 16);
}

// These four keep their shape in /QuadPoints, four points to a quad, which is why setPoints wants
// a multiple of four for them.
bool isMarkup(int subtype)
{
    return subtype == OVD_ANNOT_HIGHLIGHT || subtype == OVD_ANNOT_UNDERLINE || subtype == OVD_ANNOT_SQUIGGLY ||
           subtype == OVD_ANNOT_STRIKEOUT;
}

// For these /Rect is the whole geometry: points() gives two opposite corners and setPoints takes
// two. A redaction belongs here as well, so its /QuadPoints are not looked at.
bool isBoxShaped(int subtype)
{
    return subtype == OVD_ANNOT_SQUARE || subtype == OVD_ANNOT_CIRCLE || subtype == OVD_ANNOT_FREETEXT ||
           subtype == OVD_ANNOT_STAMP || subtype == OVD_ANNOT_TEXT || subtype == OVD_ANNOT_CARET ||
           subtype == OVD_ANNOT_POPUP || subtype == OVD_ANNOT_REDACT;
}

// A missing /Subtype has an empty name, which matches no row and comes out as OVD_ANNOT_UNKNOWN.
int subtypeOf(fz_context* ctx, pdf_obj* dict) { return annotSubtypeNumber(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Subtype))); }

// The point array an annotation keeps, by its subtype; null for a box-shaped one.
pdf_obj* pointArray(fz_context* ctx, pdf_obj* dict, int subtype)
{
    // The result of this function is borrowed from the dictionary and must not be dropped.
    if (isMarkup(subtype))
        return pdf_dict_get(ctx, dict, PDF_NAME(QuadPoints));
    if (subtype == OVD_ANNOT_POLYGON || subtype == OVD_ANNOT_POLYLINE)
        return pdf_dict_get(ctx, dict, PDF_NAME(Vertices));
    if (subtype == OVD_ANNOT_LINE)
        return pdf_dict_get(ctx, dict, PDF_NAME(L));
    // Of an ink annotation the first stroke is what callers see; setPoints likewise writes a list
    // of one stroke.
    if (subtype == OVD_ANNOT_INK)
        return pdf_array_get(ctx, pdf_dict_get(ctx, dict, PDF_NAME(InkList)), 0);
    return nullptr;
}

// "D:YYYYMMDDHHmmSS+HH'mm'" from any PDF date form (fields after the year optional, Z or an
// offset with or without apostrophes); false for anything else.
bool normaliseDate(const char* in, std::string& out)
{
    if (!in)
        return false;
    const char* p = in;
    if (p[0] == 'D' && p[1] == ':')
        p += 2;
    // Reads exactly n digits and moves on only when all were there. The closing zero byte is no
    // digit, so the loop stops at the end of the string.
    auto digits = [&p](int n, int& value) {
        value = 0;
        for (int i = 0; i < n; ++i) {
            if (!isdigit(static_cast<unsigned char>(p[i])))
                return false;
            value = value * 10 + (p[i] - '0');
        }
        p += n;
        return true;
    };
    int year = 0;
    // Fields the date leaves out keep these values: "D:20240305" becomes month 3, day 5 and
    // midnight, and comes out as "D:20240305000000+00'00'".
    int fields[5] = {1, 1, 0, 0, 0}; // month, day, hour, minute, second
    if (!digits(4, year))
        return false;
    for (int& f : fields) {
        // The first character that is no digit ends the date part. A single leftover digit is an
        // error, as fields come in pairs.
        if (!isdigit(static_cast<unsigned char>(*p)))
            break;
        if (!digits(2, f))
            return false;
    }
    // A date without a zone keeps this sign and zero offset, so it comes out just as one marked Z
    // does.
    char sign = '+';
    int offH = 0;
    int offM = 0;
    if (*p == 'Z' || *p == 'z') {
        ++p;
        // Some writers follow Z with 00'00'.
        while (*p == '0' || *p == '\'')
            ++p;
    } else if (*p == '+' || *p == '-') {
        // The hours of the offset are required, the minutes and both apostrophes are not: "+0530",
        // "+05'30" and "+05'30'" all give +05'30'.
        sign = *p++;
        if (!digits(2, offH))
            return false;
        if (*p == '\'')
            ++p;
        if (isdigit(static_cast<unsigned char>(*p)) && !digits(2, offM))
            return false;
        if (*p == '\'')
            ++p;
    }
    // Trailing text makes the whole date invalid instead of being cut off.
    if (*p != '\0')
        return false;
    // Fields are checked one by one, and the day is not held against the length of its month. The
    // limits also keep each field within the two digits that are written below.
    if (fields[0] < 1 || fields[0] > 12 || fields[1] < 1 || fields[1] > 31 || fields[2] > 23 || fields[3] > 59 ||
        fields[4] > 59 || offH > 23 || offM > 59)
        return false;
    // Written by hand: snprintf was a third of a comment list's reading of thousands of dates.
    char buf[24] = "D:";
    // The text has a fixed length of 23 characters: 2 for "D:", 4 for the year, 10 for the five
    // pairs, 1 for the sign and 6 for the offset with its apostrophes. It fits buf with one to
    // spare.
    char* at = buf + 2;
    // Fills the field from its last digit backwards, which pads with zeros: 7 in a width of 2
    // becomes "07".
    const auto put = [&at](int value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            at[i] = char('0' + value % 10);
        at += width;
    };
    put(year, 4);
    for (const int f : fields)
        put(f, 2);
    *at++ = sign;
    put(offH, 2);
    *at++ = '\'';
    put(offM, 2);
    *at++ = '\'';
    out.assign(buf, size_t(at - buf));
    return true;
}

// The time is taken in UTC, so the fixed zero offset is true. The form is the one normaliseDate
// produces, and date() hands it back unchanged.
std::string nowDate()
{
    const time_t now = time(nullptr);
    tm utc{};
    gmtime_r(&now, &utc);
    char buf[32];
    strftime(buf, sizeof buf, "D:%Y%m%d%H%M%S+00'00'", &utc);
    return buf;
}

// 0 is the creation date and 1 the modification date. Null for another number is how date and
// setDate refuse it.
pdf_obj* dateKey(int which) { return which == 0 ? PDF_NAME(CreationDate) : which == 1 ? PDF_NAME(M) : nullptr; }

// Walks the annotation list of the loaded page, not the /Annots array. The result is borrowed from
// the page and must not be used after the page is dropped.
pdf_annot* findAnnot(fz_context* ctx, pdf_page* page, int objNum)
{
    for (pdf_annot* a = pdf_first_annot(ctx, page); a; a = pdf_next_annot(ctx, a))
        if (pdf_to_num(ctx, pdf_annot_obj(ctx, a)) == objNum)
            return a;
    return nullptr;
}

// The loaded MuPDF page of page object `pageNum`: the held wrapper's, else one loaded for the
// caller, who drops it (`owned`). Null when the page is not in the document. May throw.
pdf_page* pageOf(fz_context* ctx, DocCore* core, int pageNum, bool& owned)
{
    owned = false;
    // A page that a wrapper already holds is used as it is and stays with that wrapper, so `owned`
    // remains false.
    if (auto it = core->livePages.find(pageNum); it != core->livePages.end())
        return it->second->loadedPage(ctx);
    const int index = core->indexOf(ctx, pageNum);
    if (index < 0)
        return nullptr;
    pdf_page* page = core->loadPage(ctx, index);
    if (!page)
        return nullptr;
    // The page found at that index must be the very object asked for; otherwise it is given back,
    // so that no annotation is looked up on a wrong page.
    if (pdf_to_num(ctx, page->obj) != pageNum) {
        fz_drop_page(ctx, &page->super);
        return nullptr;
    }
    // Set last, so `owned` implies a page that is not null. The callers rely on this when they
    // drop the page on that flag alone.
    owned = true;
    return page;
}

// The picture and opacity state of a sticker whose appearance we drew, or null.
pdf_obj* ownPicture(fz_context* ctx, pdf_obj* dict)
{
    // The resource key is what tells our picture from another stamp's appearance. MuPDF's lookups
    // pass null along, so a stamp without /AP, resources or XObjects simply ends in null. The
    // result is borrowed from the current appearance.
    pdf_obj* res = pdf_dict_get(ctx, pdf_dict_getp(ctx, dict, "AP/N"), PDF_NAME(Resources));
    return pdf_dict_gets(ctx, pdf_dict_get(ctx, res, PDF_NAME(XObject)), kPictureKey);
}

// A sticker's appearance: the picture stretched over the rectangle at the annotation's opacity.
bool isSvgPath(const std::string& path)
{
    return QString::fromStdString(path).endsWith(QLatin1String(".svg"), Qt::CaseInsensitive);
}

// An SVG picture drawn on a transparent bitmap whose longer side has kSvgPixels pixels (sharp
// in print at any sticker size one places), as PNG bytes; empty when it cannot be read.
QByteArray svgAsPng(const std::string& path)
{
    QSvgRenderer renderer(QString::fromStdString(path));
    // The view box gives the proportions; a picture without one falls back to its default size.
    QSizeF size = renderer.viewBoxF().size();
    if (size.isEmpty())
        size = renderer.defaultSize();
    if (!renderer.isValid() || size.isEmpty())
        return {};
    // A view box of 200 by 100 is scaled by 5.12 to 1024 by 512 pixels.
    const double scale = kSvgPixels / std::max(size.width(), size.height());
    // A very thin picture would round to zero pixels on its short side and make a null image,
    // hence the lower limit of 1.
    QImage image(std::max(1, qRound(size.width() * scale)), std::max(1, qRound(size.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so what the picture leaves uncovered has to be cleared
    // first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    // The painter has to be finished with the image before the image is encoded.
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return {};
    return png;
}

fz_image* imageFromMemory(fz_context* ctx, const unsigned char* data, size_t size)
{
    // The bytes are copied, so the image does not depend on the caller's array. It takes its own
    // reference to the buffer, and ours is dropped whether or not the decoding works.
    fz_buffer* buffer = fz_new_buffer_from_copied_data(ctx, data, size);
    fz_image* image = nullptr;
    fz_var(image);
    fz_try(ctx) image = fz_new_image_from_buffer(ctx, buffer);
    fz_always(ctx) fz_drop_buffer(ctx, buffer);
    fz_catch(ctx) fz_rethrow(ctx);
    return image;
}

void writePictureAppearance(fz_context* ctx, pdf_document* doc, pdf_obj* dict, pdf_obj* image)
{
    // Size and opacity are baked in from the dictionary as it is now. After a change of /Rect or
    // /CA this has to run again, which rebuildAppearance does.
    const fz_rect r = pdf_dict_get_rect(ctx, dict, PDF_NAME(Rect));
    // A stamp just created has an empty rectangle; the lower limit of 1 keeps the form's box from
    // having no area.
    const float w = std::max(r.x1 - r.x0, 1.f);
    const float h = std::max(r.y1 - r.y0, 1.f);
    pdf_obj* ca = pdf_dict_get(ctx, dict, PDF_NAME(CA));
    // Without a usable /CA the picture is opaque, the same rule as in readOpacity.
    const float alpha = pdf_is_number(ctx, ca) ? fz_clamp(pdf_to_real(ctx, ca), 0.f, 1.f) : 1.f;
    pdf_obj* res = pdf_new_dict(ctx, doc, 2);
    fz_buffer* content = nullptr;
    pdf_obj* form = nullptr;
    fz_var(content);
    fz_var(form);
    fz_try(ctx)
    {
        // These inner dictionaries belong to `res` and are not dropped here.
        pdf_obj* xobjects = pdf_dict_put_dict(ctx, res, PDF_NAME(XObject), 1);
        pdf_dict_puts(ctx, xobjects, kPictureKey, image);
        pdf_obj* states = pdf_dict_put_dict(ctx, res, PDF_NAME(ExtGState), 1);
        pdf_obj* state = pdf_dict_puts_dict(ctx, states, kPictureState, 2);
        pdf_dict_put_real(ctx, state, PDF_NAME(CA), alpha);
        // /ca is the one an image is painted with; /CA, for strokes, is set to match.
        pdf_dict_put_real(ctx, state, PDF_NAME(ca), alpha);
        content = fz_new_buffer(ctx, 64);
        // An image fills the unit square, and the matrix stretches it to w by h. For /Rect 10 20
        // 110 70 that is 100 by 50, drawn from the origin, as the viewer moves the form's box onto
        // /Rect.
        fz_append_printf(ctx, content, "q /%s gs %g 0 0 %g 0 0 cm /%s Do Q\n", kPictureState, w, h, kPictureKey);
        form = pdf_new_xobject(ctx, doc, fz_make_rect(0, 0, w, h), fz_identity, res, content);
        // This makes a new /AP in place of the old one, so other appearance states go, and so does
        // the reference through which an earlier picture was reached.
        pdf_obj* ap = pdf_dict_put_dict(ctx, dict, PDF_NAME(AP), 1);
        pdf_dict_put(ctx, ap, PDF_NAME(N), form);
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, form);
        fz_drop_buffer(ctx, content);
        pdf_drop_obj(ctx, res);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

void putColor(fz_context* ctx, pdf_obj* dict, pdf_obj* key, uint32_t bgr)
{
    // Replaces the array with three RGB components, the reverse of toBgr: 0x0080FF is written as
    // 1, about 0.502 and 0.
    pdf_obj* arr = pdf_dict_put_array(ctx, dict, key, 3);
    pdf_array_push_real(ctx, arr, (bgr & 0xFF) / 255.0);
    pdf_array_push_real(ctx, arr, ((bgr >> 8) & 0xFF) / 255.0);
    pdf_array_push_real(ctx, arr, ((bgr >> 16) & 0xFF) / 255.0);
}

// Whether page object `pageNum` lists annotation `num` in its /Annots.
bool pageLists(fz_context* ctx, pdf_document* doc, int pageNum, int num)
{
    pdf_obj* page = pdf_load_object(ctx, doc, pageNum);
    bool found = false;
    pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
    const int n = pdf_array_len(ctx, annots);
    for (int i = 0; i < n && !found; ++i) {
        // An array item comes back as the reference itself, not resolved, so object numbers can be
        // compared. An annotation written directly into the array has no number and does not
        // count.
        pdf_obj* a = pdf_array_get(ctx, annots, i);
        found = pdf_is_indirect(ctx, a) && pdf_to_num(ctx, a) == num;
    }
    pdf_drop_obj(ctx, page);
    return found;
}

int indexIn(fz_context* ctx, pdf_obj* annots, int num)
{
    // A missing or foreign /Annots has length 0, so the answer is then -1.
    const int n = pdf_array_len(ctx, annots);
    for (int i = 0; i < n; ++i) {
        pdf_obj* a = pdf_array_get(ctx, annots, i);
        if (pdf_is_indirect(ctx, a) && pdf_to_num(ctx, a) == num)
            return i;
    }
    return -1;
}

// A new annotation of the page with our defaults; its object number, 0 on failure (logged).
int createAnnotObject(fz_context* ctx, pdf_page* page, const SubtypeEntry& entry, const std::string& name,
                      const std::string& now)
{
    int num = 0;
    pdf_annot* annot = nullptr;
    // MuPDF's errors jump out of fz_try with longjmp. A local that is changed inside it and read
    // afterwards needs fz_var, or its value there may be an old one.
    fz_var(num);
    fz_var(annot);
    fz_try(ctx)
    {
        // The page keeps its own reference in its annotation list; this one is ours to drop.
        annot = pdf_create_annot_raw(ctx, page, entry.type);
        pdf_obj* dict = pdf_annot_obj(ctx, annot);
        num = pdf_to_num(ctx, dict);
        // A placeholder: rect() reports failure for it until setRect or setPoints gives the
        // annotation its place.
        pdf_dict_put_rect(ctx, dict, PDF_NAME(Rect), fz_make_rect(0, 0, 0, 0));
        // A pop-up gets no flags, name or dates of its own here.
        if (entry.number != OVD_ANNOT_POPUP) {
            pdf_dict_put_int(ctx, dict, PDF_NAME(F), 4); // print
            pdf_dict_puts_drop(ctx, dict, "NM", pdf_new_text_string(ctx, name.c_str()));
            pdf_dict_put_text_string(ctx, dict, PDF_NAME(CreationDate), now.c_str());
            pdf_dict_put_text_string(ctx, dict, PDF_NAME(M), now.c_str());
        }
        if (entry.number == OVD_ANNOT_STAMP)
            pdf_dict_put_name(ctx, dict, PDF_NAME(Name), kStickerName);
    }
    fz_always(ctx) pdf_drop_annot(ctx, annot);
    fz_catch(ctx)
    {
        logCaught(ctx, "creating an annotation");
        num = 0;
    }
    return num;
}

} // namespace

int annotSubtypeNumber(fz_context* ctx, pdf_obj* subtype)
{
    // A null or a value that is no name gives an empty string here, so it can be compared without
    // a test.
    const char* name = pdf_to_name(ctx, subtype);
    for (const SubtypeEntry& s : kSubtypes)
        if (strcmp(s.name, name) == 0)
            return s.number;
    return OVD_ANNOT_UNKNOWN;
}

bool mupdfAnnotType(int subtype, enum pdf_annot_type& type)
{
    // `type` is left as it was when the number has no row; the return value must be checked first.
    const SubtypeEntry* e = entryOf(subtype);
    if (e)
        type = e->type;
    return e != nullptr;
}

bool engineAnnotSubtype(enum pdf_annot_type type, int& subtype)
{
    for (const SubtypeEntry& e : kSubtypes) {
        if (e.type == type) {
            subtype = e.number;
            return true;
        }
    }
    return false;
}

AnnotImpl* annotWrapper(DocCore* core, int objNum, int pageObjNum)
{
    // The core owns the wrapper, and the same object number gives the same pointer again. A
    // wrapper that exists already keeps its old page number, so a caller that places an annotation
    // on a page sets it itself. The caller holds the core's lock, as this may add to the shared
    // map.
    auto& slot = core->annots[objNum];
    if (!slot)
        slot = std::make_unique<AnnotImpl>(core, objNum, pageObjNum);
    return slot.get();
}

std::string freshAnnotName()
{
    // The seed is made once per process and the counter is atomic, so names made on several
    // threads differ: they share the hexadecimal part and end in -1, -2 and so on.
    static std::atomic<uint64_t> counter{0};
    static const uint64_t seed = [] {
        std::random_device device;
        return (uint64_t(device()) << 32) ^ device() ^
               uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    }();
    // Room for the longest name: 4 characters of prefix, 16 hexadecimal digits, a hyphen, up to 20
    // digits and the closing zero make 42.
    char buf[48];
    snprintf(buf, sizeof buf, "orv-%016llx-%llu", static_cast<unsigned long long>(seed),
             static_cast<unsigned long long>(++counter));
    return buf;
}

void refreshStaleAppearances(fz_context* ctx, DocCore* core, pdf_page* page)
{
    // An annotation without a wrapper was not edited through this class and is passed over. An
    // error from a rebuild goes out to the caller's fz_try and leaves the rest of the page for a
    // later call.
    for (pdf_annot* a = pdf_first_annot(ctx, page); a; a = pdf_next_annot(ctx, a)) {
        auto it = core->annots.find(pdf_to_num(ctx, pdf_annot_obj(ctx, a)));
        if (it != core->annots.end() && (it->second->isStale() || freeTextChanged(*core, it->first)))
            it->second->rebuildAppearance(ctx, a);
    }
}

void refreshAllStaleAppearances(fz_context* ctx, DocCore* core)
{
    // The pages are gathered before the first one is loaded, and as a set, so a page with several
    // stale annotations is handled once.
    std::set<int> pages;
    for (auto& [num, annot] : core->annots)
        if (annot->isStale() || freeTextChanged(*core, num))
            pages.insert(annot->pageObjNum());
    for (int pageNum : pages) {
        pdf_page* page = nullptr;
        bool owned = false;
        fz_var(page);
        fz_var(owned);
        // The error is caught page by page: one that fails is logged, and the others still get
        // their appearances.
        fz_try(ctx)
        {
            page = pageOf(ctx, core, pageNum, owned);
            if (page)
                refreshStaleAppearances(ctx, core, page);
        }
        fz_always(ctx)
        {
            if (owned)
                fz_drop_page(ctx, &page->super);
        }
        fz_catch(ctx) logCaught(ctx, "updating annotation appearances");
    }
}

// The common frame of the setters. `fn` runs inside fz_try with the lock held and gets a
// dictionary borrowed for the call. It should create no C++ object that needs its destructor
// across a MuPDF call, as an error jumps over destructors. What it wrote before returning false
// stays written, so checks belong ahead of the first change.
template <typename Fn> bool AnnotImpl::edit(Fn&& fn)
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return false;
    std::lock_guard lock(m_core->mutex);
    // Comes before the test of the document and the load of the dictionary; the other methods here
    // that change the document keep the same order.
    m_core->settleBeforeChange(ctx);
    if (!m_core->pdf)
        return false;
    pdf_obj* dict = nullptr;
    bool ok = false;
    fz_var(dict);
    fz_var(ok);
    fz_try(ctx)
    {
        dict = pdf_load_object(ctx, m_core->pdf, m_objNum);
        // The wrapper can outlive its object. A number that no longer leads to a dictionary makes
        // the edit fail without calling `fn`.
        if (pdf_is_dict(ctx, dict))
            ok = fn(ctx, m_core->pdf, dict);
    }
    fz_always(ctx) pdf_drop_obj(ctx, dict);
    fz_catch(ctx)
    {
        logCaught(ctx, "editing an annotation");
        ok = false;
    }
    // Marks the appearance for a rebuild and draws nothing yet, so a row of setters costs one
    // rebuild at the next refresh.
    if (ok)
        m_stale = true;
    return ok;
}

// The counterpart of edit for getters: it neither settles the document nor marks the wrapper
// stale. The getters set their result to a default first, and that default stands when this
// returns false.
template <typename Fn> bool AnnotImpl::read(Fn&& fn) const
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return false;
    std::lock_guard lock(m_core->mutex);
    if (!m_core->pdf)
        return false;
    pdf_obj* dict = nullptr;
    bool ok = false;
    fz_var(dict);
    fz_var(ok);
    fz_try(ctx)
    {
        dict = pdf_load_object(ctx, m_core->pdf, m_objNum);
        if (pdf_is_dict(ctx, dict))
            ok = fn(ctx, dict);
    }
    fz_always(ctx) pdf_drop_obj(ctx, dict);
    // Not logged, unlike in edit: the caller is simply told that there is no answer.
    fz_catch(ctx) ok = false;
    return ok;
}

bool AnnotImpl::isLive() const
{
    // Asks whether the object is still a dictionary, not whether a page lists it. An annotation
    // taken off its page by remove therefore still counts as live.
    return read([](fz_context*, pdf_obj*) { return true; });
}

int AnnotImpl::subtype() const
{
    int result = 0;
    read([&result](fz_context* ctx, pdf_obj* dict) {
        result = subtypeOf(ctx, dict);
        return true;
    });
    return result;
}

int AnnotImpl::flags() const
{
    // 0 stands both for an annotation without flags and for one that cannot be read.
    int result = 0;
    read([&result](fz_context* ctx, pdf_obj* dict) {
        result = pdf_dict_get_int(ctx, dict, PDF_NAME(F));
        return true;
    });
    return result;
}

bool AnnotImpl::setFlags(int flags)
{
    return edit([flags](fz_context* ctx, pdf_document*, pdf_obj* dict) {
        pdf_dict_put_int(ctx, dict, PDF_NAME(F), flags);
        return true;
    });
}

bool AnnotImpl::rect(PDSDK_FloatBox& box) const
{
    fz_rect r = fz_empty_rect;
    if (!read([&r](fz_context* ctx, pdf_obj* dict) {
            r = pdf_dict_get_rect(ctx, dict, PDF_NAME(Rect));
            return true;
        }))
        return false;
    // The box is filled in even when it is empty and the result is false; it stays untouched only
    // when the annotation could not be read.
    box = {r.x0, r.y0, r.x1, r.y1};
    return !fz_is_empty_rect(r);
}

bool AnnotImpl::setRect(float left, float bottom, float right, float top)
{
    if (!finite(left) || !finite(bottom) || !finite(right) || !finite(top))
        return false;
    // Corners may come in either order: left 110, bottom 70, right 10, top 20 is stored as 10 20
    // 110 70.
    const fz_rect r = fz_make_rect(std::min(left, right), std::min(bottom, top), std::max(left, right),
                                   std::max(bottom, top));
    // Nothing but /Rect changes; the point array of a line, an ink stroke or a highlight stays
    // where it was.
    return edit([r](fz_context* ctx, pdf_document*, pdf_obj* dict) {
        pdf_dict_put_rect(ctx, dict, PDF_NAME(Rect), r);
        return true;
    });
}

int AnnotImpl::pointCount() const
{
    int n = 0;
    read([&n](fz_context* ctx, pdf_obj* dict) {
        const int subtype = subtypeOf(ctx, dict);
        // Two numbers make a point, and an odd one at the end is ignored. A box counts as two
        // points once it has an area.
        if (pdf_obj* arr = pointArray(ctx, dict, subtype))
            n = pdf_array_len(ctx, arr) / 2;
        else if (isBoxShaped(subtype) && !fz_is_empty_rect(pdf_dict_get_rect(ctx, dict, PDF_NAME(Rect))))
            n = 2;
        return true;
    });
    return n;
}

bool AnnotImpl::points(PDSDK_FloatPoint* out, int count) const
{
    if (!out || count < 0)
        return false;
    return read([out, count](fz_context* ctx, pdf_obj* dict) {
        const int subtype = subtypeOf(ctx, dict);
        pdf_obj* arr = pointArray(ctx, dict, subtype);
        // A box gives its lower left and upper right corners. Entries from the third on are set to
        // zero, so the whole of `out` is defined.
        if (!arr && isBoxShaped(subtype)) {
            const fz_rect r = pdf_dict_get_rect(ctx, dict, PDF_NAME(Rect));
            const float xy[4] = {r.x0, r.y0, r.x1, r.y1};
            for (int i = 0; i < count; ++i) {
                out[i].x = i < 2 ? xy[2 * i] : 0.f;
                out[i].y = i < 2 ? xy[2 * i + 1] : 0.f;
            }
            return true;
        }
        // A subtype that has neither an array nor a box comes through with length 0: the output is
        // all zeros and the call still succeeds. If 6 points are asked of a highlight that has 4,
        // the last two are zero.
        const int n = pdf_array_len(ctx, arr) / 2;
        for (int i = 0; i < count; ++i) {
            out[i].x = i < n ? pdf_array_get_real(ctx, arr, 2 * i) : 0.f;
            out[i].y = i < n ? pdf_array_get_real(ctx, arr, 2 * i + 1) : 0.f;
        }
        return true;
    });
}

bool AnnotImpl::setPoints(const PDSDK_FloatPoint* points, int count, int)
{
    if (!points || count <= 0)
        return false;
    fz_rect bounds = fz_empty_rect;
    for (int i = 0; i < count; ++i) {
        // Checked ahead of the edit, so one bad coordinate leaves the annotation as it was.
        if (!finite(points[i].x) || !finite(points[i].y))
            return false;
        bounds = fz_include_point_in_rect(bounds, fz_make_point(points[i].x, points[i].y));
    }
    return edit([points, count, bounds](fz_context* ctx, pdf_document* doc, pdf_obj* dict) {
        const int subtype = subtypeOf(ctx, dict);
        // Writes the points as one flat array of x and y, replacing what the key held. With a null
        // key the container is itself an array and the new one becomes its next item; the
        // container then owns it, and `arr` stays valid for the loop.
        auto putArray = [&](pdf_obj* container, pdf_obj* key) {
            pdf_obj* arr = key ? pdf_dict_put_array(ctx, container, key, 2 * count) : pdf_new_array(ctx, doc, 2 * count);
            if (!key)
                pdf_array_push_drop(ctx, container, arr);
            for (int i = 0; i < count; ++i) {
                pdf_array_push_real(ctx, arr, points[i].x);
                pdf_array_push_real(ctx, arr, points[i].y);
            }
        };
        if (isMarkup(subtype)) {
            // Twelve points are three quads; ten are refused before anything is written.
            if (count % 4 != 0)
                return false;
            putArray(dict, PDF_NAME(QuadPoints));
        } else if (subtype == OVD_ANNOT_POLYGON || subtype == OVD_ANNOT_POLYLINE) {
            putArray(dict, PDF_NAME(Vertices));
        } else if (subtype == OVD_ANNOT_LINE) {
            if (count != 2)
                return false;
            putArray(dict, PDF_NAME(L));
        } else if (subtype == OVD_ANNOT_INK) {
            // /InkList is an array of strokes, so the points go one level deeper. Strokes that
            // were there before are replaced.
            putArray(pdf_dict_put_array(ctx, dict, PDF_NAME(InkList), 1), nullptr);
        } else if (isBoxShaped(subtype)) {
            if (count < 2)
                return false;
            // The first two points are opposite corners in either order; further ones have no
            // effect.
            const fz_rect r = fz_make_rect(std::min(points[0].x, points[1].x), std::min(points[0].y, points[1].y),
                                           std::max(points[0].x, points[1].x), std::max(points[0].y, points[1].y));
            pdf_dict_put_rect(ctx, dict, PDF_NAME(Rect), r);
            // Leaves before the line that stores `bounds`, which would stretch the box over the
            // extra points as well.
            return true;
        } else {
            return false;
        }
        // The annotations made of points get the rectangle around their points, so /Rect follows
        // the shape.
        pdf_dict_put_rect(ctx, dict, PDF_NAME(Rect), bounds);
        return true;
    });
}

std::string AnnotImpl::text(const char* key) const
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return {};
    // A plain pointer carries the text out of the callback, and the std::string is built after
    // read has returned, outside MuPDF's error handling. A missing key and a value that is no
    // string both end as an empty text.
    char* utf8 = nullptr;
    read([&utf8, key](fz_context* c, pdf_obj* dict) {
        pdf_obj* value = pdf_dict_gets(c, dict, key);
        if (pdf_is_string(c, value))
            utf8 = pdf_new_utf8_from_pdf_string_obj(c, value);
        return true;
    });
    std::string result = utf8 ? utf8 : "";
    fz_free(ctx, utf8);
    return result;
}

std::u16string AnnotImpl::wideText(const char* key) const { return QString::fromStdString(text(key)).toStdU16String(); }

bool AnnotImpl::setText(const char* key, const char* utf8, size_t length)
{
    if (!utf8)
        return false;
    // npos means that the text ends at its zero byte. With a length the text need not be
    // terminated, and the copy supplies the zero that MuPDF's call expects.
    const std::string value = length == std::string::npos ? std::string(utf8) : std::string(utf8, length);
    // `value` lives until edit has returned, so the callback can carry the bare pointer.
    const char* v = value.c_str();
    return edit([key, v](fz_context* ctx, pdf_document*, pdf_obj* dict) {
        pdf_dict_puts_drop(ctx, dict, key, pdf_new_text_string(ctx, v));
        return true;
    });
}

bool AnnotImpl::setContents(const char* utf8, int length)
{
    if (!utf8 || length < 0)
        return false;
    // Here a length of 0 means a zero-terminated text. The two steps are separate edits: /Contents
    // is already changed if the second one fails.
    if (!setText("Contents", utf8, length > 0 ? static_cast<size_t>(length) : std::string::npos))
        return false;
    // Other readers show a rich text over /Contents; only a text box keeps its own.
    return edit([](fz_context* ctx, pdf_document*, pdf_obj* dict) {
        if (subtypeOf(ctx, dict) != OVD_ANNOT_FREETEXT)
            pdf_dict_del(ctx, dict, PDF_NAME(RC));
        return true;
    });
}

bool AnnotImpl::setAuthorW(const char16_t* text)
{
    return text && setAuthor(QString::fromUtf16(text).toUtf8().constData());
}

bool AnnotImpl::setSubjectW(const char16_t* text)
{
    return text && setSubject(QString::fromUtf16(text).toUtf8().constData());
}

std::string AnnotImpl::date(int which) const
{
    if (!dateKey(which))
        return {};
    // A date that cannot be understood comes back empty, like a missing one, so callers see the
    // normal form or nothing.
    std::string raw = text(which == 0 ? "CreationDate" : "M");
    std::string normal;
    return normaliseDate(raw.c_str(), normal) ? normal : std::string();
}

bool AnnotImpl::setDate(const char* pdfDate, int which)
{
    std::string normal;
    if (!dateKey(which) || !normaliseDate(pdfDate, normal))
        return false;
    // Stored in the normal form, whatever form it came in, so date() returns the very text written
    // here.
    return setText(which == 0 ? "CreationDate" : "M", normal.c_str());
}

namespace {

// A /C or /IC array of 1, 3 or 4 components as 0x00BBGGRR; false for any other length.
bool bgrOf(const float* c, int n, uint32_t& bgr)
{
    // One component is grey, three are RGB and four are CMYK, where black darkens each channel: 0
    // 1 1 0 becomes pure red, 0x0000FF. For another length, such as the empty array that means no
    // colour, `bgr` is left alone.
    if (n == 1)
        bgr = toBgr(c[0], c[0], c[0]);
    else if (n == 3)
        bgr = toBgr(c[0], c[1], c[2]);
    else if (n == 4)
        bgr = toBgr((1 - c[0]) * (1 - c[3]), (1 - c[1]) * (1 - c[3]), (1 - c[2]) * (1 - c[3]));
    return n == 1 || n == 3 || n == 4;
}

int readColour(fz_context* ctx, pdf_obj* dict, pdf_obj* key, float* c)
{
    pdf_obj* arr = pdf_dict_get(ctx, dict, key);
    const int n = pdf_array_len(ctx, arr);
    // At most four values are stored, but the full length is returned, so that bgrOf refuses an
    // array of five instead of reading it as CMYK. The caller's array must hold four.
    for (int i = 0; i < n && i < 4; ++i)
        c[i] = pdf_array_get_real(ctx, arr, i);
    return n;
}

float readOpacity(fz_context* ctx, pdf_obj* dict)
{
    pdf_obj* ca = pdf_dict_get(ctx, dict, PDF_NAME(CA));
    return pdf_is_number(ctx, ca) ? fz_clamp(pdf_to_real(ctx, ca), 0.f, 1.f) : 1.f;
}

float readBorderWidth(fz_context* ctx, pdf_obj* dict)
{
    pdf_obj* bs = pdf_dict_get(ctx, dict, PDF_NAME(BS));
    pdf_obj* border = pdf_dict_get(ctx, dict, PDF_NAME(Border));
    // /BS comes first, then the third number of /Border, then the default of 1: /Border [0 0 2]
    // without a /BS width gives 2.
    if (pdf_is_number(ctx, pdf_dict_get(ctx, bs, PDF_NAME(W))))
        return pdf_dict_get_real(ctx, bs, PDF_NAME(W));
    if (pdf_array_len(ctx, border) >= 3)
        return pdf_array_get_real(ctx, border, 2);
    return 1.f;
}

int readBorderStyle(fz_context* ctx, pdf_obj* dict)
{
    // 5 stands for a dashed border and 1 for the rest, as in setBorderStyle; bevelled, inset and
    // underlined borders read as 1.
    return pdf_name_eq(ctx, pdf_dict_getp(ctx, dict, "BS/S"), PDF_NAME(D)) ? 5 : 1;
}

} // namespace

bool AnnotImpl::colorOf(const char* key, uint32_t& bgr) const
{
    float c[4] = {0, 0, 0, 0};
    int n = 0;
    if (!read([&c, &n, key](fz_context* ctx, pdf_obj* dict) {
            // "C" is the annotation's own colour; another key means the fill colour, /IC.
            n = readColour(ctx, dict, strcmp(key, "C") == 0 ? PDF_NAME(C) : PDF_NAME(IC), c);
            return true;
        }))
        return false;
    return bgrOf(c, n, bgr);
}

bool AnnotImpl::readFields(AnnotFields& out) const
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return false;
    // One lock and one load serve all the fields, so they describe the same moment. These names
    // index `keys`, `texts` and `values` alike, and the three must keep one order.
    enum { Contents, Name, Aux, Author, Subject, Created, Modified, TextCount };
    // Names of MuPDF's table compare by pointer; the others go by text.
    pdf_obj* const keys[TextCount] = {PDF_NAME(Contents),     nullptr,    nullptr, PDF_NAME(T), nullptr,
                                      PDF_NAME(CreationDate), PDF_NAME(M)};
    static const char* const texts[TextCount] = {"Contents", "NM", kAuxKey, "T", "Subj", "CreationDate", "M"};
    // MuPDF allocates these strings, and `take` frees them. Each slot has to pass through it once
    // on both the success and the failure path, or its memory is lost.
    char* values[TextCount] = {};
    float colour[4] = {0, 0, 0, 0};
    float fill[4] = {0, 0, 0, 0};
    int colourCount = 0;
    int fillCount = 0;
    int subtype = 0;
    int replyTo = 0;
    fz_rect r = fz_empty_rect;
    float opacity = 1.f;
    float width = 1.f;
    int style = 1;
    fz_rect popupBox = fz_empty_rect;
    bool hasPopup = false;
    const int self = m_objNum;
    const bool ok = read([&](fz_context* c, pdf_obj* dict) {
        subtype = subtypeOf(c, dict);
        r = pdf_dict_get_rect(c, dict, PDF_NAME(Rect));
        for (int i = 0; i < TextCount; ++i) {
            pdf_obj* value = keys[i] ? pdf_dict_get(c, dict, keys[i]) : pdf_dict_gets(c, dict, texts[i]);
            if (pdf_is_string(c, value))
                values[i] = pdf_new_utf8_from_pdf_string_obj(c, value);
        }
        colourCount = readColour(c, dict, PDF_NAME(C), colour);
        fillCount = readColour(c, dict, PDF_NAME(IC), fill);
        opacity = readOpacity(c, dict);
        width = readBorderWidth(c, dict);
        style = readBorderStyle(c, dict);
        pdf_obj* parent = pdf_dict_get(c, dict, PDF_NAME(IRT));
        // The same rule as in inReplyTo: the parent must be a separate object that resolves to a
        // dictionary, and an annotation that names itself counts as no reply.
        if (pdf_is_indirect(c, parent) && pdf_is_dict(c, parent) && pdf_to_num(c, parent) != self)
            replyTo = pdf_to_num(c, parent);
        // A pop-up reports no pop-up rectangle here; its own box is already in `rect`.
        // popupRect(), by contrast, answers for the pop-up itself.
        if (subtype != OVD_ANNOT_POPUP && popupNum(c, dict)) {
            popupBox = pdf_dict_get_rect(c, pdf_dict_get(c, dict, PDF_NAME(Popup)), PDF_NAME(Rect));
            hasPopup = !fz_is_empty_rect(popupBox);
        }
        return true;
    });
    auto take = [ctx, &values](int i) {
        std::string text = values[i] ? values[i] : "";
        fz_free(ctx, values[i]);
        values[i] = nullptr;
        return text;
    };
    // An error halfway may have left some strings converted, so they are freed before giving up.
    // `out` has not been touched at this point.
    if (!ok) {
        for (int i = 0; i < TextCount; ++i)
            take(i);
        return false;
    }
    out.subtype = subtype;
    out.inReplyTo = replyTo > 0 ? uint64_t(replyTo) : 0;
    out.hasRect = !fz_is_empty_rect(r);
    out.rect = {r.x0, r.y0, r.x1, r.y1};
    out.contents = take(Contents);
    out.name = take(Name);
    out.auxText = take(Aux);
    out.author = take(Author);
    out.subject = take(Subject);
    for (int which : {0, 1}) {
        const std::string raw = take(which == 0 ? Created : Modified);
        std::string normal;
        (which == 0 ? out.created : out.modified) = normaliseDate(raw.c_str(), normal) ? normal : std::string();
    }
    // Without a readable colour the flag is false and out.color keeps the value it had.
    out.hasColor = bgrOf(colour, colourCount, out.color);
    out.hasFillColor = bgrOf(fill, fillCount, out.fillColor);
    out.opacity = opacity;
    out.borderWidth = width;
    out.borderStyle = style;
    out.hasPopupRect = hasPopup;
    out.popupRect = {popupBox.x0, popupBox.y0, popupBox.x1, popupBox.y1};
    return true;
}

bool AnnotImpl::setColorOf(const char* key, uint32_t bgr)
{
    pdf_obj* name = strcmp(key, "C") == 0 ? PDF_NAME(C) : PDF_NAME(IC);
    return edit([name, bgr](fz_context* ctx, pdf_document*, pdf_obj* dict) {
        putColor(ctx, dict, name, bgr);
        return true;
    });
}

bool AnnotImpl::clearFillColor()
{
    return edit([](fz_context* ctx, pdf_document*, pdf_obj* dict) {
        // Removing the entry is what makes colorOf and readFields report that there is no fill.
        pdf_dict_del(ctx, dict, PDF_NAME(IC));
        return true;
    });
}

float AnnotImpl::opacity() const
{
    float value = 1.f;
    read([&value](fz_context* ctx, pdf_obj* dict) {
        value = readOpacity(ctx, dict);
        return true;
    });
    return value;
}

bool AnnotImpl::setOpacity(float opacity)
{
    if (!finite(opacity))
        return false;
    // A value outside the range is pulled to its nearer end instead of being refused.
    const float value = fz_clamp(opacity, 0.f, 1.f);
    return edit([value](fz_context* ctx, pdf_document*, pdf_obj* dict) {
        pdf_dict_put_real(ctx, dict, PDF_NAME(CA), value);
        return true;
    });
}

float AnnotImpl::borderWidth() const
{
    // 0 is returned when the annotation cannot be read, whereas one that states no width gives 1.
    float value = 0.f;
    read([&value](fz_context* ctx, pdf_obj* dict) {
        value = readBorderWidth(ctx, dict);
        return true;
    });
    return value;
}

bool AnnotImpl::setBorderWidth(float width)
{
    if (!finite(width) || width < 0)
        return false;
    return edit([width](fz_context* ctx, pdf_document*, pdf_obj* dict) {
        pdf_obj* bs = pdf_dict_get(ctx, dict, PDF_NAME(BS));
        // An existing /BS is changed in place, so that its style and dash pattern survive a new
        // width.
        if (!pdf_is_dict(ctx, bs))
            bs = pdf_dict_put_dict(ctx, dict, PDF_NAME(BS), 2);
        pdf_dict_put_real(ctx, bs, PDF_NAME(W), width);
        // /BS wins over /Border; a second width there only confuses other readers.
        pdf_dict_del(ctx, dict, PDF_NAME(Border));
        return true;
    });
}

int AnnotImpl::borderStyle() const
{
    int style = 1;
    read([&style](fz_context* ctx, pdf_obj* dict) {
        style = readBorderStyle(ctx, dict);
        return true;
    });
    return style;
}

bool AnnotImpl::setBorderStyle(int style)
{
    return edit([style](fz_context* ctx, pdf_document*, pdf_obj* dict) {
        pdf_obj* bs = pdf_dict_get(ctx, dict, PDF_NAME(BS));
        if (!pdf_is_dict(ctx, bs))
            bs = pdf_dict_put_dict(ctx, dict, PDF_NAME(BS), 3);
        // Style 5 writes a dash of 3 on and 3 off; another number means solid. The old dash array
        // is then removed, so that it does not linger beside a solid style.
        if (style == 5) {
            pdf_dict_put(ctx, bs, PDF_NAME(S), PDF_NAME(D));
            pdf_obj* dash = pdf_dict_put_array(ctx, bs, PDF_NAME(D), 2);
            pdf_array_push_int(ctx, dash, 3);
            pdf_array_push_int(ctx, dash, 3);
        } else {
            pdf_dict_put(ctx, bs, PDF_NAME(S), PDF_NAME(S));
            pdf_dict_del(ctx, bs, PDF_NAME(D));
        }
        return true;
    });
}

int AnnotImpl::popupNum(fz_context* ctx, pdf_obj* dict) const
{
    // A pop-up answers with its own number, and callers that want a different object rule that
    // subtype out first. For the others the entry must be a reference to a dictionary, else the
    // result is 0.
    if (subtypeOf(ctx, dict) == OVD_ANNOT_POPUP)
        return m_objNum;
    pdf_obj* popup = pdf_dict_get(ctx, dict, PDF_NAME(Popup));
    return pdf_is_indirect(ctx, popup) && pdf_is_dict(ctx, popup) ? pdf_to_num(ctx, popup) : 0;
}

IAnnot* AnnotImpl::popup()
{
    int num = 0;
    read([this, &num](fz_context* ctx, pdf_obj* dict) {
        if (subtypeOf(ctx, dict) != OVD_ANNOT_POPUP)
            num = popupNum(ctx, dict);
        return true;
    });
    if (num <= 0)
        return nullptr;
    // read has given up its lock, so it is taken again to reach the map of wrappers, and the
    // document is tested anew. A wrapper made here starts on this annotation's page.
    std::lock_guard lock(m_core->mutex);
    return m_core->pdf ? annotWrapper(m_core, num, m_pageObjNum) : nullptr;
}

bool AnnotImpl::setPopup(IAnnot* popup)
{
    auto* other = dynamic_cast<AnnotImpl*>(popup);
    // A null pop-up is allowed and clears the link. Another one must be a wrapper of the same
    // document, not this annotation itself, and a pop-up by subtype.
    if (popup && (!other || other->m_core != m_core || other == this || other->subtype() != OVD_ANNOT_POPUP))
        return false;
    const int popupObj = other ? other->m_objNum : 0;
    const int self = m_objNum;
    return edit([popupObj, self](fz_context* ctx, pdf_document* doc, pdf_obj* dict) {
        // The old pop-up loses its way back first; otherwise it would go on naming this annotation
        // as its parent after the link has moved.
        if (pdf_obj* old = pdf_dict_get(ctx, dict, PDF_NAME(Popup)); pdf_is_dict(ctx, old))
            pdf_dict_del(ctx, old, PDF_NAME(Parent));
        if (!popupObj) {
            pdf_dict_del(ctx, dict, PDF_NAME(Popup));
            return true;
        }
        pdf_dict_put_drop(ctx, dict, PDF_NAME(Popup), pdf_new_indirect(ctx, doc, popupObj, 0));
        // Read back through the new reference, so the entries set next land in the pop-up's own
        // object. The link is kept in both directions, /Popup here and /Parent there. /Annots is
        // not changed.
        pdf_obj* popupDict = pdf_dict_get(ctx, dict, PDF_NAME(Popup));
        pdf_dict_put_drop(ctx, popupDict, PDF_NAME(Parent), pdf_new_indirect(ctx, doc, self, 0));
        if (pdf_obj* page = pdf_dict_get(ctx, dict, PDF_NAME(P)))
            pdf_dict_put(ctx, popupDict, PDF_NAME(P), page);
        return true;
    });
}

uint64_t AnnotImpl::inReplyTo() const
{
    int num = 0;
    read([this, &num](fz_context* ctx, pdf_obj* dict) {
        pdf_obj* parent = pdf_dict_get(ctx, dict, PDF_NAME(IRT));
        if (pdf_is_indirect(ctx, parent) && pdf_is_dict(ctx, parent) && pdf_to_num(ctx, parent) != m_objNum)
            num = pdf_to_num(ctx, parent);
        return true;
    });
    return num > 0 ? uint64_t(num) : 0;
}

bool AnnotImpl::popupRect(PDSDK_FloatBox& box) const
{
    fz_rect r = fz_empty_rect;
    bool found = false;
    read([this, &r, &found](fz_context* ctx, pdf_obj* dict) {
        // The pop-up itself and the annotation that owns it can both be asked. The box has meaning
        // only when the result is true.
        pdf_obj* target = subtypeOf(ctx, dict) == OVD_ANNOT_POPUP ? dict : nullptr;
        if (!target && popupNum(ctx, dict))
            target = pdf_dict_get(ctx, dict, PDF_NAME(Popup));
        if (target) {
            r = pdf_dict_get_rect(ctx, target, PDF_NAME(Rect));
            found = true;
        }
        return true;
    });
    box = {r.x0, r.y0, r.x1, r.y1};
    return found && !fz_is_empty_rect(r);
}

bool AnnotImpl::setPopupRect(float left, float bottom, float right, float top)
{
    if (!finite(left) || !finite(bottom) || !finite(right) || !finite(top))
        return false;
    const fz_rect r = fz_make_rect(std::min(left, right), std::min(bottom, top), std::max(left, right),
                                   std::max(bottom, top));
    return edit([this, r](fz_context* ctx, pdf_document*, pdf_obj* dict) {
        pdf_obj* target = subtypeOf(ctx, dict) == OVD_ANNOT_POPUP ? dict : nullptr;
        if (!target && popupNum(ctx, dict))
            target = pdf_dict_get(ctx, dict, PDF_NAME(Popup));
        // Without a pop-up the edit fails and none is created; setPopup has to come first.
        if (!target)
            return false;
        pdf_dict_put_rect(ctx, target, PDF_NAME(Rect), r);
        return true;
    });
}

bool AnnotImpl::setPopupOpen(bool open)
{
    return edit([this, open](fz_context* ctx, pdf_document*, pdf_obj* dict) {
        pdf_obj* target = subtypeOf(ctx, dict) == OVD_ANNOT_POPUP ? dict : nullptr;
        if (!target && popupNum(ctx, dict))
            target = pdf_dict_get(ctx, dict, PDF_NAME(Popup));
        if (!target)
            return false;
        pdf_dict_put_bool(ctx, target, PDF_NAME(Open), open);
        return true;
    });
}

bool AnnotImpl::setDefaultAppearance(const char* fontName, float size, uint32_t textBgr)
{
    if (!finite(size) || size <= 0)
        return false;
    // PDF wants the colour as fractions of 1: 0x0000FF becomes "1 0 0 rg".
    char da[96];
    snprintf(da, sizeof da, "/Helv %g Tf %g %g %g rg", size, (textBgr & 0xFF) / 255.0, ((textBgr >> 8) & 0xFF) / 255.0,
             ((textBgr >> 16) & 0xFF) / 255.0);
    // The face itself goes into the default style, which names any font; /DA keeps a standard one.
    char ds[160];
    snprintf(ds, sizeof ds, "font: '%s' %gpt; color:#%02X%02X%02X", fontName ? fontName : "Helvetica", size,
             textBgr & 0xFF, (textBgr >> 8) & 0xFF, (textBgr >> 16) & 0xFF);
    const std::string daText(da);
    const std::string dsText(ds);
    if (!setText("DA", daText.c_str()) || !setText("DS", dsText.c_str()))
        return false;
    // Red and blue change places for the rich text's colour: 0x0080FF becomes 0xFFFF8000, fully
    // opaque.
    const uint32_t argb = 0xFF000000u | ((textBgr & 0xFF) << 16) | (textBgr & 0xFF00) | ((textBgr >> 16) & 0xFF);
    return edit([this, fontName, size, argb](fz_context* ctx, pdf_document*, pdf_obj* dict) {
        // A box that already holds rich text keeps defaults of its own, which have to follow /DA
        // and /DS.
        if (isRichFreeText(ctx, *m_core, m_objNum, dict))
            setFreeTextDefaults(ctx, *m_core, m_objNum, dict, fontName, size, argb);
        return true;
    });
}

bool AnnotImpl::setFreeTextMode(bool on, int)
{
    // Switching off changes nothing in the document; the result only tells whether the annotation
    // still exists.
    if (!on)
        return isLive();
    // The paragraph marks the box as rich text: from now on its appearance is ours.
    return edit([this](fz_context* ctx, pdf_document*, pdf_obj* dict) {
        return freeTextParagraph(ctx, *m_core, m_objNum, dict) != nullptr;
    });
}

bool AnnotImpl::commitFreeText()
{
    return edit([this](fz_context* ctx, pdf_document*, pdf_obj* dict) {
        // Writes the rich text into the dictionary at once and fails for a box that has none. As
        // it goes through edit, success marks the wrapper stale all the same.
        return isRichFreeText(ctx, *m_core, m_objNum, dict) && writeRichFreeText(ctx, *m_core, m_objNum, dict);
    });
}

IParagraph* AnnotImpl::paragraph()
{
    IParagraph* result = nullptr;
    // Goes through edit rather than read, so merely asking for the paragraph marks the appearance
    // stale.
    edit([this, &result](fz_context* ctx, pdf_document*, pdf_obj* dict) {
        result = freeTextParagraph(ctx, *m_core, m_objNum, dict);
        return result != nullptr;
    });
    return result;
}

bool AnnotImpl::setImageFile(const char* utf8Path, int length)
{
    if (!utf8Path || length < 0)
        return false;
    // A length of 0 means that the path ends at its zero byte.
    const std::string path = length > 0 ? std::string(utf8Path, static_cast<size_t>(length)) : std::string(utf8Path);
    // The engine reads no SVG: such a picture is drawn here and handed over as a PNG.
    const QByteArray drawn = isSvgPath(path) ? svgAsPng(path) : QByteArray();
    // A drawing that cannot be rendered ends the call before the document is touched.
    if (isSvgPath(path) && drawn.isEmpty())
        return false;
    const char* p = path.c_str();
    const unsigned char* data = reinterpret_cast<const unsigned char*>(drawn.constData());
    const size_t size = static_cast<size_t>(drawn.size());
    return edit([p, data, size](fz_context* ctx, pdf_document* doc, pdf_obj* dict) {
        if (subtypeOf(ctx, dict) != OVD_ANNOT_STAMP)
            return false;
        // Made ahead of fz_try: if the file cannot be decoded, the error leaves for edit's own
        // handler and nothing is left here to drop.
        fz_image* image = size ? imageFromMemory(ctx, data, size) : fz_new_image_from_file(ctx, p);
        pdf_obj* ref = nullptr;
        fz_var(ref);
        fz_try(ctx)
        {
            ref = pdf_add_image(ctx, doc, image);
            // A stamp that has a /Name keeps it.
            if (!pdf_dict_get(ctx, dict, PDF_NAME(Name)))
                pdf_dict_put_name(ctx, dict, PDF_NAME(Name), kStickerName);
            // Drawn with the rectangle of this moment. If the rectangle is set later, the stale
            // mark leads to rebuildAppearance, which finds the picture and fits it again, so the
            // two calls can come in either order.
            writePictureAppearance(ctx, doc, dict, ref);
        }
        fz_always(ctx)
        {
            pdf_drop_obj(ctx, ref);
            fz_drop_image(ctx, image);
        }
        fz_catch(ctx) fz_rethrow(ctx);
        return true;
    });
}

// The caller holds the lock and wraps the call in fz_try, as an error leaves from here.
void AnnotImpl::rebuildAppearance(fz_context* ctx, pdf_annot* annot)
{
    pdf_obj* dict = pdf_annot_obj(ctx, annot);
    const int kind = subtypeOf(ctx, dict);
    // Cleared before the work: after a failure this mark does not send each later refresh into the
    // same error, and the next successful edit sets it again.
    m_stale = false;
    // For these three subtypes no appearance is drawn here.
    if (kind == OVD_ANNOT_POPUP || kind == OVD_ANNOT_LINK || kind == OVD_ANNOT_WIDGET)
        return;
    if (kind == OVD_ANNOT_FREETEXT && isRichFreeText(ctx, *m_core, m_objNum, dict)) {
        // MuPDF's free-text appearance would flatten the rich text to /Contents.
        if (!writeRichFreeText(ctx, *m_core, m_objNum, dict))
            fz_throw(ctx, FZ_ERROR_GENERIC, "the text box's appearance cannot be written");
        return;
    }
    if (pdf_obj* picture = kind == OVD_ANNOT_STAMP ? ownPicture(ctx, dict) : nullptr) {
        // MuPDF would draw a stamp of its own over the picture.
        pdf_obj* keep = pdf_keep_obj(ctx, picture);
        // `keep` is a reference of our own, since the call replaces the /AP through which the
        // picture was found.
        fz_try(ctx) writePictureAppearance(ctx, m_core->pdf, dict, keep);
        fz_always(ctx) pdf_drop_obj(ctx, keep);
        fz_catch(ctx) fz_rethrow(ctx);
        return;
    }
    // Without the dirty mark MuPDF only makes a display copy that never reaches the file.
    const fz_rect rect = pdf_dict_get_rect(ctx, dict, PDF_NAME(Rect));
    pdf_dirty_annot(ctx, annot);
    pdf_update_annot(ctx, annot);
    // MuPDF fits some boxes to its drawing (a note's icon); the box the user gave stays, and the
    // appearance is drawn into it.
    if (isBoxShaped(kind) && !fz_is_empty_rect(rect)) {
        // Compared first, so that a box MuPDF left alone is not written again. Lines, ink and the
        // like are not restored: they keep the rectangle that MuPDF computed.
        const fz_rect now = pdf_dict_get_rect(ctx, dict, PDF_NAME(Rect));
        if (now.x0 != rect.x0 || now.y0 != rect.y0 || now.x1 != rect.x1 || now.y1 != rect.y1)
            pdf_dict_put_rect(ctx, dict, PDF_NAME(Rect), rect);
    }
}

bool AnnotImpl::updateAppearance()
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return false;
    std::lock_guard lock(m_core->mutex);
    m_core->settleBeforeChange(ctx);
    if (!m_core->pdf)
        return false;
    pdf_page* page = nullptr;
    bool owned = false;
    bool ok = false;
    fz_var(page);
    fz_var(owned);
    fz_var(ok);
    fz_try(ctx)
    {
        // Rebuilds whether or not the wrapper is stale. The result is false when the page does not
        // list the annotation, for instance after remove.
        page = pageOf(ctx, m_core, m_pageObjNum, owned);
        if (pdf_annot* annot = page ? findAnnot(ctx, page, m_objNum) : nullptr) {
            rebuildAppearance(ctx, annot);
            ok = true;
        }
    }
    fz_always(ctx)
    {
        if (owned)
            fz_drop_page(ctx, &page->super);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "updating an annotation appearance");
        ok = false;
    }
    return ok;
}

// The page's annotations in the order of /Annots, which is the drawing order. The caller holds the
// lock.
std::vector<int> AnnotManagerImpl::annotObjects(fz_context* ctx)
{
    std::vector<int> result;
    DocCore* core = m_page->core().get();
    if (!core->pdf)
        return result;
    pdf_obj* page = nullptr;
    fz_var(page);
    fz_try(ctx)
    {
        page = pdf_load_object(ctx, core->pdf, m_page->objNum());
        pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
        const int n = pdf_array_len(ctx, annots);
        for (int i = 0; i < n; ++i) {
            pdf_obj* a = pdf_array_get(ctx, annots, i);
            // Wrappers and handles work by object number, so an entry written directly into the
            // array is left out. With one direct entry followed by objects 12 and 15, annot(0) is
            // object 12.
            if (pdf_is_indirect(ctx, a) && pdf_is_dict(ctx, a))
                result.push_back(pdf_to_num(ctx, a));
        }
    }
    fz_always(ctx) pdf_drop_obj(ctx, page);
    fz_catch(ctx)
    {
        logCaught(ctx, "reading annotations");
        // A list cut short by an error would shift the meaning of the indexes, so it is emptied.
        result.clear();
    }
    return result;
}

AnnotImpl* AnnotManagerImpl::wrapper(int objNum) { return annotWrapper(m_page->core().get(), objNum, m_page->objNum()); }

int AnnotManagerImpl::count()
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return 0;
    std::lock_guard lock(m_page->core()->mutex);
    return static_cast<int>(annotObjects(ctx).size());
}

IAnnot* AnnotManagerImpl::annot(int index)
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return nullptr;
    std::lock_guard lock(m_page->core()->mutex);
    // Indexes count the entries of this list, not those of /Annots, and agree with count(). They
    // shift when an annotation is removed or inserted; handles do not.
    const std::vector<int> objects = annotObjects(ctx);
    if (index < 0 || index >= static_cast<int>(objects.size()))
        return nullptr;
    return wrapper(objects[index]);
}

std::vector<IAnnot*> AnnotManagerImpl::annots()
{
    std::vector<IAnnot*> result;
    fz_context* ctx = threadContext();
    if (!ctx)
        return result;
    std::lock_guard lock(m_page->core()->mutex);
    for (int num : annotObjects(ctx))
        if (AnnotImpl* a = wrapper(num))
            result.push_back(a);
    return result;
}

IAnnot* AnnotManagerImpl::byHandle(uint64_t handle)
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return nullptr;
    std::lock_guard lock(m_page->core()->mutex);
    // The handle is the object number, and the page's own list alone is searched: an annotation of
    // another page, or one that was removed, gives null.
    for (int num : annotObjects(ctx))
        if (static_cast<uint64_t>(num) == handle)
            return wrapper(num);
    return nullptr;
}

IAnnot* AnnotManagerImpl::annotAtPoint(float x, float y)
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return nullptr;
    std::lock_guard lock(m_page->core()->mutex);
    const std::vector<int> objects = annotObjects(ctx);
    // Later entries are drawn on top, so search from the end.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        AnnotImpl* a = wrapper(*it);
        PDSDK_FloatBox box;
        // subtype() and rect() take the core's lock again while it is held here, so this relies on
        // a mutex that one thread may lock more than once. Pop-ups and annotations with an empty
        // rectangle cannot be hit.
        if (a->subtype() == OVD_ANNOT_POPUP || !a->rect(box))
            continue;
        if (x >= box.left && x <= box.right && y >= box.bottom && y <= box.top)
            return a;
    }
    return nullptr;
}

void AnnotManagerImpl::setScale(int, float sx, float sy, int)
{
    std::lock_guard lock(m_page->core()->mutex);
    m_scaleX = sx;
    m_scaleY = sy;
}

bool AnnotManagerImpl::drawAnnots(IDevice* device, const IMatrix* matrix)
{
    // A device or matrix of a foreign class, or a null one, fails the cast and is refused.
    auto* raster = dynamic_cast<RasterDeviceImpl*>(device);
    auto* m = dynamic_cast<const MatrixImpl*>(matrix);
    if (!raster || !m)
        return false;
    return drawPageAnnots(m_page, *raster, m->value());
}

IAnnot* AnnotManagerImpl::create(int subtype)
{
    const SubtypeEntry* entry = entryOf(subtype);
    fz_context* ctx = threadContext();
    if (!ctx || !entry || !entry->creatable)
        return nullptr;
    DocCore* core = m_page->core().get();
    std::lock_guard lock(core->mutex);
    core->settleBeforeChange(ctx);
    pdf_page* page = core->pdf ? m_page->loadedPage(ctx) : nullptr;
    if (!page)
        return nullptr;
    // Name and date are made outside fz_try and handed over as finished strings.
    const int num = createAnnotObject(ctx, page, *entry, freshAnnotName(), nowDate());
    if (num <= 0)
        return nullptr;
    AnnotImpl* result = wrapper(num);
    // Needed because a wrapper for this number may exist already with another page.
    result->setPageObjNum(m_page->objNum());
    // No appearance is drawn yet. The caller sets geometry and colours first, and the next refresh
    // draws the result once.
    result->markStale();
    return result;
}

bool AnnotManagerImpl::remove(uint64_t handle)
{
    fz_context* ctx = threadContext();
    DocCore* core = m_page->core().get();
    // Object numbers are int, so a larger handle would be cut to the number of some other object
    // by the cast below.
    if (!ctx || handle == 0 || handle > INT32_MAX)
        return false;
    std::lock_guard lock(core->mutex);
    core->settleBeforeChange(ctx);
    if (!core->pdf)
        return false;
    const int num = static_cast<int>(handle);
    pdf_obj* page = nullptr;
    bool removed = false;
    fz_var(page);
    fz_var(removed);
    fz_try(ctx)
    {
        page = pdf_load_object(ctx, core->pdf, m_page->objNum());
        pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
        const int at = indexIn(ctx, annots, num);
        if (at >= 0) {
            // Fetched before the deletion, after which index `at` means another entry.
            pdf_obj* popup = pdf_dict_get(ctx, pdf_array_get(ctx, annots, at), PDF_NAME(Popup));
            pdf_array_delete(ctx, annots, at);
            if (pdf_is_indirect(ctx, popup)) {
                // Looked up after the first deletion, because the indexes have moved: in [7 8],
                // with 8 the pop-up of 7, it is then at 0. The objects themselves stay in the
                // document, which is what lets insert bring them back by handle.
                const int popupAt = indexIn(ctx, annots, pdf_to_num(ctx, popup));
                if (popupAt >= 0)
                    pdf_array_delete(ctx, annots, popupAt);
            }
            removed = true;
        }
    }
    fz_always(ctx) pdf_drop_obj(ctx, page);
    fz_catch(ctx)
    {
        logCaught(ctx, "removing an annotation");
        removed = false;
    }
    if (removed)
        m_page->reloadAnnotations(ctx);
    return removed;
}

IAnnot* AnnotManagerImpl::insert(int position, uint64_t handle)
{
    fz_context* ctx = threadContext();
    DocCore* core = m_page->core().get();
    if (!ctx || handle == 0 || handle > INT32_MAX)
        return nullptr;
    std::lock_guard lock(core->mutex);
    core->settleBeforeChange(ctx);
    if (!core->pdf)
        return nullptr;
    const int num = static_cast<int>(handle);
    const int pageNum = m_page->objNum();
    pdf_obj* page = nullptr;
    pdf_obj* annot = nullptr;
    bool inserted = false;
    bool drawn = false;
    fz_var(page);
    fz_var(annot);
    fz_var(inserted);
    fz_var(drawn);
    fz_try(ctx)
    {
        // A number past the end of the cross-reference table names no object and is not loaded.
        bool usable = num < pdf_xref_len(ctx, core->pdf);
        if (usable) {
            annot = pdf_load_object(ctx, core->pdf, num);
            const int kind = subtypeOf(ctx, annot);
            // Widgets are turned away here, as are dictionaries whose subtype has no row in the
            // table.
            usable = pdf_is_dict(ctx, annot) && kind != OVD_ANNOT_UNKNOWN && kind != OVD_ANNOT_WIDGET;
        }
        // One object twice in /Annots, here or on another page, is one annotation in two places.
        for (int i = 0; usable && i < core->pageCount(); ++i) {
            const int other = core->objAt(ctx, i);
            // This page is part of the search, so inserting an annotation it already lists fails
            // too. A page whose object is not found does not stand in the way.
            usable = other <= 0 || !pageLists(ctx, core->pdf, other, num);
        }
        if (usable) {
            page = pdf_load_object(ctx, core->pdf, pageNum);
            pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
            if (!pdf_is_array(ctx, annots))
                annots = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), 1);
            // A position outside the array is moved to its nearer end: -1 becomes 0, and 99 with
            // three entries becomes 3, behind the last.
            const int at = std::clamp(position, 0, pdf_array_len(ctx, annots));
            pdf_array_insert_drop(ctx, annots, pdf_new_indirect(ctx, core->pdf, num, 0), at);
            pdf_obj* pageRef = pdf_new_indirect(ctx, core->pdf, pageNum, 0);
            // /P is rewritten, since the annotation may come from another page.
            pdf_dict_put_drop(ctx, annot, PDF_NAME(P), pageRef);
            pdf_obj* popup = pdf_dict_get(ctx, annot, PDF_NAME(Popup));
            // The pop-up goes in right behind its annotation unless the page lists it already, and
            // takes over the same /P. This mirrors remove, which takes both out.
            if (pdf_is_indirect(ctx, popup) && pdf_is_dict(ctx, popup) && indexIn(ctx, annots, pdf_to_num(ctx, popup)) < 0) {
                pdf_array_insert(ctx, annots, popup, at + 1);
                pdf_dict_put(ctx, popup, PDF_NAME(P), pdf_dict_get(ctx, annot, PDF_NAME(P)));
            }
            // Noted while the dictionary is loaded; it is dropped before the wrapper is reached.
            drawn = pdf_dict_getp(ctx, annot, "AP/N") != nullptr;
            inserted = true;
        }
    }
    fz_always(ctx)
    {
        pdf_drop_obj(ctx, annot);
        pdf_drop_obj(ctx, page);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "inserting an annotation");
        inserted = false;
    }
    if (!inserted)
        return nullptr;
    // The array was changed behind the loaded page, whose annotation list has to be read again
    // before the new entry can be found there.
    m_page->reloadAnnotations(ctx);
    AnnotImpl* result = wrapper(num);
    // The wrapper may date from the time on another page, and updateAppearance looks the
    // annotation up by this number.
    result->setPageObjNum(pageNum);
    if (AnnotImpl* popup = dynamic_cast<AnnotImpl*>(result->popup()))
        popup->setPageObjNum(pageNum);
    // One that comes back with its appearance keeps it.
    if (!drawn)
        result->markStale();
    return result;
}

} // namespace ravelith
