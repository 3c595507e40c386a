// Image editing. Not a test: run it by hand, pinned to the timing cores:
//
//   taskset -c 0,1 image_bench move            one image move on a page of 50,000 operators
//   taskset -c 0,1 image_bench add W H         a W x H picture prepared and added to a page
//   taskset -c 0,1 image_bench prepare [W H]   Add Image's preparation against ImageMagick
//
// move: the commit of one image move (new rectangle + the page's content written back), median
// of 20, against plain MuPDF running the same content through its buffer processor (the way
// MuPDF itself rewrites a page's content). add: the picture converted to the bounded JPEG and
// placed on a page as an image object; wall time and the process's peak RSS (run each size in a
// process of its own). prepare: AddImageTask's preparation of a W x H JPEG photo (default
// 12000 x 9000) against `/usr/bin/convert <in> -resize 5000x5000 -quality 75 <out>` on the same
// file (the same bound, JPEG at Qt's default quality 75; its resource caps lifted, see below),
// the sides alternating, median of 7.

#include "BenchOffline.h"
#include "EngineKeystroke.h"

#include "edit/ImageTasks.h"

#include <ravelith/Ravelith.h>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using enginekeys::DocumentPtr;
using enginekeys::Held;
using enginekeys::openDocument;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

long peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// One page: 50,000 operators of small filled rectangles, then one 8 x 8 image.
QByteArray busyPage(int operators)
{
    QByteArray content;
    content.reserve(operators * 24);
    int ops = 0;
    for (int i = 0; ops + 4 <= operators - 6; ++i) {
        const int x = 20 + (i * 7) % 560, y = 20 + (i * 13) % 740;
        content += "0." + QByteArray::number(i % 10) + " g " + QByteArray::number(x) + ' ' + QByteArray::number(y) +
                   " 3 3 re f\n";
        ops += 3;
    }
    content += "q 100 0 0 100 200 300 cm /Im1 Do Q\n";
    QByteArray pixels(8 * 8 * 3, char(0));
    for (int i = 0; i < pixels.size(); i += 3)
        pixels[i] = char(255);
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 5 0 R >> >> "
        "/Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " +
            QByteArray::number(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream",
    };
    QByteArray out = "%PDF-1.7\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets)
        out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// MuPDF rewriting the page's content through its buffer processor, as its own editing does.
double mupdfRewriteMs(const QString& path)
{
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_register_document_handlers(ctx);
    pdf_document* doc = pdf_open_document(ctx, path.toUtf8().constData());
    pdf_page* page = pdf_load_page(ctx, doc, 0);
    QElapsedTimer timer;
    timer.start();
    fz_buffer* buffer = fz_new_buffer(ctx, 1 << 20);
    pdf_processor* proc = pdf_new_buffer_processor(ctx, buffer, 0);
    pdf_process_contents(ctx, proc, doc, pdf_page_resources(ctx, page), pdf_page_contents(ctx, page), nullptr);
    pdf_close_processor(ctx, proc);
    pdf_update_stream(ctx, doc, pdf_page_contents(ctx, page), buffer, 0);
    const double elapsed = timer.nsecsElapsed() / 1e6;
    pdf_drop_processor(ctx, proc);
    fz_drop_buffer(ctx, buffer);
    fz_drop_page(ctx, &page->super);
    pdf_drop_document(ctx, doc);
    fz_drop_context(ctx);
    return elapsed;
}

int benchMove(const QString& folder)
{
    const QString path = folder + "/busy.pdf";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(busyPage(50000)) < 0)
        return 1;
    file.close();
    DocumentPtr doc = openDocument(path);
    if (!doc)
        return 1;
    Held<IPage> page(doc->page(0));
    const int count = page->objectCount();
    Held<IPageObject> image(page->object(count - 1));
    Held<IImageObject> picture(image ? image->image() : nullptr);
    if (!picture) {
        std::printf("no image object\n");
        return 1;
    }
    std::printf("page objects: %d\n", count);
    std::vector<double> ours, theirs;
    for (int i = 0; i < 20; ++i) {
        const float dx = float(i % 2 ? 0 : 50);
        QElapsedTimer timer;
        timer.start();
        picture->setRect(200 + dx, 300, 300 + dx, 400);
        page->regenerateContent();
        ours.push_back(timer.nsecsElapsed() / 1e6);
        theirs.push_back(mupdfRewriteMs(path));
    }
    const double a = median(ours), b = median(theirs);
    std::printf("image move commit: %.2f ms (median of 20)\n", a);
    std::printf("MuPDF buffer processor: %.2f ms\n", b);
    std::printf("ratio: %.2f\n", b > 0 ? a / b : 0.0);
    return 0;
}

int benchAdd(const QString& folder, int width, int height)
{
    const QString picture = folder + "/picture.jpg";
    {
        QImage image(width, height, QImage::Format_RGB32);
        if (image.isNull())
            return 1;
        image.fill(QColor(40, 120, 200));
        if (!image.save(picture, "JPG"))
            return 1;
    }
    const long before = peakRssMb();
    const QString pdfPath = folder + "/empty.pdf";
    QFile file(pdfPath);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write("%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [3 0 R] "
               "/Count 1 >> endobj\n3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >> endobj\ntrailer "
               "<< /Root 1 0 R >>\n%%EOF\n");
    file.close();
    DocumentPtr doc = openDocument(pdfPath);
    Held<IPage> page(doc ? doc->page(0) : nullptr);
    if (!page)
        return 1;
    QElapsedTimer timer;
    timer.start();
    const QString prepared = AddImageTask::convert(picture);
    const double convertMs = timer.nsecsElapsed() / 1e6;
    Held<IPageObject> object(page->createImageObject(reinterpret_cast<const char16_t*>(prepared.utf16()), 100, 100,
                                                     400, 400.f * height / width, 255));
    page->regenerateContent();
    const double totalMs = timer.nsecsElapsed() / 1e6;
    QFile::remove(prepared);
    std::printf("%d x %d: prepared in %.0f ms, placed in %.0f ms total; peak RSS %ld MB (%ld MB before)%s\n", width,
                height, convertMs, totalMs, peakRssMb(), before, object ? "" : " - not placed");
    return object ? 0 : 1;
}

// A photo-like picture: smooth colour fields with grain, so the JPEG coder has real work.
bool writePhoto(const QString& path, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return false;
    quint32 seed = 12345;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 28) - 8;
            const int r = std::clamp(128 + int(100 * std::sin(x * 0.0011 + y * 0.0003)) + grain, 0, 255);
            const int g = std::clamp(128 + int(90 * std::sin(y * 0.0017)) + grain, 0, 255);
            const int b = std::clamp(128 + int(80 * std::cos((x + y) * 0.0009)) + grain, 0, 255);
            line[x] = qRgb(r, g, b);
        }
    }
    return image.save(path, "JPG", 90);
}

// Debian's ImageMagick policy caps its pixel cache at 256 MiB of memory and 1 GiB of disk, and
// refuses a 12000 x 9000 resize ("cache resources exhausted"); a policy file of the bench's own
// lifts the caps for its child.
QProcessEnvironment imageMagickEnvironment(const QString& folder)
{
    QFile policy(folder + "/policy.xml");
    if (policy.open(QIODevice::WriteOnly))
        policy.write("<policymap>\n"
                     "  <policy domain=\"resource\" name=\"memory\" value=\"4GiB\"/>\n"
                     "  <policy domain=\"resource\" name=\"map\" value=\"8GiB\"/>\n"
                     "  <policy domain=\"resource\" name=\"disk\" value=\"16GiB\"/>\n"
                     "  <policy domain=\"resource\" name=\"area\" value=\"1GP\"/>\n"
                     "</policymap>\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MAGICK_CONFIGURE_PATH"), folder);
    return environment;
}

double imageMagickMs(const QStringList& arguments, const QProcessEnvironment& environment)
{
    QElapsedTimer timer;
    timer.start();
    QProcess convert;
    convert.setProcessEnvironment(environment);
    convert.start(QStringLiteral("/usr/bin/convert"), arguments);
    if (!convert.waitForFinished(600000) || convert.exitStatus() != QProcess::NormalExit || convert.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

int benchPrepare(const QString& folder, int width, int height)
{
    const QString picture = folder + "/photo.jpg";
    if (!writePhoto(picture, width, height))
        return 1;
    const QString out = folder + "/magick.jpg";
    const QProcessEnvironment environment = imageMagickEnvironment(folder);
    const QStringList plain{picture, "-resize", "5000x5000", "-quality", "75", out};
    std::vector<double> ours, magick;
    QSize oursSize, magickSize;
    constexpr int kRuns = 7;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QString prepared = AddImageTask::convert(picture);
        ours.push_back(timer.nsecsElapsed() / 1e6);
        if (prepared.isEmpty())
            return 1;
        oursSize = QImageReader(prepared).size();
        AddImageTask::removePrepared(prepared);
        magick.push_back(imageMagickMs(plain, environment));
        magickSize = QImageReader(out).size();
        if (magick.back() < 0) {
            std::printf("/usr/bin/convert failed\n");
            return 1;
        }
    }
    const double a = median(ours), b = median(magick);
    std::printf("%d x %d JPEG, median of %d\n", width, height, kRuns);
    std::printf("AddImageTask:              %7.0f ms -> %d x %d\n", a, oursSize.width(), oursSize.height());
    std::printf("convert -resize 5000x5000: %7.0f ms -> %d x %d\n", b, magickSize.width(), magickSize.height());
    std::printf("ratio ours/theirs: %.2f\n", b > 0 ? a / b : 0.0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    benchoffline::install();
    // No display needed: the bench draws nothing on screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (!OVD_Init())
        return 1;
    QTemporaryDir dir;
    const QStringList args = app.arguments();
    if (args.size() >= 2 && args.at(1) == QLatin1String("move"))
        return benchMove(dir.path());
    if (args.size() >= 4 && args.at(1) == QLatin1String("add"))
        return benchAdd(dir.path(), args.at(2).toInt(), args.at(3).toInt());
    if (args.size() >= 2 && args.at(1) == QLatin1String("prepare")) {
        // The prepared files go to a temporary application folder, not the user's.
        QStandardPaths::setTestModeEnabled(true);
        return benchPrepare(dir.path(), args.size() >= 4 ? args.at(2).toInt() : 12000,
                            args.size() >= 4 ? args.at(3).toInt() : 9000);
    }
    std::printf("usage: image_bench move | image_bench add WIDTH HEIGHT | image_bench prepare [WIDTH HEIGHT]\n");
    return 2;
}
