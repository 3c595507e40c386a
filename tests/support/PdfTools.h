#pragma once

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// Outside tools run on a saved file, so that a test judges what was written, not what the
// engine believes it wrote. Each returns an empty result when the tool fails or is missing.
namespace pdftools {

// `qpdf --check`: true when qpdf finds no error; its output goes to `report`.
bool qpdfCheck(const QString& path, QString* report = nullptr, const QString& password = QString());

// The document title as `pdftotext -htmlmeta` reads it from the information dictionary.
QString pdftotextTitle(const QString& path);

// Every object of the file as qpdf's JSON shows it ("obj:12 0 R" → {"value": ...} or
// {"stream": {"dict": ...}}), and "trailer".
QJsonObject qpdfObjects(const QString& path, const QString& password = QString());

// The text of one page (counted from 0) as `pdftotext -layout` reads it.
QString pdftotextPage(const QString& path, int page, const QString& password = QString());

// The number of pages `qpdf --show-npages` finds by walking the page tree; -1 when it cannot.
int qpdfPageCount(const QString& path, const QString& password = QString());

// The turn of one page (counted from 0) in degrees as `pdfinfo` reads it; -1 when it cannot.
int pdfinfoRotation(const QString& path, int page);

// One page (counted from 0) drawn by `pdftoppm` at `dpi`; null when it fails.
QImage pdftoppmPage(const QString& path, int page, int dpi = 72, const QString& password = QString());

// The outline as `qpdf --json --json-key=outlines` shows it (items with "title", "dest",
// "destpageposfrom1", "kids").
QJsonArray qpdfOutlines(const QString& path);

// The outline as `mutool show <file> outline` prints it: one line per item.
QString mutoolOutline(const QString& path, const QString& password = QString());

// What `mutool show` prints for a path of the file, e.g. "pages/9/Annots/*/Subtype".
QString mutoolShow(const QString& path, const QString& what);

// The numbers of an array as mutool or qpdf print it (PDF writes 0.5 as .5).
QList<double> numbersOf(const QString& text);

// The dictionary of an object (a stream's dictionary for a stream), by reference text "12 0 R".
QJsonObject objectDict(const QJsonObject& objects, const QString& ref);

// A box on a page as pdftotext gives it, with its text.
struct TextBox {
    double x0, y0, x1, y1;
    QString text;
};

// The lines as `pdftotext -bbox-layout` reads them, each with its box: of one page, or of every
// page when `page` is 0.
QList<TextBox> lineBoxes(const QString& path, int page = 0);

// The words as `pdftotext -bbox` reads them, top-down like the lines: of one page (counted from 1),
// or of every page when `page` is 0; `pageHeight` gets the (first) page's height.
QList<TextBox> wordBoxes(const QString& path, int page, double* pageHeight = nullptr);

// Pairs of lines drawn over each other ("a | b"): their boxes cross by more than a point across
// and by more than a third of the lower one's height.
QStringList overlaps(const QList<TextBox>& lines);

// Mean difference per colour channel (0-255) of two pictures of the same size; 255 when their
// sizes differ.
double meanDifference(const QImage& a, const QImage& b);

// The glyph ids `mutool draw -F trace` draws the letters of a right-to-left `word` with on page
// 1, in screen order (the word's last letter first); empty when the word is not drawn letter by
// letter in one piece.
QStringList rightToLeftGlyphIds(const QString& path, const QString& word);

// A file's MD5 as hex digits; empty when it cannot be read.
QByteArray md5Of(const QString& path);

} // namespace pdftools
