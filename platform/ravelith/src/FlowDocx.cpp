// The text flow as a Word package, written from the flow's own XHTML (which this library makes,
// so its few forms are known) without a word processor in between.

#include "ravelith/RavelithFlow.h"

#include "FlowPackage.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

namespace ravelith {
namespace {

// These numbers leave the library as the int result of exportFlowDocx, which also compares the
// result of flow::flowXhtml with Ok, so they must not be renumbered.
enum Result { Ok = 0, Failed = 1, ReadOnly = 18 };

// "a:b;c:d" -> {a: b, c: d}, names lower-cased, quotes taken off the values.
QHash<QString, QString> cssOf(QStringView style)
{
    // Later declarations win: "color:#000000;color:#ff0000" leaves only the second colour.
    QHash<QString, QString> css;
    for (const QStringView part : style.split(u';')) {
        const qsizetype colon = part.indexOf(u':');
        // Skips a part with no colon (-1) and one with nothing before it (0), which covers the
        // empty part after a closing semicolon. Only the first colon splits, so a value may hold
        // more of them.
        if (colon <= 0)
            continue;
        QString value = part.mid(colon + 1).trimmed().toString();
        // Only the opening quote is looked at; the last character goes with it. The size check
        // keeps a lone quote from being cut to a negative length.
        if (value.size() >= 2 && (value.startsWith(u'\'') || value.startsWith(u'"')))
            value = value.mid(1, value.size() - 2);
        css.insert(part.left(colon).trimmed().toString().toLower(), value);
    }
    return css;
}

// "12pt", "16px" or "12" in points; the flow writes no other units.
double points(QStringView value)
{
    // Cuts the unit off from the right until a digit is met. A value without digits, or an empty
    // one, ends up as an empty view and so as 0, which callers take for "not given".
    qsizetype end = value.size();
    while (end > 0 && (value.at(end - 1).isLetter() || value.at(end - 1) == u'%'))
        --end;
    const double n = value.left(end).toDouble();
    // A CSS pixel is 1/96 inch and a point 1/72 inch, hence 0.75: "16px" gives 12, and so does
    // "12pt".
    return value.endsWith(u"px") ? n * 0.75 : n;
}

// Twentieths of a point, the unit of Word's page, table and spacing measures, rounded to the
// nearest: 612 points give 12240.
int twips(double pt)
{
    return int(std::lround(pt * 20));
}
// English Metric Units, the unit of drawing sizes, at 12700 to the point: 72 points, one inch,
// give 914400. The numbers grow quickly, so the result is 64 bits wide.
qint64 emu(double pt)
{
    return qint64(std::llround(pt * 12700));
}

// One picture of the package. Its place in DocxBuilder::media counts: the entry at index 0 is
// image1 and is reached through the relationship rIdImage1.
struct Media {
    QString name; // "image3.png"
    QByteArray data;
};

// Turns the flow's XHTML into the main document part in one forward pass: each paragraph or table
// is read and written at the same time, and pictures are put aside in media. Once build has
// returned true, packageOf reads the public members. An object serves one build, since media and
// the picture count are not reset.
class DocxBuilder {
public:
    QByteArray document;
    QList<Media> media;
    flow::FlowInfo info;

    bool build(const QByteArray& xhtml)
    {
        QXmlStreamReader in(xhtml);
        m_body.clear();
        QXmlStreamWriter out(&m_body);
        // The writer lives on this stack frame, so m_w is valid only until build returns; the
        // private methods must not be called from elsewhere.
        m_w = &out;
        while (!in.atEnd()) {
            in.readNext();
            if (!in.isStartElement())
                continue;
            const QStringView name = in.name();
            // Document information gets the first look at each start element; what it takes goes
            // into info and is not body content.
            if (info.take(in))
                continue;
            // From here on each branch moves the reader past the element it handles, so this loop
            // does not meet the content of a paragraph or table a second time.
            if (name == u"style") {
                readPage(in.readElementText());
            } else if (name == u"p" || (name.size() == 2 && name.startsWith(u'h') && name.at(1).isDigit())) {
                // The level is the digit of the heading's name, so h2 gives 2, and 0 stands for
                // body text.
                paragraph(in, name == u"p" ? 0 : name.at(1).digitValue(), false);
            } else if (name == u"table") {
                table(in);
            }
        }
        // Malformed XHTML shows up only here, after part of the body has been written; document
        // stays empty because finish has not run.
        if (in.hasError())
            return false;
        // Word expects a paragraph after a table that would otherwise end the body. This has to
        // come before finish, which writes the closing section properties.
        if (m_lastWasTable)
            emptyParagraph();
        finish();
        return true;
    }

private:
    // Holds only the children of w:body; finish adds the root element around them.
    QByteArray m_body;
    QXmlStreamWriter* m_w = nullptr;
    // Set at the end of table and cleared by each paragraph, so after the loop it tells whether
    // the body ends in a table.
    bool m_lastWasTable = false;
    // Set by paragraph before it reads any text, because run needs it for each piece of that text.
    bool m_rightToLeft = false; // the paragraph being written reads from right to left
    // Equals media.size(), and serves as the number in a picture's name, its drawing id and its
    // relationship id.
    int m_pictures = 0;
    // Page size and margins are in points. These values, US Letter with margins of three quarters
    // of an inch, stay in force if the flow has no readable @page rule.
    double m_width = 612, m_height = 792;
    double m_margins[4] = {54, 54, 54, 54}; // top right bottom left

    void readPage(const QString& style)
    {
        // Expects size with two values and then margin with four, in that order. The last group is
        // lazy so that it stops at the first closing brace, even with no space before it.
        const auto page = QRegularExpression(QStringLiteral("@page\\s*\\{\\s*size:\\s*(\\S+)\\s+(\\S+);\\s*margin:\\s*"
                                                            "(\\S+)\\s+(\\S+)\\s+(\\S+)\\s+(\\S+?)\\s*\\}"))
                              .match(style);
        if (!page.hasMatch())
            return;
        m_width = points(page.captured(1));
        m_height = points(page.captured(2));
        for (int i = 0; i < 4; ++i)
            m_margins[i] = points(page.captured(3 + i));
    }

    void emptyParagraph()
    {
        m_w->writeStartElement(QStringLiteral("w:p"));
        m_w->writeEndElement();
    }

    // Writes one stretch of text with a single look. The children of w:rPr have a fixed order in
    // the schema (fonts, bold, italic, colour, size, direction), so a new property must go in at
    // its proper place.
    void run(const QHash<QString, QString>& css, const QString& text)
    {
        const QString clean = flow::xmlSafe(text);
        // Text with nothing left after xmlSafe makes no run, so no empty w:r elements pile up.
        if (clean.isEmpty())
            return;
        QXmlStreamWriter& w = *m_w;
        w.writeStartElement(QStringLiteral("w:r"));
        if (!css.isEmpty() || m_rightToLeft) {
            w.writeStartElement(QStringLiteral("w:rPr"));
            const QString family = css.value(QStringLiteral("font-family"));
            if (!family.isEmpty()) {
                // An empty element stays open for attributes until the next element is written, so
                // the writeAttribute calls that follow belong to it. The same family is given for
                // Latin and for complex scripts.
                w.writeEmptyElement(QStringLiteral("w:rFonts"));
                w.writeAttribute(QStringLiteral("w:ascii"), family);
                w.writeAttribute(QStringLiteral("w:hAnsi"), family);
                w.writeAttribute(QStringLiteral("w:cs"), family);
            }
            // Only the keyword counts; a numeric weight such as 700 would leave the run as it is.
            if (css.value(QStringLiteral("font-weight")) == QLatin1String("bold"))
                w.writeEmptyElement(QStringLiteral("w:b"));
            if (css.value(QStringLiteral("font-style")) == QLatin1String("italic"))
                w.writeEmptyElement(QStringLiteral("w:i"));
            const QString color = css.value(QStringLiteral("color"));
            // Only the long form passes, and Word wants it without the hash: "#1a2b3c" becomes
            // "1A2B3C". Anything else keeps the default colour.
            if (color.startsWith(u'#') && color.size() == 7) {
                w.writeEmptyElement(QStringLiteral("w:color"));
                w.writeAttribute(QStringLiteral("w:val"), color.mid(1).toUpper());
            }
            const double size = points(css.value(QStringLiteral("font-size")));
            if (size > 0) {
                // Word counts font sizes in half points: 10.5 points give 21. The lower bound of 2
                // keeps a tiny size from rounding to 0.
                const QString half = QString::number(std::max(2L, std::lround(size * 2)));
                w.writeEmptyElement(QStringLiteral("w:sz"));
                w.writeAttribute(QStringLiteral("w:val"), half);
                // Complex scripts such as Arabic and Hebrew take their size from szCs, so both get
                // the same value.
                w.writeEmptyElement(QStringLiteral("w:szCs"));
                w.writeAttribute(QStringLiteral("w:val"), half);
            }
            if (m_rightToLeft)
                w.writeEmptyElement(QStringLiteral("w:rtl"));
            w.writeEndElement();
        }
        w.writeStartElement(QStringLiteral("w:t"));
        // Without this Word drops spaces at the ends of a run, and words split over two runs would
        // join up.
        w.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        w.writeCharacters(clean);
        w.writeEndElement();
        w.writeEndElement();
    }

    // Writes an inline drawing and keeps its bytes for the package. The picture must be embedded
    // as a PNG or JPEG data address; any other source is passed over, and the text around it goes
    // on.
    void picture(const QXmlStreamAttributes& attributes)
    {
        const QString source = attributes.value(QStringLiteral("src")).toString();
        const auto data = QRegularExpression(QStringLiteral("^data:image/(png|jpeg);base64,")).match(source);
        if (!data.hasMatch())
            return;
        const QByteArray bytes = QByteArray::fromBase64(source.mid(data.capturedLength()).toLatin1());
        if (bytes.isEmpty())
            return;
        // Counted only after the data has proved usable, so a skipped picture leaves no gap
        // between numbers and positions in media, which packageOf relies on.
        ++m_pictures;
        const QString name =
            QStringLiteral("image%1.%2").arg(m_pictures).arg(data.captured(1) == QLatin1String("png") ? "png" : "jpeg");
        media.append({name, bytes});
        const QString id = QString::number(m_pictures);
        // The img attributes are in pixels: 96 become 72 points and then 914400 units.
        const QString cx = QString::number(emu(attributes.value(QStringLiteral("width")).toDouble() * 0.75));
        const QString cy = QString::number(emu(attributes.value(QStringLiteral("height")).toDouble() * 0.75));
        QXmlStreamWriter& w = *m_w;
        w.writeStartElement(QStringLiteral("w:r"));
        w.writeStartElement(QStringLiteral("w:drawing"));
        w.writeStartElement(QStringLiteral("wp:inline"));
        for (const char* side : {"distT", "distB", "distL", "distR"})
            w.writeAttribute(QLatin1String(side), QStringLiteral("0"));
        w.writeEmptyElement(QStringLiteral("wp:extent"));
        w.writeAttribute(QStringLiteral("cx"), cx);
        w.writeAttribute(QStringLiteral("cy"), cy);
        w.writeEmptyElement(QStringLiteral("wp:docPr"));
        // Drawing ids should differ within a document, which the running number ensures.
        w.writeAttribute(QStringLiteral("id"), id);
        w.writeAttribute(QStringLiteral("name"), QStringLiteral("Picture ") + id);
        w.writeStartElement(QStringLiteral("a:graphic"));
        w.writeStartElement(QStringLiteral("a:graphicData"));
        w.writeAttribute(QStringLiteral("uri"),
                         QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/picture"));
        w.writeStartElement(QStringLiteral("pic:pic"));
        w.writeStartElement(QStringLiteral("pic:nvPicPr"));
        w.writeEmptyElement(QStringLiteral("pic:cNvPr"));
        w.writeAttribute(QStringLiteral("id"), id);
        w.writeAttribute(QStringLiteral("name"), name);
        w.writeEmptyElement(QStringLiteral("pic:cNvPicPr"));
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("pic:blipFill"));
        w.writeEmptyElement(QStringLiteral("a:blip"));
        // Must be spelt as packageOf spells the relationship id, or Word cannot find the picture.
        w.writeAttribute(QStringLiteral("r:embed"), QStringLiteral("rIdImage") + id);
        w.writeStartElement(QStringLiteral("a:stretch"));
        w.writeEmptyElement(QStringLiteral("a:fillRect"));
        w.writeEndElement();
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("pic:spPr"));
        w.writeStartElement(QStringLiteral("a:xfrm"));
        w.writeEmptyElement(QStringLiteral("a:off"));
        w.writeAttribute(QStringLiteral("x"), QStringLiteral("0"));
        w.writeAttribute(QStringLiteral("y"), QStringLiteral("0"));
        w.writeEmptyElement(QStringLiteral("a:ext"));
        // The same size as in wp:extent above: that one reserves the room in the line, this one
        // sizes the picture itself.
        w.writeAttribute(QStringLiteral("cx"), cx);
        w.writeAttribute(QStringLiteral("cy"), cy);
        w.writeEndElement();
        w.writeStartElement(QStringLiteral("a:prstGeom"));
        w.writeAttribute(QStringLiteral("prst"), QStringLiteral("rect"));
        w.writeEmptyElement(QStringLiteral("a:avLst"));
        w.writeEndElement();
        w.writeEndElement(); // spPr
        w.writeEndElement(); // pic
        w.writeEndElement(); // graphicData
        w.writeEndElement(); // graphic
        w.writeEndElement(); // inline
        w.writeEndElement(); // drawing
        w.writeEndElement(); // r
    }

    // The runs of the element `in` stands on, up to its end.
    void runsUntilEnd(QXmlStreamReader& in)
    {
        // The bottom entry is the unstyled look of the element itself, and each child pushes one
        // more. For "a", a bold span with "b", then "c": the stack goes 1, 2, 1, so only "b" is
        // bold.
        QList<QHash<QString, QString>> styles{{}};
        while (!in.atEnd()) {
            in.readNext();
            if (in.isStartElement()) {
                if (in.name() == u"span") {
                    // A span's style replaces the outer one and is not merged with it, so a nested
                    // span must name everything it wants.
                    styles.append(cssOf(in.attributes().value(QStringLiteral("style"))));
                } else {
                    // Other elements hand the current style on, so their text keeps its look; they
                    // push an entry too, because their end tag will pop one.
                    styles.append(styles.last());
                    if (in.name() == u"img")
                        picture(in.attributes());
                }
            } else if (in.isEndElement()) {
                // With only the bottom entry left, this end tag is that of the element the caller
                // stood on. The reader stays on it, and the caller goes on from there.
                if (styles.size() == 1)
                    return;
                styles.removeLast();
            } else if (in.isCharacters()) {
                run(styles.last(), in.text().toString());
            }
        }
    }

    // Writes one w:p from the element the reader stands on, a p, a heading or a td, and leaves the
    // reader at its end tag. The attributes must be read first, since runsUntilEnd moves the
    // reader on.
    void paragraph(QXmlStreamReader& in, int level, bool inCell)
    {
        m_lastWasTable = false;
        const bool pageBreak =
            in.attributes().value(QStringLiteral("style")).contains(QLatin1String("page-break-before:always"));
        m_rightToLeft = in.attributes().value(QStringLiteral("dir")) == u"rtl";
        QXmlStreamWriter& w = *m_w;
        w.writeStartElement(QStringLiteral("w:p"));
        // The children of w:pPr also have a fixed order: style, page break, direction, spacing.
        w.writeStartElement(QStringLiteral("w:pPr"));
        if (level > 0) {
            w.writeEmptyElement(QStringLiteral("w:pStyle"));
            // The id ties the heading to its style in stylesXml, which makes it bold and gives it
            // an outline level.
            w.writeAttribute(QStringLiteral("w:val"), QStringLiteral("Heading%1").arg(level));
        }
        if (pageBreak)
            w.writeEmptyElement(QStringLiteral("w:pageBreakBefore"));
        if (m_rightToLeft)
            w.writeEmptyElement(QStringLiteral("w:bidi"));
        w.writeEmptyElement(QStringLiteral("w:spacing"));
        w.writeAttribute(QStringLiteral("w:before"), QStringLiteral("0"));
        // 40 twentieths are 2 points below a paragraph. In a cell there is none, as the cell
        // margins already keep the distance.
        w.writeAttribute(QStringLiteral("w:after"), inCell ? QStringLiteral("0") : QStringLiteral("40"));
        // With the rule "auto" the line value counts in 240ths of a line, so this is single
        // spacing.
        w.writeAttribute(QStringLiteral("w:line"), QStringLiteral("240"));
        w.writeAttribute(QStringLiteral("w:lineRule"), QStringLiteral("auto"));
        w.writeEndElement();
        runsUntilEnd(in);
        w.writeEndElement();
    }

    // Writes a table from its start tag to its end tag: properties, then the grid from colgroup,
    // then the rows. The colgroup must come before the first row, because w:tblGrid has to stand
    // ahead of any w:tr.
    void table(QXmlStreamReader& in)
    {
        QXmlStreamWriter& w = *m_w;
        const QHash<QString, QString> css = cssOf(in.attributes().value(QStringLiteral("style")));
        w.writeStartElement(QStringLiteral("w:tbl"));
        w.writeStartElement(QStringLiteral("w:tblPr"));
        w.writeEmptyElement(QStringLiteral("w:tblW"));
        w.writeAttribute(QStringLiteral("w:w"), QString::number(twips(points(css.value(QStringLiteral("width"))))));
        w.writeAttribute(QStringLiteral("w:type"), QStringLiteral("dxa"));
        w.writeStartElement(QStringLiteral("w:tblBorders"));
        for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
            w.writeEmptyElement(QStringLiteral("w:") + QLatin1String(side));
            w.writeAttribute(QStringLiteral("w:val"), QStringLiteral("single"));
            // Border widths are in eighths of a point, so 4 is half a point.
            w.writeAttribute(QStringLiteral("w:sz"), QStringLiteral("4"));
            w.writeAttribute(QStringLiteral("w:space"), QStringLiteral("0"));
            w.writeAttribute(QStringLiteral("w:color"), QStringLiteral("000000"));
        }
        w.writeEndElement();
        w.writeEmptyElement(QStringLiteral("w:tblLayout"));
        // Fixed layout keeps the column widths given here; otherwise Word may refit them to the
        // content.
        w.writeAttribute(QStringLiteral("w:type"), QStringLiteral("fixed"));
        // The flow's cell padding of 2 points, not the word processor's wider default.
        w.writeStartElement(QStringLiteral("w:tblCellMar"));
        for (const char* side : {"top", "left", "bottom", "right"}) {
            w.writeEmptyElement(QStringLiteral("w:") + QLatin1String(side));
            w.writeAttribute(QStringLiteral("w:w"), QStringLiteral("40"));
            w.writeAttribute(QStringLiteral("w:type"), QStringLiteral("dxa"));
        }
        w.writeEndElement();
        w.writeEndElement(); // tblPr
        bool rowOpen = false;
        bool rowFresh = false;
        // End tags of rows are not acted on. A row is closed when the next one starts or the table
        // ends, and rowOpen keeps it from being closed twice.
        const auto closeRow = [&] {
            if (rowOpen)
                w.writeEndElement();
            rowOpen = false;
        };
        while (!in.atEnd()) {
            in.readNext();
            if (in.isEndElement() && in.name() == u"table")
                break;
            if (!in.isStartElement())
                continue;
            if (in.name() == u"colgroup") {
                w.writeStartElement(QStringLiteral("w:tblGrid"));
                // Reads on to the end of the colgroup, so the outer loop does not see the col
                // elements. A col of 36pt becomes a grid column of 720.
                while (!in.atEnd()) {
                    in.readNext();
                    if (in.isEndElement() && in.name() == u"colgroup")
                        break;
                    if (in.isStartElement() && in.name() == u"col") {
                        w.writeEmptyElement(QStringLiteral("w:gridCol"));
                        w.writeAttribute(
                            QStringLiteral("w:w"),
                            QString::number(twips(points(cssOf(in.attributes().value(QStringLiteral("style")))
                                                             .value(QStringLiteral("width"))))));
                    }
                }
                w.writeEndElement();
            } else if (in.name() == u"tr") {
                closeRow();
                w.writeStartElement(QStringLiteral("w:tr"));
                rowOpen = rowFresh = true;
            } else if (in.name() == u"td") {
                const QXmlStreamAttributes attributes = in.attributes();
                // A cell outside any tr still needs a row around it, so one is opened here.
                if (!rowOpen) {
                    w.writeStartElement(QStringLiteral("w:tr"));
                    rowOpen = rowFresh = true;
                }
                // The row's drawn height, before its first cell.
                const double height = attributes.value(QStringLiteral("height")).toDouble() * 0.75;
                // Row properties must precede the cells, hence only the first cell's height
                // counts. A height of 32 pixels is 24 points, written as 480, and "atLeast" lets
                // the row grow with its text.
                if (rowFresh && height > 0) {
                    w.writeStartElement(QStringLiteral("w:trPr"));
                    w.writeEmptyElement(QStringLiteral("w:trHeight"));
                    w.writeAttribute(QStringLiteral("w:val"), QString::number(twips(height)));
                    w.writeAttribute(QStringLiteral("w:hRule"), QStringLiteral("atLeast"));
                    w.writeEndElement();
                }
                rowFresh = false;
                const QHash<QString, QString> cell = cssOf(attributes.value(QStringLiteral("style")));
                w.writeStartElement(QStringLiteral("w:tc"));
                w.writeStartElement(QStringLiteral("w:tcPr"));
                w.writeEmptyElement(QStringLiteral("w:tcW"));
                w.writeAttribute(QStringLiteral("w:w"),
                                 QString::number(twips(points(cell.value(QStringLiteral("width"))))));
                w.writeAttribute(QStringLiteral("w:type"), QStringLiteral("dxa"));
                const int span = attributes.value(QStringLiteral("colspan")).toInt();
                // A missing colspan reads as 0 and, like 1, needs no element.
                if (span > 1) {
                    w.writeEmptyElement(QStringLiteral("w:gridSpan"));
                    w.writeAttribute(QStringLiteral("w:val"), QString::number(span));
                }
                w.writeEndElement();
                // The whole cell becomes one paragraph, which also meets Word's demand that a cell
                // end in one. Blocks inside the td pass on their text but start no paragraph of
                // their own.
                paragraph(in, 0, true);
                w.writeEndElement(); // tc
            }
        }
        closeRow();
        w.writeEndElement(); // tbl
        // Has to be the last step, since each cell's paragraph has just cleared the flag.
        m_lastWasTable = true;
    }

    // Ends the body with the page set-up, which must be its last child, and builds the finished
    // part. Nothing may be written to m_body after this.
    void finish()
    {
        QXmlStreamWriter& w = *m_w;
        w.writeStartElement(QStringLiteral("w:sectPr"));
        w.writeEmptyElement(QStringLiteral("w:pgSz"));
        // The default page of 612 by 792 points is written as 12240 by 15840.
        w.writeAttribute(QStringLiteral("w:w"), QString::number(twips(m_width)));
        w.writeAttribute(QStringLiteral("w:h"), QString::number(twips(m_height)));
        w.writeEmptyElement(QStringLiteral("w:pgMar"));
        w.writeAttribute(QStringLiteral("w:top"), QString::number(twips(m_margins[0])));
        w.writeAttribute(QStringLiteral("w:right"), QString::number(twips(m_margins[1])));
        w.writeAttribute(QStringLiteral("w:bottom"), QString::number(twips(m_margins[2])));
        w.writeAttribute(QStringLiteral("w:left"), QString::number(twips(m_margins[3])));
        for (const char* zero : {"w:header", "w:footer", "w:gutter"})
            w.writeAttribute(QLatin1String(zero), QStringLiteral("0"));
        w.writeEndElement();
        // The body was written with bare prefixes, so the root element must declare each one used:
        // w, r, wp, a and pic. A new prefix in the writing code needs its declaration here.
        document =
            QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                              "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                              "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
                              "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                              "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>") +
            m_body + QByteArrayLiteral("</w:body></w:document>");
    }
};

// For text joined into XML by hand, where no stream writer does the escaping. The HTML entities
// this makes for the ampersand, angle brackets and double quote are valid in XML too.
QByteArray escapedXml(const QString& text)
{
    return flow::xmlSafe(text).toHtmlEscaped().toUtf8();
}

QByteArray stylesXml()
{
    // The default size of 22 half points, 11 points, holds for runs that name no size, and default
    // spacing is single with no gap after.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                     "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                     "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault>"
                     "<w:pPrDefault><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr>"
                     "</w:pPrDefault></w:docDefaults>"
                     "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
                     "<w:qFormat/></w:style>";
    // Outline levels count from 0, so Heading1 gets 0 and Heading4 gets 3. They make headings show
    // up in Word's navigation, and keepNext holds a heading on the page of the text after it.
    for (int level = 1; level <= 4; ++level) {
        const QByteArray n = QByteArray::number(level);
        xml += "<w:style w:type=\"paragraph\" w:styleId=\"Heading" + n + "\"><w:name w:val=\"heading " + n +
               "\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/>"
               "<w:outlineLvl w:val=\"" +
               QByteArray::number(level - 1) + "\"/></w:pPr><w:rPr><w:b/></w:rPr></w:style>";
    }
    return xml + "</w:styles>";
}

// Gathers the parts of the package from a builder whose build has succeeded. The part names here
// must agree with the targets in the relationships and with the overrides in the content types.
QList<flow::PackagePart> packageOf(const DocxBuilder& docx)
{
    QByteArray rels = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                      "<Relationship Id=\"rIdStyles\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                      "relationships/styles\" Target=\"styles.xml\"/>";
    // Numbers from 1, as picture does: index 0 gives rIdImage1 with the target media/image1.png or
    // .jpeg. Targets are relative to the word folder.
    for (qsizetype i = 0; i < docx.media.size(); ++i)
        rels +=
            "<Relationship Id=\"rIdImage" + QByteArray::number(i + 1) +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"media/" +
            docx.media.at(i).name.toUtf8() + "\"/>";
    rels += "</Relationships>";
    // The png and jpeg defaults cover the two endings picture gives out; another picture format
    // would need its own entry. Parts whose type is not plain XML are named one by one.
    const QByteArray types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Default Extension=\"png\" ContentType=\"image/png\"/>"
        "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
        "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
        "<Override PartName=\"/word/styles.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
        "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/"
        "vnd.openxmlformats-package.core-properties+xml\"/>"
        "<Override PartName=\"/docProps/app.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.extended-properties+xml\"/></Types>";
    // The entry point of the package: a reader finds the main document and the two property parts
    // through these relationships.
    const QByteArray packageRels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "officeDocument\" Target=\"word/document.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
        "core-properties\" Target=\"docProps/core.xml\"/>"
        "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "extended-properties\" Target=\"docProps/app.xml\"/></Relationships>";
    // Title, author, subject and keywords come from the document and may hold any character, so
    // each is escaped before it is joined in.
    const QByteArray core =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" +
        escapedXml(docx.info.title) + "</dc:title><dc:creator>" + escapedXml(docx.info.author) +
        "</dc:creator><dc:subject>" + escapedXml(docx.info.subject) + "</dc:subject><cp:keywords>" +
        escapedXml(docx.info.keywords) + "</cp:keywords></cp:coreProperties>";
    const QByteArray app = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                           "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                           "extended-properties\"><Application>Orvendel PDF</Application></Properties>";
    QList<flow::PackagePart> parts{
        {"[Content_Types].xml", types},   {"_rels/.rels", packageRels},           {"word/document.xml", docx.document},
        {"word/styles.xml", stylesXml()}, {"word/_rels/document.xml.rels", rels}, {"docProps/core.xml", core},
        {"docProps/app.xml", app}};
    // Pictures are compressed already.
    for (const Media& m : docx.media)
        parts.append({"word/media/" + m.name.toUtf8(), m.data, false});
    return parts;
}

} // namespace

// Makes the XHTML, builds the document part from it and writes the package to output. The result
// is Ok or the code of the step that failed, and a failed step ends the export.
int exportFlowDocx(const ExportSource& source, const QString& output)
{
    QByteArray xhtml;
    const int result = flow::flowXhtml(source, output, &xhtml);
    if (result != Ok)
        return result;
    DocxBuilder docx;
    // Fails only when the XHTML is not well formed, in which case writePackage is not reached.
    if (!docx.build(xhtml))
        return Failed;
    return flow::writePackage(packageOf(docx), output);
}

} // namespace ravelith
