// Right-to-left documents through the engine, judged by poppler. Not a test: run it by hand.
//
//   rtl_survey [pdf]...
//
// Without arguments: the right-to-left pages of tests/data (LibreOffice's and XeTeX's). For each
// file:
// - words found: every distinct Arabic or Hebrew word of the text the file was made from (its
//   LibreOffice flat document beside it; else what pdftotext reads on the first pages), looked for
//   with the engine's whole-word search typed in logical order; found when the engine finds it as
//   often as that text holds it;
// - edits intact: for Arabic and Hebrew words of each paragraph of the first page, on a fresh copy
//   each, a same-length replacement (Arabic: teh, behs, teh; Hebrew: the word's letters turned by
//   one) and an insertion (a word of its script and a space before it), the page written back and
//   saved; intact when pdftotext
//   reads the new word in logical order, no letter of the saved page (the engine's boxes, read
//   back) stands over another that did not before (a font's kerning), also of another line, and a
//   new Arabic word (teh ...
//   teh) is drawn joined: its first and last teh in different forms.

#include "EngineKeystroke.h"

#include <ravelith/Ravelith.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

using enginekeys::DocumentPtr;
using enginekeys::Held;
using enginekeys::openDocument;

const char16_t* wide(const QString& s)
{
    return reinterpret_cast<const char16_t*>(s.utf16());
}

bool isRightToLeft(QChar c)
{
    return c.direction() == QChar::DirR || c.direction() == QChar::DirAL;
}

bool isArabic(const QString& word)
{
    return std::any_of(word.begin(), word.end(), [](QChar c) { return c.direction() == QChar::DirAL; });
}

QString popplerText(const QString& pdf, int page)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/pdftotext"), {QStringLiteral("-f"), QString::number(page + 1), QStringLiteral("-l"),
                                                   QString::number(page + 1), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    static const QRegularExpression controls(QStringLiteral("[\u202A-\u202E\u200E\u200F]"));
    return QString::fromUtf8(p.readAllStandardOutput()).remove(controls);
}

// The Arabic and Hebrew words of a text: letters and their marks only, two letters at least.
QStringList rightToLeftWords(const QString& text)
{
    QStringList words;
    static const QRegularExpression split(QStringLiteral("[^\\p{L}\\p{M}]+"));
    for (const QString& w : text.split(split, Qt::SkipEmptyParts))
        if (w.size() >= 2 && isRightToLeft(w.at(0)) &&
            std::all_of(w.begin(), w.end(), [](QChar c) { return isRightToLeft(c) || c.isMark(); }))
            words << w;
    return words;
}

int occurrences(const QString& text, const QString& word)
{
    const QRegularExpression re(QStringLiteral("(?<![\\p{L}\\p{M}])%1(?![\\p{L}\\p{M}])")
                                    .arg(QRegularExpression::escape(word)));
    return int(text.count(re));
}

int engineCount(ITextPage* text, const QString& word)
{
    int n = 0;
    if (text->findStart(wide(word), OVD_FIND_WHOLE_WORD, 0))
        while (text->findNext())
            ++n;
    return n;
}

struct Tally {
    int words = 0, found = 0;
    int replaced = 0, replacedIntact = 0, inserted = 0, insertedIntact = 0;
    int ligatures = 0; // intact, but pdftotext reads the lam-alef glyph of the new word turned
};

// The pairs of letters of page 1 of `pdf` whose boxes lie over one another by more than a third of
// the narrower and of the lower, one of them right to left or a kashida (Latin letters kern into
// each other as set, "y."); false when the page has no text.
bool pageOverlaps(const QString& pdf, QStringList* over)
{
    DocumentPtr doc = openDocument(pdf);
    if (!doc)
        return false;
    Held<IPage> page(doc->page(0));
    Held<ITextPage> text(page->textPage());
    if (!text->load())
        return false;
    const QString all = QString::fromStdU16String(text->wideText(0, text->charCount() - 1));
    struct Box {
        double x0, x1, y0, y1;
        QChar c;
    };
    std::vector<Box> boxes;
    for (int k = 0; k < int(all.size()); ++k) {
        PDSDK_FloatBox b;
        const QChar c = all.at(k);
        if (c.isMark() || c.isSpace() || !(isRightToLeft(c) || c.unicode() == 0xFFFD || c.isLetterOrNumber()) ||
            text->countRects(k, k) != 1 || !text->rect(0, b))
            continue;
        if (b.right - b.left >= 0.3f)
            boxes.push_back({b.left, b.right, std::min(b.bottom, b.top), std::max(b.bottom, b.top), c});
    }
    std::sort(boxes.begin(), boxes.end(), [](const Box& p, const Box& q) { return p.x0 < q.x0; });
    for (size_t a = 0; a < boxes.size(); ++a)
        for (size_t b = a + 1; b < boxes.size() && boxes[b].x0 < boxes[a].x1; ++b) {
            const Box& p = boxes[a];
            const Box& q = boxes[b];
            const bool judged = isRightToLeft(p.c) || isRightToLeft(q.c) || p.c.unicode() == 0xFFFD ||
                                q.c.unicode() == 0xFFFD;
            const double across = std::min(p.x1, q.x1) - std::max(p.x0, q.x0);
            const double up = std::min(p.y1, q.y1) - std::max(p.y0, q.y0);
            if (judged && across > std::min(p.x1 - p.x0, q.x1 - q.x0) / 3 &&
                up > std::min(p.y1 - p.y0, q.y1 - q.y0) / 3)
                *over << QStringLiteral("%1 over %2").arg(p.c).arg(q.c);
        }
    return true;
}

// The saved page: no letter stands over another that did not on the page as it was (a font's
// own kerning, "طل", stays), nor over another line.
bool pageIntact(const QString& original, const QString& saved, QString* why)
{
    QStringList now, before;
    if (!pageOverlaps(saved, &now)) {
        *why = QStringLiteral("no text on the saved page");
        return false;
    }
    pageOverlaps(original, &before);
    for (const QString& pair : std::as_const(now)) {
        if (!before.removeOne(pair)) {
            *why = pair;
            return false;
        }
    }
    return true;
}

// An Arabic word whose first and last letter are the same joining letter (teh): drawn joined, the
// two take different forms (initial, final), drawn one letter at a time the same glyph.
bool joined(const QString& saved, const QString& word, QString* why)
{
    if (!isArabic(word))
        return true;
    QProcess p;
    p.start(QStringLiteral("/usr/bin/mutool"), {QStringLiteral("draw"), QStringLiteral("-F"), QStringLiteral("trace"),
                                                QStringLiteral("-o"), QStringLiteral("-"), saved, QStringLiteral("1")});
    p.waitForFinished(60000);
    static const QRegularExpression glyphRe(QStringLiteral("<g unicode=\"([^\"]*)\" glyph=\"(\\d+)\""));
    QStringList letters, ids;
    for (auto m = glyphRe.globalMatch(QString::fromUtf8(p.readAllStandardOutput())); m.hasNext();) {
        const auto g = m.next();
        letters << g.captured(1);
        ids << g.captured(2);
    }
    // Drawn from the left: the word's letters come last to first.
    QString drawn = word;
    std::reverse(drawn.begin(), drawn.end());
    const qsizetype at = letters.join(QString()).indexOf(drawn);
    if (at < 0) {
        *why = QStringLiteral("not drawn letter by letter in screen order");
        return false;
    }
    if (ids[at] == ids[at + drawn.size() - 1]) {
        *why = QStringLiteral("letters not joined");
        return false;
    }
    return true;
}

// The text the file was made from, when it lies beside it (LibreOffice's flat document), else
// what pdftotext reads on its first pages.
QString referenceText(const QString& file, int pages)
{
    QFile source(QFileInfo(file).path() + QLatin1Char('/') + QFileInfo(file).completeBaseName() +
                 QStringLiteral(".fodt"));
    if (source.open(QIODevice::ReadOnly)) {
        QString text;
        static const QRegularExpression paragraph(QStringLiteral("<text:p[^>]*>(.*?)</text:p>"));
        for (auto m = paragraph.globalMatch(QString::fromUtf8(source.readAll())); m.hasNext();)
            text += m.next().captured(1) + QLatin1Char('\n');
        return text;
    }
    QString text;
    for (int i = 0; i < pages; ++i)
        text += popplerText(file, i);
    return text;
}

void survey(const QString& file, Tally& total, bool verbose, const QString& keep)
{
    Tally t;
    DocumentPtr doc = openDocument(file);
    if (!doc) {
        std::printf("%s: does not open\n", qPrintable(file));
        return;
    }
    const int pages = std::min(doc->pageCount(), 20);
    const QString reference = referenceText(file, pages);
    QStringList words = rightToLeftWords(reference);
    words.removeDuplicates();
    std::vector<Held<ITextPage>> texts;
    std::vector<Held<IPage>> held;
    for (int i = 0; i < pages; ++i) {
        held.emplace_back(doc->page(i));
        texts.emplace_back(held.back()->textPage());
        texts.back()->load();
    }
    for (const QString& w : words) {
        ++t.words;
        const int expected = occurrences(reference, w);
        int got = 0;
        for (const auto& text : texts)
            got += engineCount(text.get(), w);
        if (got == expected)
            ++t.found;
        else if (verbose)
            std::printf("  not found: %s (%d, in the text %d)\n", qPrintable(w), got, expected);
    }
    texts.clear();
    held.clear();
    doc.reset();

    // Edits on page 1: its Arabic and Hebrew words of three letters or more that stand on it once,
    // each edit on a fresh copy, in the paragraph of the editor that holds the word whole; an
    // editor that holds it in no paragraph fails the edit.
    QTemporaryDir dir;
    struct Edit {
        int paragraph;
        int at;
        int length;
        QString word;
    };
    std::vector<Edit> edits;
    int unheld = 0;
    {
        // The page's own text: the file's source for a page of one, else pdftotext's reading.
        const QString first = pages == 1 ? reference : popplerText(file, 0);
        QStringList candidates;
        for (const QString& w : rightToLeftWords(first))
            if (w.size() >= 3 && occurrences(first, w) == 1 &&
                std::all_of(w.begin(), w.end(), [](QChar c) { return isRightToLeft(c); }))
                candidates << w;
        DocumentPtr source = openDocument(file);
        Held<IPage> page(source->page(0));
        Held<ILayout> layout(OVD_CreateLayout());
        layout->attach(page.get());
        for (const QString& word : std::as_const(candidates)) {
            bool held = false;
            const QRegularExpression whole(QStringLiteral("(?<![\\p{L}\\p{M}])%1(?![\\p{L}\\p{M}])")
                                               .arg(QRegularExpression::escape(word)));
            for (int k = 0; k < layout->paragraphCount() && !held; ++k) {
                // The paragraph without the tatweels its kashidas read as, each letter's place kept.
                const QString text = QString::fromStdU16String(layout->paragraph(k)->text(-1, -1));
                QString plain;
                std::vector<int> place;
                for (int i = 0; i < int(text.size()); ++i)
                    if (text.at(i).unicode() != 0x0640) {
                        plain += text.at(i);
                        place.push_back(i);
                    }
                place.push_back(int(text.size()));
                const QRegularExpressionMatch m = whole.match(plain);
                if (!m.hasMatch() || occurrences(plain, word) != 1)
                    continue;
                const int from = place[size_t(m.capturedStart())];
                const int to = place[size_t(m.capturedStart() + word.size() - 1)] + 1;
                edits.push_back({k, from, to - from, word});
                held = true;
            }
            if (!held) {
                ++unheld;
                if (verbose)
                    std::printf("  no paragraph holds %s\n", qPrintable(word));
            }
        }
    }
    t.replaced += unheld;
    t.inserted += unheld;
    for (const Edit& e : edits) {
        for (int kind = 0; kind < 2; ++kind) {
            const QString copy = dir.filePath(QStringLiteral("edit.pdf"));
            QFile::remove(copy);
            QFile::copy(file, copy);
            DocumentPtr doc2 = openDocument(copy);
            Held<IPage> page(doc2->page(0));
            Held<ILayout> layout(OVD_CreateLayout());
            layout->attach(page.get());
            IParagraph* p = layout->paragraph(e.paragraph);
            QString fresh;
            bool done = false;
            if (kind == 0) {
                // Arabic: teh, beh as often as it takes, teh; Hebrew: the letters turned by one.
                fresh = isArabic(e.word) ? QStringLiteral("\u062A") + QString(e.word.size() - 2, QChar(0x0628)) +
                                               QStringLiteral("\u062A")
                                         : e.word.mid(1) + e.word.left(1);
                if (fresh == e.word)
                    continue;
                done = p->replaceText(e.at, e.at + e.length, wide(fresh), nullptr, nullptr);
                ++t.replaced;
            } else {
                fresh = isArabic(e.word) ? QStringLiteral("\u062A\u062B\u0628\u064A\u062A") // tathbit
                                         : QStringLiteral("\u05E1\u05E4\u05E8");               // sefer
                done = p->insertText(e.at, nullptr, 0, 0, (fresh + QLatin1Char(' ')).toUtf8().constData(), 0, 0, 0,
                                     nullptr);
                ++t.inserted;
            }
            page->regenerateContent();
            const QString saved = dir.filePath(QStringLiteral("saved.pdf"));
            QFile::remove(saved);
            Held<IDocumentSave> save(OVD_CreateDocumentSave());
            const bool written = done && save->bind(doc2.get(), 14) && save->save(wide(saved), nullptr, nullptr) == 1;
            page.reset();
            layout.reset();
            doc2.reset();
            QString why;
            bool intact = written;
            if (!written)
                why = QStringLiteral("not saved");
            if (intact && !popplerText(saved, 0).contains(fresh)) {
                // pdftotext reads a lam-alef drawn as one glyph as alef-lam, LibreOffice's own too.
                QString swapped = fresh;
                swapped.replace(QStringLiteral("\u0644\u0627"), QStringLiteral("\u0627\u0644"));
                if (swapped != fresh && popplerText(saved, 0).contains(swapped)) {
                    ++t.ligatures;
                } else {
                    intact = false;
                    why = QStringLiteral("pdftotext does not read it");
                }
            }
            intact = intact && pageIntact(file, saved, &why) && joined(saved, fresh, &why);
            if (intact)
                ++(kind == 0 ? t.replacedIntact : t.insertedIntact);
            else if (verbose)
                std::printf("  %s %s -> %s: %s\n", kind == 0 ? "replace" : "insert", qPrintable(e.word), qPrintable(fresh),
                            qPrintable(why));
            if (!keep.isEmpty())
                QFile::copy(saved, QDir(keep).filePath(QStringLiteral("%1%2-%3-%4.pdf")
                                                           .arg(intact ? "" : "broken-")
                                                           .arg(QFileInfo(file).completeBaseName())
                                                           .arg(kind == 0 ? "replace" : "insert")
                                                           .arg(e.word)));
        }
    }
    std::printf("%-22s words found %4d of %4d   replacements intact %3d of %3d   insertions intact %3d of %3d"
                "   (lam-alef turned by pdftotext %d)\n",
                qPrintable(QFileInfo(file).fileName()), t.found, t.words, t.replacedIntact, t.replaced, t.insertedIntact,
                t.inserted, t.ligatures);
    total.words += t.words;
    total.found += t.found;
    total.replaced += t.replaced;
    total.replacedIntact += t.replacedIntact;
    total.inserted += t.inserted;
    total.insertedIntact += t.insertedIntact;
    total.ligatures += t.ligatures;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!OVD_Init())
        return 1;
    QStringList files = app.arguments().mid(1);
    // --text FILE: the engine's text of each page, as a reader copies it.
    if (files.size() == 2 && files.first() == QStringLiteral("--text")) {
        DocumentPtr doc = openDocument(files.at(1));
        for (int i = 0; doc && i < doc->pageCount(); ++i) {
            Held<IPage> page(doc->page(i));
            Held<ITextPage> text(page->textPage());
            if (text->load())
                std::printf("%s\n\f\n", text->text(0, text->charCount() - 1).c_str());
        }
        doc.reset();
        OVD_UnInit();
        return doc ? 0 : 0;
    }
    const bool verbose = files.removeAll(QStringLiteral("-v")) > 0;
    // --keep DIR: the saved file of every edit goes there, named broken-... when not intact.
    QString keep;
    if (const qsizetype k = files.indexOf(QStringLiteral("--keep")); k >= 0 && k + 1 < files.size()) {
        keep = files.at(k + 1);
        files.remove(k, 2);
        QDir().mkpath(keep);
    }
    if (files.isEmpty()) {
        const QDir data(QStringLiteral(ORV_TEST_DATA));
        for (const char* name : {"text/rtl.pdf", "text/rtl-dejavu.pdf", "text/prose.pdf", "text/rtl-tex.pdf",
                                 "edit/scripts.pdf"})
            files << data.filePath(QLatin1String(name));
    }
    Tally total;
    for (const QString& f : files)
        survey(f, total, verbose, keep);
    std::printf("%-22s words found %4d of %4d   replacements intact %3d of %3d   insertions intact %3d of %3d"
                "   (lam-alef turned by pdftotext %d)\n",
                "all", total.found, total.words, total.replacedIntact, total.replaced, total.insertedIntact, total.inserted,
                total.ligatures);
    OVD_UnInit();
    return 0;
}
