/*
 * Turns the XML of a DOCX body into plain grids of cell text and writes such grids as a flat
 * OpenDocument spreadsheet. Reading streams through the XML once and matches local element names,
 * so the namespace prefix plays no part. One reader collects tables, the other collects the lines
 * outside them, and both return the Table type that the writer takes. Malformed XML ends a read
 * early, and whatever was gathered until then is returned. No state is kept between calls.
 */
#include "SheetWriter.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace quorvex {
namespace {

// Reads one w:tbl whose start tag the reader has just read.
Table readTable(QXmlStreamReader& xml)
{
    Table table;
    // Rows and cells are taken only at depth 1. A nested table raises the depth, so its own tr and
    // tc tags are ignored while its text still lands in the open outer cell.
    int depth = 1;       // w:tbl nesting, ours is 1
    QString cell;
    bool inCell = false;
    bool cellHasParagraph = false;
    while (!xml.atEnd() && depth > 0) {
        xml.readNext();
        const QStringView name = xml.name();
        if (xml.isStartElement()) {
            if (name == u"tbl") {
                ++depth;
            } else if (depth == 1 && name == u"tr") {
                table.append(QStringList());
            } else if (depth == 1 && name == u"tc") {
                inCell = true;
                cellHasParagraph = false;
                cell.clear();
            } else if (inCell && name == u"p") {
                // The break goes before every paragraph but the first, so paragraphs "a" and "b"
                // give "a\nb" with no trailing break.
                if (cellHasParagraph)
                    cell += QLatin1Char('\n');
                cellHasParagraph = true;
            } else if (inCell && name == u"t") {
                // This also consumes the closing tag of the text element, so the loop resumes
                // after it.
                cell += xml.readElementText(QXmlStreamReader::IncludeChildElements);
            } else if (inCell && name == u"tab") {
                cell += QLatin1Char('\t');
            }
        } else if (xml.isEndElement()) {
            if (name == u"tbl") {
                --depth;
            } else if (depth == 1 && name == u"tc" && inCell) {
                inCell = false;
                // A cell that came without a row still needs one, because last() must not be
                // called on an empty list.
                if (table.isEmpty())
                    table.append(QStringList());
                table.last().append(cell.trimmed());
            }
        }
    }
    return table;
}

// A cell counts as a number only if the whole text parses in the C locale: "12.50" is stored as
// the value 12.5 while its paragraph keeps "12.50", and "1,234" stays a string. Each line of the
// text becomes its own paragraph, and an empty text still gives one empty paragraph.
void writeCell(QXmlStreamWriter& out, const QString& text)
{
    out.writeStartElement(QStringLiteral("table:table-cell"));
    bool number = false;
    const double value = text.toDouble(&number);
    if (number && !text.isEmpty()) {
        out.writeAttribute(QStringLiteral("office:value-type"), QStringLiteral("float"));
        out.writeAttribute(QStringLiteral("office:value"), QString::number(value, 'g', 15));
    } else {
        out.writeAttribute(QStringLiteral("office:value-type"), QStringLiteral("string"));
    }
    for (const QString& line : text.split(QLatin1Char('\n')))
        out.writeTextElement(QStringLiteral("text:p"), line);
    out.writeEndElement();
}

void writeRows(QXmlStreamWriter& out, const Table& table)
{
    for (const QStringList& row : table) {
        out.writeStartElement(QStringLiteral("table:table-row"));
        for (const QString& cell : row)
            writeCell(out, cell);
        out.writeEndElement();
    }
}

void writeEmptyRow(QXmlStreamWriter& out)
{
    out.writeStartElement(QStringLiteral("table:table-row"));
    out.writeEmptyElement(QStringLiteral("table:table-cell"));
    out.writeEndElement();
}

} // namespace

// readTable moves the shared reader past the matching end tag, so a nested table is never returned
// a second time as a table of its own. Tables without rows are dropped.
QList<Table> docxTables(const QByteArray& documentXml)
{
    QList<Table> tables;
    QXmlStreamReader xml(documentXml);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"tbl") {
            Table table = readTable(xml);
            if (!table.isEmpty())
                tables.append(table);
        }
    }
    return tables;
}

Table docxParagraphs(const QByteArray& documentXml)
{
    Table rows;
    QXmlStreamReader xml(documentXml);
    int tableDepth = 0;
    bool inParagraph = false;
    bool inText = false;
    QString line;
    // Used at both line breaks and paragraph ends. Clearing even a blank line keeps its spaces out
    // of the next row.
    const auto endLine = [&rows, &line] {
        if (!line.trimmed().isEmpty())
            rows.append(QStringList{line.trimmed()});
        line.clear();
    };
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            // Paragraphs inside a table never set inParagraph, which is what keeps their text out.
            // A paragraph holding "A", a break and "B" gives two rows.
            if (xml.name() == u"tbl")
                ++tableDepth;
            else if (tableDepth == 0 && xml.name() == u"p")
                inParagraph = true;
            else if (inParagraph && xml.name() == u"t")
                inText = true;
            else if (inParagraph && xml.name() == u"br")
                endLine(); // a line of the page: a row of its own
        } else if (xml.isCharacters() && inText) {
            line += xml.text();
        } else if (xml.isEndElement()) {
            if (xml.name() == u"tbl")
                --tableDepth;
            else if (xml.name() == u"t")
                inText = false;
            else if (inParagraph && xml.name() == u"p")
                inParagraph = false, endLine();
        }
    }
    return rows;
}

QByteArray flatSpreadsheet(const QList<Table>& tables, bool singleSheet, bool gap)
{
    QByteArray data;
    QXmlStreamWriter out(&data);
    out.writeStartDocument();
    out.writeStartElement(QStringLiteral("office:document"));
    out.writeNamespace(QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0"), QStringLiteral("office"));
    out.writeNamespace(QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0"), QStringLiteral("table"));
    out.writeNamespace(QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0"), QStringLiteral("text"));
    out.writeAttribute(QStringLiteral("office:version"), QStringLiteral("1.2"));
    out.writeAttribute(QStringLiteral("office:mimetype"),
                       QStringLiteral("application/vnd.oasis.opendocument.spreadsheet"));
    out.writeStartElement(QStringLiteral("office:body"));
    out.writeStartElement(QStringLiteral("office:spreadsheet"));
    for (qsizetype i = 0; i < tables.size(); ++i) {
        // With one sheet, only the first table opens a table element, and later ones add rows to
        // it. Otherwise the previous element is closed before the next opens, so three tables give
        // Sheet1, Sheet2 and Sheet3.
        if (!singleSheet || i == 0) {
            if (i > 0)
                out.writeEndElement();
            out.writeStartElement(QStringLiteral("table:table"));
            out.writeAttribute(QStringLiteral("table:name"), QStringLiteral("Sheet%1").arg(i + 1));
        } else if (gap) {
            writeEmptyRow(out);
        }
        writeRows(out, tables[i]);
    }
    // The last sheet is still open here, but without tables none was opened, and an extra end
    // would close the spreadsheet element too early. The three ends that follow close spreadsheet,
    // body and document.
    if (!tables.isEmpty())
        out.writeEndElement();
    out.writeEndElement();
    out.writeEndElement();
    out.writeEndElement();
    out.writeEndDocument();
    return data;
}

} // namespace quorvex
