#pragma once

// The OCR layer: recognises the pages of a PDF with Tesseract in the child program
// "orvendel-ocr" and writes a searchable PDF, plain text or HTML. Load an engine for one job,
// configure it, run it, then unload it.

#include <cstdint>

// Export parameters of one output kind. Engine types: 0 PDF, 2 Word, 3 spreadsheet,
// 4 presentation, 5 RTF, 6 text, 7 HTML, 8 EPUB.
class IExportParams {
public:
    virtual int type() const = 0;
    // Language names joined by ",", such as "English,French" (see lintaro::tesseractCode).
    virtual void setLanguages(const char* utf8, int length) = 0;
    // 0-based page indexes; without a call every page is recognised.
    virtual void setPages(const int* pages, int count) = 0;

protected:
    virtual ~IExportParams() = default;
};

class IPdfExportParams : public IExportParams {
public:
    // 3 writes invisible text objects into the page's own content; every other mode lays
    // Tesseract's text-only page over the page.
    virtual void setMode(int mode) = 0;
    virtual void setOption(int option) = 0;
    // Resolution the pages are rendered at for recognition.
    virtual void setDpi(int dpi) = 0;
    virtual void setSecondOption(int option) = 0;
};

class IWordExportParams : public IExportParams {
public:
    virtual void setSubFormat(int subFormat) = 0;
};

class IExcelExportParams : public IExportParams {
public:
    virtual void setOption(bool option) = 0;
    virtual void setSubFormat(int subFormat) = 0;
};

class IPptExportParams : public IExportParams {};
class ITxtExportParams : public IExportParams {};
class IRtfExportParams : public IExportParams {};
class IEpubExportParams : public IExportParams {};
class IHtmlExportParams : public IExportParams {};

// Called during run with the percent done; writing 1 through `cancel` stops the run.
using OcrProgressCallback = void (*)(int percent, char* cancel);

class IOcrEngine {
public:
    // Paths as UTF-16 with their length in characters.
    virtual void setInputPath(const char16_t* path, int length) = 0;
    virtual void setOutputPath(const char16_t* path, int length) = 0;
    virtual void setLogPath(const char16_t* path, int length) = 0;
    // The document's open password, UTF-8. It reaches the child over its standard input only.
    virtual void setPassword(const char* utf8, int length) = 0;
    virtual void setProgressCallback(OcrProgressCallback callback) = 0;
    // The parameters of that engine type, owned by the engine; null for an unknown type.
    virtual IExportParams* exportParams(int type) = 0;
    // 0 on success, otherwise an error code (LintaroError).
    virtual int run(int type) = 0;
    // With null: the size the last error text needs, NUL included (0: no text). With a buffer of
    // that size: fills it.
    virtual int errorText(char* buffer) = 0;
    // The pages (0-based) the last run left as they were because they had text of their own:
    // fills up to `capacity` of them into `pages` (null: none) and returns how many there are.
    virtual int skippedPages(int* pages, int capacity) = 0;

protected:
    virtual ~IOcrEngine() = default;
};

enum LintaroError : int {
    LintaroOk = 0,
    LintaroFailed = 1,       // the child reported a failure
    LintaroCancelled = 2,    // the progress callback asked to stop
    LintaroTimeOut = 3,      // one page took longer than the page time-out
    LintaroNotAvailable = 4, // this export kind is not offered
    LintaroNoWorker = 5,     // the child program could not be started or died
};

// `componentFolder` (UTF-8): the folder of downloaded language packs, whose "tessdata" folder is
// searched after the system's. Null when the worker program or the English data is missing.
// One engine at a time: a second load before UnLoadOcrEngine answers null.
IOcrEngine* LoadOcrEngine(int kind, const char* componentFolder);
void UnLoadOcrEngine();

// Settings, read by the next LoadOcrEngine.
// The child program; empty: "orvendel-ocr" beside the running program.
void LintaroSetWorkerProgram(const char* utf8Path);
// Tesseract's own data folder; empty: the system's.
void LintaroSetSystemTessdata(const char* utf8Path);
// The longest time one page may take (default 120000 ms).
void LintaroSetPageTimeout(int milliseconds);

namespace lintaro {
// The language names the program hands over, mapped to Tesseract's codes ("English" -> "eng");
// null for a name outside the table.
const char* tesseractCode(const char* name);
// The table's size and its entries in order (Arabic first, Turkish last).
int languageCount();
const char* languageName(int index);
// Whether the traineddata of every name can be found in the system folder or under
// `componentFolder`/tessdata.
bool languagesAvailable(const char* componentFolder, const char* const* names, int count);
// Whether OCR can run at all: the child program is there and executable, and the traineddata of
// at least one of the table's languages is in the system folder or under `componentFolder`/tessdata.
bool ocrAvailable(const char* componentFolder);
} // namespace lintaro
