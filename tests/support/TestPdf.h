#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPair>
#include <QString>

class PdfObjectWriter;

// Writes small, uncompressed, valid PDF files for tests. Page calls act on the last page added;
// the first of them adds a default page when there is none yet.
//
//     TestPdf pdf;
//     pdf.addPage().addText(72, 720, 12, "Hello").addHighlight({70, 715, 110, 732});
//     pdf.write(path);
class TestPdf final {
public:
    // A rectangle in PDF space.
    struct Box {
        double left = 0;
        double bottom = 0;
        double right = 0;
        double top = 0;
    };

    struct Annotation {
        QByteArray subtype = "Text"; // PDF name without the slash
        Box rect;
        QColor color;         // /C, left out when invalid
        QColor interiorColor; // /IC, left out when invalid
        QString contents;
        QString author;           // /T
        QString subject;          // /Subj
        QString name;             // /NM
        QString modificationDate; // /M as PDF date text
        double opacity = 1.0;     // /CA, written when below 1
        double borderWidth = -1;  // /Border [0 0 w], written when not negative
        QList<double> quadPoints;
        bool popup = false;      // adds a /Popup annotation right after this one
        QByteArray extraEntries; // raw dictionary entries
    };

    struct Bookmark {
        QString title;
        int page = 0; // page index; out of range writes no destination
        double left = 0;
        double top = 0;
        double zoom = 0;
        QColor color;  // /C, left out when invalid
        int style = 0; // /F: 1 italic, 2 bold
        QList<Bookmark> children;
    };

    TestPdf& setVersion(const QByteArray& version);
    // An Info entry such as "Title" or "CreationDate"; the value is written as a text string.
    TestPdf& setInfo(const QByteArray& key, const QString& value);
    TestPdf& addBookmark(const Bookmark& bookmark);
    // An XMP metadata stream in the catalog, written as it stands.
    TestPdf& setMetadata(const QByteArray& xmp);
    // Raw entries of the catalog dictionary, written as they stand (direct objects only).
    TestPdf& setCatalogEntries(const QByteArray& entries);

    // Writes the page tree as /Pages nodes of at most `fanout` (≥ 2) kids each. The nodes under
    // the root hold the font resources and the media box of their first page, which their pages
    // then inherit instead of holding them: pages without images of their own and pages of that
    // size.
    TestPdf& setTreeFanout(int fanout);

    TestPdf& addPage(double width = 612, double height = 792);
    TestPdf& setMediaBox(const Box& box);
    TestPdf& setCropBox(const Box& box);
    TestPdf& setRotate(int degrees);
    TestPdf& setUserUnit(double unit);

    // One BT/ET block in Helvetica, WinAnsiEncoding.
    TestPdf& addText(double x, double y, double size, const QString& text);
    // Filled when `fill` is valid, stroked when `stroke` is valid.
    TestPdf& addRect(const Box& box, const QColor& fill, const QColor& stroke = QColor(), double lineWidth = 1);
    // An 8x8 single-colour RGB image XObject drawn into the box.
    TestPdf& addImage(const Box& box, const QColor& colour);
    // A 4x4 single-colour RGB inline image (BI/ID/EI) drawn into the box.
    TestPdf& addInlineImage(const Box& box, const QColor& colour);
    // Raw content-stream operators appended to the page.
    TestPdf& addContent(const QByteArray& operators);

    TestPdf& addAnnotation(const Annotation& annotation);
    TestPdf& addHighlight(const Box& box, const QColor& colour = Qt::yellow, const QString& contents = QString());
    TestPdf& addNote(double x, double y, const QString& contents, const QString& author = QString(),
                     bool popup = false);
    TestPdf& addSquare(const Box& box, const QColor& colour = Qt::red, const QColor& fill = QColor());

    int pageCount() const { return static_cast<int>(m_pages.size()); }
    QByteArray build() const;
    bool write(const QString& path) const;

    // Pages that each hold a few lines of text naming the page, such as "Page 3 alpha beta gamma".
    static QByteArray simple(int pages);
    // Two pages with most of what damage can hit: text, a path, an image and an inline image, a
    // highlight and a note, an outline and an information entry on the first; a turned, cropped
    // landscape page of text second.
    static QByteArray annotatedSample();
    // Pages (letter size unless given) whose only text is "PAGE-k" (k counted from 0) in 24-point
    // type on a baseline kMarkInset points from the left and top edges, so a page can be told by
    // its text or by where ink is.
    static constexpr double kMarkInset = 72;
    static TestPdf markedPages(int pages, double width = 612, double height = 792);
    // An outline three levels deep over `pages` pages (at least 1), titled by position:
    // "Chapter 1" (page 0) › "Section 1.1" (page 1) › "Item 1.1.1" (page 2), "Section 1.2"
    // (page 3); "Chapter 2" (page 4); "Chapter 3" (page 5) › "Section 3.1" (page 5). Pages past
    // the end wrap round.
    static QList<Bookmark> threeLevelOutline(int pages);
    // One letter-size page filled with a tiling pattern of blue squares repeated every `step`
    // points; a tiny step makes a page that takes MuPDF minutes to draw.
    static QByteArray patternPage(double step);

private:
    struct Page {
        Box mediaBox;
        Box cropBox;
        bool hasCropBox = false;
        int rotate = 0;
        double userUnit = 0; // 0: no /UserUnit
        QByteArray content;
        QList<QColor> images;
        QList<Annotation> annotations;
    };
    struct OutlineLevel {
        int first = 0;
        int last = 0;
        int count = 0;
    };

    Page& current();
    // Writes the /Pages node `node` over pages [begin, end) and its subtree.
    void writePageNode(PdfObjectWriter& writer, int node, int parent, int begin, int end, int font,
                       const QList<int>& pageNumbers) const;
    // `inherited`: the media box the page finds on its parent, which also holds its font; null
    // when the parent holds neither.
    void writePage(PdfObjectWriter& writer, const Page& page, int pageNumber, int parent, int font,
                   const Box* inherited = nullptr) const;
    QByteArray writeAnnotations(PdfObjectWriter& writer, const Page& page, int pageNumber) const;
    OutlineLevel writeOutline(PdfObjectWriter& writer, const QList<Bookmark>& items, int parent,
                              const QList<int>& pageNumbers) const;
    int writeInfo(PdfObjectWriter& writer) const;

    QByteArray m_version = "1.7";
    int m_fanout = 0;
    QList<QPair<QByteArray, QString>> m_info;
    QList<Bookmark> m_bookmarks;
    QByteArray m_metadata;
    QByteArray m_catalogEntries;
    QList<Page> m_pages;
};
