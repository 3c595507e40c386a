/*
 * Collects a description of a PDF through chained setters and turns it into bytes in build().
 * Setters for page content act on the page added last, while bookmarks, info and metadata belong
 * to the document. build() reserves object numbers first and fills the objects in afterwards,
 * because pages, tree nodes, bookmarks and annotations refer to one another in both directions. It
 * leaves the description unchanged, so a document can be built again or extended after a build.
 * The static functions at the end supply ready-made samples.
 */
#include "TestPdf.h"

#include "PdfObjectWriter.h"
#include "PdfSyntax.h"

#include <QFile>

#include <algorithm>

namespace {

// Also serves as the measure of equality in writePage(): two boxes are the same when they are
// written the same.
QByteArray boxArray(const TestPdf::Box& box)
{
    return '[' + PdfSyntax::number(box.left) + ' ' + PdfSyntax::number(box.bottom) + ' ' +
           PdfSyntax::number(box.right) + ' ' + PdfSyntax::number(box.top) + ']';
}

// "w 0 0 h x y cm": maps the unit square onto the box.
QByteArray unitSquareTo(const TestPdf::Box& box)
{
    // For a box from (300, 600) to (364, 664) this gives "64 0 0 64 300 600 cm".
    return PdfSyntax::number(box.right - box.left) + " 0 0 " + PdfSyntax::number(box.top - box.bottom) + ' ' +
           PdfSyntax::number(box.left) + ' ' + PdfSyntax::number(box.bottom) + " cm";
}

// Three bytes a pixel, without row padding, as 8-bit /DeviceRGB data expects: 16 pixels make 48
// bytes.
QByteArray solidRgb(const QColor& colour, int pixels)
{
    QByteArray data;
    data.reserve(pixels * 3);
    for (int i = 0; i < pixels; ++i) {
        data += static_cast<char>(colour.red());
        data += static_cast<char>(colour.green());
        data += static_cast<char>(colour.blue());
    }
    return data;
}

// An invalid QColor stands for "not set" and leaves the entry out. The leading space lets callers
// append the result directly to a dictionary.
QByteArray colourEntry(const char* key, const QColor& colour)
{
    return colour.isValid() ? QByteArray(" /") + key + " [" + PdfSyntax::rgb(colour) + ']' : QByteArray();
}

QByteArray textEntry(const char* key, const QString& value)
{
    return value.isEmpty() ? QByteArray() : QByteArray(" /") + key + ' ' + PdfSyntax::textString(value);
}

} // namespace

TestPdf& TestPdf::setVersion(const QByteArray& version)
{
    m_version = version;
    return *this;
}

// `key` is given without its slash, which writeInfo() adds. Entries are appended in call order,
// and a repeated key does not replace the earlier one.
TestPdf& TestPdf::setInfo(const QByteArray& key, const QString& value)
{
    m_info.append({key, value});
    return *this;
}

TestPdf& TestPdf::setMetadata(const QByteArray& xmp)
{
    m_metadata = xmp;
    return *this;
}

// Raw dictionary text that build() copies into the catalog as it stands, so it has to be valid PDF
// syntax. A second call replaces the first.
TestPdf& TestPdf::setCatalogEntries(const QByteArray& entries)
{
    m_catalogEntries = entries;
    return *this;
}

TestPdf& TestPdf::addBookmark(const Bookmark& bookmark)
{
    m_bookmarks.append(bookmark);
    return *this;
}

TestPdf& TestPdf::addPage(double width, double height)
{
    Page page;
    page.mediaBox = {0, 0, width, height};
    m_pages.append(page);
    return *this;
}

// Lets a setter be called before addPage(), in which case it gets a page of the default size. The
// reference points into m_pages, so it must not be kept across another addPage().
TestPdf::Page& TestPdf::current()
{
    if (m_pages.isEmpty()) {
        addPage();
    }
    return m_pages.last();
}

TestPdf& TestPdf::setMediaBox(const Box& box)
{
    current().mediaBox = box;
    return *this;
}

TestPdf& TestPdf::setCropBox(const Box& box)
{
    current().cropBox = box;
    // The flag tells a page without a crop box from one whose box happens to be zero.
    current().hasCropBox = true;
    return *this;
}

TestPdf& TestPdf::setRotate(int degrees)
{
    current().rotate = degrees;
    return *this;
}

TestPdf& TestPdf::setUserUnit(double unit)
{
    current().userUnit = unit;
    return *this;
}

// (x, y) is the start of the baseline. /F1 is the Helvetica font that build() declares with
// WinAnsi encoding, so the text has to be encoded the same way.
TestPdf& TestPdf::addText(double x, double y, double size, const QString& text)
{
    return addContent("BT /F1 " + PdfSyntax::number(size) + " Tf " + PdfSyntax::number(x) + ' ' + PdfSyntax::number(y) +
                      " Td " + PdfSyntax::literal(PdfSyntax::winAnsi(text)) + " Tj ET");
}

// An invalid colour switches off the fill or the stroke. The q and Q around the operators keep
// colours and line width from leaking into content added later.
TestPdf& TestPdf::addRect(const Box& box, const QColor& fill, const QColor& stroke, double lineWidth)
{
    QByteArray ops = "q ";
    if (fill.isValid()) {
        ops += PdfSyntax::rgb(fill) + " rg ";
    }
    if (stroke.isValid()) {
        ops += PdfSyntax::rgb(stroke) + " RG " + PdfSyntax::number(lineWidth) + " w ";
    }
    // "re" takes a width and a height, not a second corner: {72, 600, 272, 650} becomes "72 600
    // 200 50 re".
    ops += PdfSyntax::number(box.left) + ' ' + PdfSyntax::number(box.bottom) + ' ' +
           PdfSyntax::number(box.right - box.left) + ' ' + PdfSyntax::number(box.top - box.bottom) + " re ";
    if (fill.isValid() && stroke.isValid()) {
        ops += "B";
    } else if (stroke.isValid()) {
        ops += "S";
    } else if (fill.isValid()) {
        ops += "f";
    } else {
        // With neither colour the path still has to be ended, and "n" does so without painting.
        ops += "n";
    }
    return addContent(ops + " Q");
}

TestPdf& TestPdf::addImage(const Box& box, const QColor& colour)
{
    Page& page = current();
    // Appending first makes the list size the image's number, counted from 1: the first is /Im1.
    // writePage() gives its resources the same names by position.
    page.images.append(colour);
    return addContent("q " + unitSquareTo(box) + " /Im" + QByteArray::number(page.images.size()) + " Do Q");
}

// The pixels sit in the content stream itself, so no image object or resource entry is needed. The
// 16 pixels have to match the 4 x 4 size declared in the operators.
TestPdf& TestPdf::addInlineImage(const Box& box, const QColor& colour)
{
    return addContent("q " + unitSquareTo(box) + "\nBI /W 4 /H 4 /BPC 8 /CS /RGB ID " + solidRgb(colour, 16) +
                      "\nEI Q");
}

TestPdf& TestPdf::addContent(const QByteArray& operators)
{
    Page& page = current();
    // The newline keeps the last operator of one call apart from the first of the next.
    page.content += operators + '\n';
    return *this;
}

TestPdf& TestPdf::addAnnotation(const Annotation& annotation)
{
    current().annotations.append(annotation);
    return *this;
}

TestPdf& TestPdf::addHighlight(const Box& box, const QColor& colour, const QString& contents)
{
    Annotation highlight;
    highlight.subtype = "Highlight";
    highlight.rect = box;
    highlight.color = colour;
    highlight.contents = contents;
    // Upper-left, upper-right, lower-left, lower-right, as viewers expect them.
    highlight.quadPoints = {box.left, box.top, box.right, box.top, box.left, box.bottom, box.right, box.bottom};
    return addAnnotation(highlight);
}

// (x, y) is the lower-left corner of a 20 x 20 point icon. `popup` makes writeAnnotations() add a
// second annotation for the note's window.
TestPdf& TestPdf::addNote(double x, double y, const QString& contents, const QString& author, bool popup)
{
    Annotation note;
    note.subtype = "Text";
    note.rect = {x, y, x + 20, y + 20};
    note.color = Qt::yellow;
    note.contents = contents;
    note.author = author;
    note.popup = popup;
    note.extraEntries = "/Name /Comment";
    return addAnnotation(note);
}

TestPdf& TestPdf::addSquare(const Box& box, const QColor& colour, const QColor& fill)
{
    Annotation square;
    square.subtype = "Square";
    square.rect = box;
    square.color = colour;
    square.interiorColor = fill;
    square.borderWidth = 1;
    return addAnnotation(square);
}

QByteArray TestPdf::build() const
{
    PdfObjectWriter writer;
    const int catalog = writer.reserve();
    const int pages = writer.reserve();
    const int font = writer.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");

    // Page numbers are fixed before the tree and the outline are written; their index is the page
    // index that bookmarks use.
    QList<int> pageNumbers;
    for (qsizetype i = 0; i < m_pages.size(); ++i) {
        pageNumbers.append(writer.reserve());
    }
    // A parent of 0 marks the root of the page tree.
    writePageNode(writer, pages, 0, 0, static_cast<int>(m_pages.size()), font, pageNumbers);

    QByteArray catalogDict = "<< /Type /Catalog /Pages " + PdfSyntax::ref(pages);
    // writeOutline() needs at least one item, so a document without bookmarks gets no outline at
    // all.
    if (!m_bookmarks.isEmpty()) {
        const int outlines = writer.reserve();
        const OutlineLevel top = writeOutline(writer, m_bookmarks, outlines, pageNumbers);
        writer.set(outlines, "<< /Type /Outlines /First " + PdfSyntax::ref(top.first) + " /Last " +
                                 PdfSyntax::ref(top.last) + " /Count " + QByteArray::number(top.count) + " >>");
        catalogDict += " /Outlines " + PdfSyntax::ref(outlines) + " /PageMode /UseOutlines";
    }
    if (!m_metadata.isEmpty()) {
        catalogDict +=
            " /Metadata " + PdfSyntax::ref(writer.add(PdfSyntax::stream("/Type /Metadata /Subtype /XML", m_metadata)));
    }
    if (!m_catalogEntries.isEmpty())
        catalogDict += " " + m_catalogEntries;
    // The catalog is set late because its dictionary grows with the optional parts above.
    writer.set(catalog, catalogDict + " >>");
    // writeInfo() is an argument, so its object is added before finish() starts.
    return writer.finish(m_version, catalog, writeInfo(writer));
}

// Writes the tree node for the pages from `begin` up to but not including `end`, calling itself
// while there are more pages than the fanout. With 5 pages and a fanout of 2 the step is 3: the
// root gets nodes for pages 0-2 and 3-4, and the first of these splits again into 0-1 and 2.
void TestPdf::writePageNode(PdfObjectWriter& writer, int node, int parent, int begin, int end, int font,
                            const QList<int>& pageNumbers) const
{
    const int count = end - begin;
    // Inner nodes hold what their pages inherit; the root holds nothing, so a page that leaves
    // its node loses it unless it was copied onto the page.
    const bool holder = m_fanout >= 2 && parent != 0;
    QByteArray dict = "<< /Type /Pages /Count " + QByteArray::number(count);
    if (parent != 0) {
        dict += " /Parent " + PdfSyntax::ref(parent);
    }
    const Box* inherited = nullptr;
    if (holder && count > 0) {
        // The first page's box stands for the whole node; pages that differ from it write their
        // own in writePage().
        inherited = &m_pages.at(begin).mediaBox;
        dict += " /MediaBox " + boxArray(*inherited) + " /Resources << /Font << /F1 " + PdfSyntax::ref(font) + " >> >>";
    }
    QByteArray kids;
    // A fanout below 2 means one flat list, and testing it here also keeps a zero away from the
    // division below.
    if (m_fanout < 2 || count <= m_fanout) {
        for (int i = begin; i < end; ++i) {
            writePage(writer, m_pages.at(i), pageNumbers.at(i), node, font, holder ? inherited : nullptr);
            kids += (i > begin ? " " : "") + PdfSyntax::ref(pageNumbers.at(i));
        }
    } else {
        // Rounded up, so that a node gets no more children than the fanout.
        const int step = (count + m_fanout - 1) / m_fanout;
        for (int first = begin; first < end; first += step) {
            const int child = writer.reserve();
            writePageNode(writer, child, node, first, std::min(first + step, end), font, pageNumbers);
            kids += (first > begin ? " " : "") + PdfSyntax::ref(child);
        }
    }
    writer.set(node, dict + " /Kids [" + kids + "] >>");
}

// `inherited` is the box the parent node supplies, or null when it supplies nothing. Null
// therefore also means that the page has to carry its own font resources.
void TestPdf::writePage(PdfObjectWriter& writer, const Page& page, int pageNumber, int parent, int font,
                        const Box* inherited) const
{
    const int content = writer.add(PdfSyntax::stream(QByteArray(), page.content));
    QByteArray xobjects;
    for (qsizetype i = 0; i < page.images.size(); ++i) {
        // 8 x 8 pixels, hence the 64 passed to solidRgb().
        const int image = writer.add(PdfSyntax::stream(
            "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8",
            solidRgb(page.images.at(i), 64)));
        xobjects += " /Im" + QByteArray::number(i + 1) + ' ' + PdfSyntax::ref(image);
    }
    QByteArray dict = "<< /Type /Page /Parent " + PdfSyntax::ref(parent);
    if (!inherited || boxArray(*inherited) != boxArray(page.mediaBox)) {
        dict += " /MediaBox " + boxArray(page.mediaBox);
    }
    if (page.hasCropBox) {
        dict += " /CropBox " + boxArray(page.cropBox);
    }
    if (page.rotate != 0) {
        dict += " /Rotate " + QByteArray::number(page.rotate);
    }
    if (page.userUnit > 0) {
        dict += " /UserUnit " + PdfSyntax::number(page.userUnit);
    }
    // A page's own /Resources replaces the inherited dictionary instead of being merged with it,
    // so a page with images has to repeat the font.
    if (!inherited || !xobjects.isEmpty()) {
        dict += " /Resources << /Font << /F1 " + PdfSyntax::ref(font) + " >>";
        if (!xobjects.isEmpty()) {
            dict += " /XObject <<" + xobjects + " >>";
        }
        dict += " >>";
    }
    dict += " /Contents " + PdfSyntax::ref(content);
    const QByteArray annots = writeAnnotations(writer, page, pageNumber);
    if (!annots.isEmpty()) {
        dict += " /Annots [" + annots + ']';
    }
    writer.set(pageNumber, dict + " >>");
}

// Returns the references for the page's /Annots array, empty when there are none. `pageNumber` is
// the object number that the annotations name as their page.
QByteArray TestPdf::writeAnnotations(PdfObjectWriter& writer, const Page& page, int pageNumber) const
{
    QByteArray refs;
    for (const Annotation& a : page.annotations) {
        // Reserved before the dictionary is complete, because a popup has to name this annotation
        // as its parent.
        const int number = writer.reserve();
        refs += (refs.isEmpty() ? "" : " ") + PdfSyntax::ref(number);
        QByteArray dict = "<< /Type /Annot /Subtype /" + a.subtype + " /Rect " + boxArray(a.rect) + " /P " +
                          PdfSyntax::ref(pageNumber) + " /F 4";
        dict += colourEntry("C", a.color) + colourEntry("IC", a.interiorColor);
        dict += textEntry("Contents", a.contents) + textEntry("T", a.author) + textEntry("Subj", a.subject) +
                textEntry("NM", a.name) + textEntry("M", a.modificationDate);
        // Full opacity is the PDF default and needs no entry.
        if (a.opacity < 1.0) {
            dict += " /CA " + PdfSyntax::number(a.opacity);
        }
        // A negative width leaves the border unspecified, whereas 0 is written and asks for no
        // border.
        if (a.borderWidth >= 0) {
            dict += " /Border [0 0 " + PdfSyntax::number(a.borderWidth) + ']';
        }
        if (!a.quadPoints.isEmpty()) {
            dict += " /QuadPoints [";
            for (qsizetype i = 0; i < a.quadPoints.size(); ++i) {
                dict += (i ? " " : "") + PdfSyntax::number(a.quadPoints.at(i));
            }
            dict += ']';
        }
        if (!a.extraEntries.isEmpty()) {
            dict += ' ' + a.extraEntries;
        }
        if (a.popup) {
            // The window is 200 wide and 100 high, to the right of the note with their tops level:
            // a note at {500, 700, 520, 720} gets {520, 620, 720, 720}.
            const Box& r = a.rect;
            const int popup = writer.add(
                "<< /Type /Annot /Subtype /Popup /Rect " + boxArray({r.right, r.top - 100, r.right + 200, r.top}) +
                " /Parent " + PdfSyntax::ref(number) + " /P " + PdfSyntax::ref(pageNumber) + " /Open false >>");
            dict += " /Popup " + PdfSyntax::ref(popup);
            // The popup is an annotation in its own right, so the page has to list it as well.
            refs += ' ' + PdfSyntax::ref(popup);
        }
        writer.set(number, dict + " >>");
    }
    return refs;
}

// Writes one level of bookmarks and, through recursion, the levels below it. `items` must not be
// empty, because first() and last() are taken from it. The result gives the parent its /First,
// /Last and /Count.
TestPdf::OutlineLevel TestPdf::writeOutline(PdfObjectWriter& writer, const QList<Bookmark>& items, int parent,
                                            const QList<int>& pageNumbers) const
{
    QList<int> numbers;
    // The whole level is numbered first, so that an item can name the next one before that is
    // written.
    for (qsizetype i = 0; i < items.size(); ++i) {
        numbers.append(writer.reserve());
    }
    OutlineLevel level{numbers.first(), numbers.last(), static_cast<int>(items.size())};
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Bookmark& b = items.at(i);
        QByteArray dict = "<< /Title " + PdfSyntax::textString(b.title) + " /Parent " + PdfSyntax::ref(parent);
        if (i > 0) {
            dict += " /Prev " + PdfSyntax::ref(numbers.at(i - 1));
        }
        if (i + 1 < items.size()) {
            dict += " /Next " + PdfSyntax::ref(numbers.at(i + 1));
        }
        if (!b.children.isEmpty()) {
            const OutlineLevel children = writeOutline(writer, b.children, numbers.at(i), pageNumbers);
            dict += " /First " + PdfSyntax::ref(children.first) + " /Last " + PdfSyntax::ref(children.last) +
                    " /Count " + QByteArray::number(children.count);
            // Items are written as open, so /Count takes in the levels below: the three chapters
            // of threeLevelOutline() have 3 and 1 entries beneath them, which makes 7 for the
            // root.
            level.count += children.count;
        }
        // A bookmark whose page is out of range keeps its title but gets no destination.
        if (b.page >= 0 && b.page < pageNumbers.size()) {
            dict += " /Dest [" + PdfSyntax::ref(pageNumbers.at(b.page)) + " /XYZ " + PdfSyntax::number(b.left) + ' ' +
                    PdfSyntax::number(b.top) + ' ' + PdfSyntax::number(b.zoom) + ']';
        }
        dict += colourEntry("C", b.color);
        if (b.style != 0) {
            dict += " /F " + QByteArray::number(b.style);
        }
        writer.set(numbers.at(i), dict + " >>");
    }
    return level;
}

// Returns the object number of the info dictionary, or 0 when there is nothing to write; 0 cannot
// be mistaken for a real object, as PDF reserves that number.
int TestPdf::writeInfo(PdfObjectWriter& writer) const
{
    if (m_info.isEmpty()) {
        return 0;
    }
    QByteArray dict = "<<";
    for (const auto& [key, value] : m_info) {
        dict += " /" + key + ' ' + PdfSyntax::textString(value);
    }
    return writer.add(dict + " >>");
}

bool TestPdf::write(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    const QByteArray bytes = build();
    // QFile buffers its writes, so a full disk may not show until flush().
    return file.write(bytes) == bytes.size() && file.flush();
}

// One page of 612 x 792 filled with a tiling pattern: a blue square in the lower-left quarter of a
// cell `step` wide and high. A step of 10 gives 5 x 5 squares repeated every 10 points, so a
// smaller step means more tiles to draw.
QByteArray TestPdf::patternPage(double step)
{
    PdfObjectWriter writer;
    const QByteArray s = QByteArray::number(step), half = QByteArray::number(step / 2);
    const int pattern =
        writer.add(PdfSyntax::stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 " + s + " " + s +
                                         "] /XStep " + s + " /YStep " + s + " /Resources << >>",
                                     "0 0 1 rg 0 0 " + half + " " + half + " re f"));
    // Selects the pattern as fill colour and covers the page with one rectangle; the viewer does
    // the repeating.
    const int content = writer.add(PdfSyntax::stream(QByteArray(), "/Pattern cs /P0 scn 0 0 612 792 re f"));
    const int pages = writer.reserve();
    const int page = writer.add("<< /Type /Page /Parent " + QByteArray::number(pages) +
                                " 0 R /MediaBox [0 0 612 792] /Resources << /Pattern << /P0 " +
                                QByteArray::number(pattern) + " 0 R >> >> /Contents " + QByteArray::number(content) +
                                " 0 R >>");
    writer.set(pages, "<< /Type /Pages /Kids [" + QByteArray::number(page) + " 0 R] /Count 1 >>");
    const int catalog = writer.add("<< /Type /Catalog /Pages " + QByteArray::number(pages) + " 0 R >>");
    return writer.finish("1.7", catalog, 0);
}

// Takes effect in build(): 2 or more nests the page tree once there are more pages than that, and
// less keeps it flat.
TestPdf& TestPdf::setTreeFanout(int fanout)
{
    m_fanout = fanout;
    return *this;
}

// Marks the pages PAGE-0, PAGE-1 and so on, counted from 0 like page indexes, so that a page can
// be recognised after it has been moved. The text starts kMarkInset from the left edge, with its
// baseline kMarkInset below the top.
TestPdf TestPdf::markedPages(int pages, double width, double height)
{
    TestPdf pdf;
    for (int i = 0; i < pages; ++i) {
        pdf.addPage(width, height).addText(kMarkInset, height - kMarkInset, 24, "PAGE-" + QString::number(i));
    }
    return pdf;
}

QList<TestPdf::Bookmark> TestPdf::threeLevelOutline(int pages)
{
    auto mark = [pages](const QString& title, int page, QList<Bookmark> children = {}) {
        Bookmark b;
        b.title = title;
        // Wraps the target so that short documents still get valid ones: with 3 pages, page 5
        // becomes 2. std::max() avoids a division by zero when there are no pages.
        b.page = page % std::max(pages, 1);
        b.left = 0;
        b.top = 792;
        b.children = std::move(children);
        return b;
    };
    return {mark("Chapter 1", 0, {mark("Section 1.1", 1, {mark("Item 1.1.1", 2)}), mark("Section 1.2", 3)}),
            mark("Chapter 2", 4), mark("Chapter 3", 5, {mark("Section 3.1", 5)})};
}

QByteArray TestPdf::annotatedSample()
{
    TestPdf pdf;
    // The bookmark may come before its page because page indexes are looked up in build().
    pdf.setInfo("Title", "Mutation base").addBookmark({.title = "Start", .page = 0, .top = 700});
    pdf.addPage()
        .addText(72, 720, 14, "Page 1 alpha beta")
        .addRect({72, 600, 272, 650}, Qt::blue, Qt::black, 2)
        .addImage({300, 600, 364, 664}, Qt::green)
        .addInlineImage({400, 600, 432, 632}, Qt::red)
        .addHighlight({70, 715, 200, 735}, Qt::yellow, "marked")
        .addNote(500, 700, "A note", "Reviewer", true);
    // The second page differs from the first in size, rotation and crop box, so the sample covers
    // those entries too.
    pdf.addPage(792, 612).setRotate(90).setCropBox({10, 10, 700, 600}).addText(72, 500, 12, "Page 2");
    return pdf.build();
}

// The page numbers in this text start at 1, unlike the marks of markedPages().
QByteArray TestPdf::simple(int pages)
{
    TestPdf pdf;
    for (int i = 1; i <= pages; ++i) {
        const QString n = QString::number(i);
        pdf.addPage()
            .addText(72, 720, 18, "Page " + n + " alpha beta gamma")
            .addText(72, 690, 12, "Second line of page " + n + " delta epsilon")
            .addText(72, 670, 12, "The quick brown fox jumps over the lazy dog");
    }
    return pdf.build();
}
