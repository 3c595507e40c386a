// pages_bench [--runs N]   page removal with restore, and outline reading, against plain MuPDF
//
// 1. Removes every second page of a 1000-page document and puts them back. Ours goes the way
//    the page commands go: a page handler per page, deletion, then per page a placeholder from
//    a one-page blank document replaced by the kept page. Plain MuPDF keeps each page object,
//    deletes it from the tree and inserts it again.
// 2. Reads an outline of 10,000 items: ours walks it with title, destination, colour and style
//    of each item, as the bookmark panel reads it; plain MuPDF loads its outline tree.
// The sides take turns, the first one changing every run; figures are medians of the process's
// CPU time.

#include <PdfTools.h>
#include <TestPdf.h>

#include <ravelith/Ravelith.h>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

namespace {

// Both sides and the generated test file use this count. With 1000, the loops visit indexes 998,
// 996 … 0, so 500 pages go and come back; the label passed to report() spells out both numbers and
// has to change with it.
constexpr int kPages = 1000;
constexpr int kOutlineChapters = 100;
constexpr int kOutlineChildren = 99; // 100 + 100 × 99 = 10,000 items

QTextStream out(stdout);

// CPU time of the whole process, so work done on other threads is counted and time spent waiting
// is not.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Takes a copy, so sorting leaves the caller's run order alone. An even count averages the middle
// pair: 4, 1, 3, 2 gives 2.5. An empty list gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// No copy is made: the pointer is valid only while the string lives and stays unchanged.
const char16_t* wide(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }

// --- ours ---------------------------------------------------------------------------------

// Returns the page count after the restore (kPages when all went well).
qint64 oursRemoveRestore(const QString& path, double& ms)
{
    IDocument* doc = OVD_CreateDocument();
    if (doc->load(wide(path)) != 0)
        return 0;
    const double start = cpuMs();
    // Indexed by original page number; only the even slots get filled.
    std::vector<IPageHandler*> handlers(kPages, nullptr);
    IPageOrganizer* organizer = doc->pageOrganizer();
    // Going from the back keeps the indexes still to come valid: with 998 gone, page 996 is still
    // at 996.
    for (int p = kPages - 2; p >= 0; p -= 2) {
        IPage* page = doc->page(p);
        // The content has to be cloned while the page is still in the document, as the restore
        // below reads it from here.
        handlers[p] = OVD_ClonePageHandler(page->handle());
        page->release();
        organizer->deletePage(p, 1);
    }
    // Going forward, everything before p is already back in place, so p is again the page's
    // original index: 0 goes in before old page 1, then 2 before old page 3.
    for (int p = 0; p < kPages; p += 2) {
        IDocument* blank = OVD_CreateDocument();
        blank->initEmpty(1.f, 1.f, 1);
        const int first[] = {0};
        organizer->insertPages(p, blank, first, 1);
        IPage* placeholder = doc->page(p);
        OVD_CopyPageHandler(placeholder->handle(), handlers[p]);
        placeholder->release();
        blank->close();
        OVD_ReleaseDocument(blank);
    }
    organizer->release();
    // The clock stops before the kept handlers are destroyed and the document closed; the MuPDF
    // side leaves its clean-up out in the same way.
    ms = cpuMs() - start;
    const qint64 count = doc->pageCount();
    for (IPageHandler* h : handlers)
        OVD_DestroyPageHandler(h);
    doc->close();
    OVD_ReleaseDocument(doc);
    return count;
}

// Walks depth first, a null parent meaning the top level. Each item counts itself plus its
// subtree, so a chapter with 99 children returns 100 and 100 chapters make 10,000.
qint64 walkOurs(IBookmarkManager* outline, IBookmark* parent)
{
    qint64 items = 0;
    for (IBookmark* b = outline->firstChild(parent); b;) {
        PDSDK_Dest dest{};
        // The values read are thrown away; only the cost of fetching them matters here.
        const std::string title = b->title();
        b->destination(dest);
        (void)b->color();
        (void)b->style();
        items += 1 + walkOurs(outline, b);
        // The sibling is looked up from b, so this has to come before b is released.
        IBookmark* next = outline->nextSibling(b);
        b->release();
        b = next;
    }
    return items;
}

qint64 oursOutline(const QString& path, double& ms)
{
    IDocument* doc = OVD_CreateDocument();
    if (doc->load(wide(path)) != 0)
        return 0;
    const double start = cpuMs();
    const qint64 items = walkOurs(doc->bookmarkManager(), nullptr);
    ms = cpuMs() - start;
    doc->close();
    OVD_ReleaseDocument(doc);
    return items;
}

// --- plain MuPDF ---------------------------------------------------------------------------

struct Plain {
    // One context serves all runs of the MuPDF side and is dropped when main() returns.
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    ~Plain() { fz_drop_context(ctx); }
};

qint64 plainRemoveRestore(fz_context* ctx, const QString& path, double& ms)
{
    const QByteArray file = QFile::encodeName(path);
    pdf_document* doc = nullptr;
    std::vector<pdf_obj*> kept(kPages, nullptr);
    qint64 count = 0;
    // fz_try is built on setjmp, so a local assigned inside it and read after an error needs
    // fz_var to keep its value.
    fz_var(doc);
    fz_try(ctx)
    {
        doc = pdf_open_document(ctx, file.constData());
        // The result is not used; the call stands before the clock starts, so its work is not
        // timed.
        pdf_count_pages(ctx, doc);
        const double start = cpuMs();
        for (int p = kPages - 2; p >= 0; p -= 2) {
            // The lookup returns a borrowed reference. Keeping it lets the page object outlive its
            // removal from the tree; fz_always drops it again.
            kept[static_cast<size_t>(p)] = pdf_keep_obj(ctx, pdf_lookup_page_obj(ctx, doc, p));
            pdf_delete_page(ctx, doc, p);
        }
        for (int p = 0; p < kPages; p += 2)
            pdf_insert_page(ctx, doc, p, kept[static_cast<size_t>(p)]);
        count = pdf_count_pages(ctx, doc);
        ms = cpuMs() - start;
    }
    // Runs after success and after an error alike, so doc and any slot of kept may still be null
    // here; MuPDF's drop functions accept null.
    fz_always(ctx)
    {
        for (pdf_obj* obj : kept)
            pdf_drop_obj(ctx, obj);
        pdf_drop_document(ctx, doc);
    }
    // An error is not passed on; it shows up as a count of 0 in the report.
    fz_catch(ctx) count = 0;
    return count;
}

// Recurses into children but loops over siblings, so the stack depth follows the nesting and not
// the number of items.
qint64 countOutline(fz_outline* item)
{
    qint64 n = 0;
    for (; item; item = item->next)
        n += 1 + countOutline(item->down);
    return n;
}

qint64 plainOutline(fz_context* ctx, const QString& path, double& ms)
{
    const QByteArray file = QFile::encodeName(path);
    fz_document* doc = nullptr;
    fz_outline* outline = nullptr;
    qint64 items = 0;
    fz_var(doc);
    fz_var(outline);
    fz_try(ctx)
    {
        // super is the generic document inside the PDF one and shares its reference, so dropping
        // it below frees the whole document.
        doc = &pdf_open_document(ctx, file.constData())->super;
        const double start = cpuMs();
        outline = fz_load_outline(ctx, doc);
        items = countOutline(outline);
        ms = cpuMs() - start;
    }
    fz_always(ctx)
    {
        fz_drop_outline(ctx, outline);
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx) items = 0;
    return items;
}

// Chapter c and its children point to page c, hence one page per chapter. Children vary in colour
// and style: k = 5 in the first chapter is "Section 1.6", top 695, red, style 1.
QByteArray outlineDocument()
{
    TestPdf pdf = TestPdf::markedPages(kOutlineChapters);
    for (int c = 0; c < kOutlineChapters; ++c) {
        TestPdf::Bookmark chapter;
        chapter.title = QStringLiteral("Chapter %1").arg(c + 1);
        chapter.page = c;
        chapter.top = 792;
        for (int k = 0; k < kOutlineChildren; ++k) {
            TestPdf::Bookmark child;
            child.title = QStringLiteral("Section %1.%2").arg(c + 1).arg(k + 1);
            child.page = c;
            child.top = 700 - k;
            child.color = k % 2 ? QColor(Qt::red) : QColor();
            child.style = k % 4;
            chapter.children.append(child);
        }
        pdf.addBookmark(chapter);
    }
    return pdf.build();
}

// The ratio is ours divided by plain, so 30 ms against 20 ms prints 1.50 and a value above 1 means
// ours is slower. A plain median of 0 prints 0 instead of dividing.
void report(const char* what, const std::vector<double>& ours, const std::vector<double>& plain, qint64 oursCount,
            qint64 plainCount)
{
    const double a = median(ours);
    const double b = median(plain);
    out << QStringLiteral("%1\n  ours %2 ms (%3), plain MuPDF %4 ms (%5), ratio %6\n")
               .arg(QString::fromLatin1(what))
               .arg(a, 0, 'f', 1)
               .arg(oursCount)
               .arg(b, 0, 'f', 1)
               .arg(plainCount)
               .arg(b > 0 ? a / b : 0, 0, 'f', 2);
    out.flush();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int runs = 5;
    const QStringList args = app.arguments().mid(1);
    // Text that is not a number converts to 0 and is raised to 1 run; any other argument shape
    // keeps the default of 5.
    if (args.size() == 2 && args.at(0) == QStringLiteral("--runs"))
        runs = std::max(1, args.at(1).toInt());
    if (!OVD_Init())
        return 1;
    QTemporaryDir dir;
    const QString pagesPath = dir.filePath("pages.pdf");
    const QString outlinePath = dir.filePath("outline.pdf");
    QFile pages(pagesPath);
    QFile outline(outlinePath);
    if (!pages.open(QIODevice::WriteOnly) || pages.write(TestPdf::markedPages(kPages).build()) <= 0 ||
        !outline.open(QIODevice::WriteOnly) || outline.write(outlineDocument()) <= 0)
        return 1;
    // Closing flushes buffered data, so both libraries find complete files when they open them by
    // path.
    pages.close();
    outline.close();

    Plain plain;
    std::vector<double> ours[2];
    std::vector<double> reference[2];
    // First index is the task (0 pages, 1 outline), second the side (0 ours, 1 plain). Each run
    // overwrites it, so the report shows the last run's counts.
    qint64 counts[2][2] = {};
    for (int run = 0; run < runs; ++run) {
        for (int k = 0; k < 2; ++k) {
            double ms = 0;
            // Run 0 goes ours then plain, run 1 plain then ours, so neither side always gets the
            // warmer caches.
            if ((run + k) % 2 == 0) {
                counts[0][0] = oursRemoveRestore(pagesPath, ms);
                ours[0].push_back(ms);
                counts[1][0] = oursOutline(outlinePath, ms);
                ours[1].push_back(ms);
            } else {
                counts[0][1] = plainRemoveRestore(plain.ctx, pagesPath, ms);
                reference[0].push_back(ms);
                counts[1][1] = plainOutline(plain.ctx, outlinePath, ms);
                reference[1].push_back(ms);
            }
        }
    }
    out << QStringLiteral("medians of %1 runs, CPU time\n").arg(runs);
    report("remove 500 of 1000 pages and restore them (pages after)", ours[0], reference[0], counts[0][0],
           counts[0][1]);
    report("read an outline of 10,000 items (items read)", ours[1], reference[1], counts[1][0], counts[1][1]);
    OVD_UnInit();
    return 0;
}
