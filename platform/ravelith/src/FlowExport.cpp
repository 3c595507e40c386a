/*
 * Turns a document read through MuPDF into one XHTML flow of headings, paragraphs, tables and
 * embedded pictures. flowXhtml opens the source and picks the pages, and writeFlow sends them in
 * order through a single PageWriter. For a page, letters inside ruled tables go to their cells
 * first, the rest is split into pieces, and the pieces are written in reading order. Letters are
 * held as pointers into the current page's text, so that text must outlive the writing of its
 * page. The head is made last, since its margins come from the text area of the pages written.
 */
#include "ravelith/RavelithFlow.h"

#include "Engine.h"
#include "FlowPackage.h"
#include "FlowTables.h"
#include "TextOrder.h"

#include <mupdf/fitz.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSaveFile>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

namespace ravelith {
namespace {

enum Result { Ok = 0, Failed = 1, Stopped = 2, NeedPassword = 4, NoPages = 6, Damaged = 17, ReadOnly = 18 };

// Returns a document the caller must drop, or null with the reason in *result; on success *result
// is left alone.
fz_document* openFlowSource(fz_context* ctx, const char* path, const char* password, int* result)
{
    fz_document* doc = nullptr;
    int ok = 1;
    // Variables changed inside fz_try need fz_var: MuPDF leaves the block by longjmp, after which
    // an unmarked local could have a stale value.
    fz_var(doc);
    fz_var(ok);
    fz_try(ctx)
    {
        doc = fz_open_document(ctx, path);
        if (fz_needs_password(ctx, doc))
            ok = fz_authenticate_password(ctx, doc, password);
        // Counting here brings errors in the page tree to light while they can still be reported
        // as Damaged.
        if (ok)
            (void)fz_count_pages(ctx, doc);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "flow: open");
        // The document may still be null here if opening itself threw; the drop accepts that.
        fz_drop_document(ctx, doc);
        *result = Damaged;
        return nullptr;
    }
    if (!ok) {
        fz_drop_document(ctx, doc);
        *result = NeedPassword;
        return nullptr;
    }
    return doc;
}

// Gives -1 when the count throws, so callers can tell a failure from a document without pages.
int pageCountOf(fz_context* ctx, fz_document* doc)
{
    int count = -1;
    fz_var(count);
    fz_try(ctx) count = fz_count_pages(ctx, doc);
    fz_catch(ctx) count = -1;
    return count;
}

// Ligatures come out as their letters; images as blocks of their own, in reading order. With
// `grids`, also the tables the page draws with rules: the page's content is read once into a
// list that both walks replay.
fz_stext_page* loadText(fz_context* ctx, fz_document* doc, int index, QList<flow::RuledTable>* grids = nullptr)
{
    // The caller owns the returned text and must drop it; null means the page could not be read.
    fz_stext_page* text = nullptr;
    fz_page* page = nullptr;
    fz_display_list* list = nullptr;
    fz_var(text);
    fz_var(page);
    fz_var(list);
    fz_stext_options options{};
    // Text outside the page's media box is left out. Ligatures are taken apart because the flag
    // that preserves them is not set.
    options.flags = FZ_STEXT_PRESERVE_IMAGES | FZ_STEXT_MEDIABOX_CLIP;
    fz_try(ctx)
    {
        page = fz_load_page(ctx, doc, index);
        list = fz_new_display_list_from_page(ctx, page);
        text = fz_new_stext_page_from_display_list(ctx, list, &options);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "flow: page text");
        text = nullptr;
    }
    // Has to come before the list is dropped, and is skipped when the page's text failed.
    if (text && grids)
        *grids = flow::findRuledTables(ctx, list);
    fz_drop_display_list(ctx, list);
    fz_drop_page(ctx, page);
    return text;
}

// The picture as PNG, or as the JPEG it already is; null when it cannot be encoded.
fz_buffer* encodeImage(fz_context* ctx, fz_image* image, bool* jpeg)
{
    fz_buffer* out = nullptr;
    fz_var(out);
    fz_try(ctx)
    {
        // JPEG data with three components is passed on without encoding it again, so it loses no
        // quality. Grey and CMYK pictures have one and four components and become PNG.
        fz_compressed_buffer* compressed = fz_compressed_image_buffer(ctx, image);
        *jpeg = compressed && compressed->params.type == FZ_IMAGE_JPEG && image->n == 3;
        // The kept buffer is a reference of its own, so the caller drops the result in the same
        // way on both paths.
        out = *jpeg ? fz_keep_buffer(ctx, compressed->buffer)
                    : fz_new_buffer_from_image_as_png(ctx, image, fz_default_color_params);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "flow: picture");
        out = nullptr;
    }
    return out;
}

// An empty string stands for a key that is absent, empty or failed to read. The buffer limits a
// value to 1023 bytes; longer ones are cut.
QString metadata(fz_context* ctx, fz_document* doc, const char* key)
{
    char value[1024] = {0};
    int length = -1;
    fz_var(length);
    fz_try(ctx) length = fz_lookup_metadata(ctx, doc, key, value, sizeof value);
    fz_catch(ctx) length = -1;
    return length > 0 ? QString::fromUtf8(value) : QString();
}

QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// "ABCDEF+Nimbus-Bold" -> "Nimbus".
QString familyOf(fz_context* ctx, fz_font* font)
{
    QString name = QString::fromUtf8(fz_font_name(ctx, font));
    // A subset font has a tag of six letters and a plus sign before its name. After that the name
    // is cut at the first hyphen and comma, so "Arial,Bold" gives "Arial"; weight and slant are
    // asked of the font itself.
    if (name.size() > 7 && name.at(6) == QLatin1Char('+'))
        name = name.mid(7);
    return name.section(QLatin1Char('-'), 0, 0).section(QLatin1Char(','), 0, 0);
}

struct Style {
    QString family;
    float size = 0;
    bool bold = false;
    bool italic = false;
    int color = 0;
    // Sizes less than half a point apart count as equal, so 11.8 and 12.2 stay in one span when
    // the rest agrees.
    bool operator==(const Style& other) const
    {
        return family == other.family && std::abs(size - other.size) < 0.5f && bold == other.bold &&
               italic == other.italic && color == other.color;
    }
};

// What a font says of itself, read once per font: a page sets thousands of letters in a few.
class FontStyles {
public:
    explicit FontStyles(fz_context* ctx) : m_ctx(ctx) {}

    // The stored entry has the family, bold and italic of the font; size and colour differ from
    // letter to letter and are put into the copy.
    Style of(const fz_stext_char* ch)
    {
        // The key is the font's address, which means something only while the font lives. That is
        // why write() starts each page with a new cache.
        auto it = m_fonts.constFind(ch->font);
        if (it == m_fonts.cend()) {
            Style style;
            style.family = familyOf(m_ctx, ch->font);
            style.bold = fz_font_is_bold(m_ctx, ch->font);
            style.italic = fz_font_is_italic(m_ctx, ch->font);
            it = m_fonts.insert(ch->font, style);
        }
        Style style = it.value();
        style.size = ch->size;
        // Keeps red, green and blue and drops the bits above them, which openSpan could not fit
        // into six digits.
        style.color = ch->color & 0xFFFFFF;
        return style;
    }

private:
    fz_context* m_ctx;
    QHash<const fz_font*, Style> m_fonts;
};

QString openSpan(const Style& style)
{
    // Rounded to half points: 11.8 doubles to 23.6, rounds to 24 and comes out as 12pt.
    QString css = QStringLiteral("font-size:%1pt").arg(double(std::round(style.size * 2) / 2));
    // Escaped because the style stands inside a quoted attribute.
    if (!style.family.isEmpty())
        css += QStringLiteral(";font-family:'%1'").arg(escaped(style.family));
    if (style.bold)
        css += QStringLiteral(";font-weight:bold");
    if (style.italic)
        css += QStringLiteral(";font-style:italic");
    // Black is the default and is not written. Other colours are padded to six digits, so 0xFF
    // gives "#0000ff".
    if (style.color != 0)
        css += QStringLiteral(";color:#%1").arg(style.color, 6, 16, QLatin1Char('0'));
    return QStringLiteral("<span style=\"%1\">").arg(css);
}

// The size most of the page's letters have: the body text; larger blocks are headings.
float bodySize(const fz_stext_page* page)
{
    // Sizes are counted in half points, which makes them whole numbers: 10.9 and 11.1 both count
    // under 22. A page without text returns 0, and writeText then takes no block as enlarged.
    QHash<int, int> counts;
    for (const fz_stext_block* b = page->first_block; b; b = b->next) {
        if (b->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (const fz_stext_line* l = b->u.t.first_line; l; l = l->next)
            for (const fz_stext_char* c = l->first_char; c; c = c->next)
                ++counts[int(std::round(c->size * 2))];
    }
    int best = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return best / 2.0f;
}

// Where a chapter of the document's outline begins: a page, the top of its heading (page units,
// y down; 0 for the page's top) and its title.
struct ChapterMark {
    float y = 0;
    QString title;
};
using ChapterMarks = QHash<int, QList<ChapterMark>>;

// The page number counts from 0 through the whole document, as pages are numbered here; -1 means
// the entry leads to no page.
int pageOfItem(fz_context* ctx, fz_document* doc, const fz_outline* item)
{
    int page = -1;
    fz_var(page);
    fz_try(ctx) page = fz_page_number_from_location(ctx, doc, item->page);
    fz_catch(ctx) page = -1;
    return page;
}

// The outline's chapters: its top level, or the level under a single entry that holds the rest
// (a report whose one top bookmark is its title).
ChapterMarks chapterMarks(fz_context* ctx, fz_document* doc)
{
    ChapterMarks marks;
    fz_outline* outline = nullptr;
    fz_var(outline);
    fz_try(ctx) outline = fz_load_outline(ctx, doc);
    fz_catch(ctx) outline = nullptr;
    const fz_outline* level = outline;
    // Goes down one level at most. An outline with one entry and nothing under it stays as it is
    // and gives one chapter.
    if (level && !level->next && level->down)
        level = level->down;
    for (const fz_outline* item = level; item; item = item->next) {
        const int page = pageOfItem(ctx, doc, item);
        const QString title = QString::fromUtf8(item->title ? item->title : "").simplified();
        // Entries without a page or a title are passed over, so a mark's title is not empty;
        // chaptersOf relies on that. A position that is not a number counts as the top of the
        // page.
        if (page >= 0 && !title.isEmpty())
            marks[page].append(ChapterMark{std::isfinite(item->y) ? item->y : 0.f, title});
    }
    // markChapters looks at the front of the list and stops at the first mark that is still too
    // low, so the marks must go down the page. The stable sort keeps the outline's order for equal
    // heights.
    for (QList<ChapterMark>& page : marks)
        std::stable_sort(page.begin(), page.end(),
                         [](const ChapterMark& a, const ChapterMark& b) { return a.y < b.y; });
    fz_drop_outline(ctx, outline);
    return marks;
}

// One writer serves the whole flow. html, textArea and images grow from page to page, whereas
// fonts, gapSpaces, tables and chapters belong to the current page and are set anew for the next.
struct PageWriter {
    fz_context* ctx;
    QString* html;
    int* images;
    bool skipImages;
    // A break is due: set before a page is written and cleared by the first element that takes it.
    bool pageBreak;
    // Where the pages' text lies, for the margins of the flow's pages.
    fz_rect textArea = fz_empty_rect;
    // Initialised from ctx and so has to stay declared after it.
    FontStyles fonts{ctx};
    // The chapters that begin on the page being written, still to be marked.
    QList<ChapterMark> chapters;

    using Lines = QList<QList<const fz_stext_char*>>;

    // Asking for the style uses the break up. Call it once, for an element that really goes into
    // the flow, or the page would begin without its break.
    QString breakStyle()
    {
        if (!pageBreak)
            return {};
        pageBreak = false;
        return QStringLiteral(" style=\"page-break-before:always\"");
    }

    void writeImage(const fz_stext_block* block)
    {
        bool jpeg = false;
        fz_buffer* data = encodeImage(ctx, block->u.i.image, &jpeg);
        // Leaves before breakStyle is called, so a picture that cannot be encoded passes the break
        // on to the next element.
        if (!data)
            return;
        unsigned char* bytes = nullptr;
        const size_t length = fz_buffer_storage(ctx, data, &bytes);
        // Inside the flow, so the word processor embeds the picture instead of linking to it.
        const QByteArray encoded =
            QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), qsizetype(length)).toBase64();
        // The buffer can go now: fromRawData only pointed into it, but toBase64 made a text of its
        // own.
        fz_drop_buffer(ctx, data);
        ++*images;
        const QString name =
            QStringLiteral("data:image/%1;base64,%2").arg(jpeg ? "jpeg" : "png", QString::fromLatin1(encoded));
        // CSS pixels are 1/96 inch; the picture keeps the size it has on the page.
        const double width = (block->bbox.x1 - block->bbox.x0) * 96.0 / 72.0;
        // 144 points become 192 pixels. Below, a picture thinner than half a pixel is still given
        // a size of 1.
        const double height = (block->bbox.y1 - block->bbox.y0) * 96.0 / 72.0;
        *html += QStringLiteral("<p%1><img src=\"%2\" width=\"%3\" height=\"%4\" alt=\"\"/></p>\n")
                     .arg(breakStyle(), name)
                     .arg(qMax(1, qRound(width)))
                     .arg(qMax(1, qRound(height)));
    }

    // The text of a paragraph or cell with what writeText needs to tell a heading from body text.
    struct Runs {
        QString html;
        float largest = 0;
        // Lines that hold letters or spaces; empty ones are not counted.
        int lines = 0;
        // Characters other than the space. At 0 the html may still hold spaces, so callers test
        // this number and not the string.
        int letters = 0;
        // Also true when there are no letters, so it says something only together with that count.
        bool allBold = true;
        bool rightToLeft = false; // most lines read from right to left
    };

    // The spaces read into the gaps of the page being written.
    std::deque<fz_stext_char> gapSpaces;

    // A line as it reads (see TextOrder): true when it reads from the right.
    bool toReadingOrder(QList<const fz_stext_char*>& line)
    {
        // The usual case: a line without right-to-left letters keeps the order it came in.
        if (std::none_of(line.cbegin(), line.cend(), [](const fz_stext_char* c) { return isRightToLeftChar(c->c); }))
            return false;
        std::vector<DrawnChar> drawn;
        drawn.reserve(size_t(line.size()));
        // The edges are the smaller and larger x of the corners, so left stays below right even
        // when a letter's quad is turned over.
        for (const fz_stext_char* c : line)
            drawn.push_back({c->c, std::min(c->quad.ll.x, c->quad.ul.x), std::max(c->quad.lr.x, c->quad.ur.x), c->size});
        Reading reading;
        readingOrder(drawn, reading);
        QList<const fz_stext_char*> read;
        read.reserve(qsizetype(reading.order.size()));
        // An entry of 0 or more is a place in the line. A negative one is a space to add: -1 means
        // gap 0, -2 gap 1, and the gap names the letters on either side of it.
        for (int k : reading.order) {
            if (k >= 0) {
                read.append(line.at(k));
            } else {
                const auto [left, right] = reading.gaps[size_t(-1 - k)];
                // The line keeps a pointer to the new space. A deque does not move its elements
                // when it grows at the end; a vector would leave earlier pointers dangling.
                gapSpaces.push_back(gapSpace(line.at(left), line.at(right)));
                read.append(&gapSpaces.back());
            }
        }
        line = read;
        return reading.rightToLeft;
    }

    // The letters as styled spans; lines are joined, a hyphen at a line's end with a small letter
    // after it joins the word's halves.
    Runs runsOf(const Lines& drawn)
    {
        Runs runs;
        QString& text = runs.html;
        Style current;
        bool open = false;
        // A copy, because toReadingOrder changes the lines in place.
        Lines lines = drawn;
        int rightToLeft = 0;
        for (QList<const fz_stext_char*>& line : lines)
            rightToLeft += toReadingOrder(line) ? 1 : 0;
        // More than half is needed: 2 of 3 lines make the paragraph right-to-left, 1 of 2 does
        // not.
        runs.rightToLeft = rightToLeft * 2 > lines.size();
        for (const QList<const fz_stext_char*>& line : lines) {
            if (line.isEmpty())
                continue;
            if (runs.lines++ > 0) {
                // A span stays open over a line's end, so the string ends in the last letter
                // written and not in a closing tag. The hyphen must follow a letter: "exam-" and
                // "ple" become "example", while "1990-" before a new line keeps its hyphen.
                const bool hyphen =
                    text.endsWith(QLatin1Char('-')) && text.size() > 1 && text.at(text.size() - 2).isLetter();
                const bool lowerNext = QChar::isLower(char32_t(line.first()->c));
                if (hyphen && lowerNext)
                    text.chop(1);
                else if (!text.endsWith(QLatin1Char(' ')))
                    text += QLatin1Char(' ');
            }
            for (const fz_stext_char* c : line) {
                // Control codes some fonts map their glyphs to have no place in XML.
                if (c->c < 0x20 || (c->c >= 0xD800 && c->c < 0xE000) || c->c == 0xFFFE || c->c == 0xFFFF ||
                    c->c > 0x10FFFF)
                    continue;
                const Style style = fonts.of(c);
                runs.largest = std::max(runs.largest, c->size);
                // Spaces are left out of both counts, so a space set in the regular font does not
                // spoil a bold heading.
                if (c->c != ' ') {
                    ++runs.letters;
                    runs.allBold = runs.allBold && style.bold;
                }
                // Compares with the style the open span began with, not with the letter before, so
                // slow changes of size still start a new span once they add up to half a point.
                if (!open || !(style == current)) {
                    if (open)
                        text += QStringLiteral("</span>");
                    text += openSpan(style);
                    current = style;
                    open = true;
                }
                appendEscaped(text, char32_t(c->c));
            }
        }
        if (open)
            text += QStringLiteral("</span>");
        return runs;
    }

    // Takes one code point that runsOf has let through, so control codes and lone surrogates do
    // not get here.
    static void appendEscaped(QString& text, char32_t c)
    {
        switch (c) {
        case '<':
            text += QLatin1String("&lt;");
            break;
        case '>':
            text += QLatin1String("&gt;");
            break;
        case '&':
            text += QLatin1String("&amp;");
            break;
        case '"':
            text += QLatin1String("&quot;");
            break;
        default:
            // A code point above U+FFFF takes two UTF-16 units: U+1F600 becomes D83D DE00.
            if (QChar::requiresSurrogates(c)) {
                text += QChar(QChar::highSurrogate(c));
                text += QChar(QChar::lowSurrogate(c));
            } else {
                text += QChar(char16_t(c));
            }
        }
    }

    // ---- Tables drawn with rules: their letters go to their cells, in reading order ----

    struct Cell {
        Lines lines;
        // The text line that last put a letter here. A letter from another line starts a new one
        // in the cell, which lets runsOf join words across line ends.
        const fz_stext_line* last = nullptr;
    };
    // The key of a cell is its row and the first column it covers; writeTable steps through the
    // spans to arrive at the same key.
    struct Table {
        flow::RuledTable grid;
        QHash<qint64, Cell> cells; // row << 32 | first column
        // Set as soon as splitBlock has made a piece for the table, so that its further letters do
        // not add it again.
        bool written = false;
    };
    QList<Table> tables;

    static fz_point centre(const fz_stext_char* c)
    {
        return fz_make_point((c->quad.ll.x + c->quad.ur.x) / 2, (c->quad.ll.y + c->quad.ur.y) / 2);
    }

    // Gives the first table whose box holds the centre of the letter, or -1. A letter that reaches
    // over the border therefore belongs to one side.
    int tableOf(const fz_stext_char* c) const
    {
        const fz_point point = centre(c);
        for (qsizetype t = 0; t < tables.size(); ++t)
            if (fz_is_point_inside_rect(point, tables.at(t).grid.box()))
                return int(t);
        return -1;
    }

    // Must run before piecesOf: it settles which tables are left, and their letters are then kept
    // out of the paragraphs. The indexes from tableOf hold for piecesOf once this has returned.
    void collectTables(const fz_stext_page* page, const QList<flow::RuledTable>& grids)
    {
        tables.clear();
        for (const flow::RuledTable& grid : grids)
            tables.append(Table{grid, {}, false});
        if (tables.isEmpty())
            return;
        // Tables in which two neighbouring letters of a word fall into different cells. Neighbours
        // stand less than a quarter of the letter's size apart: at 12 points a gap under 3.
        QSet<int> splitsWords;
        for (const fz_stext_block* b = page->first_block; b; b = b->next) {
            if (b->type != FZ_STEXT_BLOCK_TEXT)
                continue;
            for (const fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
                const fz_stext_char* before = nullptr;
                qint64 beforeCell = -1;
                for (const fz_stext_char* c = l->first_char; c; c = c->next) {
                    const int t = tableOf(c);
                    if (t < 0) {
                        // Text outside the tables breaks the chain, so letters before and after it
                        // are not compared as neighbours.
                        before = nullptr;
                        continue;
                    }
                    const auto [row, column] = tables.at(t).grid.cellAt(centre(c));
                    if (row < 0)
                        continue;
                    // Row 2, column 3 gives 0x200000003; the row is widened first because shifting
                    // an int by 32 is undefined.
                    const qint64 key = qint64(row) << 32 | column;
                    // A word that runs over a rule: the rules are a drawing's, not cell borders.
                    if (before && c->c != ' ' && before->c != ' ' && key != beforeCell &&
                        c->quad.ll.x - before->quad.lr.x < 0.25f * c->size)
                        splitsWords.insert(t);
                    before = c;
                    beforeCell = key;
                    Cell& cell = tables[t].cells[key];
                    if (cell.last != l) {
                        cell.lines.append(QList<const fz_stext_char*>{});
                        cell.last = l;
                    }
                    cell.lines.last().append(c);
                }
            }
        }
        // Cleared rather than removed, so the indexes in the set stay right; with no filled cell
        // the table then falls to the test below.
        for (auto it = splitsWords.cbegin(); it != splitsWords.cend(); ++it)
            tables[*it].cells.clear();
        // A grid with words in fewer than two cells is a drawing, not a table: its words stay text.
        tables.erase(std::remove_if(tables.begin(), tables.end(),
                                    [](const Table& table) {
                                        int filled = 0;
                                        for (const Cell& cell : table.cells)
                                            filled += cell.lines.isEmpty() ? 0 : 1;
                                        return filled < 2;
                                    }),
                     tables.end());
    }

    void writeTable(Table& table)
    {
        table.written = true;
        // The break goes on a paragraph of its own in front of the table.
        if (pageBreak)
            *html += QStringLiteral("<p%1>&#160;</p>\n").arg(breakStyle());
        const flow::RuledTable& grid = table.grid;
        // The rules count as content too, so the page margins do not reach into a table whose
        // border lies outside its text.
        textArea = fz_union_rect(textArea, grid.box());
        *html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\" "
                                "style=\"border-collapse:collapse;width:%1pt\">\n")
                     .arg(double(grid.xs.last() - grid.xs.first()));
        *html += QStringLiteral("<colgroup>");
        // The xs are the upright rules, one more than there are columns, hence the c + 1.
        for (qsizetype c = 0; c + 1 < grid.xs.size(); ++c)
            *html += QStringLiteral("<col style=\"width:%1pt\"/>").arg(double(grid.xs.at(c + 1) - grid.xs.at(c)));
        *html += QStringLiteral("</colgroup>\n");
        for (int row = 0; row < grid.rows(); ++row) {
            // Rows keep their drawn height (CSS pixels are 1/96 inch).
            const double height = grid.ys.at(row + 1) - grid.ys.at(row);
            *html += QStringLiteral("<tr>");
            int column = 0;
            // One entry for each cell drawn in the row. With xs of 0, 50, 100, 200 and spans 2 and
            // 1, the first cell starts at column 0 and is 100 wide, the second at column 2 and is
            // 100 wide.
            for (int span : grid.spans.at(row)) {
                const double width = grid.xs.at(column + span) - grid.xs.at(column);
                // A cell without letters is not in the hash; value() then gives an empty one, and
                // a no-break space is written for it.
                const Runs runs = runsOf(table.cells.value(qint64(row) << 32 | column).lines);
                *html += QStringLiteral("<td%1 height=\"%2\" valign=\"top\" "
                                        "style=\"width:%3pt;border:0.5pt solid #000000\">%4</td>")
                             .arg(span > 1 ? QStringLiteral(" colspan=\"%1\"").arg(span) : QString())
                             .arg(qRound(height * 96.0 / 72.0))
                             .arg(width)
                             .arg(runs.letters > 0 ? runs.html : QStringLiteral("&#160;"));
                column += span;
            }
            *html += QStringLiteral("</tr>\n");
        }
        *html += QStringLiteral("</table>\n");
    }

    // ---- The page's pieces in reading order ----

    // A paragraph (the lines of a text block outside the tables, up to a table's line), a
    // picture, or a table; with the box it covers on the page.
    struct Piece {
        enum Kind { Text, Image, Grid } kind = Text;
        // Set for a picture; text pieces have lines and tables an index instead.
        const fz_stext_block* block = nullptr;
        Lines lines;
        int table = -1;
        // For text the union of its letters outside the tables, not the box of the whole block,
        // which could reach over a table.
        fz_rect box = fz_empty_rect;
        int firstLetterAt = 0; // a table: the piece its first letter came before
    };

    // One text block split where its lines meet a table: a LibreOffice page draws the paragraph
    // above a table and the table's first row as one block.
    void splitBlock(const fz_stext_block* block, QList<Piece>* pieces, QList<Piece>* grids)
    {
        Piece piece;
        Lines baseline; // the lines so far on one baseline
        // Lines are held back until their baseline ends, since right-to-left text may need them
        // joined.
        const auto endBaseline = [&] {
            appendBaseline(baseline, &piece.lines);
            baseline.clear();
        };
        // Closes the paragraph gathered so far and starts an empty one; with no lines gathered it
        // adds no piece.
        const auto flush = [&] {
            endBaseline();
            if (!piece.lines.isEmpty())
                pieces->append(piece);
            piece = Piece{};
        };
        for (const fz_stext_line* l = block->u.t.first_line; l; l = l->next) {
            QList<const fz_stext_char*> line;
            bool meetsTable = false;
            for (const fz_stext_char* c = l->first_char; c; c = c->next) {
                const int t = tables.isEmpty() ? -1 : tableOf(c);
                if (t < 0) {
                    line.append(c);
                    piece.box = fz_union_rect(piece.box, fz_rect_from_quad(c->quad));
                    continue;
                }
                meetsTable = true;
                // The first letter found in a table makes its piece; the letters themselves are
                // already in the cells and are not kept here.
                if (!tables.at(t).written) {
                    tables[t].written = true;
                    Piece grid;
                    grid.kind = Piece::Grid;
                    grid.table = t;
                    grid.box = tables.at(t).grid.box();
                    // The paragraph still being gathered will be flushed after this line and come
                    // before the table. With 2 pieces done and nothing pending the place is 2;
                    // with text pending it is 3.
                    grid.firstLetterAt =
                        int(pieces->size()) + (piece.lines.isEmpty() && baseline.isEmpty() && line.isEmpty() ? 0 : 1);
                    grids->append(grid);
                }
            }
            if (!line.isEmpty()) {
                if (!baseline.isEmpty() && !onBaselineOf(baseline.first(), line))
                    endBaseline();
                baseline.append(line);
            }
            // Text after a table's line belongs to a new paragraph. Letters of this line that lie
            // beside the table stay with the one before.
            if (meetsTable)
                flush();
        }
        flush();
    }

    // Neither line may be empty. Their first letters may differ in height by a fifth of the larger
    // size: 2 points at size 10.
    static bool onBaselineOf(const QList<const fz_stext_char*>& a, const QList<const fz_stext_char*>& b)
    {
        const fz_stext_char* x = a.first();
        const fz_stext_char* y = b.first();
        return std::abs(x->origin.y - y->origin.y) <= 0.2f * std::max(x->size, y->size);
    }

    // The lines of one baseline: as they are, or, when right-to-left letters are among them (whose
    // runs, spaces and marks MuPDF may cut into lines of their own), as one line that toReadingOrder
    // puts in order.
    static void appendBaseline(const Lines& baseline, Lines* lines)
    {
        const bool right = std::any_of(baseline.cbegin(), baseline.cend(), [](const QList<const fz_stext_char*>& l) {
            return std::any_of(l.cbegin(), l.cend(), [](const fz_stext_char* c) { return isRightToLeftChar(c->c); });
        });
        // Left-to-right lines stay apart, so they still count singly in Runs::lines. Joined ones
        // count as one line.
        if (!right || baseline.size() < 2) {
            *lines += baseline;
            return;
        }
        QList<const fz_stext_char*> joined;
        for (const QList<const fz_stext_char*>& line : baseline)
            joined += line;
        lines->append(joined);
    }

    // Boxes that merely touch at an edge do not share a column.
    static bool overlapsAcross(const fz_rect& a, const fz_rect& b)
    {
        return std::min(a.x1, b.x1) - std::max(a.x0, b.x0) > 0;
    }

    // Where a table goes among the page's other pieces: before the first piece under its top in
    // its column, else after the last one above it there, else where its first letter came.
    static int placeOf(const Piece& grid, const QList<Piece>& pieces)
    {
        // Lets a box reach a little over the table's top. For a table at 300, a paragraph from 100
        // to 200 lies above it and sets the place to 1; the next one, from 310, lies under it and
        // returns 1.
        constexpr float kSlack = 2;
        int after = -1;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            const Piece& piece = pieces.at(i);
            // Pieces beside the table say nothing about its place and are skipped, so columns do
            // not mix.
            if (fz_is_empty_rect(piece.box) || !overlapsAcross(piece.box, grid.box))
                continue;
            if (piece.box.y0 >= grid.box.y0 - kSlack)
                return int(i);
            if (piece.box.y1 <= grid.box.y0 + kSlack)
                after = int(i) + 1;
        }
        return after >= 0 ? after : grid.firstLetterAt;
    }

    // Text and pictures keep the order MuPDF gives them; tables are gathered apart and put in once
    // the other pieces are known.
    QList<Piece> piecesOf(const fz_stext_page* page)
    {
        QList<Piece> pieces;
        QList<Piece> grids;
        for (const fz_stext_block* b = page->first_block; b; b = b->next) {
            if (b->type == FZ_STEXT_BLOCK_IMAGE && !skipImages) {
                Piece piece;
                piece.kind = Piece::Image;
                piece.block = b;
                piece.box = b->bbox;
                pieces.append(piece);
            } else if (b->type == FZ_STEXT_BLOCK_TEXT) {
                splitBlock(b, &pieces, &grids);
            }
        }
        // Placed last first, so that the places found before stay right.
        QList<std::pair<int, int>> placed; // (place, table piece)
        for (qsizetype i = 0; i < grids.size(); ++i)
            placed.append({placeOf(grids.at(i), pieces), int(i)});
        // Sorted by place and then by number, both falling. Of two tables with one place the later
        // goes in first, and the earlier then lands in front of it.
        std::sort(placed.begin(), placed.end(), std::greater<>());
        for (const auto& [at, grid] : std::as_const(placed))
            pieces.insert(std::clamp<qsizetype>(at, 0, pieces.size()), grids.at(grid));
        return pieces;
    }

    void writeText(const Lines& lines, float body)
    {
        const Runs runs = runsOf(lines);
        // Lines of nothing but spaces write no element and leave a due page break for the next
        // one.
        if (runs.letters == 0)
            return;
        // The largest letter against the page's body size. With a body of 10, letters of 20 give
        // h1, 15 give h2 and 12 give h3. Large text over more than three lines is not made a
        // heading by its size.
        const double ratio = body > 0 ? runs.largest / body : 1;
        int level = 0;
        if (runs.lines <= 3 && ratio >= 1.15)
            level = ratio >= 1.9 ? 1 : ratio >= 1.45 ? 2 : 3;
        else if (runs.lines <= 2 && runs.allBold && runs.letters < 120)
            level = 4;
        // All four values go into one arg call below, which replaces the places in one pass; a
        // "%1" in the document's own text therefore stays as it is.
        const QString tag = level > 0 ? QStringLiteral("h%1").arg(level) : QStringLiteral("p");
        const QString direction = runs.rightToLeft ? QStringLiteral(" dir=\"rtl\"") : QString();
        *html += QStringLiteral("<%1%2%3>%4</%1>\n").arg(tag, direction, breakStyle(), runs.html);
    }

    void write(const fz_stext_page* page, const QList<flow::RuledTable>& grids)
    {
        // A font of this page may be freed with it and its address reused by the next page's.
        fonts = FontStyles(ctx);
        gapSpaces.clear();
        // Comes before piecesOf, which leaves out the letters taken here.
        collectTables(page, grids);
        // Measured page by page, so a page set in small type throughout does not lose its headings
        // to a larger one.
        const float body = bodySize(page);
        const QList<Piece> pieces = piecesOf(page);
        // The blocks' boxes cover the text in tables as well; pictures do not count towards the
        // margins.
        for (const fz_stext_block* b = page->first_block; b; b = b->next)
            if (b->type == FZ_STEXT_BLOCK_TEXT)
                textArea = fz_union_rect(textArea, b->bbox);
        for (const Piece& piece : pieces) {
            markChapters(piece.box.y0);
            if (piece.kind == Piece::Image)
                writeImage(piece.block);
            else if (piece.kind == Piece::Grid)
                writeTable(tables[piece.table]);
            else
                writeText(piece.lines, body);
        }
        // Marks below the last piece are still due. Infinity passes the test for them all, so none
        // is lost or carried to another page.
        markChapters(std::numeric_limits<float>::infinity());
        // An empty page still takes its page in the flow.
        if (pieces.isEmpty() || pageBreak)
            *html += QStringLiteral("<p%1>&#160;</p>\n").arg(breakStyle());
    }

    // A chapter's mark goes before the first piece at or below its heading's top. Writers that
    // know chapters (EPUB) split there; the others pass over a comment.
    void markChapters(float top)
    {
        // A heading's letters may begin slightly above the place the outline points to. A mark at
        // 200 is written before a piece that starts at 196 or lower down.
        constexpr float kSlack = 4;
        while (!chapters.isEmpty() && top >= chapters.first().y - kSlack) {
            // Encoded so that a title in any script is plain ASCII inside the comment;
            // FlowReader::read in the EPUB writer decodes it.
            const QByteArray title = QUrl::toPercentEncoding(chapters.takeFirst().title);
            *html += QStringLiteral("<!--%1%2-->\n").arg(QLatin1String(flow::kChapterMark), QString::fromLatin1(title));
        }
    }
};

// Writes everything up to the opened body; writeFlow adds the pages and the closing tags.
QString head(fz_context* ctx, fz_document* doc, fz_rect firstPage, fz_rect textArea)
{
    QString html = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n"
                                  "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"/>\n");
    html += QStringLiteral("<title>%1</title>\n").arg(escaped(metadata(ctx, doc, "info:Title")));
    const QList<std::pair<const char*, const char*>> meta{
        {"author", "info:Author"}, {"description", "info:Subject"}, {"keywords", "info:Keywords"}};
    for (const auto& [name, key] : meta) {
        const QString value = metadata(ctx, doc, key);
        if (!value.isEmpty())
            html += QStringLiteral("<meta name=\"%1\" content=\"%2\"/>\n").arg(QLatin1String(name), escaped(value));
    }
    // At least an inch each way, so that an empty or broken page box still gives a usable page
    // size.
    const double width = std::max(72.f, firstPage.x1 - firstPage.x0);
    const double height = std::max(72.f, firstPage.y1 - firstPage.y0);
    // The margins the source leaves around its text, so that a page holds what it held there.
    const auto margin = [](double space) { return std::clamp(space, 18.0, 54.0); };
    // Without text there is nothing to measure, and all four margins are 54 points. Otherwise the
    // space is held between 18 and 54: text starting 90 points in gives 54, 10 points in gives 18.
    const bool known = !fz_is_empty_rect(textArea);
    const double left = margin(known ? textArea.x0 - firstPage.x0 : 54);
    const double right = margin(known ? firstPage.x1 - textArea.x1 : 54);
    const double top = margin(known ? textArea.y0 - firstPage.y0 : 54);
    const double bottom = margin(known ? firstPage.y1 - textArea.y1 : 54);
    html += QStringLiteral(
                "<style type=\"text/css\">@page { size: %1pt %2pt; margin: %3pt %4pt %5pt %6pt }\n"
                "p, h1, h2, h3, h4 { margin-top: 0; margin-bottom: 2pt; line-height: 100% }</style>\n</head>\n<body>\n")
                .arg(width)
                .arg(height)
                .arg(top)
                .arg(right)
                .arg(bottom)
                .arg(left);
    return html;
}

// Falls back to 612 by 792 points, the US Letter size, when the page cannot be loaded or measured.
fz_rect pageBounds(fz_context* ctx, fz_document* doc, int index)
{
    fz_rect box = fz_make_rect(0, 0, 612, 792);
    fz_page* page = nullptr;
    fz_var(page);
    fz_try(ctx)
    {
        page = fz_load_page(ctx, doc, index);
        box = fz_bound_page(ctx, page);
    }
    fz_always(ctx) fz_drop_page(ctx, page);
    // Set again, as the box may have been changed before the error.
    fz_catch(ctx) box = fz_make_rect(0, 0, 612, 792);
    return box;
}

int writeFlow(fz_context* ctx, fz_document* doc, const QList<int>& pages, const ExportSource& source, QByteArray* xhtml)
{
    QString html;
    int images = 0;
    // With invisibleText set the pictures are left out of the flow; text and tables are still
    // written.
    PageWriter writer{ctx, &html, &images, source.invisibleText, false};
    const ChapterMarks marks = chapterMarks(ctx, doc);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        // A copy, since the writer empties its list. A page picked twice therefore gets its marks
        // both times, and marks on pages not picked are not written.
        writer.chapters = marks.value(pages.at(i));
        QList<flow::RuledTable> grids;
        fz_stext_page* text = loadText(ctx, doc, pages.at(i), &grids);
        // One unreadable page ends the export, and *xhtml stays as it was.
        if (!text)
            return Damaged;
        // The first page needs no break; one there would put an empty page in front.
        writer.pageBreak = i > 0;
        writer.write(text, grids);
        // The writer still holds pointers into this text. write() clears them before it reads the
        // next page, and after the last page just the text area is used.
        fz_drop_stext_page(ctx, text);
        // Called after a page is done with the share finished, 0.25 after the first of four. The
        // text is already dropped, so stopping here leaks nothing.
        if (source.progress && !source.progress(double(i + 1) / double(pages.size())))
            return Stopped;
    }
    // The pages are complete, and with them the text area the head needs. The page size is that of
    // the first page picked.
    html += QStringLiteral("</body>\n</html>\n");
    *xhtml = head(ctx, doc, pageBounds(ctx, doc, pages.first()), writer.textArea).toUtf8() + html.toUtf8();
    return Ok;
}

} // namespace

// The resolution of the largest picture on a page. Every failure, be it a wrong password, a page
// out of range or no picture, returns the fallback instead of an error.
int pageImageDpi(const QString& path, const QByteArray& password, int page, int fallback)
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return fallback;
    int result = Ok;
    const QByteArray file = QFile::encodeName(path);
    fz_document* doc = openFlowSource(ctx, file.constData(), password.constData(), &result);
    if (!doc)
        return fallback;
    fz_stext_page* text = page >= 0 && page < pageCountOf(ctx, doc) ? loadText(ctx, doc, page) : nullptr;
    double dpi = 0;
    float largest = 0;
    for (const fz_stext_block* b = text ? text->first_block : nullptr; b; b = b->next) {
        const float width = b->bbox.x1 - b->bbox.x0;
        const float area = width * (b->bbox.y1 - b->bbox.y0);
        // Compared by the area covered on the page, not by pixels, so a small but finely scanned
        // logo does not decide.
        if (b->type != FZ_STEXT_BLOCK_IMAGE || width <= 0 || area <= largest)
            continue;
        largest = area;
        // Pixels across divided by inches across: 1700 pixels on 612 points give 200.
        dpi = b->u.i.image->w * 72.0 / width;
    }
    if (text)
        fz_drop_stext_page(ctx, text);
    fz_drop_document(ctx, doc);
    // A measured value is kept between 72 and 1200; the fallback is returned as given.
    return dpi > 0 ? std::clamp(int(std::lround(dpi)), 72, 1200) : fallback;
}

namespace flow {

int flowXhtml(const ExportSource& source, const QString& output, QByteArray* xhtml)
{
    // Checked before the document is opened, so that a long export does not run first and then
    // fail to save. The output itself is not written here.
    if (!QFileInfo(QFileInfo(output).absolutePath()).isWritable())
        return ReadOnly;
    fz_context* ctx = threadContext();
    if (!ctx)
        return Failed;
    int result = Ok;
    const QByteArray path = QFile::encodeName(source.path);
    fz_document* doc = openFlowSource(ctx, path.constData(), source.password.constData(), &result);
    if (!doc)
        return result;
    const int count = pageCountOf(ctx, doc);
    QList<int> pages;
    if (count < 0)
        result = Damaged;
    // An empty list of pages in the source means the whole document.
    for (int i = 0; result == Ok && source.pages.isEmpty() && i < count; ++i)
        pages.append(i);
    // Picked pages keep their order and may repeat. One number out of range turns the whole
    // request into NoPages rather than being skipped.
    for (int page : source.pages) {
        if (page < 0 || page >= count)
            result = NoPages;
        pages.append(page);
    }
    // Reached with an empty list when the document itself has no pages; writeFlow needs at least
    // one, as it takes the page size from the first.
    if (result == Ok && pages.isEmpty())
        result = NoPages;
    if (result == Ok)
        result = writeFlow(ctx, doc, pages, source, xhtml);
    fz_drop_document(ctx, doc);
    return result;
}

} // namespace flow

// Writes the flow as it is, with the chapter marks left in as comments and the pictures embedded.
int exportFlowXhtml(const ExportSource& source, const QString& output)
{
    QByteArray xhtml;
    const int result = flow::flowXhtml(source, output, &xhtml);
    if (result != Ok)
        return result;
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed export
    // leaves an existing file as it was. An error in write() makes commit fail, which is why the
    // result is read there.
    QSaveFile file(output);
    if (!file.open(QIODevice::WriteOnly))
        return ReadOnly;
    file.write(xhtml);
    return file.commit() ? Ok : ReadOnly;
}

} // namespace ravelith
