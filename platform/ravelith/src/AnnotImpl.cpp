#include "AnnotImpl.h"

#include "Engine.h"
#include "MatrixImpl.h"
#include "PageImpl.h"
#include "RenderImpl.h"

#include <ravelith/RavelithTypes.h>

#include <cstring>

namespace ravelith {
namespace {

struct SubtypeName {
    const char* name;
    int number;
};

constexpr SubtypeName kSubtypes[] = {
    {"Text", OVD_ANNOT_TEXT},           {"Link", OVD_ANNOT_LINK},
    {"FreeText", OVD_ANNOT_FREETEXT},   {"Line", OVD_ANNOT_LINE},
    {"Square", OVD_ANNOT_SQUARE},       {"Circle", OVD_ANNOT_CIRCLE},
    {"Polygon", OVD_ANNOT_POLYGON},     {"PolyLine", OVD_ANNOT_POLYLINE},
    {"Ink", OVD_ANNOT_INK},             {"Highlight", OVD_ANNOT_HIGHLIGHT},
    {"Underline", OVD_ANNOT_UNDERLINE}, {"Squiggly", OVD_ANNOT_SQUIGGLY},
    {"StrikeOut", OVD_ANNOT_STRIKEOUT}, {"Caret", OVD_ANNOT_CARET},
    {"Stamp", OVD_ANNOT_STAMP},         {"Popup", OVD_ANNOT_POPUP},
    {"FileAttachment", OVD_ANNOT_FILEATTACHMENT}, {"Sound", OVD_ANNOT_SOUND},
    {"Movie", OVD_ANNOT_MOVIE},         {"Widget", OVD_ANNOT_WIDGET},
    {"Screen", OVD_ANNOT_SCREEN},       {"PrinterMark", OVD_ANNOT_PRINTERMARK},
    {"TrapNet", OVD_ANNOT_TRAPNET},     {"Watermark", OVD_ANNOT_WATERMARK},
    {"3D", OVD_ANNOT_3D},               {"Redact", OVD_ANNOT_REDACT},
};

uint32_t toBgr(float r, float g, float b)
{
    auto channel = [](float v) { return static_cast<uint32_t>(fz_clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
    return channel(r) | (channel(g) << 8) | (channel(b) << 16);
}

// Reads a dictionary entry by object number; all calls below hold the core's mutex.
pdf_obj* lookup(fz_context* ctx, pdf_document* doc, int objNum, pdf_obj* key)
{
    pdf_obj* dict = pdf_load_object(ctx, doc, objNum);
    pdf_obj* value = pdf_dict_get(ctx, dict, key);
    // The document's xref keeps the object alive; only our reference goes.
    pdf_drop_obj(ctx, dict);
    return value;
}

// The same for a key given as text (names outside MuPDF's table would have to be made and dropped).
pdf_obj* lookup(fz_context* ctx, pdf_document* doc, int objNum, const char* key)
{
    pdf_obj* dict = pdf_load_object(ctx, doc, objNum);
    pdf_obj* value = pdf_dict_gets(ctx, dict, key);
    pdf_drop_obj(ctx, dict);
    return value;
}

} // namespace

int annotSubtypeNumber(fz_context* ctx, pdf_obj* subtype)
{
    const char* name = pdf_to_name(ctx, subtype);
    for (const SubtypeName& s : kSubtypes)
        if (strcmp(s.name, name) == 0)
            return s.number;
    return OVD_ANNOT_UNKNOWN;
}

int AnnotImpl::subtype() const
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return 0;
    std::lock_guard lock(m_core->mutex);
    if (!m_core->pdf)
        return 0;
    int result = 0;
    fz_var(result);
    fz_try(ctx) result = annotSubtypeNumber(ctx, lookup(ctx, m_core->pdf, m_objNum, PDF_NAME(Subtype)));
    fz_catch(ctx) result = 0;
    return result;
}

bool AnnotImpl::rect(PDSDK_FloatBox& box) const
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return false;
    std::lock_guard lock(m_core->mutex);
    if (!m_core->pdf)
        return false;
    fz_rect r = fz_empty_rect;
    fz_var(r);
    fz_try(ctx) r = pdf_to_rect(ctx, lookup(ctx, m_core->pdf, m_objNum, PDF_NAME(Rect)));
    fz_catch(ctx) return false;
    box = {r.x0, r.y0, r.x1, r.y1};
    return !fz_is_empty_rect(r);
}

std::string AnnotImpl::text(const char* key) const
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return {};
    std::lock_guard lock(m_core->mutex);
    if (!m_core->pdf)
        return {};
    char* utf8 = nullptr;
    fz_var(utf8);
    fz_try(ctx) utf8 = pdf_new_utf8_from_pdf_string_obj(ctx, lookup(ctx, m_core->pdf, m_objNum, key));
    fz_catch(ctx) return {};
    std::string result = utf8 ? utf8 : "";
    fz_free(ctx, utf8);
    return result;
}

std::string AnnotImpl::contents() const { return text("Contents"); }
std::string AnnotImpl::author() const { return text("T"); }
std::string AnnotImpl::subject() const { return text("Subj"); }
std::string AnnotImpl::name() const { return text("NM"); }
std::string AnnotImpl::modificationDate() const { return text("M"); }

bool AnnotImpl::colorOf(pdf_obj* key, uint32_t& bgr) const
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return false;
    std::lock_guard lock(m_core->mutex);
    if (!m_core->pdf)
        return false;
    float c[4] = {0, 0, 0, 0};
    int n = 0;
    fz_var(n);
    fz_try(ctx)
    {
        pdf_obj* arr = lookup(ctx, m_core->pdf, m_objNum, key);
        n = pdf_array_len(ctx, arr);
        for (int i = 0; i < n && i < 4; ++i)
            c[i] = pdf_array_get_real(ctx, arr, i);
    }
    fz_catch(ctx) return false;
    if (n == 1)
        bgr = toBgr(c[0], c[0], c[0]);
    else if (n == 3)
        bgr = toBgr(c[0], c[1], c[2]);
    else if (n == 4)
        bgr = toBgr((1 - c[0]) * (1 - c[3]), (1 - c[1]) * (1 - c[3]), (1 - c[2]) * (1 - c[3]));
    return n == 1 || n == 3 || n == 4;
}

bool AnnotImpl::color(uint32_t& bgr) const { return colorOf(PDF_NAME(C), bgr); }
bool AnnotImpl::fillColor(uint32_t& bgr) const { return colorOf(PDF_NAME(IC), bgr); }

float AnnotImpl::opacity() const
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return 1.f;
    std::lock_guard lock(m_core->mutex);
    if (!m_core->pdf)
        return 1.f;
    float value = 1.f;
    fz_var(value);
    fz_try(ctx)
    {
        pdf_obj* ca = lookup(ctx, m_core->pdf, m_objNum, PDF_NAME(CA));
        if (pdf_is_number(ctx, ca))
            value = pdf_to_real(ctx, ca);
    }
    fz_catch(ctx) value = 1.f;
    return value;
}

float AnnotImpl::borderWidth() const
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return 0.f;
    std::lock_guard lock(m_core->mutex);
    if (!m_core->pdf)
        return 0.f;
    float value = 1.f;
    fz_var(value);
    fz_try(ctx)
    {
        pdf_obj* bs = lookup(ctx, m_core->pdf, m_objNum, PDF_NAME(BS));
        pdf_obj* border = lookup(ctx, m_core->pdf, m_objNum, PDF_NAME(Border));
        if (pdf_is_number(ctx, pdf_dict_get(ctx, bs, PDF_NAME(W))))
            value = pdf_dict_get_real(ctx, bs, PDF_NAME(W));
        else if (pdf_array_len(ctx, border) >= 3)
            value = pdf_array_get_real(ctx, border, 2);
    }
    fz_catch(ctx) value = 0.f;
    return value;
}

int AnnotImpl::pointCount() const
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return 0;
    std::lock_guard lock(m_core->mutex);
    if (!m_core->pdf)
        return 0;
    int n = 0;
    fz_var(n);
    fz_try(ctx)
    {
        pdf_obj* quads = lookup(ctx, m_core->pdf, m_objNum, PDF_NAME(QuadPoints));
        pdf_obj* vertices = lookup(ctx, m_core->pdf, m_objNum, PDF_NAME(Vertices));
        n = pdf_array_len(ctx, quads ? quads : vertices) / 2;
    }
    fz_catch(ctx) n = 0;
    return n;
}

bool AnnotImpl::points(PDSDK_FloatPoint* out, int count) const
{
    fz_context* ctx = threadContext();
    if (!ctx || !out)
        return false;
    std::lock_guard lock(m_core->mutex);
    if (!m_core->pdf)
        return false;
    bool ok = true;
    fz_try(ctx)
    {
        pdf_obj* quads = lookup(ctx, m_core->pdf, m_objNum, PDF_NAME(QuadPoints));
        pdf_obj* arr = quads ? quads : lookup(ctx, m_core->pdf, m_objNum, PDF_NAME(Vertices));
        const int n = pdf_array_len(ctx, arr) / 2;
        for (int i = 0; i < count; ++i) {
            out[i].x = i < n ? pdf_array_get_real(ctx, arr, 2 * i) : 0.f;
            out[i].y = i < n ? pdf_array_get_real(ctx, arr, 2 * i + 1) : 0.f;
        }
    }
    fz_catch(ctx) ok = false;
    return ok;
}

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
            if (pdf_is_indirect(ctx, a) && pdf_is_dict(ctx, a))
                result.push_back(pdf_to_num(ctx, a));
        }
    }
    fz_always(ctx) pdf_drop_obj(ctx, page);
    fz_catch(ctx)
    {
        logCaught(ctx, "reading annotations");
        result.clear();
    }
    return result;
}

AnnotImpl* AnnotManagerImpl::wrapper(int objNum)
{
    DocCore* core = m_page->core().get();
    auto& slot = core->annots[objNum];
    if (!slot)
        slot = std::make_unique<AnnotImpl>(core, objNum, m_page->objNum());
    return slot.get();
}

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
    const std::vector<int> objects = annotObjects(ctx);
    if (index < 0 || index >= static_cast<int>(objects.size()))
        return nullptr;
    return wrapper(objects[index]);
}

IAnnot* AnnotManagerImpl::byHandle(uint64_t handle)
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return nullptr;
    std::lock_guard lock(m_page->core()->mutex);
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
    auto* raster = dynamic_cast<RasterDeviceImpl*>(device);
    auto* m = dynamic_cast<const MatrixImpl*>(matrix);
    if (!raster || !m)
        return false;
    return drawPageAnnots(m_page, *raster, m->value());
}

} // namespace ravelith
