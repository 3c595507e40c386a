// How local a paragraph edit stays on real pages. Not a test: run it by hand.
//
//   edit_locality [pdf step]...
//
// Without arguments: every few pages of the R manuals, the C++ Annotations, LilyPond's manuals,
// libtasn1's and the LibreOffice pages in tests/data/edit (those missing are left out), with a
// total over all of them. For each paragraph of a sampled page, on a one-page copy of it:
// - case 1: an inner letter of a word on its first line replaced by another letter;
// - case 2: a six-letter word inserted before a word of its first line;
// the page written back, saved and read through `pdftotext -bbox-layout` beside the original.
// Case 1 is local when only the edited line changed, or when the wider letter made that line
// overflow and only lines of the edited paragraph from it on changed (counted apart); case 2 when
// only lines of the edited paragraph from the edited one on changed. Words lost or merged: the
// page's words, less the edited word, differ (hyphens aside).

#include "EngineKeystroke.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

using namespace enginekeys;

namespace {

struct TextLine {
    double x0, y0, x1, y1;
    QStringList words;
    QString boxes; // the words' boxes, rounded (for the dump)
    std::vector<double> coords;
};

std::vector<TextLine> readLines(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/pdftotext"), {QStringLiteral("-bbox-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    const QString xml = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression lineRe(QStringLiteral("<line xMin=\"([^\"]+)\" yMin=\"([^\"]+)\" xMax=\"([^\"]+)\" "
                                                          "yMax=\"([^\"]+)\">(.*?)</line>"),
                                           QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression wordRe(QStringLiteral("<word xMin=\"([^\"]+)\" yMin=\"([^\"]+)\" xMax=\"([^\"]+)\" "
                                                          "yMax=\"([^\"]+)\">([^<]*)</word>"));
    std::vector<TextLine> out;
    for (auto m = lineRe.globalMatch(xml); m.hasNext();) {
        const auto lm = m.next();
        TextLine l{lm.captured(1).toDouble(),
                   lm.captured(2).toDouble(),
                   lm.captured(3).toDouble(),
                   lm.captured(4).toDouble(),
                   {},
                   {}};
        for (auto w = wordRe.globalMatch(lm.captured(5)); w.hasNext();) {
            const auto wm = w.next();
            l.words << wm.captured(5);
            for (int c = 1; c <= 4; ++c)
                l.coords.push_back(wm.captured(c).toDouble());
            l.boxes += QStringLiteral("%1,%2,%3;")
                           .arg(std::round(wm.captured(1).toDouble() * 10))
                           .arg(std::round(wm.captured(2).toDouble() * 10))
                           .arg(std::round(wm.captured(3).toDouble() * 10));
        }
        out.push_back(l);
    }
    return out;
}

QString key(const TextLine& l)
{
    return l.words.join(' ') + '|' + l.boxes;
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

// A word of the first line [0, end) of at least four letters: its start and length.
bool pickWord(const std::u16string& text, int end, int& start, int& length)
{
    int best = -1, bestLength = 0;
    for (int i = 0; i < end;) {
        int j = i;
        while (j < end && isLetter(text[j]))
            ++j;
        const bool bounded = (i == 0 || text[i - 1] == u' ') && (j >= static_cast<int>(text.size()) || text[j] == u' ');
        if (j - i >= 4 && bounded && best < 0 && i > 0) {
            best = i;
            bestLength = j - i;
        }
        i = std::max(j + 1, i + 1);
    }
    if (best < 0)
        return false;
    start = best;
    length = bestLength;
    return true;
}

struct Result {
    int edits = 0;
    int local = 0;
    int lost = 0;
    int wrapped = 0; // case 1 local because its line overflowed and wrapped
    int overlaps = 0; // edits after which lines overlap that did not before
    int pushed = 0;   // local edits whose paragraph grew and pushed lines below it down whole
    int refused = 0;  // edits the page had no room for (not counted in `edits`)
    std::vector<int> changed;
    void add(const Result& o)
    {
        edits += o.edits;
        local += o.local;
        lost += o.lost;
        wrapped += o.wrapped;
        overlaps += o.overlaps;
        pushed += o.pushed;
        refused += o.refused;
        changed.insert(changed.end(), o.changed.begin(), o.changed.end());
    }
};

struct Edit {
    int paragraph;
    int kind; // 1 replace a letter, 2 insert a word
};

// Pairs of lines drawn over each other: boxes that share 2 pt across and 40 % of the lower one's
// height.
int overlappingPairs(const std::vector<TextLine>& lines)
{
    int n = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        for (size_t j = i + 1; j < lines.size(); ++j) {
            const TextLine &a = lines[i], &b = lines[j];
            const double across = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
            const double down = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
            n += across > 2 && down > 0.4 * std::min(a.y1 - a.y0, b.y1 - b.y0);
        }
    return n;
}

// Counts per original line whether it survived, and checks the words.
void compare(const std::vector<TextLine>& before, const std::vector<TextLine>& after, double top, double bottom,
             double grownBottom, double left, double right, int kind, double firstLineY, const QString& oldWord,
             const QString& newWord, Result& r)
{
    // Lines match when their words are the same and every box edge lies within 0.02 pt.
    auto same = [](const TextLine& a, const TextLine& b) {
        if (a.words != b.words || a.coords.size() != b.coords.size())
            return false;
        for (size_t i = 0; i < a.coords.size(); ++i)
            if (std::fabs(a.coords[i] - b.coords[i]) > 0.02)
                return false;
        return true;
    };
    std::vector<bool> afterUsed(after.size(), false), beforeUsed(before.size(), false);
    auto take = [&](const TextLine& l, const std::vector<TextLine>& in, std::vector<bool>& used) {
        for (size_t i = 0; i < in.size(); ++i)
            if (!used[i] && same(l, in[i])) {
                used[i] = true;
                return true;
            }
        return false;
    };
    std::vector<bool> keptBefore(before.size()), keptAfter(after.size());
    for (size_t i = 0; i < before.size(); ++i)
        keptBefore[i] = take(before[i], after, afterUsed);
    for (size_t i = 0; i < after.size(); ++i)
        keptAfter[i] = take(after[i], before, beforeUsed);
    // pdftotext may group the same words into other lines once the page's drawing order changes
    // (a contents entry's number joins its title): a line whose every word stays where it was, in
    // lines of the other side that did not match, did not change.
    struct Word {
        QString text;
        double box[4];
        bool used = false;
    };
    auto pool = [](const std::vector<TextLine>& lines, const std::vector<bool>& kept) {
        std::vector<Word> out;
        for (size_t i = 0; i < lines.size(); ++i)
            for (qsizetype k = 0; !kept[i] && k < lines[i].words.size(); ++k)
                out.push_back({lines[i].words[k],
                               {lines[i].coords[4 * k], lines[i].coords[4 * k + 1], lines[i].coords[4 * k + 2],
                                lines[i].coords[4 * k + 3]}});
        return out;
    };
    std::vector<Word> wordsBefore = pool(before, keptBefore), wordsAfter = pool(after, keptAfter);
    auto regrouped = [](const TextLine& l, std::vector<Word>& words) {
        std::vector<size_t> taken;
        for (qsizetype k = 0; k < l.words.size(); ++k) {
            bool found = false;
            for (size_t i = 0; i < words.size() && !found; ++i) {
                const Word& w = words[i];
                found = !w.used && w.text == l.words[k];
                for (int c = 0; c < 4 && found; ++c)
                    found = std::fabs(w.box[c] - l.coords[4 * k + c]) <= 0.02;
                if (found) {
                    words[i].used = true;
                    taken.push_back(i);
                }
            }
            if (!found) {
                for (size_t i : taken)
                    words[i].used = false;
                return false;
            }
        }
        return true;
    };
    // A paragraph that grew pushes the lines beneath it down: such a line keeps its words and
    // their places across, only lower. It counts as moved, not as changed by the edit.
    auto lowered = [](const TextLine& was, const TextLine& now) {
        if (was.words != now.words || was.coords.size() != now.coords.size() || was.coords.empty())
            return false;
        const double dy = now.coords[1] - was.coords[1];
        if (dy <= 0.02)
            return false;
        for (size_t i = 0; i < was.coords.size(); ++i)
            if (std::fabs(now.coords[i] - was.coords[i] - (i % 2 ? dy : 0.0)) > 0.02)
                return false;
        return true;
    };
    // A line of the edited paragraph changed rather than moved: it takes no pushed line as its
    // partner (a code line written twice on the page, once below the edit).
    std::vector<bool> movedBefore(before.size(), false), movedAfter(after.size(), false);
    auto belowEdit = [bottom](const TextLine& l) { return 0.5 * (l.y0 + l.y1) > bottom; };
    for (size_t i = 0; i < before.size(); ++i)
        for (size_t j = 0; j < after.size() && !keptBefore[i] && belowEdit(before[i]); ++j)
            if (!keptAfter[j] && !movedAfter[j] && lowered(before[i], after[j])) {
                movedBefore[i] = movedAfter[j] = true;
                break;
            }
    // Pushed down whole but read in other groups (a raised letter read as a line of its own joins
    // the line it now stands on): every word of the line found lower by one amount, as far across.
    {
        struct Placed {
            size_t line;
            qsizetype word;
            bool used = false;
        };
        std::vector<Placed> pool;
        for (size_t j = 0; j < after.size(); ++j)
            for (qsizetype k = 0; !keptAfter[j] && !movedAfter[j] && k < after[j].words.size(); ++k)
                pool.push_back({j, k});
        std::vector<int> usedOf(after.size(), 0);
        for (size_t i = 0; i < before.size(); ++i) {
            const TextLine& l = before[i];
            if (keptBefore[i] || movedBefore[i] || l.words.isEmpty() || !belowEdit(l))
                continue;
            double dy = NAN;
            std::vector<size_t> taken;
            for (qsizetype k = 0; k < l.words.size(); ++k) {
                bool found = false;
                for (size_t p = 0; p < pool.size() && !found; ++p) {
                    const TextLine& a = after[pool[p].line];
                    const qsizetype w = pool[p].word;
                    if (pool[p].used || a.words[w] != l.words[k] ||
                        std::fabs(a.coords[4 * w] - l.coords[4 * k]) > 0.02 ||
                        std::fabs(a.coords[4 * w + 2] - l.coords[4 * k + 2]) > 0.02)
                        continue;
                    const double d = a.coords[4 * w + 1] - l.coords[4 * k + 1];
                    if (d <= 0.02 || (!std::isnan(dy) && std::fabs(d - dy) > 0.02))
                        continue;
                    dy = d;
                    pool[p].used = true;
                    taken.push_back(p);
                    found = true;
                }
                if (!found) {
                    for (size_t p : taken)
                        pool[p].used = false;
                    taken.clear();
                    break;
                }
            }
            if (taken.empty())
                continue;
            movedBefore[i] = true;
            for (size_t p : taken)
                ++usedOf[pool[p].line];
        }
        for (size_t j = 0; j < after.size(); ++j)
            if (!keptAfter[j] && !movedAfter[j] && usedOf[j] == after[j].words.size())
                movedAfter[j] = true;
    }
    const double paragraphBottom = bottom;
    int moved = 0;
    int changed = 0;
    bool local = true;
    auto onEditedLine = [&](const TextLine& l) {
        return std::fabs(0.5 * (l.y0 + l.y1) - firstLineY) < 0.5 * (l.y1 - l.y0) + 1;
    };
    auto inParagraph = [&](const TextLine& l) {
        const double cy = 0.5 * (l.y0 + l.y1);
        return l.x1 > left - 2 && l.x0 < right + 2 && cy > top - 2 &&
               cy < std::max(bottom + (l.y1 - l.y0) * 1.5, grownBottom + 1);
    };
    auto allowed = [&](const TextLine& l) {
        const bool inside = l.x1 > left - 2 && l.x0 < right + 2;
        if (kind == 1)
            return inside && onEditedLine(l);
        return inParagraph(l);
    };
    // Lines changed inside the edited paragraph, from the edited line down.
    bool belowOnly = true;
    const bool dump = qEnvironmentVariableIsSet("EDIT_LOCALITY_DUMP");
    for (size_t i = 0; i < before.size(); ++i) {
        const TextLine& l = before[i];
        if (keptBefore[i] || regrouped(l, wordsAfter))
            continue;
        if (movedBefore[i] && 0.5 * (l.y0 + l.y1) > paragraphBottom) {
            ++moved;
            continue;
        }
        if (dump)
            std::printf("    - %s\n", qPrintable(key(l)));
        ++changed;
        local = local && allowed(l);
        belowOnly = belowOnly && inParagraph(l) && 0.5 * (l.y0 + l.y1) > firstLineY - 0.5 * (l.y1 - l.y0) - 1;
    }
    for (size_t i = 0; i < after.size(); ++i) {
        const TextLine& l = after[i];
        if (keptAfter[i] || regrouped(l, wordsBefore))
            continue;
        if (movedAfter[i] && 0.5 * (l.y0 + l.y1) > paragraphBottom)
            continue;
        if (dump)
            std::printf("    + %s\n", qPrintable(key(l)));
        local = local && allowed(l);
        belowOnly = belowOnly && inParagraph(l) && 0.5 * (l.y0 + l.y1) > firstLineY - 0.5 * (l.y1 - l.y0) - 1;
    }
    // pdftotext may read one line as two (a wide gap after a sentence in a justified line): on the
    // edited baseline they are still the edited line.
    if (kind == 1 && !local) {
        // A wider letter can make its line overflow: the line's last words then go down, and the
        // paragraph re-wraps from there as any layout would. That is local too when the edited
        // line kept the start of its words and only this paragraph's lines below it changed.
        const TextLine *was = nullptr, *now = nullptr;
        for (const auto& l : before)
            if (!was && onEditedLine(l) && l.x1 > left - 2 && l.x0 < right + 2)
                was = &l;
        for (const auto& l : after)
            if (!now && onEditedLine(l) && l.x1 > left - 2 && l.x0 < right + 2)
                now = &l;
        bool wrapped = was && now && !now->words.isEmpty() && now->words.size() < was->words.size();
        if (wrapped) {
            QStringList expected = was->words;
            if (const qsizetype at = expected.indexOf(oldWord); at >= 0)
                expected[at] = newWord;
            wrapped = expected.mid(0, now->words.size()) == now->words;
        }
        local = belowOnly && wrapped;
        r.wrapped += local;
    }
    // A word hyphenated at a line's end counts as the whole word, wherever it breaks now. Its
    // second part is the first word of the line below it that shares most of its width, found by
    // place: an edited paragraph is drawn later, and pdftotext may read a line of it in between.
    auto wordList = [](const std::vector<TextLine>& read) {
        // A line of words that each overlap a word of another line (the raised A of the LaTeX
        // logo, read as a line of its own) belongs to that line.
        std::vector<TextLine> lines = read;
        auto overlapping = [](const TextLine& a, size_t i, const TextLine& b, size_t k) {
            const double across =
                std::min(a.coords[4 * i + 2], b.coords[4 * k + 2]) - std::max(a.coords[4 * i], b.coords[4 * k]);
            const double down =
                std::min(a.coords[4 * i + 3], b.coords[4 * k + 3]) - std::max(a.coords[4 * i + 1], b.coords[4 * k + 1]);
            return across > 0.5 && down > 0.3 * std::min(a.coords[4 * i + 3] - a.coords[4 * i + 1],
                                                         b.coords[4 * k + 3] - b.coords[4 * k + 1]);
        };
        for (size_t a = 0; a < lines.size(); ++a) {
            if (lines[a].words.isEmpty() || lines[a].words.size() > 2)
                continue;
            for (size_t b = 0; b < lines.size(); ++b) {
                if (b == a || lines[b].words.isEmpty())
                    continue;
                bool all = true;
                for (qsizetype i = 0; i < lines[a].words.size() && all; ++i) {
                    bool any = false;
                    for (qsizetype k = 0; k < lines[b].words.size() && !any; ++k)
                        any = overlapping(lines[a], size_t(i), lines[b], size_t(k));
                    all = any;
                }
                if (!all)
                    continue;
                // Merged by place along the line.
                std::vector<std::pair<double, std::pair<QString, std::vector<double>>>> merged;
                for (const TextLine* l : {&lines[a], &lines[b]})
                    for (qsizetype k = 0; k < l->words.size(); ++k)
                        merged.push_back({l->coords[4 * k],
                                          {l->words[k], {l->coords.begin() + 4 * k, l->coords.begin() + 4 * k + 4}}});
                std::stable_sort(merged.begin(), merged.end(),
                                 [](const auto& x, const auto& y) { return x.first < y.first; });
                lines[b].words.clear();
                lines[b].coords.clear();
                for (const auto& m : merged) {
                    lines[b].words << m.second.first;
                    lines[b].coords.insert(lines[b].coords.end(), m.second.second.begin(), m.second.second.end());
                }
                lines[a].words.clear();
                lines[a].coords.clear();
                break;
            }
        }
        // Glyphs that overlap read as one word, however pdftotext groups them (the TeX logo's
        // kerned, lowered E).
        std::vector<QStringList> words;
        for (const auto& l : lines) {
            QStringList w;
            for (qsizetype k = 0; k < l.words.size(); ++k) {
                if (k > 0 && l.coords[4 * k] < l.coords[4 * (k - 1) + 2] - 0.01)
                    w.last() += l.words[k];
                else
                    w << l.words[k];
            }
            words.push_back(w);
        }
        auto hyphenated = [](const QString& w) {
            return w.size() >= 2 && w.endsWith('-') && w.at(w.size() - 2).isLetter();
        };
        for (size_t i = 0; i < lines.size(); ++i) {
            if (words[i].isEmpty() || !hyphenated(words[i].last()))
                continue;
            const TextLine& l = lines[i];
            const double height = l.y1 - l.y0;
            size_t next = lines.size();
            for (size_t j = 0; j < lines.size(); ++j) {
                const TextLine& c = lines[j];
                if (j == i || words[j].isEmpty() || c.y0 < l.y0 + 0.5 * height || c.y0 > l.y1 + 1.5 * height ||
                    c.x1 < l.x0 || c.x0 > l.x1)
                    continue;
                // The nearest line below; on one baseline, the one sharing most of its width.
                auto across = [&](const TextLine& o) { return std::min(o.x1, l.x1) - std::max(o.x0, l.x0); };
                if (next == lines.size() || c.y0 < lines[next].y0 - 0.5 * height ||
                    (std::fabs(c.y0 - lines[next].y0) <= 0.5 * height && across(c) > across(lines[next])))
                    next = j;
            }
            if (next < lines.size() && words[next].first().at(0).isLetter()) {
                words[i].last() = words[i].last().chopped(1) + words[next].first();
                words[next].removeFirst();
            }
        }
        // Leader dots are no words: a contents entry that grew gives some up.
        static const QRegularExpression dots(QStringLiteral("^[.\u2026]+$"));
        QStringList out;
        for (const auto& line : words)
            for (const auto& w : line)
                if (!dots.match(w).hasMatch())
                    out << w;
        return out;
    };
    // Hyphens aside: a compound ("re-submission") that now breaks at its own hyphen joins up
    // without it, like a hyphenated word.
    auto bare = [](QString w) { return w.remove(QLatin1Char('-')); };
    std::map<QString, int> words;
    for (const auto& w : wordList(before))
        ++words[bare(w)];
    for (const auto& w : wordList(after))
        --words[bare(w)];
    // Expected: the old word gone and the new one there (a word at a line's end may carry a hyphen).
    if (!oldWord.isEmpty())
        --words[bare(oldWord)];
    ++words[bare(newWord)];
    bool lost = false;
    for (const auto& [w, n] : words)
        lost = lost || n != 0;
    ++r.edits;
    const bool over = overlappingPairs(after) > overlappingPairs(before);
    r.overlaps += over;
    if (dump && over)
        std::printf("    lines drawn over each other\n");
    r.local += local;
    r.pushed += local && moved > 0;
    r.lost += lost;
    r.changed.push_back(changed);
}

void report(Result (&cases)[2])
{
    for (int k = 0; k < 2; ++k) {
        Result& r = cases[k];
        std::sort(r.changed.begin(), r.changed.end());
        const double n = std::max(r.edits, 1);
        std::printf("  case %d: %4d edits, %5.1f %% local (%d by an overflow wrap, %d pushing lines below), %5.1f %% "
                    "lost or merged words, "
                    "%5.1f %% drawn over other lines, lines changed median %d worst %d, %d refused for want of room\n",
                    k + 1, r.edits, 100.0 * r.local / n, r.wrapped, r.pushed, 100.0 * r.lost / n,
                    100.0 * r.overlaps / n, r.changed.empty() ? 0 : r.changed[r.changed.size() / 2],
                    r.changed.empty() ? 0 : r.changed.back(), r.refused);
        std::printf("          %d local of %d, %d with words lost or merged, %d drawn over other lines\n", r.local,
                    r.edits, r.lost, r.overlaps);
    }
}

void runDocument(const QString& path, int step, const QString& work, Result (&totals)[2])
{
    DocumentPtr doc = openDocument(path);
    if (!doc) {
        std::printf("%s: cannot open\n", qPrintable(path));
        return;
    }
    const int pages = doc->pageCount();
    doc.reset();
    Result cases[2];
    const int firstPage = std::max(qEnvironmentVariableIntValue("EDIT_LOCALITY_FIRST") - 1, 0);
    for (int pageIndex = firstPage; pageIndex < pages; pageIndex += step) {
        const QString one = work + QStringLiteral("/page.pdf");
        QProcess::execute(QStringLiteral("/usr/bin/qpdf"), {QStringLiteral("--empty"), QStringLiteral("--pages"), path,
                                                            QString::number(pageIndex + 1), QStringLiteral("--"), one});
        const QString original = work + QStringLiteral("/original.pdf");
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
        const std::vector<TextLine> before = readLines(original);
        if (qEnvironmentVariableIsSet("EDIT_LOCALITY_VERBOSE"))
            std::printf(" page %d: %d paragraphs, %d lines\n", pageIndex + 1, count, static_cast<int>(before.size()));
        const int onlyPara = qEnvironmentVariableIntValue("EDIT_LOCALITY_PARA") - 1;
        for (int pi = 0; pi < count; ++pi)
            for (int kind = 1; kind <= 2; ++kind) {
                if (onlyPara >= 0 && pi != onlyPara)
                    continue;
                DocumentPtr d = openDocument(one);
                Held<IPage> page(d->page(0));
                Held<ILayout> layout(OVD_CreateLayout());
                layout->attach(page.get());
                IParagraph* p = layout->paragraph(pi);
                const std::u16string text = p->text(-1, -1);
                const int lineEnd = p->lineEndAt(0);
                int start = 0, length = 0;
                if (!pickWord(text, lineEnd, start, length))
                    continue;
                PDSDK_FloatQuad quad;
                p->bounds(quad);
                PDSDK_FloatPoint caretTop, caretBottom;
                p->caretLine(start, caretTop, caretBottom);
                const double h = page->height();
                double top = INFINITY, bottom = -INFINITY, left = INFINITY, right = -INFINITY;
                for (const auto& q : quad.p) {
                    top = std::min(top, h - q.y);
                    bottom = std::max(bottom, h - q.y);
                    left = std::min(left, static_cast<double>(q.x));
                    right = std::max(right, static_cast<double>(q.x));
                }
                const QString word = QString::fromStdU16String(text.substr(start, length));
                QString oldWord, newWord;
                bool applied = true;
                if (kind == 1) {
                    const char16_t c = text[start + 1];
                    const char16_t n = c == u'e' ? u'a' : u'e';
                    const char16_t repl[2] = {n, 0};
                    applied = p->replaceText(start + 1, start + 2, repl, nullptr, nullptr);
                    oldWord = word;
                    newWord = word;
                    newWord[1] = QChar(n);
                } else if (qEnvironmentVariableIsSet("EDIT_LOCALITY_LETTER")) {
                    applied = p->insertText(start + 2, nullptr, 0, 0, "x", 0, 0, 0, nullptr);
                    newWord = word;
                    newWord.insert(2, QLatin1Char('x'));
                    oldWord = word;
                } else {
                    applied = p->insertText(start, nullptr, 0, 0, "qzxwvk ", 0, 0, 0, nullptr);
                    newWord = QStringLiteral("qzxwvk");
                }
                // The page had no room beneath for it: the edit was refused and nothing changed.
                if (!applied && p->lackedRoom()) {
                    ++cases[kind - 1].refused;
                    continue;
                }
                // The paragraph's own lines after the edit may change too (a grown paragraph's new
                // lines, however many).
                double grownBottom = bottom;
                if (PDSDK_FloatQuad grown; p->bounds(grown))
                    for (const auto& q : grown.p) {
                        grownBottom = std::max(grownBottom, h - q.y);
                        left = std::min(left, static_cast<double>(q.x));
                        right = std::max(right, static_cast<double>(q.x));
                    }
                page->regenerateContent();
                const QString edited = work + QStringLiteral("/edited-%1.pdf").arg(kind);
                if (saveAs(d.get(), edited) != 1)
                    continue;
                const double lineY = h - 0.5 * (caretTop.y + caretBottom.y);
                Result& r = cases[kind - 1];
                const int lostBefore = r.lost;
                const int localBefore = r.local;
                const int overlapsBefore = r.overlaps;
                compare(before, readLines(edited), top, bottom, grownBottom, left, right, kind, lineY, oldWord, newWord,
                        r);
                if (qEnvironmentVariableIsSet("EDIT_LOCALITY_VERBOSE") &&
                    (r.lost != lostBefore || r.local == localBefore || r.overlaps != overlapsBefore))
                    std::printf("  p%d para %d case %d: %s%s%s word \"%s\"\n", pageIndex + 1, pi, kind,
                                r.local == localBefore ? "not local " : "", r.lost != lostBefore ? "lost/merged " : "",
                                r.overlaps != overlapsBefore ? "overlap" : "", qPrintable(word));
            }
    }
    std::printf("%s (every %d. page)\n", qPrintable(QFileInfo(path).fileName()), step);
    report(cases);
    for (int k = 0; k < 2; ++k)
        totals[k].add(cases[k]);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!OVD_Init())
        return 1;
    OVD_GetFontMapper()->scanSystemFonts();
    QTemporaryDir work;
    if (qEnvironmentVariableIsSet("EDIT_LOCALITY_KEEP"))
        OVD_SetLogPath(work.path().toUtf8().constData());
    work.setAutoRemove(!qEnvironmentVariableIsSet("EDIT_LOCALITY_KEEP"));
    std::vector<std::pair<QString, int>> docs;
    for (int i = 1; i + 1 < argc; i += 2)
        docs.emplace_back(QString::fromLocal8Bit(argv[i]), std::atoi(argv[i + 1]));
    // TeX (R manuals, the C++ Annotations), Texinfo through Ghostscript (LilyPond's manuals) and
    // LibreOffice pages; `scripts/install-deps --bench` installs the manuals.
    const QString r = QStringLiteral("/usr/share/R/doc/manual/");
    const QString lily = QStringLiteral("/usr/share/doc/lilypond/html/Documentation/");
    if (docs.empty())
        docs = {{r + "R-intro.pdf", 5},
                {QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf"), 50},
                {r + "fullrefman.pdf", 100},
                {r + "R-data.pdf", 5},
                {r + "R-lang.pdf", 5},
                {r + "R-exts.pdf", 10},
                {r + "R-admin.pdf", 10},
                {lily + "notation.pdf", 60},
                {lily + "learning.pdf", 20},
                {lily + "usage.pdf", 8},
                {QStringLiteral("/usr/share/doc/libtasn1-doc/libtasn1.pdf"), 4},
                {QStringLiteral(ORV_EDIT_DATA "/paragraphs.pdf"), 1},
                {QStringLiteral(ORV_EDIT_DATA "/columns.pdf"), 1},
                {QStringLiteral(ORV_EDIT_DATA "/table.pdf"), 1},
                {QStringLiteral(ORV_EDIT_DATA "/rows.pdf"), 1}};
    Result totals[2];
    for (const auto& [path, step] : docs)
        if (QFileInfo::exists(path))
            runDocument(path, std::max(step, 1), work.path(), totals);
    std::printf("all documents\n");
    report(totals);
    return 0;
}
