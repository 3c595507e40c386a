#pragma once

// Whole-document exports for the conversion worker. Each call opens its input itself, writes a
// temporary name in the target folder and renames it to `output` only when the file is complete.
// Results: 0 success, 2 stopped by the progress callback, 4 wrong or missing password, 6 no
// pages to export, 17 damaged or not a PDF, 18 target folder not writable, 1 any other failure.

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace ravelith {

// Starts the engine for the export calls alone (a worker that opens no document otherwise):
// the log folder (empty: none) and the processor-time limit of one page's work. False when the
// engine cannot start. `stopExports` releases it.
bool startExports(const QString& logFolder, int runTimeLimitMs);
void stopExports();

struct ExportSource {
    QString path;
    QByteArray password;  // UTF-8; empty for none
    QList<int> pages;     // 0-based, in output order; empty = every page
    // Called after each page with the fraction done; returning false stops the export.
    std::function<bool(double)> progress;
    // For a recognised scan: text drawn invisible (the OCR layer) reaches structured writers as
    // ordinary text, and the page images under it are left out (with them the writers keep
    // only the picture).
    bool invisibleText = false;
};

// The number of pages of `path` opened with `password`, or a negative result code.
int documentPageCount(const QString& path, const QByteArray& password);

// A decrypted copy of the chosen pages (annotations, links and fonts come along).
int exportPagesToPdf(const ExportSource& source, const QString& output);
// The document itself, decrypted, with only the chosen pages (ascending, no repeats; 1 for any
// other list): its outline, information and the kept pages' links stay.
int exportDocumentPages(const ExportSource& source, const QString& output);
// The same, for an archive: the links are marked as printed and shown, since an archive
// converter drops every annotation that does not print.
int exportArchivePages(const ExportSource& source, const QString& output);
// Plain text of the chosen pages, UTF-8, a form feed and a line break after every page.
int exportText(const ExportSource& source, const QString& output);
// "docx" or "xhtml" through MuPDF's document writers.
int exportStructured(const ExportSource& source, const QString& output, const QString& format);
// One page at `dpi` as "png", "pnm", "jpg" (quality 75), "bmp" or "tiff" (LZW), rendered in bands
// of about 16 MB, so that a page at print resolution never needs its whole bitmap.
int renderPageToFile(const QString& path, const QByteArray& password, int page, int dpi,
                     const QString& output, const QString& format);
// A one-page PDF showing the image at its own resolution; a JPEG is embedded as it is.
int imageToPdf(const QString& image, const QString& output);
// One entry of a ZIP file (a DOCX's "word/document.xml"); false when missing or unreadable.
bool readArchiveEntry(const QString& archive, const QString& entry, QByteArray* data);

} // namespace ravelith
