/*
 * Builds a print job as a new PDF whose sheets show pages of an open document, scaled, turned and
 * clipped as the caller asks. A source page becomes a form object in the job on first use and is
 * cached by page number, so a page repeated on many sheets is stored once. A sheet's content
 * stream then only places those forms, with a second form for annotations and a grey overlay when
 * the flags ask for them. Sheets are added under the source document's mutex, and the finished job
 * is saved at the end.
 */
#include "ravelith/IPrintPdf.h"

#include "DocCore.h"
#include "DocumentImpl.h"
#include "Engine.h"

#include <QString>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

namespace ravelith {
namespace {

void appendMatrix(fz_context* ctx, fz_buffer* out, fz_matrix m)
{
    fz_append_printf(ctx, out, "%g %g %g %g %g %g cm\n", m.a, m.b, m.c, m.d, m.e, m.f);
}

class PrintPdfWriter final : public IPrintPdfWriter {
public:
    explicit PrintPdfWriter(DocCorePtr source) : m_source(std::move(source)) {}
    ~PrintPdfWriter() override { dropAll(); }
    PrintPdfWriter(const PrintPdfWriter&) = delete;
    PrintPdfWriter& operator=(const PrintPdfWriter&) = delete;

    void release() override { delete this; }
    int sheetCount() const override { return m_sheets; }

    bool addSheet(float width, float height, const OVD_SheetPlacement* placements, int count, int flags) override
    {
        fz_context* ctx = threadContext();
        if (!ctx || width <= 0 || height <= 0 || count < 0 || (count > 0 && !placements))
            return false;
        // Held for the whole sheet, since its pages are read, copied and run from the source's
        // pdf.
        std::lock_guard lock(m_source->mutex);
        if (!m_source->pdf)
            return false;
        // The page numbers are all checked before anything is made, so a bad one leaves the job as
        // it was.
        for (int i = 0; i < count; ++i) {
            if (placements[i].page < 0 || placements[i].page >= m_source->pageCount())
                return false;
        }
        if (!ensureTarget(ctx))
            return false;
        const bool ok = buildSheet(ctx, width, height, placements, count, flags);
        if (ok)
            ++m_sheets;
        return ok;
    }

    bool save(const char16_t* path) override
    {
        fz_context* ctx = threadContext();
        if (!ctx || !path || !m_target || m_sheets == 0)
            return false;
        // The path must end in a zero, as fromUtf16 gets no length here; MuPDF takes file names in
        // UTF-8.
        const QByteArray file = QString::fromUtf16(path).toUtf8();
        bool ok = true;
        fz_try(ctx)
        {
            pdf_write_options options = pdf_default_write_options;
            options.do_compress = 1;
            // Leaves out objects no sheet refers to, such as forms made for a sheet that then
            // failed.
            options.do_garbage = 1;
            pdf_save_document(ctx, m_target, file.constData(), &options);
        }
        fz_catch(ctx)
        {
            logCaught(ctx, "print: writing the job");
            ok = false;
        }
        return ok;
    }

private:
    struct Form {
        pdf_obj* content = nullptr;
        pdf_obj* annots = nullptr;
        // Tells a page without annotations from one not looked at yet, as `annots` is null for
        // both.
        bool annotsRead = false;
    };

    bool ensureTarget(fz_context* ctx)
    {
        if (m_target)
            return true;
        bool ok = true;
        fz_try(ctx)
        {
            m_target = pdf_create_document(ctx);
            m_map = pdf_new_graft_map(ctx, m_target);
        }
        fz_catch(ctx)
        {
            logCaught(ctx, "print: starting the job");
            ok = false;
        }
        return ok;
    }

    // The source page as a form in the job, made on first use.
    pdf_obj* pageForm(fz_context* ctx, int index, pdf_obj* page, fz_rect box)
    {
        Form& form = m_forms[index];
        if (form.content)
            return form.content;
        pdf_obj* resources = nullptr;
        fz_buffer* body = nullptr;
        fz_var(resources);
        fz_var(body);
        fz_try(ctx)
        {
            // A page may take its resources from a parent node of the page tree. A form has no
            // such parent, so they are looked up here and attached to it.
            pdf_obj* source = pdf_dict_get_inheritable(ctx, page, PDF_NAME(Resources));
            resources = source ? pdf_graft_mapped_object(ctx, m_map, source) : pdf_new_dict(ctx, m_target, 1);
            body = joinedContents(ctx, page);
            form.content = pdf_new_xobject(ctx, m_target, box, fz_identity, resources, body);
            // A transparency group of the page belongs to its form, or blending changes.
            if (pdf_obj* group = pdf_dict_get(ctx, page, PDF_NAME(Group)))
                pdf_dict_put_drop(ctx, form.content, PDF_NAME(Group), pdf_graft_mapped_object(ctx, m_map, group));
        }
        fz_always(ctx)
        {
            fz_drop_buffer(ctx, body);
            pdf_drop_obj(ctx, resources);
        }
        fz_catch(ctx) fz_rethrow(ctx);
        return form.content;
    }

    // The page's annotations and form fields drawn as the page view draws them, into one form
    // in the page's user space; null when the page has none.
    pdf_obj* annotForm(fz_context* ctx, int index, Form& form)
    {
        if (form.annotsRead)
            return form.annots;
        form.annotsRead = true;
        pdf_page* page = nullptr;
        fz_device* dev = nullptr;
        fz_buffer* body = nullptr;
        pdf_obj* resources = nullptr;
        fz_var(page);
        fz_var(dev);
        fz_var(body);
        fz_var(resources);
        fz_try(ctx)
        {
            page = pdf_load_page(ctx, m_source->pdf, index);
            if (pdf_first_annot(ctx, page) || pdf_first_widget(ctx, page)) {
                fz_rect box;
                fz_matrix ctm;
                pdf_page_transform(ctx, page, &box, &ctm);
                body = fz_new_buffer(ctx, 1024);
                resources = pdf_new_dict(ctx, m_target, 2);
                // Back from the page's device space to its user space.
                dev = pdf_new_pdf_device(ctx, m_target, fz_invert_matrix(ctm), resources, body);
                pdf_run_page_annots(ctx, page, dev, fz_identity, nullptr);
                pdf_run_page_widgets(ctx, page, dev, fz_identity, nullptr);
                // Closing makes the device finish its output; `body` is complete only after it.
                fz_close_device(ctx, dev);
                form.annots = pdf_new_xobject(ctx, m_target, box, fz_identity, resources, body);
            }
        }
        fz_always(ctx)
        {
            fz_drop_device(ctx, dev);
            pdf_drop_obj(ctx, resources);
            fz_drop_buffer(ctx, body);
            fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
        }
        fz_catch(ctx) fz_rethrow(ctx);
        return form.annots;
    }

    // Source user space to sheet user space for one placement.
    static fz_matrix placementMatrix(fz_context* ctx, pdf_obj* page, const OVD_SheetPlacement& p, float sheetHeight,
                                     fz_rect* box)
    {
        fz_matrix ctm;
        pdf_page_obj_transform(ctx, page, box, &ctm);
        // Brings negative and large turns into 0 to 3, since % keeps the sign in C++: -1 gives 3,
        // 5 gives 1.
        const int turns = ((p.quarterTurns % 4) + 4) % 4;
        ctm = fz_concat(ctm, fz_rotate(90.f * static_cast<float>(turns)));
        const fz_rect turned = fz_transform_rect(*box, ctm);
        const float w = turned.x1 - turned.x0;
        const float h = turned.y1 - turned.y0;
        // The scale below would divide by zero; the error ends in buildSheet and fails the whole
        // sheet.
        if (w <= 0 || h <= 0)
            fz_throw(ctx, FZ_ERROR_GENERIC, "empty page");
        // The turned box goes to the origin, is scaled to the asked size, then moved to its place
        // measured from the sheet's top left. A 612 x 792 page turned once is 792 x 612, so a 396
        // x 306 placement scales both ways by 0.5. Other proportions stretch the page.
        ctm = fz_concat(ctm, fz_translate(-turned.x0, -turned.y0));
        ctm = fz_concat(ctm, fz_scale(p.width / w, p.height / h));
        ctm = fz_concat(ctm, fz_translate(p.x, p.y));
        // The sheet's user space has its origin at the bottom left, y up.
        return fz_concat(ctm, fz_make_matrix(1, 0, 0, -1, 0, sheetHeight));
    }

    void placeOne(fz_context* ctx, fz_buffer* body, pdf_obj* xobjects, const OVD_SheetPlacement& p, float height,
                  bool annotations)
    {
        pdf_obj* page = lookupPageObj(ctx, m_source->pdf, p.page);
        fz_rect box;
        const fz_matrix m = placementMatrix(ctx, page, p, height, &box);
        Form& form = m_forms[p.page];
        pdf_obj* content = pageForm(ctx, p.page, page, box);
        pdf_obj* annots = annotations ? annotForm(ctx, p.page, form) : nullptr;
        // q and Q keep the clip and the matrix to this placement; without them the next one would
        // inherit both.
        fz_append_string(ctx, body, "q\n");
        // Written before the matrix, so the clip is in sheet units, not the page's. PDF wants the
        // bottom edge: clipY 100 and clipHeight 200 on a sheet 842 high give 542. A width or
        // height of zero or less means no clip.
        if (p.clipWidth > 0 && p.clipHeight > 0)
            fz_append_printf(ctx, body, "%g %g %g %g re W n\n", p.clipX, height - p.clipY - p.clipHeight, p.clipWidth,
                             p.clipHeight);
        appendMatrix(ctx, body, m);
        char name[32];
        // The object number makes the name unique in the job; a page placed twice on a sheet meets
        // its own entry again.
        std::snprintf(name, sizeof name, "P%d", pdf_to_num(ctx, content));
        pdf_dict_puts(ctx, xobjects, name, content);
        fz_append_printf(ctx, body, "/%s Do\n", name);
        // Drawn after the content, so annotations lie on top; one matrix serves both forms, as
        // both are in the page's user space.
        if (annots) {
            std::snprintf(name, sizeof name, "A%d", pdf_to_num(ctx, annots));
            pdf_dict_puts(ctx, xobjects, name, annots);
            fz_append_printf(ctx, body, "/%s Do\n", name);
        }
        fz_append_string(ctx, body, "Q\n");
    }

    bool buildSheet(fz_context* ctx, float width, float height, const OVD_SheetPlacement* placements, int count,
                    int flags)
    {
        fz_buffer* body = nullptr;
        pdf_obj* resources = nullptr;
        pdf_obj* sheet = nullptr;
        fz_var(body);
        fz_var(resources);
        fz_var(sheet);
        bool ok = true;
        fz_var(ok);
        fz_try(ctx)
        {
            body = fz_new_buffer(ctx, 256);
            resources = pdf_new_dict(ctx, m_target, 1);
            pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), count * 2 + 1);
            for (int i = 0; i < count; ++i)
                placeOne(ctx, body, xobjects, placements[i], height, flags & Annotations);
            // Last in the stream, since it recolours only what is already painted.
            if (flags & Greyscale)
                greyOverlay(ctx, body, resources, width, height);
            // Makes the page object only; it joins the job at the insert below, so an error in
            // between leaves no half-made sheet among the pages.
            sheet = pdf_add_page(ctx, m_target, fz_make_rect(0, 0, width, height), 0, resources, body);
            if (flags & Greyscale) {
                // Blending happens in the page group's colour space; without a group it would
                // depend on the output device's.
                pdf_obj* group = pdf_dict_put_dict(ctx, sheet, PDF_NAME(Group), 2);
                pdf_dict_put(ctx, group, PDF_NAME(S), PDF_NAME(Transparency));
                pdf_dict_put(ctx, group, PDF_NAME(CS), PDF_NAME(DeviceRGB));
            }
            pdf_insert_page(ctx, m_target, -1, sheet);
        }
        fz_always(ctx)
        {
            pdf_drop_obj(ctx, sheet);
            pdf_drop_obj(ctx, resources);
            fz_drop_buffer(ctx, body);
        }
        fz_catch(ctx)
        {
            logCaught(ctx, "print: making a sheet");
            ok = false;
        }
        return ok;
    }

    // A neutral grey painted over the sheet in the Color blend mode keeps only the lightness of
    // what lies below: the sheet comes out in shades of grey, its text and drawings still vectors.
    void greyOverlay(fz_context* ctx, fz_buffer* body, pdf_obj* resources, float width, float height)
    {
        pdf_obj* states = pdf_dict_put_dict(ctx, resources, PDF_NAME(ExtGState), 1);
        pdf_obj* state = pdf_dict_puts_dict(ctx, states, "OrvGrey", 2);
        pdf_dict_put(ctx, state, PDF_NAME(Type), PDF_NAME(ExtGState));
        pdf_dict_put_drop(ctx, state, PDF_NAME(BM), pdf_new_name(ctx, "Color"));
        // Any neutral grey would do: Color takes hue and saturation from the source, and grey has
        // neither.
        fz_append_printf(ctx, body, "q /OrvGrey gs 0.5 g 0 0 %g %g re f Q\n", width, height);
    }

    void dropAll()
    {
        fz_context* ctx = threadContext();
        if (!ctx)
            return;
        for (auto& [index, form] : m_forms) {
            pdf_drop_obj(ctx, form.content);
            pdf_drop_obj(ctx, form.annots);
        }
        m_forms.clear();
        {
            // The graft map holds the source document.
            std::lock_guard lock(m_source->mutex);
            pdf_drop_graft_map(ctx, m_map);
        }
        // Goes last, as the forms and the graft map were made for it.
        pdf_drop_document(ctx, m_target);
    }

    DocCorePtr m_source;
    pdf_document* m_target = nullptr;
    // One map for the whole job, so that a font or image shared by several pages is copied once.
    pdf_graft_map* m_map = nullptr;
    // Keyed by source page number. A cached form is not refreshed: a page prints as it was at its
    // first use.
    std::map<int, Form> m_forms;
    int m_sheets = 0;
};

} // namespace
} // namespace ravelith

IPrintPdfWriter* OVD_CreatePrintPdfWriter(IDocument* source)
{
    auto* impl = dynamic_cast<ravelith::DocumentImpl*>(source);
    if (!impl || !impl->core())
        return nullptr;
    {
        // Only an early answer: the lock ends with this block, so addSheet looks at `pdf` again.
        std::lock_guard lock(impl->core()->mutex);
        if (!impl->core()->pdf)
            return nullptr;
    }
    return new ravelith::PrintPdfWriter(impl->core());
}
