// orvendel-ocr: the OCR child of the program. Reads one job as JSON on standard input (so the
// document's password never shows in the process list), prints "P <percent>" while it works and
// ends with one line "E <code> <text>" (code 0: the output file is complete).

#include "MuPdfPages.h"
#include "TextLayer.h"

#include <lintaro/Lintaro.h>
#include <ravelith/Ravelith.h>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/renderer.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Fewer letters than this are a scan's stray marks, not a text page.
constexpr int kLettersOfATextPage = 20;

// A type that a signal handler may write; recognition polls it through its cancel callback, and
// runJob looks at it between steps.
volatile std::sig_atomic_t stopRequested = 0;

// Only the flag is set, as little else may be done in a signal handler. The job then ends by an
// ordinary return, so destructors can remove its files.
void onTerminate(int)
{
    stopRequested = 1;
}

struct Job {
    QString input;
    QString output;
    std::string password;
    // Names of traineddata files without the suffix, each listed once: gatherData cannot link the
    // same name twice.
    QStringList codes;
    // Folders searched in this order; the first that has the file wins.
    QStringList tessdata;
    // Zero-based; empty means every page of the document.
    std::vector<int> pages;
    QString kind; // "pdf", "txt" or "html"
    // Only 3 makes a difference here, and only for "pdf": the words then go into the pages' own
    // content.
    int mode = 1;
    int dpi = 300;
    int pageTimeout = 120000;
};

struct Outcome {
    int code = LintaroOk;
    std::string text;
};

Outcome fail(int code, const std::string& text)
{
    return Outcome{code, text};
}

// No real percentage, so that the first progress(0) is printed.
int lastPercent = -1;

// A repeated value prints nothing. Output to a pipe is buffered in blocks, so without the flush
// the lines would arrive late.
void progress(int percent)
{
    if (percent == lastPercent)
        return;
    lastPercent = percent;
    std::printf("P %d\n", percent);
    std::fflush(stdout);
}

// Progress inside one page's recognition, mapped onto that page's share of 0..90.
struct PageProgress {
    int done = 0;
    int total = 1;
};
// Shared with the recognition callback, which is handed the monitor but nothing of runJob.
PageProgress pageProgress;

// With 4 pages, 1 done and half of the next recognised, (100 + 50) * 90 / 400 gives 33.
// Multiplying first keeps the integer division from losing the page's share.
bool onRecognitionProgress(tesseract::ETEXT_DESC* monitor, int, int, int, int)
{
    const int inPage = std::clamp<int>(monitor->progress, 0, 100);
    progress((pageProgress.done * 100 + inPage) * 90 / (pageProgress.total * 100));
    return true;
}

// True makes Tesseract give the page up; runJob then finds the flag set and reports a
// cancellation.
bool onRecognitionCancel(void*, int)
{
    return stopRequested != 0;
}

// Missing or wrongly typed values fall back to defaults; it fails on text that is no JSON object,
// an empty object, or an empty input or output path.
bool readJob(Job& job)
{
    // Reads to the end of input, so the sender must close its end before the job can start.
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
    if (o.isEmpty())
        return false;
    job.input = o.value("input").toString();
    job.output = o.value("output").toString();
    job.password = o.value("password").toString().toStdString();
    for (const QJsonValue& v : o.value("languages").toArray())
        job.codes << v.toString();
    for (const QJsonValue& v : o.value("tessdata").toArray())
        job.tessdata << v.toString();
    // An entry that is no number becomes -1, which runJob rejects as out of range.
    for (const QJsonValue& v : o.value("pages").toArray())
        job.pages.push_back(v.toInt(-1));
    job.kind = o.value("kind").toString(QStringLiteral("pdf"));
    job.mode = o.value("mode").toInt(1);
    // 0 becomes 72 and 2400 becomes 1200; the raster grows with the square of this value.
    job.dpi = std::clamp(o.value("dpi").toInt(300), 72, 1200);
    job.pageTimeout = std::max(1000, o.value("pageTimeout").toInt(120000));
    return !job.input.isEmpty() && !job.output.isEmpty();
}

// Tesseract reads every language from one folder: links to each traineddata, found in the
// system folder first and then in the pack, are gathered in a private one.
bool gatherData(const Job& job, const QString& folder, std::string* missing)
{
    for (const QString& code : job.codes) {
        QString found;
        for (const QString& dir : job.tessdata) {
            const QFileInfo info(dir + QLatin1Char('/') + code + QStringLiteral(".traineddata"));
            if (!dir.isEmpty() && info.isFile()) {
                found = info.absoluteFilePath();
                break;
            }
        }
        if (found.isEmpty() || !QFile::link(found, folder + QLatin1Char('/') + code + QStringLiteral(".traineddata"))) {
            *missing = code.toStdString();
            return false;
        }
    }
    // Tesseract's PDF renderer takes this font from its data folder. Not finding it is no failure
    // here.
    for (const QString& dir : job.tessdata) {
        if (QFileInfo::exists(dir + QStringLiteral("/pdf.ttf"))) {
            QFile::link(dir + QStringLiteral("/pdf.ttf"), folder + QStringLiteral("/pdf.ttf"));
            break;
        }
    }
    return true;
}

// Copies through the macro because a Pix keeps its pixels inside 32-bit words and pads each row:
// 10 pixels take 3 words, 12 bytes, while the grey rows have no gaps. The caller owns the result.
Pix* toPix(const ocrworker::GreyPage& page, int dpi)
{
    Pix* pix = pixCreate(page.width, page.height, 8);
    if (!pix)
        return nullptr;
    l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < page.height; ++y) {
        l_uint32* line = data + static_cast<size_t>(y) * static_cast<size_t>(wpl);
        const unsigned char* row = page.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(page.width);
        for (int x = 0; x < page.width; ++x)
            SET_DATA_BYTE(line, x, row[x]);
    }
    pixSetResolution(pix, dpi, dpi);
    return pix;
}

struct PixDeleter {
    void operator()(Pix* pix) const { pixDestroy(&pix); }
};

// Opens a document with the engine layer; null when it cannot be read.
IDocument* openDocument(const QString& path, const std::string& password)
{
    IDocument* doc = OVD_CreateDocument();
    // Zero is success; after a failed load the document is released here, so a caller owns only
    // loaded ones.
    if (doc->load(reinterpret_cast<const char16_t*>(path.utf16()), password.c_str()) != 0) {
        OVD_ReleaseDocument(doc);
        return nullptr;
    }
    return doc;
}

void closeDocument(IDocument* doc)
{
    if (!doc)
        return;
    doc->close();
    OVD_ReleaseDocument(doc);
}

// Each step runs only if the one before succeeded, while release runs in every case.
bool saveDocument(IDocument* doc, const QString& path, bool dropSecurity)
{
    IDocumentSave* save = OVD_CreateDocumentSave();
    bool ok = save->bind(doc, 14);
    if (ok && dropSecurity)
        ok = save->dropSecurity();
    ok = ok && save->save(reinterpret_cast<const char16_t*>(path.utf16()), nullptr, nullptr) == 1;
    save->release();
    return ok;
}

// Writes to a temporary name beside the output and renames it into place, so the output path
// only ever holds a complete file.
class OutputFile {
public:
    explicit OutputFile(const QString& output) : m_output(output)
    {
        // In the output's own folder, since rename works only within one file system. Output a.pdf
        // and process 42 give .a.pdf.ocr-42.part; arg acts on the last literal alone, so a "%1" in
        // the file name stays as it is.
        const QFileInfo info(output);
        m_temporary = info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                      QStringLiteral(".ocr-%1.part").arg(::getpid());
    }
    ~OutputFile()
    {
        if (!m_done)
            QFile::remove(m_temporary);
    }
    QString temporary() const { return m_temporary; }
    bool commit()
    {
        // std::rename replaces an existing output in one step, where QFile::rename would refuse.
        m_done = std::rename(QFile::encodeName(m_temporary).constData(), QFile::encodeName(m_output).constData()) == 0;
        return m_done;
    }

private:
    QString m_output;
    QString m_temporary;
    bool m_done = false;
};

// Gathers language data, chooses the pages, recognises them into a PDF that holds only text, then
// merges and saves. A failure at any stage is a plain return, with destructors cleaning up.
Outcome runJob(const Job& job)
{
    // Deleted with its content on return; declared first, so it outlives everything below that
    // uses its files.
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/orvendel-ocr-XXXXXX"));
    if (!work.isValid())
        return fail(LintaroFailed, "Cannot create a working folder.");
    const QString data = work.path() + QStringLiteral("/tessdata");
    QDir().mkpath(data);
    std::string missing;
    if (job.codes.isEmpty() || !gatherData(job, data, &missing))
        return fail(LintaroFailed, "OCR language data missing: " + missing);

    ocrworker::PdfReader reader;
    if (!reader.open(QFile::encodeName(job.input).toStdString(), job.password))
        return fail(LintaroFailed, "The file cannot be opened.");
    std::vector<int> pages = job.pages;
    if (pages.empty()) {
        for (int i = 0; i < reader.pageCount(); ++i)
            pages.push_back(i);
    }
    // The whole list is checked before any page is read; messages count pages from 1.
    for (int index : pages) {
        if (index < 0 || index >= reader.pageCount())
            return fail(LintaroFailed, "The page " + std::to_string(index + 1) + " is not in the document.");
    }
    // A page that has text of its own (born digital, or recognised before) would get every word
    // twice: it is left as it is.
    if (job.kind == QLatin1String("pdf")) {
        // 19 letters still make a scan, 20 a text page.
        std::vector<int> scans;
        std::vector<int> skipped;
        for (int index : pages) {
            if (reader.textLetters(index) >= kLettersOfATextPage) {
                std::fprintf(stderr, "page %d has text: not recognised again\n", index + 1);
                skipped.push_back(index);
            } else {
                scans.push_back(index);
            }
        }
        if (scans.empty())
            return fail(LintaroFailed, "Every page already has text; there is nothing to recognise.");
        // Told before any work, so the caller knows them even if the run fails later.
        for (int index : skipped)
            std::printf("S %d\n", index);
        // The S lines carry zero-based indices, like the job's own list.
        std::fflush(stdout);
        pages = scans;
    }

    tesseract::TessBaseAPI api;
    const std::string languages = job.codes.join(QLatin1Char('+')).toStdString();
    if (api.Init(QFile::encodeName(data).constData(), languages.c_str(), tesseract::OEM_DEFAULT) != 0)
        return fail(LintaroFailed, "The OCR engine cannot start with the languages " + languages + ".");
    api.SetPageSegMode(tesseract::PSM_AUTO);

    const std::string textBase = QFile::encodeName(work.path() + QStringLiteral("/text")).toStdString();
    // The last argument asks for text without the page image; the renderer adds ".pdf" to the base
    // name.
    tesseract::TessPDFRenderer renderer(textBase.c_str(), QFile::encodeName(data).constData(), true);
    if (!renderer.BeginDocument("OCR"))
        return fail(LintaroFailed, "The text layer cannot be written.");
    const bool editable = job.mode == 3 && job.kind == QLatin1String("pdf");
    // Runs parallel to pages: words[i] belongs to pages[i].
    std::vector<ocrworker::PageWords> words(editable ? pages.size() : 0);
    pageProgress.total = static_cast<int>(pages.size());
    progress(0);
    for (size_t i = 0; i < pages.size(); ++i) {
        pageProgress.done = static_cast<int>(i);
        ocrworker::GreyPage grey;
        if (!reader.renderGrey(pages[i], job.dpi, grey))
            return fail(LintaroFailed, "The page " + std::to_string(pages[i] + 1) + " cannot be rendered.");
        std::unique_ptr<Pix, PixDeleter> pix(toPix(grey, job.dpi));
        grey = {};
        if (!pix)
            return fail(LintaroFailed, "Out of memory.");
        api.SetImage(pix.get());
        // The renderer takes the page size from the input image. SetInputImage takes ownership, so
        // it gets a reference of its own beside the one pix releases.
        if (!api.GetInputImage())
            api.SetInputImage(pixClone(pix.get()));
        // Belongs to the image set above. The text page gets its size from it: 2480 pixels at 300
        // dpi are 595.2 points.
        api.SetSourceResolution(job.dpi);
        // A new monitor for each page, so the deadline starts afresh every time.
        tesseract::ETEXT_DESC monitor;
        monitor.cancel = onRecognitionCancel;
        monitor.progress_callback2 = onRecognitionProgress;
        monitor.set_deadline_msecs(job.pageTimeout);
        const int recognised = api.Recognize(&monitor);
        // Cancellation and deadline both break recognition off, so they are asked for before the
        // general failure.
        if (stopRequested)
            return fail(LintaroCancelled, "The operation was canceled.");
        if (monitor.deadline_exceeded())
            return fail(LintaroTimeOut, "The page " + std::to_string(pages[i] + 1) + " took too long to recognise.");
        if (recognised < 0)
            return fail(LintaroFailed, "The page " + std::to_string(pages[i] + 1) + " cannot be recognised.");
        if (!renderer.AddImage(&api))
            return fail(LintaroFailed, "The text layer cannot be written.");
        // Must come before Clear, which discards the recognition results but keeps the languages
        // loaded.
        if (editable)
            words[i] = ocrworker::collectWords(api, job.dpi);
        api.Clear();
    }
    if (!renderer.EndDocument())
        return fail(LintaroFailed, "The text layer cannot be written.");
    // The editable way does not read the text PDF and skips this.
    if (!editable && !ocrworker::fitWordsToBoxes(textBase + ".pdf"))
        return fail(LintaroFailed, "The text layer cannot be written.");
    progress(90);

    if (editable) {
        // Text objects in the pages' own content instead of a text page laid over them.
        OutputFile out(job.output);
        const std::string why = ocrworker::writeTextLayer(QFile::encodeName(job.input).toStdString(), job.password,
                                                          pages, words, QFile::encodeName(out.temporary()).toStdString());
        if (!why.empty())
            return fail(LintaroFailed, "The text cannot be written into the pages: " + why);
        // Last look at the flag before the rename: until then an existing output is untouched.
        if (stopRequested)
            return fail(LintaroCancelled, "The operation was canceled.");
        if (!out.commit())
            return fail(LintaroFailed, "The result cannot be saved.");
        progress(100);
        return {};
    }

    std::unique_ptr<IDocument, void (*)(IDocument*)> target(openDocument(job.input, job.password), closeDocument);
    if (!target)
        return fail(LintaroFailed, "The file cannot be opened.");
    {
        // The block closes the text document before the target is saved. Its page i was recognised
        // from pages[i]: for pages {2, 5}, text page 0 goes over page 2 and text page 1 over page
        // 5, so the counts must agree.
        std::unique_ptr<IDocument, void (*)(IDocument*)> text(
            openDocument(QString::fromStdString(textBase) + QStringLiteral(".pdf"), std::string()), closeDocument);
        if (!text || text->pageCount() != static_cast<int>(pages.size()))
            return fail(LintaroFailed, "The text layer cannot be read.");
        IPageOrganizer* organizer = target->pageOrganizer();
        bool ok = true;
        for (size_t i = 0; ok && i < pages.size(); ++i)
            ok = organizer->overlayPage(pages[i], text.get(), static_cast<int>(i));
        organizer->release();
        if (!ok)
            return fail(LintaroFailed, "The text layer cannot be laid over the page.");
    }
    if (stopRequested)
        return fail(LintaroCancelled, "The operation was canceled.");
    progress(95);

    OutputFile out(job.output);
    if (job.kind == QLatin1String("pdf")) {
        if (!saveDocument(target.get(), out.temporary(), false))
            return fail(LintaroFailed, "The result cannot be saved.");
    } else {
        // Text and HTML are read back from a copy of the merged document. Its security is dropped
        // so that the reader below can open it with an empty password.
        const QString ocrPdf = work.path() + QStringLiteral("/ocr.pdf");
        if (!saveDocument(target.get(), ocrPdf, true))
            return fail(LintaroFailed, "The result cannot be saved.");
        ocrworker::PdfReader done;
        if (!done.open(QFile::encodeName(ocrPdf).toStdString(), std::string()) ||
            !done.writeText(pages, QFile::encodeName(out.temporary()).toStdString(), job.kind == QLatin1String("html")))
            return fail(LintaroFailed, "The text cannot be exported.");
    }
    if (stopRequested)
        return fail(LintaroCancelled, "The operation was canceled.");
    if (!out.commit())
        return fail(LintaroFailed, "The result cannot be saved.");
    progress(100);
    return {};
}

} // namespace

int main()
{
    // Installed before the job is read, so a later stop request sets the flag instead of killing
    // the process.
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigaction(SIGTERM, &action, nullptr);

    Job job;
    Outcome outcome;
    // The engine is started only for a readable job, and shut down after runJob has returned and
    // its documents are closed.
    if (!readJob(job)) {
        outcome = fail(LintaroFailed, "The OCR job cannot be read.");
    } else if (!OVD_Init()) {
        outcome = fail(LintaroFailed, "The PDF engine cannot start.");
    } else {
        outcome = runJob(job);
        OVD_UnInit();
    }
    std::printf("E %d %s\n", outcome.code, outcome.text.c_str());
    std::fflush(stdout);
    return outcome.code == LintaroOk ? 0 : 1;
}
