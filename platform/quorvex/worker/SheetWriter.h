#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace quorvex {

using Table = QList<QStringList>; // rows of cell texts

// The tables (w:tbl) of a DOCX body, in document order; a cell's paragraphs are joined by
// line breaks. Nested tables count as text of their cell.
QList<Table> docxTables(const QByteArray& documentXml);

// The lines of a DOCX body outside tables (paragraphs, split at line breaks), one row of one
// cell each; empty ones left out. Recognised scans carry their words this way.
Table docxParagraphs(const QByteArray& documentXml);

// A flat OpenDocument spreadsheet: every table on one sheet (with an empty row between tables
// when `gap`), or one sheet per table.
QByteArray flatSpreadsheet(const QList<Table>& tables, bool singleSheet, bool gap);

} // namespace quorvex
