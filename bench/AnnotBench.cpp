// annot_bench [--runs N]   times annotation editing in the engine layer against plain MuPDF
//
// Creates 500 highlights, each with its quad, colour and saved appearance, on the first page
// of a 200-page document whose pages are all loaded. Both sides run in this process and take
// turns (the side that goes first changes every run); times are the process's CPU time and the
// medians of the runs are compared.

#include "TestPdf.h"

#include <ravelith/Ravelith.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

namespace {

constexpr int kPages = 200;
constexpr int kHighlights = 500;

QTextStream out(stdout);

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// The quad of highlight i in PDF space, in rows down the page.
void quadOf(int i, float& l, float& b, float& r, float& t)
{
    l = 36.f + float(i % 10) * 54.f;
    r = l + 50.f;
    t = 760.f - float(i / 10) * 14.f;
    b = t - 12.f;
}

// Returns the number of annotations made, -1 on failure; `ms` gets the time of the editing
// alone (opening and loading the pages is not timed).
int engineRun(const QString& path, double& ms)
{
    IDocument* doc = OVD_CreateDocument();
    std::vector<IPage*> pages;
    int made = -1;
    if (doc->load(reinterpret_cast<const char16_t*>(path.utf16())) == 0) {
        for (int i = 0; i < doc->pageCount(); ++i) {
            IPage* page = doc->page(i);
            page->parse();
            pages.push_back(page);
        }
        IAnnotManager* annots = pages.front()->annotManager();
        const double start = cpuMs();
        made = 0;
        for (int i = 0; i < kHighlights; ++i) {
            IAnnot* a = annots->create(OVD_ANNOT_HIGHLIGHT);
            float l, b, r, t;
            quadOf(i, l, b, r, t);
            const PDSDK_FloatPoint q[4] = {{l, t}, {r, t}, {l, b}, {r, b}};
            if (a && a->setPoints(q, 4, 0) && a->setColor(0x0000FFFF) && a->updateAppearance())
                ++made;
        }
        ms = cpuMs() - start;
    }
    for (IPage* page : pages)
        page->release();
    doc->close();
    OVD_ReleaseDocument(doc);
    return made;
}

int mupdfRun(const QString& path, double& ms)
{
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    pdf_document* doc = nullptr;
    std::vector<pdf_page*> pages;
    int made = -1;
    fz_var(doc);
    fz_var(made);
    fz_try(ctx)
    {
        fz_register_document_handlers(ctx);
        doc = pdf_open_document(ctx, path.toUtf8().constData());
        for (int i = 0; i < pdf_count_pages(ctx, doc); ++i)
            pages.push_back(pdf_load_page(ctx, doc, i));
        pdf_page* page = pages.front();
        fz_matrix ctm;
        pdf_page_transform(ctx, page, nullptr, &ctm);
        const double start = cpuMs();
        made = 0;
        const float yellow[3] = {1, 1, 0};
        for (int i = 0; i < kHighlights; ++i) {
            pdf_annot* a = pdf_create_annot(ctx, page, PDF_ANNOT_HIGHLIGHT);
            float l, b, r, t;
            quadOf(i, l, b, r, t);
            // MuPDF's setters take its page space, y down.
            const fz_quad q = fz_transform_quad(
                fz_make_quad(l, t, r, t, l, b, r, b), ctm);
            pdf_set_annot_quad_points(ctx, a, 1, &q);
            pdf_set_annot_color(ctx, a, 3, yellow);
            pdf_update_annot(ctx, a);
            pdf_drop_annot(ctx, a);
            ++made;
        }
        ms = cpuMs() - start;
    }
    fz_catch(ctx) made = -1;
    for (pdf_page* page : pages)
        fz_drop_page(ctx, &page->super);
    pdf_drop_document(ctx, doc);
    fz_drop_context(ctx);
    return made;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 5;
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf("--runs"); at >= 0 && at + 1 < args.size())
        runs = std::max(1, args.at(at + 1).toInt());
    QTemporaryDir dir;
    const QString path = dir.filePath("pages.pdf");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(TestPdf::simple(kPages)) <= 0)
        return 1;
    file.close();
    if (!OVD_Init())
        return 1;
    std::vector<double> ours, theirs;
    for (int run = 0; run < runs; ++run) {
        double a = 0, b = 0;
        const bool engineFirst = run % 2 == 0;
        int madeA = 0, madeB = 0;
        if (engineFirst) {
            madeA = engineRun(path, a);
            madeB = mupdfRun(path, b);
        } else {
            madeB = mupdfRun(path, b);
            madeA = engineRun(path, a);
        }
        if (madeA != kHighlights || madeB != kHighlights) {
            out << "run " << run << ": made " << madeA << " (engine) and " << madeB << " (MuPDF) highlights\n";
            return 1;
        }
        ours.push_back(a);
        theirs.push_back(b);
        out << "run " << run << ": engine " << a << " ms, MuPDF " << b << " ms\n";
    }
    const double m1 = median(ours), m2 = median(theirs);
    out << "create + appearance of " << kHighlights << " highlights, " << kPages << " pages loaded: engine "
        << m1 << " ms, MuPDF " << m2 << " ms, ratio " << (m2 > 0 ? m1 / m2 : 0) << "\n";
    OVD_UnInit();
    return 0;
}
