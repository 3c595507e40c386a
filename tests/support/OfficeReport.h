#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A short report made the way people make them, in LibreOffice Writer: a title, headings, their
// paragraphs, a ruled table between two paragraphs and a bar chart; and LibreOffice reading a
// converted copy back.
namespace officereport {

// Writes "report.odt" into `folder` and its PDF as LibreOffice exports it; returns the PDF's path,
// empty when 7z or LibreOffice failed. `profile` is the LibreOffice profile folder to use.
QString write(const QString& folder, const QString& profile);

// The text LibreOffice reads from a Word, RTF or OpenDocument file; empty when it cannot.
QString readBack(const QString& file, const QString& profile);

// The words of the PDF as `pdftotext` reads them: the source a copy's words are judged by.
QStringList pdfWords(const QString& pdf);

struct EpubChapter {
    QString title; // as its head gives it
    QString text;
};

// An EPUB's chapters in reading order (its spine).
QList<EpubChapter> epubChapters(const QString& epub);

// epubcheck's verdict: true when it finds no error and no warning; what it said goes to `said`.
bool epubcheckClean(const QString& epub, QString* said);

} // namespace officereport
