/*
 * Runs OCR jobs through the library's interface on generated scans and judges the output with
 * outside tools such as mutool, qpdf, pdftotext and Ghostscript, and with the PDF engine itself.
 * runJob() is the path jobs take: load the engine, set paths, password and export parameters, run,
 * read the error and unload. initTestCase() has to come first, as it starts the PDF engine, names
 * the worker program and writes the two-page scan that most tests share. Progress goes through one
 * global hook, which a test can set to watch a job or cancel it. Output lands in a temporary
 * folder that disappears with the test object.
 */
#include "PdfTools.h"
#include "ScanPdf.h"
#include "TestPdf.h"

#include "lintaro/Lintaro.h"
#include "ravelith/Ravelith.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>

#include <atomic>
#include <functional>
#include <unistd.h>

namespace {

// Returns what the tool wrote to standard output. A tool that does not start, runs longer than 60
// seconds or exits with an error gives an empty string, so callers notice a failure through
// missing text.
QString runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text of one page as `mutool draw -F txt` reads it.
QString mutoolText(const QString& path, int page)
{
    // Pages are counted from 0 here and from 1 by mutool, so page 0 is asked for as "1". The "-"
    // after -o sends the text to standard output, where runTool() reads it.
    return runTool(QStringLiteral("mutool"), {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-F"),
                                              QStringLiteral("txt"), QStringLiteral("-o"), QStringLiteral("-"), path,
                                              QString::number(page + 1)});
}

// Makes an encrypted copy of a PDF that needs the given password to open. The two calls report
// success differently: load() with 0, save() with 1.
bool saveWithOpenPassword(const QString& source, const QString& target, const char* password)
{
    IDocument* doc = OVD_CreateDocument();
    bool ok = doc->load(reinterpret_cast<const char16_t*>(source.utf16())) == 0;
    if (ok) {
        IDocumentSave* save = OVD_CreateDocumentSave();
        // The chain stops at the first step that fails, so no file is written unless the
        // encryption was accepted.
        ok = save->bind(doc, 14) && save->setEncryption(-4, "owner-pw", password, 2, 16, 0) &&
             save->save(reinterpret_cast<const char16_t*>(target.utf16()), nullptr, nullptr) == 1;
        // The saver is bound to the document, so it is released before the document is closed.
        save->release();
    }
    doc->close();
    OVD_ReleaseDocument(doc);
    return ok;
}

// The children of this process running the OCR program.
QList<int> ocrChildren()
{
    // Walks /proc, so it works on Linux only.
    QList<int> found;
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString dir = it.next();
        bool number = false;
        const int pid = QFileInfo(dir).fileName().toInt(&number);
        // Only the entries with a numeric name are processes; the rest of /proc is passed over.
        if (!number)
            continue;
        QFile stat(dir + QStringLiteral("/stat"));
        // A process may end between the listing and this call, which is no error here.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // The program name stands in brackets and may itself hold spaces or brackets, so the split
        // begins after the last one. From "123 (orvendel-ocr) S 77 ..." it leaves "S 77 ...",
        // where field 1 is the parent's pid, 77.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (text.contains("(orvendel-ocr)") && fields.size() > 1 && fields.at(1).toInt() == getpid())
            found << pid;
    }
    return found;
}

// A process that has gone, or a file that may not be read, gives empty bytes, so a caller has to
// check that something was read at all.
QByteArray readProc(int pid, const char* what)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(what)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A global, because the library's callback is a plain function pointer with no room for user data.
// It serves one job at a time.
std::function<void(int, char*)> progressHook;

// Without a hook the cancel flag is left untouched, and the job goes on.
void onProgress(int percent, char* cancel)
{
    if (progressHook)
        progressHook(percent, cancel);
}

struct Run {
    // Stays at -1 when the engine cannot be loaded, so a check for 0 fails in that case too.
    int result = -1;
    QString error;
    QList<int> progress;
};

// One job through the library's interface, as the program's wrapper drives it.
Run runJob(int type, const QString& input, const QString& output, int mode = 1, const QByteArray& password = {},
           const QByteArray& languages = "English", const QList<int>& pages = {})
{
    Run run;
    IOcrEngine* engine = LoadOcrEngine(0, "");
    if (!engine)
        return run;
    // Paths go in as UTF-16 with their length in code units, which is what size() counts.
    engine->setInputPath(reinterpret_cast<const char16_t*>(input.utf16()), static_cast<int>(input.size()));
    engine->setOutputPath(reinterpret_cast<const char16_t*>(output.utf16()), static_cast<int>(output.size()));
    engine->setPassword(password.constData(), static_cast<int>(password.size()));
    engine->setProgressCallback(onProgress);
    // The parameters belong to one export type, so the same type has to be passed to run() below.
    IExportParams* params = engine->exportParams(type);
    params->setLanguages(languages.constData(), static_cast<int>(languages.size()));
    // With an empty list setPages() is not called at all, which is how the tests ask for the whole
    // document.
    if (!pages.isEmpty())
        params->setPages(pages.constData(), static_cast<int>(pages.size()));
    // Text and HTML exports have no mode or resolution; the cast gives null for them and the block
    // is skipped.
    if (auto* pdf = dynamic_cast<IPdfExportParams*>(params)) {
        pdf->setMode(mode);
        pdf->setDpi(300);
    }
    // The hook a test has set is kept and called from the new one, so progress is recorded and the
    // test can still cancel.
    const std::function<void(int, char*)> outer = progressHook;
    progressHook = [&](int percent, char* cancel) {
        run.progress << percent;
        if (outer)
            outer(percent, cancel);
    };
    run.result = engine->run(type);
    // The lambda refers to local variables, so the earlier hook has to be back before this
    // function returns.
    progressHook = outer;
    // Asked with null, errorText() gives only the size it needs; the second call fills the buffer.
    // Reading through constData() stops at the terminating zero.
    const int size = engine->errorText(nullptr);
    if (size > 0) {
        QByteArray text(size, '\0');
        engine->errorText(text.data());
        run.error = QString::fromUtf8(text.constData());
    }
    // Comes after the error has been read, since the text is fetched from the engine. Only one
    // engine can be loaded at a time, so leaving this out would make the next job fail.
    UnLoadOcrEngine();
    return run;
}

} // namespace

// The editable layer's words: the median font size and the share of words within 15 % of it.
std::pair<double, double> wordSizes(const QString& content)
{
    QList<double> sizes;
    // Captures the third and fourth numbers of the text matrix, the vector that gives the letters'
    // height. "1 Tf 98 Tz 12 0 0 12 72 700 Tm" yields 0 and 12, so the size is 12; a line turned
    // by 90 degrees yields -12 and 0, and the same size.
    static const QRegularExpression matrix(QStringLiteral("1 Tf (?:\\S+ Tz )?\\S+ \\S+ (\\S+) (\\S+) \\S+ \\S+ Tm"));
    for (auto it = matrix.globalMatch(content); it.hasNext();) {
        const auto m = it.next();
        sizes << std::hypot(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    // No match gives zeros, which fail a caller's range check and avoid a division by zero.
    if (sizes.isEmpty())
        return {0, 0};
    std::sort(sizes.begin(), sizes.end());
    const double median = sizes.at(sizes.size() / 2);
    // For a median of 12 the limit is 1.8, so sizes from 10.2 to 13.8 count as near.
    const auto near = std::count_if(sizes.cbegin(), sizes.cend(),
                                    [median](double size) { return std::abs(size - median) <= 0.15 * median; });
    return {median, double(near) / double(sizes.size())};
}

class TstLintaro : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_scan;
    // Remembers the words and boxes it drew, and so serves as the truth the recognised text and
    // positions are compared with.
    ScanPdf m_fixture;

private slots:
    void initTestCase()
    {
        QVERIFY(OVD_Init());
        LintaroSetWorkerProgram(ORV_OCR_WORKER);
        // The second page is turned by 90 degrees, so the tests that loop over both pages cover
        // upright and turned text.
        m_fixture.addPage(ScanPdf::sampleLines(4, 0)).addPage(ScanPdf::sampleLines(4, 1), 90);
        m_scan = m_dir.filePath(QStringLiteral("scan.pdf"));
        QVERIFY(m_fixture.write(m_scan));
    }

    void cleanupTestCase() { OVD_UnInit(); }

    // A test that fails midway returns without clearing its hook. That hook may refer to variables
    // that no longer exist, so it is dropped before the next test.
    void init() { progressHook = nullptr; }

    // Text from mutool within 2 % of what was drawn, on an upright and a turned page; the words'
    // rectangles where the image shows them; the page looks as before.
    void searchablePdfHoldsTheScannedText()
    {
        const QString out = m_dir.filePath(QStringLiteral("searchable.pdf"));
        const Run run = runJob(0, m_scan, out);
        // The job's own error text is printed on failure, which says more than the bare result
        // code.
        QVERIFY2(run.result == 0, qPrintable(run.error));
        QVERIFY(!run.progress.isEmpty());
        QCOMPARE(run.progress.last(), 100);
        QVERIFY(pdftools::qpdfCheck(out));
        for (int page = 0; page < 2; ++page) {
            const QString text = mutoolText(out, page);
            // The rate compares what was drawn with what was read: at 0.02, a page of 500
            // characters may have 10 wrong.
            const double cer = ScanPdf::characterErrorRate(m_fixture.pageText(page), text);
            QVERIFY2(cer <= 0.02, qPrintable(QStringLiteral("page %1: CER %2: %3").arg(page).arg(cer).arg(text)));
        }
        // The turned page has to match the scan pixel for pixel, so the added text layer must not
        // show.
        QCOMPARE(pdftools::pdftoppmPage(out, 1, 36), pdftools::pdftoppmPage(m_scan, 1, 36));

        IDocument* doc = OVD_CreateDocument();
        QCOMPARE(doc->load(reinterpret_cast<const char16_t*>(out.utf16())), 0);
        IPage* page = doc->page(0);
        ITextPage* text = page->textPage();
        QVERIFY(text->load());
        int checked = 0;
        for (const ScanPdf::Word& word : m_fixture.pages().at(0).words) {
            // Short words and words with a digit or mark at either end are left out. The count
            // after the loop makes sure that enough words remain for the test to mean something.
            if (word.text.size() < 4 || !word.text.at(0).isLetter() || !word.text.back().isLetter())
                continue;
            QVERIFY2(text->findStart(reinterpret_cast<const char16_t*>(word.text.utf16()), 2, 0) && text->findNext(),
                     qPrintable(word.text));
            // The end of the range is inclusive: a match at 10 with length 5 asks for 10 to 14.
            // One rectangle means that the word is found in one piece.
            const int rects = text->countRects(text->matchStart(), text->matchStart() + text->matchLength() - 1);
            QVERIFY2(rects == 1, qPrintable(QStringLiteral("%1 at %2+%3 of %4: %5 rects")
                                                 .arg(word.text)
                                                 .arg(text->matchStart())
                                                 .arg(text->matchLength())
                                                 .arg(text->charCount())
                                                 .arg(rects)));
            PDSDK_FloatBox box;
            // rect() takes an index and no range, so it relies on the countRects() call just
            // before it.
            QVERIFY(text->rect(0, box));
            const QString where = QStringLiteral("%1: found %2..%3 x %4..%5, drawn %6..%7 x %8..%9")
                                      .arg(word.text)
                                      .arg(box.left)
                                      .arg(box.right)
                                      .arg(box.bottom)
                                      .arg(box.top)
                                      .arg(word.box.left())
                                      .arg(word.box.right())
                                      .arg(word.box.top())
                                      .arg(word.box.bottom());
            // The found word covers the drawn one to its last letter (a highlight that stops a
            // letter short was the fault here).
            const double letter = word.box.width() / word.text.size();
            // The allowed shortfall grows with the letters: a word 60 wide with 6 letters may end
            // 3 short, as 0.3 of 10 is more than 2, while one with letters 5 wide keeps the limit
            // of 2.
            QVERIFY2(qAbs(box.left - word.box.left()) <= 2 && box.right <= word.box.right() + 2 &&
                         box.right >= word.box.right() - std::max(2.0, letter * 0.3),
                     qPrintable(where));
            // In PDF coordinates y grows upwards, while QRectF calls its smaller y the top. The
            // drawn word's top() is therefore its lower edge, and the middle has to lie above it.
            const double middle = (box.top + box.bottom) / 2;
            QVERIFY2(middle >= word.box.top() - 2 && middle <= word.box.bottom() + 2, qPrintable(where));
            ++checked;
        }
        // Without a minimum the loop could skip every word and the test would still pass.
        QVERIFY(checked >= 5);
        text->release();
        page->release();
        doc->close();
        OVD_ReleaseDocument(doc);
    }

    // Editable mode: visible text objects in the pages' own content, in an embedded font, on the
    // words' boxes, each over a patch of paper that hides the scanned word.
    // A slanted, grainy, specked scan: the editable words keep one size, the scan's, though
    // the slant makes every line's box taller than its letters.
    void editableRoughScanKeepsOneSize()
    {
        ScanPdf rough(612, 792, 300);
        rough.setRough(1.5, 24, 7);
        QStringList lines;
        for (int block = 0; block < 3; ++block)
            lines += ScanPdf::sampleLines(6, block);
        const QString input = m_dir.filePath(QStringLiteral("rough.pdf"));
        QVERIFY(rough.addPage(lines).write(input));
        const QString out = m_dir.filePath(QStringLiteral("rough-editable.pdf"));
        // Mode 3 gives the editable output; runJob() uses mode 1 unless told otherwise.
        const Run run = runJob(0, input, out, 3);
        QVERIFY2(run.result == 0, qPrintable(run.error));
        // mutool counts array entries from 1, so this prints the third content stream of the first
        // page, the one in which the test expects the editable text.
        const QString content =
            runTool(QStringLiteral("mutool"), {QStringLiteral("show"), QStringLiteral("-b"), out,
                                               QStringLiteral("trailer/Root/Pages/Kids/1/Contents/3")});
        const auto [median, near] = wordSizes(content);
        // Both halves are needed: the median shows that the size is right, and the share shows
        // that single words do not jump away from it.
        QVERIFY2(median > 11 && median < 13 && near >= 0.95,
                 qPrintable(QStringLiteral("median %1, %2 of the words near it").arg(median).arg(near)));
    }

    // Follows one output file through several stages: its text, its drawing operators, its look
    // with the text removed, the positions of its words, and finally an edit that is saved and
    // read back.
    void editablePdfHasTextObjects()
    {
        const QString out = m_dir.filePath(QStringLiteral("editable.pdf"));
        const Run run = runJob(0, m_scan, out, 3);
        QVERIFY2(run.result == 0, qPrintable(run.error));
        QString report;
        QVERIFY2(pdftools::qpdfCheck(out, &report), qPrintable(report));
        for (int page = 0; page < 2; ++page) {
            const QString text = mutoolText(out, page);
            const double cer = ScanPdf::characterErrorRate(m_fixture.pageText(page), text);
            QVERIFY2(cer <= 0.02, qPrintable(QStringLiteral("page %1: CER %2: %3").arg(page).arg(cer).arg(text)));
            const QString content =
                runTool(QStringLiteral("mutool"), {QStringLiteral("show"), QStringLiteral("-b"), out,
                                                   QStringLiteral("trailer/Root/Pages/Kids/%1/Contents/3").arg(page + 1)});
            // Rendering mode 0 fills the letters and "0 g" makes them black, so this text is
            // visible.
            QVERIFY2(content.contains(QStringLiteral(" 0 Tr 0 g /OrvOcrFont 1 Tf")) &&
                         content.contains(QStringLiteral("Tj")),
                     qPrintable(content.left(300)));
            // A patch ends in "re f Q" and a word in "Tj". Equal counts mean one patch for each
            // piece of text; with fewer, a scanned word would show through behind its replacement.
            QCOMPARE(content.count(QStringLiteral(" re f Q")), content.count(QStringLiteral("Tj")));
            // The words in the scan's own size (12 pt) and hardly stretched, so that an edited
            // line looks as it did.
            QList<double> sizes;
            QList<double> stretches;
            // Here the whole matrix is needed, as width and height are compared, and the stretch
            // before Tz is captured where there is one.
            static const QRegularExpression matrix(
                QStringLiteral("1 Tf (?:(\\S+) Tz )?(\\S+) (\\S+) (\\S+) (\\S+) \\S+ \\S+ Tm"));
            for (auto it = matrix.globalMatch(content); it.hasNext();) {
                const auto m = it.next();
                // Tz is a percentage, and without it letters keep their natural width: "98 Tz"
                // gives 0.98, none gives 1.
                const double scale = m.captured(1).isEmpty() ? 1.0 : m.captured(1).toDouble() / 100;
                // Taking the length of each vector makes the turned page work like the upright
                // one: "0 12 -12 0" gives a width and a height of 12.
                const double width = std::hypot(m.captured(2).toDouble(), m.captured(3).toDouble()) * scale;
                const double height = std::hypot(m.captured(4).toDouble(), m.captured(5).toDouble());
                sizes << height;
                stretches << width / height;
            }
            QVERIFY(!sizes.isEmpty());
            std::sort(sizes.begin(), sizes.end());
            std::sort(stretches.begin(), stretches.end());
            // Medians are used so that a few badly measured words cannot fail the page.
            const double size = sizes.at(sizes.size() / 2);
            const double stretch = stretches.at(stretches.size() / 2);
            QVERIFY2(size > 11 && size < 13 && stretch > 0.92 && stretch < 1.08,
                     qPrintable(QStringLiteral("page %1: size %2, stretch %3").arg(page).arg(size).arg(stretch)));
        }
        // The font travels with the file.
        QVERIFY(runTool(QStringLiteral("mutool"), {QStringLiteral("show"), out, QStringLiteral("grep")})
                    .contains(QStringLiteral("/FontFile2")));
        // What shows is the text: with the text objects taken out, only the patches are left
        // where the scan had its words.
        const QString bare = m_dir.filePath(QStringLiteral("editable-bare.pdf"));
        // With FILTERTEXT Ghostscript writes the file again without its text but with its images
        // and patches, which lays bare what is under the words.
        QVERIFY(QProcess::execute(QStringLiteral("/usr/bin/gs"),
                                  {QStringLiteral("-q"), QStringLiteral("-dNOPAUSE"), QStringLiteral("-dBATCH"),
                                   QStringLiteral("-sDEVICE=pdfwrite"), QStringLiteral("-dFILTERTEXT"),
                                   QStringLiteral("-o"), bare, out}) == 0);
        const ScanPdf::Word& first = m_fixture.pages().at(0).words.first();
        // Box coordinates are used directly as pixels, which holds because the pages are rendered
        // at 72 dpi, one pixel to a point. On an image 792 high, a box from 700 to 712 covers rows
        // 80 to 91.
        const auto darkIn = [&first](const QImage& image) {
            int dark = 0;
            // The word's box has its origin at the bottom left, the image at the top left.
            for (int y = image.height() - int(first.box.bottom()); y < image.height() - int(first.box.top()); ++y)
                for (int x = int(first.box.left()); x < int(first.box.right()); ++x)
                    dark += image.pixelColor(x, y).lightness() < 128 ? 1 : 0;
            return dark;
        };
        // Shows first that the scan has ink in this box; otherwise finding none in the stripped
        // file would prove nothing.
        QVERIFY(darkIn(pdftools::pdftoppmPage(m_scan, 0, 72)) > 20);
        const int left = darkIn(pdftools::pdftoppmPage(bare, 0, 72));
        QVERIFY2(left == 0, qPrintable(QString::number(left)));

        IDocument* doc = OVD_CreateDocument();
        QCOMPARE(doc->load(reinterpret_cast<const char16_t*>(out.utf16())), 0);
        IPage* page = doc->page(0);
        ITextPage* text = page->textPage();
        QVERIFY(text->load());
        for (const ScanPdf::Word& word : m_fixture.pages().at(0).words) {
            if (word.text.size() < 4 || !word.text.at(0).isLetter() || !word.text.back().isLetter())
                continue;
            QVERIFY2(text->findStart(reinterpret_cast<const char16_t*>(word.text.utf16()), 2, 0) && text->findNext(),
                     qPrintable(word.text));
            QCOMPARE(text->countRects(text->matchStart(), text->matchStart() + text->matchLength() - 1), 1);
            PDSDK_FloatBox box;
            QVERIFY(text->rect(0, box));
            const double middle = (box.top + box.bottom) / 2;
            // Both edges have to be within 2 points here, since these letters are seen and not
            // just searched for.
            QVERIFY2(qAbs(box.left - word.box.left()) <= 2 && qAbs(box.right - word.box.right()) <= 2 &&
                         middle >= word.box.top() - 2 && middle <= word.box.bottom() + 2,
                     qPrintable(QStringLiteral("%1: found %2..%3, drawn %4..%5")
                                    .arg(word.text)
                                    .arg(box.left)
                                    .arg(box.right)
                                    .arg(word.box.left())
                                    .arg(word.box.right())));
        }
        text->release();

        // Edited as page text: the first word replaced, saved, and read back in its place.
        QVERIFY(OVD_GetFontMapper()->scanSystemFonts());
        // The layout works on the page that is already open, so page and document must stay open
        // until the edit has been saved.
        ILayout* layout = OVD_CreateLayout();
        QVERIFY(layout->attach(page));
        QVERIFY(layout->paragraphCount() > 0);
        IParagraph* paragraph = layout->paragraph(0);
        const QString before = QString::fromStdU16String(paragraph->text(0, paragraph->charCount()));
        // The first space ends the first word. Demanding more than 0 refuses both a text without a
        // space (-1) and one that begins with a space.
        const qsizetype end = before.indexOf(QLatin1Char(' '));
        QVERIFY2(end > 0, qPrintable(before));
        const QString replaced = before.left(end);
        // The end is exclusive: with "The quick" it is 3, so characters 0 to 2 are replaced and
        // the space stays.
        QVERIFY(paragraph->replaceText(0, int(end), u"Zebrafish", nullptr, nullptr));
        const QString edited = m_dir.filePath(QStringLiteral("editable-edited.pdf"));
        IDocumentSave* save = OVD_CreateDocumentSave();
        QVERIFY(save->bind(doc, 14));
        QCOMPARE(save->save(reinterpret_cast<const char16_t*>(edited.utf16()), nullptr, nullptr), 1);
        save->release();
        layout->release();
        // An outside reader looks at the saved file, so the edit is proved in the PDF and not just
        // in the layout's memory.
        const QString firstLine = pdftools::pdftotextPage(edited, 0).section(QLatin1Char('\n'), 0, 0);
        QVERIFY2(firstLine.startsWith(QStringLiteral("Zebrafish")), qPrintable(firstLine));
        // The old word is searched for with its space, as it stood at the start of the line.
        QVERIFY2(!firstLine.contains(replaced + QLatin1Char(' ')), qPrintable(firstLine));
        page->release();
        doc->close();
        OVD_ReleaseDocument(doc);
    }

    void textAndHtmlExports_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        // The type numbers select the export: 6 writes plain text and 7 writes HTML.
        QTest::newRow("text") << 6 << "scan.txt";
        QTest::newRow("html") << 7 << "scan.html";
    }

    void textAndHtmlExports()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        const QString out = m_dir.filePath(name);
        const Run run = runJob(type, m_scan, out);
        QVERIFY2(run.result == 0, qPrintable(run.error));
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.contains(QStringLiteral("brown fox")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("scanned into")));
        if (type == 6) {
            // The two pages are divided by a single form feed, so there is one between them and
            // none after the last.
            QCOMPARE(text.count(QLatin1Char('\f')), 1);
            // The phrase has to come before the form feed, which shows that the first page was
            // written first.
            QVERIFY(text.indexOf(QStringLiteral("brown fox")) < text.indexOf(QLatin1Char('\f')));
        } else {
            QVERIFY(text.contains(QStringLiteral("<html")));
        }
    }

    void unavailableAndBadRequests_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("languages");
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("error");
        // An export that is not offered has a result code of its own, apart from jobs that fail.
        QTest::newRow("word") << 2 << QByteArray("English") << QList<int>{} << int(LintaroNotAvailable)
                              << "not available";
        // One unknown name is enough to refuse the job, even beside a valid one, and the error
        // names it.
        QTest::newRow("unknown language") << 0 << QByteArray("English,Klingon") << QList<int>{} << int(LintaroFailed)
                                          << "Unknown OCR language: Klingon";
        // Pages are passed counted from 0 and reported counted from 1, so index 7 appears as "page
        // 8". The valid page 0 does not save the job.
        QTest::newRow("page out of range") << 0 << QByteArray("English") << QList<int>{0, 7} << int(LintaroFailed)
                                           << "The page 8 is not in the document.";
    }

    void unavailableAndBadRequests()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, languages);
        QFETCH(QList<int>, pages);
        QFETCH(int, result);
        QFETCH(QString, error);
        const QString out = m_dir.filePath(QStringLiteral("refused.pdf"));
        const Run run = runJob(type, m_scan, out, 1, {}, languages, pages);
        QCOMPARE(run.result, result);
        QVERIFY2(run.error.contains(error), qPrintable(run.error));
        // A refused job must not leave an empty or partial file where the output would have been.
        QVERIFY(!QFile::exists(out));
    }

    // A page with text of its own is left as it is (its words appear once, not twice), the scan
    // beside it is recognised; a document of text pages only is refused with the reason.
    void pagesWithTextAreSkipped()
    {
        const QString born = m_dir.filePath(QStringLiteral("born.pdf"));
        QVERIFY(TestPdf()
                    .addPage(612, 792)
                    .addText(72, 700, 14, QStringLiteral("Quarterly figures exceeded every forecast this year"))
                    .addText(72, 670, 14, QStringLiteral("Marmalade sales doubled in the northern shops"))
                    .write(born));
        const QString mixed = m_dir.filePath(QStringLiteral("mixed.pdf"));
        // Joins the born-digital page and page 1 of the scan into one file, so that index 0 has
        // real text and index 1 is only an image.
        QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/qpdf"),
                                   {QStringLiteral("--empty"), QStringLiteral("--pages"), born, m_scan,
                                    QStringLiteral("1"), QStringLiteral("--"), mixed}),
                 0);
        // Skipping has to work for the searchable and the editable output alike.
        for (int mode : {1, 3}) {
            const QString out = m_dir.filePath(QStringLiteral("mixed-%1.pdf").arg(mode));
            const Run run = runJob(0, mixed, out, mode);
            QVERIFY2(run.result == 0, qPrintable(run.error));
            const QString first = pdftools::pdftotextPage(out, 0);
            // Had the page been recognised as well, the word would be there twice.
            QCOMPARE(first.count(QStringLiteral("Marmalade")), 1);
            const double cer = ScanPdf::characterErrorRate(m_fixture.pageText(0), pdftools::pdftotextPage(out, 1));
            QVERIFY2(cer < 0.05, qPrintable(QString::number(cer)));
        }
        const QString refused = m_dir.filePath(QStringLiteral("born-ocr.pdf"));
        const Run run = runJob(0, born, refused);
        QCOMPARE(run.result, int(LintaroFailed));
        QVERIFY2(run.error.contains(QStringLiteral("already has text")), qPrintable(run.error));
        QVERIFY(!QFile::exists(refused));
    }

    // The password reaches the child on its input only; a cancel stops the child and leaves no
    // file behind.
    void cancelLeavesNothingAndPasswordStaysHidden()
    {
        const QString locked = m_dir.filePath(QStringLiteral("locked.pdf"));
        // Unusual enough that finding it in the child's data could not be chance.
        const QByteArray password = "Secret-Open-7781";
        QVERIFY(saveWithOpenPassword(m_scan, locked, password.constData()));
        const QString folder = m_dir.filePath(QStringLiteral("cancel"));
        // A folder of its own, so the check for leftover files sees nothing from other tests.
        QVERIFY(QDir().mkpath(folder));
        QByteArray seen;
        QList<int> children;
        // The first calls may come before the child has started; the flag then stays 0 and the
        // next call looks again. Once a child is found, its command line and environment are read
        // while it is still running, and only then is the job cancelled.
        progressHook = [&](int, char* cancel) {
            if (children.isEmpty()) {
                children = ocrChildren();
                for (int pid : children)
                    seen += readProc(pid, "cmdline") + readProc(pid, "environ");
            }
            *cancel = children.isEmpty() ? 0 : 1;
        };
        const Run run = runJob(0, locked, folder + QStringLiteral("/locked_OCR.pdf"), 1, password);
        QCOMPARE(run.result, int(LintaroCancelled));
        QVERIFY(!children.isEmpty());
        // Proves that something was really read; on empty bytes the password check below would
        // pass without meaning anything.
        QVERIFY(seen.contains("orvendel-ocr"));
        QVERIFY(!seen.contains(password));
        // The child has to be gone by the time the job returns, not some time later.
        QVERIFY(ocrChildren().isEmpty());
        // Hidden files are counted too, so a temporary file with a leading dot would be noticed.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 0);

        // The same file with its password is read.
        progressHook = nullptr;
        const Run open = runJob(6, locked, folder + QStringLiteral("/locked.txt"), 1, password);
        QVERIFY2(open.result == 0, qPrintable(open.error));
        // A wrong password has to end as a failure, not as a cancelled job, and again without an
        // output file.
        const Run wrong = runJob(6, locked, folder + QStringLiteral("/wrong.txt"), 1, "nope");
        QCOMPARE(wrong.result, int(LintaroFailed));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/wrong.txt")));
    }

    void missingWorkerOrEnglish()
    {
        QTemporaryDir empty;
        // The folder exists but holds no such program, so loading has to fail at once and not
        // later in a job.
        LintaroSetWorkerProgram(empty.filePath(QStringLiteral("orvendel-ocr")).toUtf8().constData());
        QVERIFY(!LoadOcrEngine(0, ""));
        // The real worker is put back before the language data is taken away, so the next failure
        // can only come from the missing data.
        LintaroSetWorkerProgram(ORV_OCR_WORKER);
        LintaroSetSystemTessdata(empty.path().toUtf8().constData());
        QVERIFY(!LoadOcrEngine(0, ""));
        LintaroSetSystemTessdata("");
        // Loading works again here, which shows that neither failed attempt left the library in a
        // blocked state.
        IOcrEngine* engine = LoadOcrEngine(0, "");
        QVERIFY(engine);
        QVERIFY(!LoadOcrEngine(0, "")); // one at a time
        // Releases the one engine that was loaded; the refused second load leaves nothing to
        // release.
        UnLoadOcrEngine();
    }
};

QTEST_MAIN(TstLintaro)
#include "tst_lintaro.moc"
