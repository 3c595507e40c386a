// How local a paragraph edit stays on real pages, measured as a reader sees the saved file.
//
//   edit_locality [pdf step]...                    the survey; by hand
//   edit_locality --slice MIN_SAME MIN_INSERT      the small fixed slice CI runs: exits 1 when a
//                                                  share falls below its figure (in per cent), or
//                                                  on a glyph lost or read in another order
//
// Without arguments the survey takes every few pages of the R manuals, the C++ Annotations,
// LilyPond's and libtasn1's manuals, the texlive doc PDFs listed below and the LibreOffice pages in
// tests/data/edit (those missing are left out). For each paragraph of a sampled page, on a one-page
// copy of it:
// - same length: an inner letter of a word on its first line replaced by another letter;
// - insertion: a six-letter word inserted before that word;
// the page saved and read back with `mutool draw -F stext` beside the original, glyph by glyph.
// An edit is local when every glyph outside the edited paragraph (its lines before and after the
// edit) is there with the same character within 0.5 pt, no glyph is drawn outside those lines, the
// paragraph's lines above the edited one keep their glyphs, and the page pushed nothing. Glyphs
// lost or drawn twice, glyph boxes drawn over others that were clear, and edits after which the
// glyphs left where they were no longer come in their drawing order (a reader that extracts text in
// that order reads them in another order: an unchanged line written again elsewhere in the page's
// content) are counted apart.
//
// By hand: EDIT_LOCALITY_VERBOSE=1 names each edit that is not local; with EDIT_LOCALITY_DUMP=1 too,
// the edited paragraph's lines before and after it; EDIT_LOCALITY_PAGE and EDIT_LOCALITY_PARA
// (from 1) pick one page and one paragraph.

#include "EngineKeystroke.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_map>

using namespace enginekeys;

namespace {

// A glyph as MuPDF reads the saved file: its character, origin and box, points from the top left.
struct Glyph {
    QString c;
    double x = 0, y = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

QString unescaped(const QString& c)
{
    if (c.startsWith(QLatin1String("&#x")))
        return QString::fromUcs4(std::array<char32_t, 1>{char32_t(c.mid(3).chopped(1).toUInt(nullptr, 16))}.data(), 1);
    static const std::map<QString, QString> named{{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}};
    const auto it = named.find(c);
    return it == named.end() ? c : it->second;
}

std::vector<Glyph> readGlyphs(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/mutool"),
            {QStringLiteral("draw"), QStringLiteral("-F"), QStringLiteral("stext"), QStringLiteral("-o"),
             QStringLiteral("-"), pdf, QStringLiteral("1")});
    p.waitForFinished(60000);
    const QString xml = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression re(
        QStringLiteral("<char quad=\"([^\"]*)\" x=\"([^\"]*)\" y=\"([^\"]*)\"[^>]* c=\"([^\"]*)\""));
    std::vector<Glyph> out;
    for (auto m = re.globalMatch(xml); m.hasNext();) {
        const auto g = m.next();
        const QStringList q = g.captured(1).split(QLatin1Char(' '));
        if (q.size() != 8)
            continue;
        Glyph x;
        x.c = unescaped(g.captured(4));
        if (x.c.trimmed().isEmpty())
            continue;
        x.x = g.captured(2).toDouble();
        x.y = g.captured(3).toDouble();
        x.x0 = x.x1 = q[0].toDouble();
        x.y0 = x.y1 = q[1].toDouble();
        for (int k = 0; k < 8; k += 2) {
            x.x0 = std::min(x.x0, q[k].toDouble());
            x.x1 = std::max(x.x1, q[k].toDouble());
            x.y0 = std::min(x.y0, q[k + 1].toDouble());
            x.y1 = std::max(x.y1, q[k + 1].toDouble());
        }
        out.push_back(x);
    }
    return out;
}

// Finds glyphs by character and place: the same character within `tolerance` of a point.
class GlyphIndex {
public:
    explicit GlyphIndex(const std::vector<Glyph>& glyphs) : m_glyphs(glyphs), m_used(glyphs.size(), 0)
    {
        for (size_t i = 0; i < glyphs.size(); ++i)
            m_cells[cell(glyphs[i].x, glyphs[i].y)].push_back(i);
    }
    // Takes the nearest unused match; false when there is none.
    bool take(const Glyph& g, double tolerance) { return takeIndex(g, tolerance) >= 0; }
    // The nearest unused match, taken; -1 when there is none.
    long takeIndex(const Glyph& g, double tolerance)
    {
        long best = -1;
        double bestD = tolerance;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                const auto it = m_cells.find(key(cx(g.x) + dx, cx(g.y) + dy));
                if (it == m_cells.end())
                    continue;
                for (size_t i : it->second) {
                    const Glyph& o = m_glyphs[i];
                    const double d = std::max(std::fabs(o.x - g.x), std::fabs(o.y - g.y));
                    if (!m_used[i] && o.c == g.c && d <= bestD) {
                        bestD = d;
                        best = static_cast<long>(i);
                    }
                }
            }
        if (best >= 0)
            m_used[best] = 1;
        return best;
    }

private:
    static long cx(double v) { return static_cast<long>(std::floor(v / 4.0)); }
    static long long key(long a, long b) { return (static_cast<long long>(a) << 32) ^ (b & 0xFFFFFFFFLL); }
    static long long cell(double x, double y) { return key(cx(x), cx(y)); }
    const std::vector<Glyph>& m_glyphs;
    std::vector<char> m_used;
    std::unordered_map<long long, std::vector<size_t>> m_cells;
};

// Pairs of glyph boxes drawn over each other by more than a third of the smaller one, both ways.
int overlappingPairs(const std::vector<Glyph>& glyphs)
{
    std::vector<size_t> order(glyphs.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return glyphs[a].x0 < glyphs[b].x0; });
    int n = 0;
    for (size_t a = 0; a < order.size(); ++a) {
        const Glyph& g = glyphs[order[a]];
        for (size_t b = a + 1; b < order.size() && glyphs[order[b]].x0 < g.x1; ++b) {
            const Glyph& h = glyphs[order[b]];
            const double across = std::min(g.x1, h.x1) - std::max(g.x0, h.x0);
            const double down = std::min(g.y1, h.y1) - std::max(g.y0, h.y0);
            const double w = std::min(g.x1 - g.x0, h.x1 - h.x0), ht = std::min(g.y1 - g.y0, h.y1 - h.y0);
            n += w > 0.5 && ht > 0.5 && across > w / 3 && down > ht / 3;
        }
    }
    return n;
}

// The lines of a paragraph as boxes, points from the page's top left.
struct Region {
    std::vector<std::array<double, 4>> boxes; // x0, y0, x1, y1
    bool holds(const Glyph& g) const
    {
        const double x = 0.5 * (g.x0 + g.x1), y = 0.5 * (g.y0 + g.y1);
        for (const auto& b : boxes)
            if (x >= b[0] - 0.5 && x <= b[2] + 0.5 && y >= b[1] - 0.5 && y <= b[3] + 0.5)
                return true;
        return false;
    }
};

Region regionOf(IParagraph* p, double pageHeight)
{
    Region r;
    const int count = p->selectionRectCount(-1, -1);
    for (int i = 0; i < count; ++i) {
        PDSDK_FloatQuad q;
        if (!p->selectionRect(i, q))
            continue;
        std::array<double, 4> b{INFINITY, INFINITY, -INFINITY, -INFINITY};
        for (const auto& c : q.p) {
            b[0] = std::min(b[0], double(c.x));
            b[2] = std::max(b[2], double(c.x));
            b[1] = std::min(b[1], pageHeight - c.y);
            b[3] = std::max(b[3], pageHeight - c.y);
        }
        r.boxes.push_back(b);
    }
    return r;
}

enum Class { Local, Pushed, MovedOutside, EarlierLines, DrawnOutside, kClasses };
const char* const kClassNames[] = {"local", "text below pushed down", "a glyph outside moved or changed",
                                   "a line above the edit changed", "drawn outside its lines"};

struct Tally {
    int edits = 0;
    int classes[kClasses] = {};
    int lost = 0;     // glyphs lost or drawn twice
    int overlaps = 0; // glyph boxes drawn over others that were clear
    int reordered = 0; // glyphs left where they were read in another order
    int refused = 0;  // refused for want of room (not counted in `edits`)
    void add(const Tally& o)
    {
        edits += o.edits;
        for (int k = 0; k < kClasses; ++k)
            classes[k] += o.classes[k];
        lost += o.lost;
        overlaps += o.overlaps;
        reordered += o.reordered;
        refused += o.refused;
    }
    double share() const { return edits ? 100.0 * classes[Local] / edits : 100.0; }
};

// What the edit was: the paragraph's lines before and after, the edited line's top, the characters
// it took out and put in.
struct EditShape {
    Region before, after;
    double editTop = 0;
    QString removed, inserted;
};

Class judge(const std::vector<Glyph>& was, const std::vector<Glyph>& now, const EditShape& e, bool& lost)
{
    constexpr double kMoved = 0.5;
    GlyphIndex nowIndex(now), wasIndex(was);
    Class verdict = Local;
    static const bool dump = qEnvironmentVariableIsSet("EDIT_LOCALITY_DUMP");
    int dumped = 0;
    // A glyph that went straight down: the same character as far across, lower.
    const auto lower = [&now](const Glyph& g) {
        for (const Glyph& n : now)
            if (n.c == g.c && std::fabs(n.x - g.x) <= kMoved && n.y > g.y + kMoved)
                return true;
        return false;
    };
    for (const Glyph& g : was) {
        const bool inside = e.before.holds(g);
        const bool above = inside && 0.5 * (g.y0 + g.y1) < e.editTop - 0.5;
        if ((!inside || above) && !nowIndex.take(g, kMoved)) {
            if (verdict == Local)
                verdict = inside ? EarlierLines : lower(g) ? Pushed : MovedOutside;
            if (dump && dumped++ < 6)
                std::printf("    - %s at %.2f,%.2f\n", qPrintable(g.c), g.x, g.y);
        }
    }
    for (const Glyph& g : now)
        if (!e.after.holds(g) && !wasIndex.take(g, kMoved)) {
            if (verdict == Local)
                verdict = DrawnOutside;
            if (dump && dumped++ < 12)
                std::printf("    + %s at %.2f,%.2f\n", qPrintable(g.c), g.x, g.y);
        }
    // Every glyph is there once, the edit's own change aside.
    std::map<QString, int> count;
    for (const Glyph& g : was)
        ++count[g.c];
    for (const Glyph& g : now)
        --count[g.c];
    for (QChar c : e.removed)
        --count[QString(c)];
    for (QChar c : e.inserted)
        ++count[QString(c)];
    lost = false;
    for (const auto& [c, n] : count) {
        // A word's hyphen goes where the line no longer breaks, a contents entry's leader dots
        // give way to its title.
        const bool hyphen = c == QLatin1String("-") || c == QString(QChar(0x2010)) ||
                            ((c == QLatin1String(".") || c == QString(QChar(0x2026))) && n > 0);
        lost = lost || (n != 0 && !hyphen);
        if (dump && n != 0 && !hyphen)
            std::printf("    %s %+d\n", qPrintable(c), -n);
    }
    return verdict;
}

// Whether the glyphs the edit left exactly where they were (the edited paragraph's too) come in
// the order they came in, as a reader that takes text in drawing order extracts them.
bool orderKept(const std::vector<Glyph>& was, const std::vector<Glyph>& now)
{
    constexpr double kSame = 0.01;
    GlyphIndex nowIndex(now);
    long last = -1;
    for (const Glyph& g : was) {
        const long at = nowIndex.takeIndex(g, kSame);
        if (at < 0)
            continue;
        if (at < last)
            return false;
        last = at;
    }
    return true;
}

int saveAs(IDocument* doc, const QString& path)
{
    Held<IDocumentSave> save(OVD_CreateDocumentSave());
    return save->bind(doc, 14) ? save->save(reinterpret_cast<const char16_t*>(path.utf16()), nullptr, nullptr) : 0;
}

bool isLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// The first word of four letters or more on the first line [0, end), not the paragraph's first.
bool pickWord(const std::u16string& text, int end, int& start, int& length)
{
    for (int i = 0; i < end;) {
        int j = i;
        while (j < end && isLetter(text[j]))
            ++j;
        const bool bounded = (i == 0 || text[i - 1] == u' ') && (j >= static_cast<int>(text.size()) || text[j] == u' ');
        if (j - i >= 4 && bounded && i > 0) {
            start = i;
            length = j - i;
            return true;
        }
        i = std::max(j + 1, i + 1);
    }
    return false;
}

// The paragraph's frame and lines, each with where it ends across and the height of its end's foot.
std::string dumpLines(const char* title, IParagraph* p)
{
    std::string out;
    char line[4096];
    const std::u16string text = p->text(-1, -1);
    PDSDK_FloatQuad q;
    p->bounds(q);
    std::snprintf(line, sizeof line, "    %s (%d units), frame %.2f..%.2f\n", title, static_cast<int>(text.size()),
                std::min({q.p[0].x, q.p[1].x, q.p[2].x, q.p[3].x}), std::max({q.p[0].x, q.p[1].x, q.p[2].x, q.p[3].x}));
    for (int i = 0; i < static_cast<int>(text.size());) {
        // The caret between two lines is the first one's end: the next line is asked past it.
        const int e = p->lineEndAt(i > 0 && i + 1 < static_cast<int>(text.size()) ? i + 1 : i);
        PDSDK_FloatPoint top, foot;
        p->caretLine(e, top, foot);
        out += line;
        std::snprintf(line, sizeof line, "      to %7.2f at %7.2f |%s|\n", top.x, foot.y,
                      qPrintable(QString::fromStdU16String(text.substr(i, std::max(e - i, 0)))));
        if (e <= i)
            break;
        i = e;
    }
    return out + line;
}

struct Survey {
    QString work;
    bool verbose = qEnvironmentVariableIsSet("EDIT_LOCALITY_VERBOSE");
    Tally totals[2];
};

// One edit of paragraph `pi` on the one-page copy `one`; false when the paragraph has no word to edit.
bool editOnce(Survey& s, const QString& one, const std::vector<Glyph>& was, int overlapsWas, int pageNumber, int pi,
              int kind, Tally& tally)
{
    DocumentPtr d = openDocument(one);
    if (!d)
        return false;
    Held<IPage> page(d->page(0));
    Held<ILayout> layout(OVD_CreateLayout());
    layout->attach(page.get());
    IParagraph* p = pi < layout->paragraphCount() ? layout->paragraph(pi) : nullptr;
    if (!p)
        return false;
    const std::u16string text = p->text(-1, -1);
    int start = 0, length = 0;
    if (!pickWord(text, p->lineEndAt(0), start, length))
        return false;
    const double h = page->height();
    EditShape e;
    e.before = regionOf(p, h);
    const bool dump = qEnvironmentVariableIsSet("EDIT_LOCALITY_DUMP");
    std::string lines = dump ? dumpLines("before", p) : std::string();
    PDSDK_FloatPoint top, bottom;
    p->caretLine(start, top, bottom);
    e.editTop = h - std::max(top.y, bottom.y);
    bool applied = false;
    if (kind == 0) {
        const char16_t c = text[start + 1];
        const char16_t repl[2] = {c == u'e' ? u'a' : u'e', 0};
        applied = p->replaceText(start + 1, start + 2, repl, nullptr, nullptr);
        e.removed = QString(QChar(c));
        e.inserted = QString(QChar(repl[0]));
    } else {
        applied = p->insertText(start, nullptr, 0, 0, "qzxwvk ", 0, 0, 0, nullptr);
        e.inserted = QStringLiteral("qzxwvk");
    }
    if (!applied) {
        tally.refused += p->lackedRoom();
        return false;
    }
    e.after = regionOf(p, h);
    if (dump)
        lines += dumpLines("after", p);
    page->regenerateContent();
    const QString edited = s.work + QStringLiteral("/edited.pdf");
    if (saveAs(d.get(), edited) != 1)
        return false;
    const std::vector<Glyph> now = readGlyphs(edited);
    bool lost = false;
    const Class c = judge(was, now, e, lost);
    const bool over = overlappingPairs(now) > overlapsWas;
    const bool reordered = !orderKept(was, now);
    ++tally.edits;
    ++tally.classes[c];
    tally.lost += lost;
    tally.overlaps += over;
    tally.reordered += reordered;
    if (s.verbose && (c != Local || lost || over || reordered))
        std::printf("  p%d para %d %s: %s%s%s%s \"%s\"\n", pageNumber, pi, kind ? "insertion" : "same length",
                    kClassNames[c], lost ? ", glyphs lost or doubled" : "", over ? ", drawn over" : "",
                    reordered ? ", read in another order" : "",
                    qPrintable(QString::fromStdU16String(text.substr(start, length))));
    if (s.verbose && c != Local)
        std::fputs(lines.c_str(), stdout);
    return true;
}

void report(const char* title, const Tally (&t)[2])
{
    std::printf("%s\n", title);
    const char* const kinds[] = {"same length", "insertion  "};
    for (int k = 0; k < 2; ++k) {
        std::printf("  %s %5d edits, %5.1f %% local", kinds[k], t[k].edits, t[k].share());
        for (int c = 1; c < kClasses; ++c)
            std::printf("; %s %d", kClassNames[c], t[k].classes[c]);
        std::printf("; glyphs lost or doubled %d, drawn over %d, read in another order %d, refused %d\n", t[k].lost,
                    t[k].overlaps, t[k].reordered, t[k].refused);
    }
    std::fflush(stdout);
}

void runPages(Survey& s, const QString& path, const std::vector<int>& pages)
{
    Tally tally[2];
    for (int pageNumber : pages) {
        const QString one = s.work + QStringLiteral("/page.pdf");
        const QString original = s.work + QStringLiteral("/original.pdf");
        QFile::remove(one);
        QProcess::execute(QStringLiteral("/usr/bin/qpdf"), {QStringLiteral("--empty"), QStringLiteral("--pages"), path,
                                                            QString::number(pageNumber), QStringLiteral("--"), one});
        int count = 0;
        {
            DocumentPtr d = openDocument(one);
            if (!d)
                continue;
            saveAs(d.get(), original);
            Held<IPage> page(d->page(0));
            Held<ILayout> layout(OVD_CreateLayout());
            layout->attach(page.get());
            count = layout->paragraphCount();
        }
        // The unedited page as the engine saves it: what the edit is measured against.
        const std::vector<Glyph> was = readGlyphs(original);
        const int overlapsWas = overlappingPairs(was);
        const int onlyPara = qEnvironmentVariableIntValue("EDIT_LOCALITY_PARA") - 1;
        for (int pi = 0; pi < count; ++pi)
            for (int kind = 0; kind < 2; ++kind)
                if (onlyPara < 0 || pi == onlyPara)
                    editOnce(s, one, was, overlapsWas, pageNumber, pi, kind, tally[kind]);
    }
    report(qPrintable(QFileInfo(path).fileName()), tally);
    for (int k = 0; k < 2; ++k)
        s.totals[k].add(tally[k]);
}

std::vector<int> everyStep(const QString& path, int step)
{
    DocumentPtr doc = openDocument(path);
    std::vector<int> pages;
    // EDIT_LOCALITY_PAGE picks one page of the documents given.
    if (const int one = qEnvironmentVariableIntValue("EDIT_LOCALITY_PAGE"); one > 0)
        return {one};
    for (int i = 0; doc && i < doc->pageCount(); i += std::max(step, 1))
        pages.push_back(i + 1);
    return pages;
}

const QString kR = QStringLiteral("/usr/share/R/doc/manual/");
const QString kLily = QStringLiteral("/usr/share/doc/lilypond/html/Documentation/");
const QString kTexDoc = QStringLiteral("/usr/share/texlive/texmf-dist/doc/latex/");

// The survey's documents and how many pages apart it samples them. TeX (R manuals, the C++
// Annotations, LaTeX's own guides), Texinfo through Ghostscript (LilyPond's manuals) and
// LibreOffice pages; `scripts/install-deps --bench` installs the manuals.
std::vector<std::pair<QString, int>> surveyDocuments()
{
    return {{kR + "R-intro.pdf", 10},
            {QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf"), 100},
            {kR + "fullrefman.pdf", 200},
            {kR + "R-data.pdf", 10},
            {kR + "R-lang.pdf", 10},
            {kR + "R-exts.pdf", 25},
            {kR + "R-admin.pdf", 20},
            {kLily + "notation.pdf", 150},
            {kLily + "learning.pdf", 40},
            {QStringLiteral("/usr/share/doc/libtasn1-doc/libtasn1.pdf"), 8},
            {kTexDoc + "base/usrguide.pdf", 3},
            {kTexDoc + "base/clsguide.pdf", 5},
            {kTexDoc + "base/fntguide.pdf", 5},
            {kTexDoc + "base/lppl.pdf", 3},
            {kTexDoc + "tools/array.pdf", 4},
            {kTexDoc + "geometry/geometry.pdf", 6},
            {kTexDoc + "hyperref/hyperref-doc.pdf", 10},
            {kTexDoc + "fontspec/fontspec.pdf", 20},
            {QStringLiteral(ORV_EDIT_DATA "/paragraphs.pdf"), 1},
            {QStringLiteral(ORV_EDIT_DATA "/columns.pdf"), 1},
            {QStringLiteral(ORV_EDIT_DATA "/table.pdf"), 1},
            {QStringLiteral(ORV_EDIT_DATA "/rows.pdf"), 1},
            {QStringLiteral(ORV_EDIT_DATA "/report.pdf"), 1},
            {QStringLiteral(ORV_EDIT_DATA "/aligned.pdf"), 1}};
}

// The fixed slice CI runs: the pages of the classes the layout mends, and the LibreOffice pages.
std::vector<std::pair<QString, std::vector<int>>> sliceDocuments()
{
    return {{kR + "R-intro.pdf", {10, 21, 75}},
            {kR + "fullrefman.pdf", {800}},
            {QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf"), {51}},
            {QStringLiteral(ORV_EDIT_DATA "/paragraphs.pdf"), {1}},
            {QStringLiteral(ORV_EDIT_DATA "/report.pdf"), {1}},
            {QStringLiteral(ORV_EDIT_DATA "/aligned.pdf"), {1}},
            {QStringLiteral(ORV_EDIT_DATA "/table.pdf"), {1}}};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!OVD_Init())
        return 2;
    OVD_GetFontMapper()->scanSystemFonts();
    QTemporaryDir work;
    Survey s;
    s.work = work.path();
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 3 && args[0] == QLatin1String("--slice")) {
        for (const auto& [path, pages] : sliceDocuments())
            if (QFileInfo::exists(path))
                runPages(s, path, pages);
        report("slice", s.totals);
        const double need[2] = {args[1].toDouble(), args[2].toDouble()};
        bool ok = s.totals[0].edits > 0 && s.totals[1].edits > 0;
        for (int k = 0; k < 2; ++k)
            ok = ok && s.totals[k].share() + 1e-9 >= need[k] && s.totals[k].lost == 0 && s.totals[k].reordered == 0;
        std::printf("%s\n", ok ? "slice: shares at or above the recorded ones" : "slice: FAILED");
        return ok ? 0 : 1;
    }
    std::vector<std::pair<QString, int>> docs;
    for (qsizetype i = 0; i + 1 < args.size(); i += 2)
        docs.emplace_back(args[i], args[i + 1].toInt());
    if (docs.empty())
        docs = surveyDocuments();
    for (const auto& [path, step] : docs)
        if (QFileInfo::exists(path))
            runPages(s, path, everyStep(path, step));
    report("all documents", s.totals);
    return 0;
}
