// The text flow as an EPUB 3 book, written from the flow's own XHTML: a chapter at each heading
// of the top level the document uses, each chapter titled by its first heading, the pictures as
// files of their own, and the navigation document listing the chapters.

#include "ravelith/RavelithFlow.h"

#include "FlowPackage.h"

#include <algorithm>

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUuid>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace ravelith {
namespace {

// The shared names have the same numbers as in FlowExport.cpp, because exportFlowEpub compares the
// int from flowXhtml with Ok and passes any other value on as it is.
enum Result { Ok = 0, Failed = 1, ReadOnly = 18 };

// One paragraph, heading or table of the flow, or a chapter mark. A mark has no xml of its own: it
// tells chaptersOf where to split and adds nothing to a chapter's body.
struct Block {
    // The whole element as text, its own tags included, so that chapters are made by joining
    // blocks.
    QByteArray xml;
    int level = 0; // 1..4 for a heading
    QString text;  // a heading's text, or a chapter mark's title
    bool chapter = false;
};

struct Picture {
    // Relative to the folder the chapters lie in, so the same string serves as the src in a
    // chapter and the href in the manifest; bookOf puts "OEBPS/" before it for the package.
    QByteArray name; // "images/image1.png"
    QByteArray data;
    bool jpeg = false;
};

// "h3" gives 3; "h5", "hr" and "p" give 0, which stands for "not a heading" everywhere below.
int headingLevel(QStringView name)
{
    return name.size() == 2 && name.startsWith(u'h') && name.at(1) >= u'1' && name.at(1) <= u'4'
               ? name.at(1).digitValue()
               : 0;
}

// Reads the flow back into its blocks, rewriting what XHTML 5 has no attribute for as style.
class FlowReader {
public:
    flow::FlowInfo info;
    QList<Block> blocks;
    QList<Picture> pictures;
    // Letters per script over the whole flow, counted while the blocks are copied; languageOf
    // picks the book's language from it.
    QHash<QChar::Script, int> scripts;

    // Fills the public fields in one pass and returns false when the XML is malformed. A block is
    // read through to its end tag inside block(), so a paragraph within a table does not become a
    // block a second time.
    bool read(const QByteArray& xhtml)
    {
        QXmlStreamReader in(xhtml);
        while (!in.atEnd()) {
            in.readNext();
            if (in.isComment() && in.text().startsWith(QLatin1String(flow::kChapterMark))) {
                // The title is percent-encoded UTF-8 and thus plain ASCII, so toLatin1 loses
                // nothing; "%C3%9Cber" comes back as "Über".
                const QByteArray title = in.text().mid(qsizetype(qstrlen(flow::kChapterMark))).toLatin1();
                blocks.append(Block{{}, 0, QString::fromUtf8(QByteArray::fromPercentEncoding(title)), true});
                continue;
            }
            if (!in.isStartElement())
                continue;
            const QStringView name = in.name();
            // The flow's information gets the first look at a start element; one that it takes is
            // not considered as a block.
            if (info.take(in))
                continue;
            if (name == u"p" || name == u"table" || headingLevel(name) > 0) {
                blocks.append(block(in));
            }
        }
        return !in.hasError();
    }

private:
    // Copies the element the reader stands on, which must be a start element, with everything in
    // it. Names are written without a namespace, as the html element from xhtmlHead declares it
    // for the whole chapter.
    Block block(QXmlStreamReader& in)
    {
        Block block;
        block.level = headingLevel(in.name());
        QXmlStreamWriter out(&block.xml);
        int depth = 0;
        // The depth rises at a start tag and falls at an end tag, so it is back at 0 on the end
        // tag of the element the copy began with. An empty element such as img comes as a start
        // and an end too.
        do {
            if (in.isStartElement()) {
                ++depth;
                out.writeStartElement(in.name().toString());
                writeAttributes(out, in.name(), in.attributes());
            } else if (in.isEndElement()) {
                --depth;
                out.writeEndElement();
            } else if (in.isCharacters()) {
                const QString text = flow::xmlSafe(in.text().toString());
                out.writeCharacters(text);
                if (block.level > 0)
                    block.text += text;
                count(text);
            }
            // Leaving before readNext keeps the reader on the block's end tag, and read() then
            // steps on to what follows. When the XML breaks off inside a block, the loop ends
            // through atEnd and read() reports the error.
            if (depth == 0)
                break;
            in.readNext();
        } while (!in.atEnd());
        // Line breaks and runs of spaces become one space; a heading with nothing but spaces ends
        // up with an empty text, which chaptersOf does not take as the start of a chapter.
        block.text = block.text.simplified();
        return block;
    }

    void count(const QString& text)
    {
        for (const QChar c : text)
            if (c.isLetter())
                ++scripts[c.script()];
    }

    // Gathers the style in one string and writes it last, since an element can have one style
    // attribute. A cell with height="24", valign="top" and style="width:50pt" gets
    // "width:50pt;height:24px;vertical-align:top;padding:2px".
    void writeAttributes(QXmlStreamWriter& out, QStringView element, const QXmlStreamAttributes& attributes)
    {
        QString style = attributes.value(QStringLiteral("style")).toString();
        const auto addStyle = [&style](const QString& css) {
            style = style.isEmpty() ? css : style + QLatin1Char(';') + css;
        };
        for (const QXmlStreamAttribute& a : attributes) {
            const QStringView name = a.name();
            // The style is already in the string. The spacing attributes are dropped:
            // border-collapse in the stylesheet and the padding added below take their place.
            if (name == u"style" || name == u"cellspacing" || name == u"cellpadding")
                continue;
            if (element == u"td" && name == u"height")
                addStyle(QStringLiteral("height:%1px").arg(a.value()));
            else if (name == u"valign")
                addStyle(QStringLiteral("vertical-align:%1").arg(a.value()));
            else if (element == u"img" && name == u"src")
                out.writeAttribute(QStringLiteral("src"), picture(a.value().toString()));
            else
                out.writeAttribute(name.toString(), a.value().toString());
        }
        // Stands for the cellpadding="2" that the flow gives its tables.
        if (element == u"td")
            addStyle(QStringLiteral("padding:2px"));
        if (!style.isEmpty())
            out.writeAttribute(QStringLiteral("style"), style);
    }

    // A picture of the flow (a data URL) as a file of the book; its path from a chapter.
    QString picture(const QString& source)
    {
        static const QRegularExpression data(QStringLiteral("^data:image/(png|jpeg);base64,"));
        const QRegularExpressionMatch match = data.match(source);
        // A source that is not a PNG or JPEG data URL stays as it is and adds no picture.
        if (!match.hasMatch())
            return source;
        Picture picture;
        picture.jpeg = match.captured(1) == QLatin1String("jpeg");
        picture.data = QByteArray::fromBase64(source.mid(match.capturedLength()).toLatin1());
        // PNG and JPEG share one count from 1, so the number in the name is the place in the list
        // plus one; packageDocument counts the same way for its ids. A picture used twice becomes
        // two files.
        picture.name = "images/image" + QByteArray::number(pictures.size() + 1) + (picture.jpeg ? ".jpeg" : ".png");
        pictures.append(picture);
        return QString::fromLatin1(picture.name);
    }
};

struct Chapter {
    QString title;
    QByteArray body;
    // Set once a mark has named the chapter, so that a second mark before the first block does not
    // rename it.
    bool fromOutline = false;
};

// A new chapter where the document's outline begins one, titled as there; without an outline at
// each heading of the top level the flow has. The text before the first one is a chapter of its
// own, titled by its first heading.
QList<Chapter> chaptersOf(const QList<Block>& blocks, const QString& fallbackTitle)
{
    // A single mark anywhere is enough to make the outline decide; headings then no longer split
    // the text, though they can still title the part before the first mark.
    const bool outlined = std::any_of(blocks.cbegin(), blocks.cend(), [](const Block& b) { return b.chapter; });
    // One more than the lowest heading level. Without a heading that has text it stays 5, no block
    // matches it, and the flow becomes one chapter. With levels 3, 2, 3 it becomes 2, and the
    // first h3 stays in the opening chapter.
    int top = 5;
    for (const Block& block : blocks)
        if (block.level > 0 && !block.text.isEmpty())
            top = std::min(top, block.level);
    QList<Chapter> chapters;
    for (const Block& block : blocks) {
        const bool starts = outlined ? block.chapter : block.level == top && !block.text.isEmpty();
        // A start opens a new chapter only if the last one has a body. That keeps a mark or
        // heading at the very beginning, or two marks in a row, from leaving an empty chapter
        // behind.
        if (chapters.isEmpty() || (starts && !chapters.last().body.isEmpty()))
            chapters.append(Chapter{});
        Chapter& chapter = chapters.last();
        if (block.chapter) {
            // Marks on one spot: the first names the chapter.
            if (chapter.body.isEmpty() && !chapter.fromOutline) {
                chapter.title = block.text;
                chapter.fromOutline = true;
            }
            continue;
        }
        // A title from the outline is not empty and so stays. While the title is empty, the next
        // heading gets its turn.
        if (chapter.title.isEmpty() && block.level > 0)
            chapter.title = block.text;
        chapter.body += block.xml + '\n';
    }
    // A flow without blocks still gives one chapter, so the spine and the navigation list have an
    // entry.
    if (chapters.isEmpty())
        chapters.append(Chapter{});
    for (Chapter& chapter : chapters)
        if (chapter.title.isEmpty())
            chapter.title = fallbackTitle;
    return chapters;
}

// The book's language from the script most of its letters are in; English for Latin letters.
QString languageOf(const QHash<QChar::Script, int>& scripts)
{
    static const QHash<QChar::Script, QString> languages{
        {QChar::Script_Han, QStringLiteral("zh")},      {QChar::Script_Hiragana, QStringLiteral("ja")},
        {QChar::Script_Katakana, QStringLiteral("ja")}, {QChar::Script_Hangul, QStringLiteral("ko")},
        {QChar::Script_Arabic, QStringLiteral("ar")},   {QChar::Script_Hebrew, QStringLiteral("he")},
        {QChar::Script_Cyrillic, QStringLiteral("ru")}, {QChar::Script_Greek, QStringLiteral("el")},
        {QChar::Script_Thai, QStringLiteral("th")}};
    // With no letters counted the loop changes nothing, and Latin leads to English.
    QChar::Script most = QChar::Script_Latin;
    int count = 0;
    for (auto it = scripts.cbegin(); it != scripts.cend(); ++it) {
        if (it.value() > count) {
            count = it.value();
            most = it.key();
        }
    }
    // Kana beside Han is Japanese.
    if (most == QChar::Script_Han && scripts.value(QChar::Script_Hiragana) + scripts.value(QChar::Script_Katakana) > 0)
        return QStringLiteral("ja");
    // A script outside the table, Latin among them, gives "en". For 300 Han, 250 Hiragana and 40
    // Katakana letters Han leads, but the 290 kana have already made it "ja" above.
    return languages.value(most, QStringLiteral("en"));
}

bool rightToLeft(const QString& language)
{
    return language == QLatin1String("ar") || language == QLatin1String("he");
}

// Characters XML cannot hold are dealt with first, then the markup ones are escaped, double quotes
// included.
QByteArray escaped(const QString& text)
{
    return flow::xmlSafe(text).toHtmlEscaped().toUtf8();
}

// Ends after the head with the html element still open; the caller adds the body and both closing
// tags. The stylesheet link has no folder, as it lies beside the chapters.
QByteArray xhtmlHead(const QString& language, const QString& title)
{
    const QByteArray lang = language.toUtf8();
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" xml:lang=\"" +
           lang + "\" lang=\"" + lang + "\"" + (rightToLeft(language) ? " dir=\"rtl\"" : "") +
           ">\n<head>\n<meta charset=\"utf-8\"/>\n<title>" + escaped(title) +
           "</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/>\n</head>\n";
}

// Links go by place in the list: chapter i is "chapter(i + 1).xhtml". The manifest, the spine and
// bookOf build the same name, so a change here has to be made in all of them.
QByteArray navigation(const QList<Chapter>& chapters, const QString& language, const QString& title)
{
    QByteArray nav = xhtmlHead(language, title) + "<body>\n<nav epub:type=\"toc\" id=\"toc\">\n<h1>" + escaped(title) +
                     "</h1>\n<ol>\n";
    for (qsizetype i = 0; i < chapters.size(); ++i)
        nav += "<li><a href=\"chapter" + QByteArray::number(i + 1) + ".xhtml\">" + escaped(chapters.at(i).title) +
               "</a></li>\n";
    return nav + "</ol>\n</nav>\n</body>\n</html>\n";
}

// Lists the files that bookOf puts into the OEBPS folder beside it. A new kind of file in the book
// needs its item here too.
QByteArray packageDocument(const FlowReader& flow, const QList<Chapter>& chapters, const QString& language,
                           const QString& title)
{
    QByteArray opf = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"uid\">\n"
                     "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
                     "<dc:identifier id=\"uid\">urn:uuid:" +
                     QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "</dc:identifier>\n<dc:title>" +
                     escaped(title) + "</dc:title>\n<dc:language>" + language.toUtf8() + "</dc:language>\n";
    if (!flow.info.author.isEmpty())
        opf += "<dc:creator>" + escaped(flow.info.author) + "</dc:creator>\n";
    // The source's subject is a sentence about the document and goes to dc:description; dc:subject
    // takes the keywords.
    if (!flow.info.subject.isEmpty())
        opf += "<dc:description>" + escaped(flow.info.subject) + "</dc:description>\n";
    if (!flow.info.keywords.isEmpty())
        opf += "<dc:subject>" + escaped(flow.info.keywords) + "</dc:subject>\n";
    opf += "<meta property=\"dcterms:modified\">" +
           QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddThh:mm:ssZ")).toLatin1() +
           "</meta>\n</metadata>\n<manifest>\n"
           "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n"
           "<item id=\"style\" href=\"style.css\" media-type=\"text/css\"/>\n";
    for (qsizetype i = 0; i < chapters.size(); ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        opf += "<item id=\"chapter" + n + "\" href=\"chapter" + n + ".xhtml\" media-type=\"application/xhtml+xml\"/>\n";
    }
    for (qsizetype i = 0; i < flow.pictures.size(); ++i) {
        const Picture& picture = flow.pictures.at(i);
        opf += "<item id=\"image" + QByteArray::number(i + 1) + "\" href=\"" + picture.name + "\" media-type=\"" +
               (picture.jpeg ? "image/jpeg" : "image/png") + "\"/>\n";
    }
    // The spine sets the reading order. For Arabic and Hebrew the pages also turn from right to
    // left, matching dir="rtl" in the chapters.
    opf += QByteArray("</manifest>\n<spine") + (rightToLeft(language) ? " page-progression-direction=\"rtl\"" : "") +
           ">\n";
    for (qsizetype i = 0; i < chapters.size(); ++i)
        opf += "<itemref idref=\"chapter" + QByteArray::number(i + 1) + "\"/>\n";
    return opf + "</spine>\n</package>\n";
}

QList<flow::PackagePart> bookOf(const FlowReader& flow, const QString& fallbackTitle)
{
    // A title of spaces counts as none. The result names the book and also the chapters that have
    // no heading or mark.
    const QString title = flow.info.title.trimmed().isEmpty() ? fallbackTitle : flow.info.title.trimmed();
    const QString language = languageOf(flow.scripts);
    const QList<Chapter> chapters = chaptersOf(flow.blocks, title);
    // The container's first entry, stored: readers know the file by it.
    QList<flow::PackagePart> parts{
        {"mimetype", "application/epub+zip", false},
        {"META-INF/container.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
         "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
         "</rootfiles>\n</container>\n"},
        {"OEBPS/content.opf", packageDocument(flow, chapters, language, title)},
        {"OEBPS/nav.xhtml", navigation(chapters, language, title)},
        {"OEBPS/style.css", "p, h1, h2, h3, h4 { margin-top: 0; margin-bottom: 0.3em }\n"
                            "table { border-collapse: collapse; margin-bottom: 0.3em }\n"
                            "td { border: 0.5pt solid #000000 }\nimg { max-width: 100% }\n"}};
    for (qsizetype i = 0; i < chapters.size(); ++i)
        parts.append(
            {"OEBPS/chapter" + QByteArray::number(i + 1) + ".xhtml",
             xhtmlHead(language, chapters.at(i).title) + "<body>\n" + chapters.at(i).body + "</body>\n</html>\n"});
    // Stored like the first entry: PNG and JPEG data is already compressed.
    for (const Picture& picture : flow.pictures)
        parts.append({"OEBPS/" + picture.name, picture.data, false});
    return parts;
}

} // namespace

// The output path goes to flowXhtml for its check of the folder; the file itself is written by
// writePackage at the end, after the flow has been made and read back.
int exportFlowEpub(const ExportSource& source, const QString& output)
{
    QByteArray xhtml;
    const int result = flow::flowXhtml(source, output, &xhtml);
    if (result != Ok)
        return result;
    FlowReader flow;
    if (!flow.read(xhtml))
        return Failed;
    // The fallback title is the file name without its last suffix: "report.final.epub" gives
    // "report.final".
    return flow::writePackage(bookOf(flow, QFileInfo(output).completeBaseName()), output);
}

} // namespace ravelith
