// comment_bench [--runs N]   times the comment list on 2,000 annotations (200 pages x 10 kinds):
//   parse:  the comment parse task's body against a plain MuPDF pdf_first_annot/pdf_next_annot
//           loop reading the same fields (kind, rectangle, contents, author, subject, both
//           dates, colour, quads or vertices). Pages are loaded on both sides before timing;
//           the sides take turns and the medians of the runs are compared.
//   model:  the parsed nodes grouped by the model with the sorting proxy and the tree attached.
//   filter: the filter pop-up's opening (buttons made for every comment) until it is shown.
// Runs offscreen. Not a test: run it by hand on a quiet machine, pinned to the timing cores.

#include "BenchOffline.h"
#include "WaitFor.h"
#include "TestPdf.h"

#include "app/Framework.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "doctab/DocTabPage.h"
#include "engine/DocBusinessController.h"
#include "engine/PDFDocument.h"
#include "navigation/CommentFilter.h"
#include "navigation/CommentHandleTask.h"
#include "navigation/CommentList.h"
#include "navigation/CommentModel.h"
#include "navigation/CommentTreeItem.h"
#include "navigation/CommentTreeView.h"
#include "navigation/NaviPage.h"
#include "navigation/NavigationView.h"
#include "ravelith/IPage.h"
#include "ravelith/Ravelith.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// With ten annotations a page this gives the 2,000 comments that main() waits for as a literal
// number; change the two together.
constexpr int kPages = 200;

// Buffered: text may show only when the stream is destroyed at normal exit, so a crash can lose
// lines already written.
QTextStream out(stdout);

// An even count averages the two middle values: 1, 2, 4, 9 gives 3. An empty list gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

using benchwait::waitFor;

QByteArray commentedFile()
{
    // The order is significant, because the index decides the extra entries below: 1 to 4 get quad
    // points, 5 a default appearance, 8 and 9 vertices.
    static const char* const kinds[] = {"Text",     "Highlight", "Underline", "StrikeOut", "Squiggly",
                                        "FreeText", "Square",    "Circle",    "PolyLine",  "Polygon"};
    TestPdf pdf;
    for (int p = 0; p < kPages; ++p) {
        pdf.addPage();
        for (int k = 0; k < 10; ++k) {
            TestPdf::Annotation a;
            a.subtype = kinds[k];
            // The ten boxes run down the page without touching: each is 40 high and they are 70
            // apart, so the top edge goes from 740 for the first to 110 for the last, whose bottom
            // is at 70.
            const double y = 740 - k * 70;
            a.rect = {72, y - 40, 300, y};
            a.color = QColor::fromHsv(k * 36, 200, 220);
            a.contents = QStringLiteral("Comment %1 on page %2").arg(k).arg(p + 1);
            // Four authors shared by the ten kinds: "Author 0" has kinds 0, 4 and 8, while "Author
            // 2" has 2 and 6.
            a.author = QStringLiteral("Author %1").arg(k % 4);
            a.subject = QString::fromLatin1(kinds[k]);
            a.modificationDate = QStringLiteral("D:20240105093000+00'00'");
            a.extraEntries = "/CreationDate (D:20240104080000+00'00')";
            // One quad over the whole rectangle, with its corners in the order upper left, upper
            // right, lower left, lower right.
            if (k >= 1 && k <= 4)
                a.quadPoints = {72, y, 300, y, 72, y - 40, 300, y - 40};
            if (k == 5)
                a.extraEntries += " /DA (/Helv 12 Tf 0 0 0 rg)";
            // Appended to the creation date set above, so the leading space must stay to separate
            // the entries. For index 8, y is 180 and the three points are (72, 140), (180, 180)
            // and (300, 140).
            if (k >= 8)
                a.extraEntries += " /Vertices [72 " + QByteArray::number(y - 40) + " 180 " + QByteArray::number(y) +
                                  " 300 " + QByteArray::number(y - 40) + "]";
            pdf.addAnnotation(a);
        }
    }
    return pdf.build();
}

// The same fields the engine's record takes, read with MuPDF alone. Returns the count read.
int mupdfRead(fz_context* ctx, const std::vector<pdf_page*>& pages, double& ms)
{
    QElapsedTimer clock;
    clock.start();
    int count = 0;
    // Collects something from the values read, so that the reads have a use, and shows at the end
    // whether anything was read at all.
    size_t bytes = 0;
    fz_try(ctx)
    {
        for (pdf_page* page : pages) {
            for (pdf_annot* a = pdf_first_annot(ctx, page); a; a = pdf_next_annot(ctx, a)) {
                const enum pdf_annot_type type = pdf_annot_type(ctx, a);
                if (type == PDF_ANNOT_POPUP || type == PDF_ANNOT_LINK)
                    continue;
                const fz_rect rect = pdf_dict_get_rect(ctx, pdf_annot_obj(ctx, a), PDF_NAME(Rect));
                bytes += strlen(pdf_annot_contents(ctx, a));
                // MuPDF raises an error when asked for an author on a kind that cannot have one,
                // so it is asked first. The quad point and vertex checks below do the same job.
                if (pdf_annot_has_author(ctx, a))
                    bytes += strlen(pdf_annot_author(ctx, a));
                pdf_obj* subj = pdf_dict_gets(ctx, pdf_annot_obj(ctx, a), "Subj");
                // A missing subject reads as an empty string and adds nothing.
                bytes += strlen(pdf_to_text_string(ctx, subj));
                const int64_t created = pdf_annot_creation_date(ctx, a);
                const int64_t modified = pdf_annot_modification_date(ctx, a);
                int n = 0;
                float colour[4];
                // n becomes the number of colour components, at most four, which is the size of
                // the array.
                pdf_annot_color(ctx, a, &n, colour);
                if (pdf_annot_has_quad_points(ctx, a)) {
                    for (int q = 0; q < pdf_annot_quad_point_count(ctx, a); ++q)
                        bytes += size_t(pdf_annot_quad_point(ctx, a, q).ul.x > 0);
                } else if (pdf_annot_has_vertices(ctx, a)) {
                    for (int v = 0; v < pdf_annot_vertex_count(ctx, a); ++v)
                        bytes += size_t(pdf_annot_vertex(ctx, a, v).x > 0);
                }
                bytes += size_t(rect.x0 > 0) + size_t(created > modified) + size_t(n);
                ++count;
            }
        }
    }
    fz_catch(ctx)
    {
        // An error part way through discards the count, so a partial read is not reported as a
        // smaller number of annotations.
        out << "MuPDF: " << fz_caught_message(ctx) << "\n";
        count = -1;
    }
    ms = double(clock.nsecsElapsed()) / 1e6;
    return bytes > 0 ? count : -1;
}

// Runs the parse task directly on the calling thread instead of through the queue. The request and
// the task are built before the clock starts, so only the parsing and its locking are timed.
// Returns the number of items, or -1 if the response is missing or of another type.
int engineRead(DocBusinessController* controller, const QHash<int, QRectF>& rects, double& ms)
{
    auto request = QSharedPointer<CommentReqParam>::create();
    request->document = controller->document()->engineDocument();
    request->pages = controller->document();
    request->pageRects = rects;
    CommentHandleTask task(request);
    QSharedPointer<ovd::TaskRspParam> response;
    QElapsedTimer clock;
    clock.start();
    // The task parses in slices; the queue runs it again while it has more.
    do {
        // Held for one slice only: the lock ends with the loop body, before hasMore() is asked, so
        // the engine is free between slices.
        QMutexLocker lock(&Framework::instance()->engineMutex());
        task.run(response);
    } while (task.hasMore());
    ms = double(clock.nsecsElapsed()) / 1e6;
    const auto result = response.dynamicCast<CommentRspResult>();
    return result ? int(result->items.size()) : -1;
}

} // namespace

int main(int argc, char** argv)
{
    benchoffline::install();
    // Must come before QApplication, whose constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int runs = 7;
    const QStringList args = app.arguments();
    // The value is read only if one follows the option, and anything below 1, including text that
    // is no number, becomes 1, so at least one run is timed.
    if (const qsizetype at = args.indexOf("--runs"); at >= 0 && at + 1 < args.size())
        runs = std::max(1, args.at(at + 1).toInt());
    // Sends the standard paths to test locations before the preferences are first touched, keeping
    // this run away from the user's own settings.
    QStandardPaths::setTestModeEnabled(true);
    if (!OVD_Init())
        return 1;
    appConfig* preferences = PDFClientConfig::instance()->preferences;
    // This is a copy; the change takes effect only when it is handed back below.
    PreferParam prefs = preferences->preferParam();
    prefs.Restore = false;
    preferences->setPreferParam(prefs);

    QTemporaryDir dir;
    const QString path = dir.filePath("comments.pdf");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(commentedFile()) <= 0)
        return 1;
    // Closing flushes the file, which the tab and MuPDF both open by its path.
    file.close();

    DocTabPage tab;
    tab.resize(1400, 900);
    tab.show();
    bool shown = false;
    // Connected before openFile(), so the signal is caught even if it comes during that call.
    QObject::connect(&tab, &DocTabPage::documentShown, [&shown] { shown = true; });
    tab.openFile(path);
    if (!waitFor([&shown] { return shown; }, 60000)) {
        out << "the document did not open\n";
        return 1;
    }
    DocBusinessController* controller = tab.controller().data();
    // Taken once, after the document is shown, and shared by all the parse requests, so collecting
    // the rectangles is not in the parse times.
    const QHash<int, QRectF> rects = CommentHandleTask::snapshotPageRects(controller);

    // A separate MuPDF context with its own copy of the document. It is created without lock
    // functions, so it must stay on this one thread.
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_register_document_handlers(ctx);
    pdf_document* doc = pdf_open_document(ctx, path.toUtf8().constData());
    std::vector<pdf_page*> pages;
    for (int i = 0; i < pdf_count_pages(ctx, doc); ++i)
        pages.push_back(pdf_load_page(ctx, doc, i));

    // Warm both sides: the engine loads its pages on first use, MuPDF's were loaded above.
    double ms = 0;
    // The times of this warm-up are thrown away, but its counts are the ones printed and compared
    // at the end.
    const int ourCount = engineRead(controller, rects, ms);
    const int theirCount = mupdfRead(ctx, pages, ms);
    std::vector<double> ours, theirs;
    for (int run = 0; run < runs; ++run) {
        double a = 0, b = 0;
        // Even runs start with the engine and odd ones with MuPDF, so neither side always goes
        // second. With the default 7 runs the engine goes first in four.
        if (run % 2) {
            mupdfRead(ctx, pages, b);
            engineRead(controller, rects, a);
        } else {
            engineRead(controller, rects, a);
            mupdfRead(ctx, pages, b);
        }
        ours.push_back(a);
        theirs.push_back(b);
    }
    // Pages go first, then the document, then the context, since each drop needs the context
    // alive.
    for (pdf_page* page : pages)
        fz_drop_page(ctx, &page->super);
    pdf_drop_document(ctx, doc);
    fz_drop_context(ctx);

    // The model build and the pop-up, on the real list of the tab.
    tab.navigationView()->selectNaviPage(PdfCommon::NaviComment);
    CommentList* list = tab.navigationView()->commentList().data();
    // Lets the tab's own loading finish before the loop starts replacing its comments.
    if (!waitFor([list] { return list->model()->commentMap().size() == 2000; }, 60000)) {
        out << "the comment list did not fill\n";
        return 1;
    }
    std::vector<double> models, filters;
    for (int run = 0; run < runs; ++run) {
        QList<CommentTreeItem*> nodes;
        {
            auto req = QSharedPointer<CommentReqParam>::create();
            req->document = controller->document()->engineDocument();
            req->pages = controller->document();
            req->pageRects = rects;
            CommentHandleTask task(req);
            QSharedPointer<ovd::TaskRspParam> response;
            // Declared in the inner block so that the engine is released before the model is
            // rebuilt.
            QMutexLocker lock(&Framework::instance()->engineMutex());
            task.run(response);
            nodes = response.staticCast<CommentRspResult>()->takeItems();
        }
        // Emptied before the clock starts, so removing the old nodes is not timed.
        list->model()->clear();
        QElapsedTimer clock;
        clock.start();
        list->setComments(nodes);
        list->treeView()->expandAll();
        // Handles the events that filling and expanding the tree have posted, so that their work
        // counts in the figure.
        QCoreApplication::processEvents();
        models.push_back(double(clock.nsecsElapsed()) / 1e6);

        CommentFilter* filter = list->commentFilter();
        clock.restart();
        list->slotCommentFilterShow();
        // Runs the event loop until the pop-up is visible, for ten seconds at most.
        waitFor([filter] { return filter->isVisible(); }, 10000);
        QCoreApplication::processEvents();
        filters.push_back(double(clock.nsecsElapsed()) / 1e6);
        // Hidden again so that the next run's wait does not find it already visible and end at
        // once.
        filter->hide();
    }

    out << "annotations read: engine " << ourCount << ", MuPDF " << theirCount << "\n";
    // The ratio is engine time over MuPDF time: 6 ms against 4 ms prints 1.50. A MuPDF median of
    // zero prints 0 instead of dividing by it.
    out << QStringLiteral("parse   engine %1 ms  MuPDF %2 ms  ratio %3\n")
               .arg(median(ours), 0, 'f', 2)
               .arg(median(theirs), 0, 'f', 2)
               .arg(median(theirs) > 0 ? median(ours) / median(theirs) : 0, 0, 'f', 2);
    out << QStringLiteral("model build (2000 comments, sorted, expanded) %1 ms\n").arg(median(models), 0, 'f', 2);
    out << QStringLiteral("filter pop-up opening %1 ms\n").arg(median(filters), 0, 'f', 2);
    // The exit code reflects only whether both sides counted the same number of annotations; slow
    // times do not change it.
    return ourCount == theirCount ? 0 : 1;
}
