#pragma once

// The conversion library: an in-process converter object that runs each job in a child process
// of its own ("orvendel-convert", found in the plug-in folder). The job, the password included,
// reaches the child on its standard input, never on its command line.

#include <QJsonObject>

// Progress callback: state 1 progress, 0 done, 2 failed; the fraction done; a one-byte cancel
// flag the callback may set to stop the run. Called on the thread that called `run`.
using ConvertCallback = void (*)(int state, double progress, bool* cancel);

class ConvertOptions {
public:
    virtual ~ConvertOptions() = default;
    // Pages counted from 1; -1 (or 0) leaves the first or the last page of the document.
    virtual void setPageRange(int first, int last);
    int firstPage() const { return m_first; }
    int lastPage() const { return m_last; }
    // The job fields of these options.
    // For a recognised scan: the invisible OCR text is written as ordinary text and the scanned
    // page images are left out.
    void setInvisibleText(bool on) { m_invisibleText = on; }
    bool invisibleText() const { return m_invisibleText; }
    virtual void addTo(QJsonObject& job) const;
    virtual void reset();

private:
    int m_first = -1;
    int m_last = -1;
    bool m_invisibleText = false;
};

class WordOptions final : public ConvertOptions {
public:
    // 1 Word (DOCX or DOC, by the output's suffix), 2 text, 3 RTF.
    void setWordFormat(int format) { m_format = format; }
    int wordFormat() const { return m_format; }
    void addTo(QJsonObject& job) const override;
    void reset() override;

private:
    int m_format = 1;
};

class ExcelOptions final : public ConvertOptions {
public:
    // Put every table on one sheet (otherwise one sheet per table, the default).
    void setSingleSheet(bool single) { m_singleSheet = single; }
    // On a single sheet, leave an empty row between two tables.
    void setGapBetweenTables(bool gap) { m_gap = gap; }
    bool singleSheet() const { return m_singleSheet; }
    bool gapBetweenTables() const { return m_gap; }
    void addTo(QJsonObject& job) const override;
    void reset() override;

private:
    bool m_singleSheet = false;
    bool m_gap = true;
};

class ImageOptions final : public ConvertOptions {
public:
    void setDpi(int dpi) { m_dpi = dpi; }
    // 0 BMP, 1 JPG, 2 JPEG, 3 PNG, 4 TIFF.
    void setImageFormat(int format) { m_format = format; }
    // Base name of the page images, "<name>_<page>.<suffix>".
    void setImageName(const char16_t* name, int length);
    // Reserved: one long image of all pages; only one file per page is made.
    void setLongImage(bool longImage) { m_long = longImage; }
    int dpi() const { return m_dpi; }
    int imageFormat() const { return m_format; }
    void addTo(QJsonObject& job) const override;
    void reset() override;

private:
    int m_dpi = 96;
    int m_format = 3;
    QString m_name;
    bool m_long = false;
};

class PptOptions final : public ConvertOptions {};
class EpubOptions final : public ConvertOptions {};

class PdfAOptions final : public ConvertOptions {
public:
    // Index of the PDF/A list (0 1a, 1 1b, 2 2a, 3 2b, 4 2u, 5 3a, 6 3b, 7 3u, 8-10 part 4). Only
    // the "b" levels 1b, 2b and 3b are made; another index makes the "b" level of its part
    // (part 4: 3b), and the file is labelled with the level it meets.
    void SetPdfAAbility(int level) { m_level = level; }
    int level() const { return m_level; }
    void addTo(QJsonObject& job) const override;
    void reset() override;

private:
    int m_level = 3;
};

class IPdfConverter {
public:
    virtual ~IPdfConverter() = default;
    virtual void setLogDir(const char16_t* dir, int length) = 0;
    virtual void setPluginDir(const char16_t* dir, int length) = 0;
    // 0 PDF, 1 Word document, 2 spreadsheet, 3 presentation, 4 image.
    virtual void setInputFormat(int format) = 0;
    virtual void setInputPath(const char16_t* path, int length) = 0;
    virtual void setOutputPath(const char16_t* path, int length) = 0;
    virtual void setPassword(const char* utf8, int length) = 0;
    virtual void setCallback(ConvertCallback callback) = 0;
    // Targets: 0 create PDF, 1 Word family, 2 spreadsheet, 3 presentation, 4 image, 6 EPUB,
    // 7 PDF/A. Null for any other. Owned by the converter.
    virtual ConvertOptions* options(int target) = 0;
    // Blocks until the child has ended: 0 success, else an error code (4 password, 6 no pages,
    // 8 no tables, 17 damaged input, 18 output folder read-only, 2 cancelled, 3 timed out,
    // 1 other).
    virtual int run(int target) = 0;

    // Longest time one job may take (10 minutes unless set).
    virtual void setTimeout(int milliseconds) = 0;
    // Ends the running child, if any (terminate, 3 s, kill) and returns once it has ended. Any
    // thread.
    virtual void abort() = 0;
    // The process id of the running child, 0 when none.
    virtual qint64 childPid() const = 0;
};

// version 1 is the only one. The caller owns the object (delete it, or ReleasePdfConverter).
IPdfConverter* CreatePdfConverter(int version);
void ReleasePdfConverter(IPdfConverter* converter);

namespace quorvex {
// The name of the worker program inside the plug-in folder.
inline constexpr const char* workerName = "orvendel-convert";
// The LibreOffice profile of this process, private to it; removed at exit.
QString libreOfficeProfile();
// Keeps one headless LibreOffice running on this process's profile while held, so that the
// jobs of a batch hand their files to it instead of each starting LibreOffice anew. Counted:
// the last release ends it (our own process group, never anything found by name). Any thread;
// neither call waits for LibreOffice to start.
void holdOffice();
void releaseOffice();
// The process id of the held LibreOffice, 0 when none runs.
qint64 officePid();
} // namespace quorvex
