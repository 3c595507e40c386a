#include "content/PageContent.h"

#include "DocCore.h"
#include "Engine.h"
#include "PageObjects.h"
#include "content/EditFonts.h"
#include "content/Interpreter.h"
#include "content/ObjectCopy.h"
#include "content/ParagraphImpl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ravelith::content {
namespace {

std::string withoutSubsetTag(std::string name)
{
    // "ABCDEF+Calibri": six capitals and a plus sign.
    if (name.size() > 7 && name[6] == '+' &&
        std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
        name.erase(0, 7);
    return name;
}

bool nameHas(const std::string& name, const char* word)
{
    auto it = std::search(name.begin(), name.end(), word, word + std::strlen(word),
                          [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    return it != name.end();
}

struct Base14Metrics {
    const char* prefix;
    float ascent;
    float descent;
};

// Ascender and descender of the standard fonts' metrics, used for fonts that come without a
// descriptor (the face drawn in their place has other proportions).
constexpr Base14Metrics kBase14[] = {
    {"Helvetica", 0.718f, -0.207f},        {"Arial", 0.718f, -0.207f},
    {"Times-Bold", 0.676f, -0.205f},       {"Times-Italic", 0.683f, -0.205f},
    {"Times-BoldItalic", 0.683f, -0.205f}, {"Times", 0.683f, -0.217f},
    {"Courier", 0.629f, -0.157f},
};

} // namespace

DocFont::DocFont(fz_context* ctx, pdf_font_desc* desc, std::string name, bool hasDescriptor)
    : m_desc(desc), m_name(withoutSubsetTag(std::move(name)))
{
    fz_font* font = desc->font;
    usable = font && !font->t3procs && desc->wmode == 0;
    if (m_name.empty() && font)
        m_name = withoutSubsetTag(fz_font_name(ctx, font));
    bold = (desc->flags & (1 << 18)) || (font && fz_font_is_bold(ctx, font)) || nameHas(m_name, "bold") ||
           nameHas(m_name, "black") || nameHas(m_name, "heavy") || nameHas(m_name, "semibold");
    italic = (desc->flags & (1 << 6)) || (font && fz_font_is_italic(ctx, font)) || nameHas(m_name, "italic") ||
             nameHas(m_name, "oblique");
    mono = (desc->flags & 1) || (font && fz_font_is_monospaced(ctx, font)) || nameHas(m_name, "courier") ||
           nameHas(m_name, "mono") || nameHas(m_name, "cmtt");
    serif = !mono && fontNameIsSerif(m_name, (desc->flags & 2) != 0);
    // The descriptor's values when it has them, the standard metrics for a standard font without
    // one, else the face's own.
    const Base14Metrics* standard = nullptr;
    for (const Base14Metrics& m : kBase14)
        if (m_name.rfind(m.prefix, 0) == 0) {
            standard = &m;
            break;
        }
    if (!hasDescriptor && standard) {
        ascent = standard->ascent;
        descent = standard->descent;
    } else if (desc->ascent > 0 && desc->descent < 0 && desc->ascent - desc->descent < 3000) {
        ascent = desc->ascent / 1000.f;
        descent = desc->descent / 1000.f;
    } else if (font) {
        const float a = fz_font_ascender(ctx, font);
        const float d = fz_font_descender(ctx, font);
        if (a > 0 && d <= 0 && a - d < 3) {
            ascent = a;
            descent = d;
        }
    }
}

int PageContent::type3TextAt(float x, float y) const
{
    for (const Glyph& g : m_glyphs) {
        const DocFont* f = font(g.font);
        if (g.offered || !f || !f->desc() || !f->desc()->font || !f->desc()->font->t3procs)
            continue;
        // The glyph's cell: its advance along the baseline, a size up and a quarter size down.
        const float size = std::fabs(g.size);
        if (x >= std::min(g.x, g.x + g.width) - 0.5f && x <= std::max(g.x, g.x + g.width) + 0.5f &&
            y >= g.y - 0.25f * size && y <= g.y + size)
            return 1;
    }
    return 0;
}

DocFont::~DocFont()
{
    if (m_desc)
        if (fz_context* ctx = threadContext())
            pdf_drop_font(ctx, m_desc);
}

void DocFont::drop(fz_context* ctx)
{
    pdf_drop_font(ctx, m_desc);
    m_desc = nullptr;
}

std::u16string DocFont::wideFaceName() const
{
    std::u16string out;
    const auto* p = reinterpret_cast<const unsigned char*>(m_name.c_str());
    while (*p) {
        int rune = 0;
        p += fz_chartorune(&rune, reinterpret_cast<const char*>(p));
        if (rune > 0xFFFF) {
            out += static_cast<char16_t>(0xD800 + ((rune - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((rune - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(rune);
        }
    }
    return out;
}

PageContent::PageContent(DocCore* core, int pageObjNum) : m_core(core), m_pageObjNum(pageObjNum) {}

PageContent::~PageContent()
{
    fz_context* ctx = threadContext();
    if (ctx) {
        m_source.clear(ctx);
        for (PageObject& o : m_objects)
            pdf_drop_obj(ctx, o.xobject);
        for (auto& c : copies)
            c->drop(ctx);
    }
}

DocFont* PageContent::font(int index) const
{
    return index >= 0 && index < static_cast<int>(m_fonts.size()) ? m_fonts[index].get() : nullptr;
}

bool PageContent::build(fz_context* ctx, pdf_page* page)
{
    pdf_obj* resources = nullptr;
    pdf_obj* contents = nullptr;
    fz_var(resources);
    fz_var(contents);
    fz_try(ctx)
    {
        resources = pdf_page_resources(ctx, page);
        contents = pdf_page_contents(ctx, page);
        // The box the page is drawn in: the crop box within the media box, as the drawing code
        // settles it for boxes that are missing, empty or apart.
        fz_rect r;
        fz_matrix ignored;
        pdf_page_transform(ctx, page, &r, &ignored);
        boxBottom = r.y0;
        boxTop = r.y1;
        boxLeft = r.x0;
        boxRight = r.x1;
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "reading a page for its content");
        return false;
    }
    contentStreams.clear();
    if (pdf_is_stream(ctx, contents))
        contentStreams.push_back(pdf_to_num(ctx, contents));
    for (int k = 0; pdf_is_array(ctx, contents) && k < pdf_array_len(ctx, contents); ++k)
        if (pdf_is_stream(ctx, pdf_array_get(ctx, contents, k)))
            contentStreams.push_back(pdf_to_num(ctx, pdf_array_get(ctx, contents, k)));
    tokenise(ctx, page->doc, contents, resources, m_source);
    Interpreter(ctx, page->doc, resources, *this).run();
    m_nextObjectId = static_cast<int>(m_objects.size()) + 1;
    m_byIdStale = true;
    buildParagraphs(ctx, page->doc);
    return true;
}

void PageContent::ensureBoxes(fz_context* ctx, pdf_page* page)
{
    if (m_boxesMeasured || !page)
        return;
    m_boxesMeasured = true;
    // Boxes as the drawing code sees them (stroke widths, glyph outlines, form content). The
    // drawing walk meets the objects in the same order; kinds are matched in case a damaged
    // stream made the two readers part ways.
    std::vector<PageObjectInfo> drawn;
    scanPageObjects(ctx, page, drawn);
    size_t d = 0;
    for (PageObject& object : m_objects) {
        size_t look = d;
        while (look < drawn.size() && look < d + 8 && drawn[look].kind != object.kind)
            ++look;
        if (look < drawn.size() && drawn[look].kind == object.kind) {
            object.box = drawn[look].box;
            d = look + 1;
        }
    }
}

const PageObject* PageContent::objectById(int id) const
{
    return const_cast<PageContent*>(this)->find(id);
}

void PageContent::refreshIndex() const
{
    if (!m_byIdStale)
        return;
    m_byId.clear();
    m_live.clear();
    for (size_t i = 0; i < m_objects.size(); ++i) {
        m_byId.emplace(m_objects[i].id, i);
        if (!m_objects[i].removed)
            m_live.push_back(i);
    }
    m_byIdStale = false;
}

int PageContent::indexOfId(int id) const
{
    refreshIndex();
    auto it = m_byId.find(id);
    return it == m_byId.end() ? -1 : static_cast<int>(it->second);
}

PageObject* PageContent::find(int id, bool removedToo)
{
    const int index = indexOfId(id);
    if (index < 0 || (m_objects[index].removed && !removedToo))
        return nullptr;
    return &m_objects[index];
}

int PageContent::liveCount() const
{
    refreshIndex();
    return static_cast<int>(m_live.size());
}

PageObject* PageContent::liveAt(int index)
{
    refreshIndex();
    return index >= 0 && index < static_cast<int>(m_live.size()) ? &m_objects[m_live[index]] : nullptr;
}

namespace {

fz_rect unitBox(const fz_matrix& m) { return fz_transform_rect(fz_unit_rect, m); }

bool sameMatrix(const fz_matrix& a, const fz_matrix& b)
{
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.e == b.e && a.f == b.f;
}

// Objects that are painted by one operator and the state around it, so they can be moved in
// the paint order or taken out without changing anything else.
bool movable(const PageObject& o)
{
    return o.kind == OVD_OBJ_IMAGE || o.kind == OVD_OBJ_INLINE_IMAGE || o.kind == OVD_OBJ_FORM ||
           o.kind == OVD_OBJ_SHADING;
}

} // namespace

bool PageContent::setMatrix(PageObject& o, const fz_matrix& m)
{
    if (o.kind != OVD_OBJ_IMAGE && o.kind != OVD_OBJ_INLINE_IMAGE)
        return false;
    if (!std::isfinite(m.a) || !std::isfinite(m.b) || !std::isfinite(m.c) || !std::isfinite(m.d) ||
        !std::isfinite(m.e) || !std::isfinite(m.f) || std::fabs(m.a * m.d - m.b * m.c) < 1e-9f)
        return false;
    if (sameMatrix(o.matrix, m))
        return false;
    o.matrix = m;
    o.edited = true;
    o.box = unitBox(m);
    dirty = true;
    return true;
}

PaintPlace PageContent::paintEnd(const PageObject& o) const
{
    if (o.relocated || !o.ownOps)
        return o.place;
    return {static_cast<int64_t>(o.lastOp), o.ctm};
}

PaintPlace PageContent::paintStart(const PageObject& o) const
{
    if (o.relocated || !o.ownOps)
        return o.place;
    return {static_cast<int64_t>(o.firstOp) - 1, o.ctm};
}

bool PageContent::removeObject(int id)
{
    PageObject* o = find(id);
    if (!o || !movable(*o))
        return false;
    o->removed = true;
    m_byIdStale = true;
    dirty = true;
    return true;
}

bool PageContent::bringForward(int id)
{
    const int i = indexOfId(id);
    if (i < 0 || m_objects[i].removed || !movable(m_objects[i]))
        return false;
    int j = i + 1;
    while (j < static_cast<int>(m_objects.size()) && m_objects[j].removed)
        ++j;
    if (j >= static_cast<int>(m_objects.size()))
        return false; // already on top
    PageObject moved = std::move(m_objects[i]);
    moved.relocated = true;
    moved.place = paintEnd(m_objects[j]);
    m_objects.erase(m_objects.begin() + i);
    m_objects.insert(m_objects.begin() + j, std::move(moved)); // j shifted down by one: just above
    m_byIdStale = true;
    dirty = true;
    return true;
}

bool PageContent::sendBackward(int id)
{
    const int i = indexOfId(id);
    if (i < 0 || m_objects[i].removed || !movable(m_objects[i]))
        return false;
    int p = i - 1;
    while (p >= 0 && m_objects[p].removed)
        --p;
    if (p < 0)
        return false; // already at the bottom
    PageObject moved = std::move(m_objects[i]);
    moved.relocated = true;
    moved.place = paintStart(m_objects[p]);
    m_objects.erase(m_objects.begin() + i);
    m_objects.insert(m_objects.begin() + p, std::move(moved));
    m_byIdStale = true;
    dirty = true;
    return true;
}

int PageContent::restore(fz_context* ctx, const ObjectSnapshot& copy)
{
    const int index = indexOfId(copy.state.id);
    if (index >= 0 && m_objects[index].removed) {
        // Back into its own entry, which kept its place in the order.
        // A removed object cannot move, so its entry's place is still the one it had.
        PageObject& o = m_objects[index];
        pdf_obj* old = o.xobject;
        o.xobject = pdf_keep_obj(ctx, copy.state.xobject);
        pdf_drop_obj(ctx, old);
        o.matrix = copy.state.matrix;
        o.box = copy.state.box;
        o.resName = copy.state.resName;
        o.edited = copy.state.edited;
        o.alpha = copy.state.alpha;
        o.removed = false;
        m_byIdStale = true;
        dirty = true;
        return o.id;
    }
    PageObject o = copy.state;
    o.id = m_nextObjectId++;
    o.xobject = pdf_keep_obj(ctx, copy.state.xobject);
    o.removed = false;
    if (o.ownOps)
        o.edited = true;
    size_t at = m_objects.size();
    if (index >= 0) {
        // The original is on the page: the copy goes just above it.
        o.place = paintEnd(m_objects[index]);
        at = static_cast<size_t>(index) + 1;
    } else {
        o.place = PaintPlace{};
    }
    o.relocated = true;
    m_objects.insert(m_objects.begin() + static_cast<std::ptrdiff_t>(at), std::move(o));
    m_byIdStale = true;
    dirty = true;
    return m_objects[at].id;
}

int PageContent::addImage(fz_context* ctx, pdf_obj* xobject, const std::string& resName, const fz_matrix& m, int alpha)
{
    PageObject o;
    o.id = m_nextObjectId++;
    o.kind = OVD_OBJ_IMAGE;
    o.xobject = pdf_keep_obj(ctx, xobject);
    o.resName = resName;
    o.matrix = m;
    o.ctm = fz_identity;
    o.box = unitBox(m);
    o.ownOps = false;
    o.edited = true;
    o.relocated = true;
    o.place = PaintPlace{};
    o.alpha = std::clamp(alpha, 0, 255);
    m_objects.push_back(std::move(o));
    m_byIdStale = true;
    dirty = true;
    return m_objects.back().id;
}

namespace {

// The old image's matrix narrowed along one of its axes, so that a picture of w x h pixels keeps
// its own proportions inside the old frame, centred there (turned and slanted with it).
fz_matrix fittedMatrix(const fz_matrix& m, int w, int h)
{
    const double across = std::hypot(m.a, m.b);
    const double up = std::hypot(m.c, m.d);
    if (w <= 0 || h <= 0 || across <= 0 || up <= 0)
        return m;
    const double scale = std::min(across / w, up / h);
    const double kx = scale * w / across;
    const double ky = scale * h / up;
    const double cx = m.e + (m.a + m.c) / 2.0;
    const double cy = m.f + (m.b + m.d) / 2.0;
    fz_matrix r;
    r.a = static_cast<float>(m.a * kx);
    r.b = static_cast<float>(m.b * kx);
    r.c = static_cast<float>(m.c * ky);
    r.d = static_cast<float>(m.d * ky);
    r.e = static_cast<float>(cx - (static_cast<double>(r.a) + r.c) / 2.0);
    r.f = static_cast<float>(cy - (static_cast<double>(r.b) + r.d) / 2.0);
    return r;
}

} // namespace

int PageContent::replaceImage(fz_context* ctx, int id, pdf_obj* xobject, const std::string& resName)
{
    const int i = indexOfId(id);
    if (i < 0 || m_objects[i].removed || (m_objects[i].kind != OVD_OBJ_IMAGE && m_objects[i].kind != OVD_OBJ_INLINE_IMAGE))
        return 0;
    PageObject o;
    o.id = m_nextObjectId++;
    o.kind = OVD_OBJ_IMAGE;
    o.xobject = pdf_keep_obj(ctx, xobject);
    o.resName = resName;
    o.matrix = fittedMatrix(m_objects[i].matrix, pdf_dict_get_int(ctx, xobject, PDF_NAME(Width)),
                            pdf_dict_get_int(ctx, xobject, PDF_NAME(Height)));
    o.box = unitBox(o.matrix);
    o.ownOps = false;
    o.edited = true;
    o.relocated = true;
    o.place = paintEnd(m_objects[i]);
    o.alpha = m_objects[i].alpha;
    // The old picture's own clip (the frame a word processor cuts it to) goes on with the new one,
    // moved as the old one was since it was read: turned and resized with it, not left as read.
    const PageObject& was = m_objects[i];
    if (was.clipOp >= 0 && std::fabs(was.matrix.a * was.matrix.d - was.matrix.b * was.matrix.c) > 1e-12f) {
        o.clipOp = was.clipOp;
        o.clipCtm = was.clipCtm;
        o.readMatrix = fz_concat(fz_concat(o.matrix, fz_invert_matrix(was.matrix)), was.readMatrix);
    }
    m_objects[i].removed = true;
    m_objects.insert(m_objects.begin() + i + 1, std::move(o));
    m_byIdStale = true;
    dirty = true;
    return m_objects[i + 1].id;
}

ParagraphImpl* PageContent::paragraph(int index) const
{
    return index >= 0 && index < paragraphCount() ? m_paragraphs[index].get() : nullptr;
}

ParagraphImpl* PageContent::paragraphAt(float x, float y) const
{
    for (auto it = m_paragraphs.rbegin(); it != m_paragraphs.rend(); ++it) {
        float x0, bottom, x1, top;
        (*it)->frame(x0, bottom, x1, top);
        if (x >= x0 - 1 && x <= x1 + 1 && y >= bottom - 1 && y <= top + 1)
            return it->get();
    }
    return nullptr;
}

ParagraphImpl* PageContent::paragraphById(int id) const
{
    for (const auto* list : {&m_paragraphs, &m_removed})
        for (const auto& p : *list)
            if (p->id() == id)
                return p.get();
    return nullptr;
}

int PageContent::indexOf(const ParagraphImpl* p) const
{
    for (size_t i = 0; i < m_paragraphs.size(); ++i)
        if (m_paragraphs[i].get() == p)
            return static_cast<int>(i);
    return -1;
}

ParagraphImpl* PageContent::addParagraph(fz_context* ctx, float x, float top, float width)
{
    // Text started off the shown page would be in the file but seen by no one. A model without
    // a page (a text box's) has no box.
    constexpr float kSlack = 1.f;
    const bool offPage = boxRight > boxLeft && (x < boxLeft - kSlack || x > boxRight + kSlack ||
                                                top < boxBottom - kSlack || top > boxTop + kSlack);
    if (offPage) {
        logLine("WARNING", "page object %d: no paragraph is started off the page (%g, %g)", pageObjNum(), double(x),
                double(top));
        return nullptr;
    }
    auto p = std::make_unique<ParagraphImpl>(this, m_nextId++);
    p->emptyStyle.font = defaultFont(ctx, *m_core);
    if (!p->emptyStyle.font)
        return nullptr;
    p->layout.takeSourceGlyphs(); // it has none
    p->edited = true;
    p->autoWidth = true;
    p->width = width > 0 ? width : 0.0;
    // Its text wraps where the page's text ends on the right or, started beyond that, short of
    // the page's edge; started so close to the edge that not a few words fit, it starts further
    // left. It never runs off the page.
    if (boxRight > boxLeft) {
        const float room = std::min(72.f, (boxRight - boxLeft) / 4);
        const float margin = pageRightMargin(*p);
        const float edge = boxRight - std::min(18.f, (boxRight - boxLeft) / 8);
        p->layout.wrapLimit = margin > x + room ? margin : edge;
        x = std::clamp(x, boxLeft, std::max(boxLeft, static_cast<float>(p->layout.wrapLimit) - room));
    }
    p->originX = x;
    p->baseline = top - p->emptyStyle.font->ascent * p->emptyStyle.size;
    p->caret = p->selStart = p->selEnd = 0;
    p->layout.relayout(ctx);
    m_paragraphs.push_back(std::move(p));
    dirty = true;
    return m_paragraphs.back().get();
}

bool PageContent::removeParagraph(ParagraphImpl* p)
{
    const int index = indexOf(p);
    if (index < 0)
        return false;
    p->layout.takeSourceGlyphs();
    p->removed = true;
    m_removed.push_back(std::move(m_paragraphs[index]));
    m_paragraphs.erase(m_paragraphs.begin() + index);
    dirty = true;
    if (fz_context* ctx = threadContext())
        settlePushes(ctx);
    return true;
}

bool PageContent::restoreParagraph(ParagraphImpl* p, int index)
{
    for (auto it = m_removed.begin(); it != m_removed.end(); ++it) {
        if (it->get() != p)
            continue;
        p->removed = false;
        index = std::clamp(index, 0, paragraphCount());
        m_paragraphs.insert(m_paragraphs.begin() + index, std::move(*it));
        m_removed.erase(it);
        dirty = true;
        if (fz_context* ctx = threadContext())
            settlePushes(ctx);
        return true;
    }
    return false;
}

void PageContent::detach(fz_context* ctx)
{
    m_detached = true;
    for (auto& p : m_paragraphs)
        p->detached = true;
    for (auto& p : m_removed)
        p->detached = true;
    m_source.clear(ctx);
    for (PageObject& o : m_objects) {
        pdf_drop_obj(ctx, o.xobject);
        o.xobject = nullptr;
    }
    for (auto& c : copies)
        c->drop(ctx);
    for (auto& f : m_fonts)
        f->drop(ctx);
}

PageContent* pageContent(fz_context* ctx, DocCore& core, int pageObjNum, pdf_page* page)
{
    auto it = core.contents.find(pageObjNum);
    if (it != core.contents.end())
        return it->second.get();
    if (!page)
        return nullptr;
    auto content = std::make_shared<PageContent>(&core, pageObjNum);
    if (!content->build(ctx, page))
        return nullptr;
    return core.contents.emplace(pageObjNum, std::move(content)).first->second.get();
}

} // namespace ravelith::content
