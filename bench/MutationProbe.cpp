// One damaged file through the engine's roads, for the mutation survey (DamagedSaveSurvey.cpp),
// which runs it as a child process per file. Each road prints one line "scenario verdict": the
// verdict is "ok..." (done, and the result reads back from outside), "refused..." (the call
// reported failure and the document is as it was), "skip", or what is wrong: a call that reported
// done although the result is not there, a page count that dropped, a saved file whose pages or
// text are not the engine's.
//
// It uses only the engine's public interface as it stood before the survey's first run, so that
// the same probe builds against an earlier engine (bench/survey/CMakeLists.txt) for a before and
// after count of the same work.
//
//   mutation_probe --one <file> <folder> [scenario]  every scenario, or one, judged by qpdf,
//                                                    pdftotext and mutool
//   mutation_probe --quick <file> <folder> [scenario] the engine calls alone, without the
//                                                    judges: for runs under LeakSanitizer
//   mutation_probe --open-only <file>                open, every page and the first page's text:
//                                                    the open road alone, for valgrind
#include "EngineTestUtil.h"

#include <ravelith/Ravelith.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using enginetest::DocumentPtr;
using enginetest::Held;
using enginetest::wide;

bool g_judge = true; // false: only the engine's own answers and read-backs are checked

struct Run {
    int code = -1;
    QByteArray out;
};

Run run(const QString& program, const QStringList& args, int timeoutMs = 60000)
{
    QProcess process;
    process.start(program, args);
    Run r;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return r;
    }
    r.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = process.readAllStandardOutput();
    return r;
}

QStringList passwordArgs(const QString& password)
{
    return password.isEmpty() ? QStringList() : QStringList{QStringLiteral("--password=") + password};
}

bool qpdfCheck(const QString& path, const QString& password = {})
{
    return run(QStringLiteral("qpdf"), passwordArgs(password) + QStringList{"--check", path}).code == 0;
}

int qpdfPages(const QString& path, const QString& password = {})
{
    const Run r = run(QStringLiteral("qpdf"), passwordArgs(password) + QStringList{"--show-npages", path});
    bool ok = false;
    const int n = r.out.trimmed().toInt(&ok);
    return (r.code == 0 || r.code == 3) && ok ? n : -1;
}

QString pdftotext(const QString& path, const QString& password = {}, int page = 0)
{
    QStringList args;
    if (page > 0)
        args << "-f" << QString::number(page) << "-l" << QString::number(page);
    if (!password.isEmpty())
        args << "-upw" << password;
    return QString::fromUtf8(run(QStringLiteral("pdftotext"), args << path << "-").out);
}

QString mutoolText(const QString& path, int page, const QString& password = {})
{
    QStringList args{"draw", "-F", "txt"};
    if (!password.isEmpty())
        args << "-p" << password;
    args << path;
    if (page > 0)
        args << QString::number(page);
    return QString::fromUtf8(run(QStringLiteral("mutool"), args).out);
}

// The turn of a page as poppler reads it (pdfinfo), -1 when it cannot make the page.
int popplerRotation(const QString& path, int page)
{
    const QString n = QString::number(page + 1);
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {"-f", n, "-l", n, path});
    Run r;
    if (process.waitForFinished(60000)) {
        r.code = process.exitCode();
        r.out = process.readAllStandardOutput();
        if (process.readAllStandardError().contains("Failed to create page"))
            return -1;
    }
    const QRegularExpression rotate(QStringLiteral("Page\\s+%1 rot:\\s+(-?\\d+)").arg(n));
    const QRegularExpressionMatch m = rotate.match(QString::fromUtf8(r.out));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

DocumentPtr openDocument(const QString& path, int& code, const QString& password = {})
{
    const QByteArray utf8 = password.toUtf8();
    return enginetest::open(path, code, password.isEmpty() ? nullptr : utf8.constData());
}

// How a security change is made before the save; "" is none.
int save(IDocument* doc, const QString& path, const QString& security, uint32_t flags = 14)
{
    Held<IDocumentSave> s(OVD_CreateDocumentSave());
    if (!s->bind(doc, flags))
        return 0;
    if (security == "drop")
        s->dropSecurity();
    else if (security == "aes256meta")
        s->setEncryption(-4, "owner", "user", 2, 32, 1);
    else if (security == "aes128")
        s->setEncryption(-3904, "owner", "user", 2, 16, 0);
    return s->save(wide(path), nullptr, nullptr);
}

// The text of one page as the engine holds it, whitespace folded; null when it cannot be read.
QString engineText(IDocument* doc, int index)
{
    Held<IPage> page(doc->page(index));
    if (!page)
        return {};
    Held<ITextPage> text(page->textPage());
    if (!text || !text->load())
        return {};
    const int n = text->charCount();
    return n > 0 ? QString::fromStdString(text->text(0, n - 1)).simplified() : QString("");
}

// Pages whose text is compared between the open document and the file saved from it.
constexpr int kTextPages = 12;

// Where the saved file's text, read by the engine, differs from the text the engine held: "" when
// it is the same on every compared page.
QString textKept(const std::vector<QString>& held, const QString& path, const QString& password = {})
{
    int code = -1;
    DocumentPtr again = openDocument(path, code, password);
    if (code != OVD_LOAD_SUCCESS)
        return QStringLiteral("engine reopens with %1").arg(code);
    for (size_t i = 0; i < held.size(); ++i) {
        if (held[i].isNull())
            continue;
        const QString read = engineText(again.get(), int(i));
        if (read != held[i])
            return QStringLiteral("engine text differs on page %1 (%2 of %3 characters)")
                .arg(i + 1)
                .arg(read.size())
                .arg(held[i].size());
    }
    return {};
}

std::vector<QString> heldText(IDocument* doc)
{
    std::vector<QString> texts;
    for (int i = 0; i < std::min(doc->pageCount(), kTextPages); ++i)
        texts.push_back(engineText(doc, i));
    return texts;
}

// What is wrong with a file the engine reported saved, or "".
QString judgeSaved(const QString& path, int pages, bool inputClean, const QString& password = {},
                   const QString& text = {}, const QString& reference = {})
{
    int code = -1;
    DocumentPtr again = openDocument(path, code, password);
    if (code != OVD_LOAD_SUCCESS)
        return QStringLiteral("engine reopens with %1").arg(code);
    if (again->pageCount() != pages)
        return QStringLiteral("engine reopens %1 of %2 pages").arg(again->pageCount()).arg(pages);
    if (!g_judge)
        return {};
    const int seen = qpdfPages(path, password);
    if (seen < 0)
        return QStringLiteral("qpdf cannot open it");
    if (seen != pages)
        return QStringLiteral("qpdf sees %1 of %2 pages").arg(seen).arg(pages);
    if (inputClean && !qpdfCheck(path, password))
        return QStringLiteral("qpdf --check fails on a clean input");
    if (!text.isNull()) {
        // Poppler reads the glyphs of a damaged font differently from one copy to the next; text
        // lost is text that is not there at all.
        const QString read = pdftotext(path, password).simplified();
        if (read.size() < text.size() * 95 / 100) {
            // Poppler gives up on some damaged pages and fonts that MuPDF reads.
            const int plainMu = mutoolText(reference, 0).simplified().size();
            const int savedMu = mutoolText(path, 0, password).simplified().size();
            if (savedMu < plainMu * 95 / 100 || plainMu == 0)
                return QStringLiteral("text lost (%1 of %2 characters)").arg(read.size()).arg(text.size());
            return QStringLiteral("ok, only MuPDF reads all the text");
        }
        if (read != text)
            return QStringLiteral("ok, text differs");
    }
    return {};
}

void report(const QString& scenario, const QString& verdict)
{
    std::printf("%s %s\n", qPrintable(scenario), qPrintable(verdict.isEmpty() ? QStringLiteral("ok") : verdict));
    std::fflush(stdout);
}

// Size of the engine's log folder in bytes: a road that writes a flood of lines is a fault too.
qint64 logBytes(const QString& folder)
{
    qint64 total = 0;
    for (const QFileInfo& f : QDir(folder).entryInfoList({"Ravelith-*.log"}, QDir::Files))
        total += f.size();
    return total;
}

struct Probe {
    QString file;
    QString folder;
    bool clean = false;
    QString plain;     // the plain save, the measure of the others
    QString reference; // its text as poppler reads it

    QString target(const QString& name) const { return folder + "/" + name + ".pdf"; }

    DocumentPtr open(int& code) const { return openDocument(file, code); }
};

// A save of the open document, judged; "refused" when the engine said no.
QString savedVerdict(IDocument* doc, const Probe& p, const QString& name, int pages, uint32_t flags = 14)
{
    const QString target = p.target(name);
    if (save(doc, target, {}, flags) != 1)
        return QStringLiteral("refused at save");
    return judgeSaved(target, pages, p.clean);
}

void plainSave(Probe& p)
{
    int code = -1;
    DocumentPtr doc = p.open(code);
    const int pages = doc->pageCount();
    const std::vector<QString> held = heldText(doc.get());
    p.plain = p.target("plain");
    const bool saved = save(doc.get(), p.plain, {}) == 1;
    QString verdict = saved ? judgeSaved(p.plain, pages, p.clean) : QStringLiteral("refused");
    if (saved && verdict.isEmpty())
        verdict = textKept(held, p.plain);
    report("save", verdict);
    if (saved && verdict.isEmpty() && g_judge)
        p.reference = pdftotext(p.plain).simplified();
}

void securitySaves(const Probe& p)
{
    for (const QString change : {"drop", "aes256meta"}) {
        int code = -1;
        DocumentPtr doc = p.open(code);
        const int pages = doc->pageCount();
        const std::vector<QString> held = heldText(doc.get());
        const QString first = p.target("changed");
        const QString second = p.target("after");
        const bool secured = save(doc.get(), first, change) == 1;
        const QString password = change == "drop" ? QString() : QStringLiteral("user");
        QString verdict =
            secured ? judgeSaved(first, pages, p.clean, password, p.reference, p.plain) : QStringLiteral("refused");
        if (secured && verdict.startsWith("ok") && !p.reference.isNull()) {
            if (const QString lost = textKept(held, first, password); !lost.isEmpty())
                verdict = lost;
        }
        report(change, verdict);
        const bool saved = save(doc.get(), second, {}) == 1;
        // The plain save keeps what the document had when it was opened: no password.
        report(change + "-then-plain",
               saved ? judgeSaved(second, pages, p.clean, {}, p.reference, p.plain) : QStringLiteral("refused"));
    }
    int code = -1;
    DocumentPtr doc = p.open(code);
    const int pages = doc->pageCount();
    const std::vector<QString> held = heldText(doc.get());
    const QString target = p.target("aes128");
    const bool saved = save(doc.get(), target, "aes128") == 1;
    QString verdict =
        saved ? judgeSaved(target, pages, p.clean, "user", p.reference, p.plain) : QStringLiteral("refused");
    if (saved && verdict.startsWith("ok")) {
        if (const QString lost = textKept(held, target, "user"); !lost.isEmpty())
            verdict = lost;
    }
    report("aes128", verdict);
}

// Saves without a full rewrite (flags 1 and 0), as a caller may ask.
void otherSaves(const Probe& p)
{
    for (const auto& [name, flags] : {std::pair<const char*, uint32_t>{"save-incremental", 1}, {"save-flags-0", 0}}) {
        int code = -1;
        DocumentPtr doc = p.open(code);
        const qint64 logBefore = logBytes(p.folder);
        QString verdict = savedVerdict(doc.get(), p, name, doc->pageCount(), flags);
        if (verdict == "refused at save")
            verdict = QStringLiteral("refused");
        if (const qint64 grown = logBytes(p.folder) - logBefore; grown > 256 * 1024)
            verdict = QStringLiteral("%1, log grew by %2 KB").arg(verdict.isEmpty() ? "ok" : verdict).arg(grown / 1024);
        report(name, verdict);
    }
}

// After an organizer call: the page count is what the answer says, and nothing else moved.
QString countAfter(const char* what, bool done, int before, int expectedIfDone, int after)
{
    const int expected = done ? expectedIfDone : before;
    if (after == expected)
        return {};
    return QStringLiteral("%1 %2, count %3 after %4").arg(what, done ? "done" : "refused").arg(after).arg(before);
}

void blankPages(const Probe& p)
{
    for (const QString where : {"blank", "blank-at-end"}) {
        int code = -1;
        DocumentPtr doc = p.open(code);
        const int before = doc->pageCount();
        const int at = where == "blank" ? 0 : before;
        Held<IPageOrganizer> organizer(doc->pageOrganizer());
        const bool inserted = organizer->insertBlankPage(at, 300, 400);
        const int after = doc->pageCount();
        QString verdict = countAfter("insert", inserted, before, before + 1, after);
        if (verdict.isEmpty() && inserted) {
            Held<IPage> made(doc->page(at));
            if (!made || qAbs(made->width() - 300) > 0.5f || qAbs(made->height() - 400) > 0.5f)
                verdict = QStringLiteral("inserted, but page %1 is not the new page").arg(at + 1);
        }
        // Whatever the answer, the count is that of the pages a save writes.
        if (verdict.isEmpty())
            verdict = savedVerdict(doc.get(), p, "blank", after);
        if (verdict == "refused at save" && !inserted)
            verdict = QStringLiteral("refused");
        else if (verdict.isEmpty() && !inserted)
            verdict = QStringLiteral("refused");
        report(where, verdict);
    }
}

// Delete, rotate, move and insert, one after another on one document, each answer checked
// against the page count and the page it changed; then the file saved from it.
void pageSequence(const Probe& p)
{
    int code = -1;
    DocumentPtr doc = p.open(code);
    Held<IPageOrganizer> organizer(doc->pageOrganizer());
    int count = doc->pageCount();
    const int opened = count;
    QString verdict;
    // Each step runs while the ones before it read back; its verdict names the call.
    auto step = [&](const std::function<QString()>& body) {
        if (verdict.isEmpty())
            verdict = body();
        count = doc->pageCount();
    };
    bool anyDone = false;
    step([&]() -> QString {
        if (count < 2)
            return {};
        Held<IPage> last(doc->page(count - 1));
        const uint64_t handle = last ? last->handle() : 0;
        const bool done = organizer->deletePage(0);
        anyDone = anyDone || done;
        const QString c = countAfter("delete", done, count, count - 1, doc->pageCount());
        if (!c.isEmpty() || !done || !handle)
            return c;
        Held<IPage> now(doc->page(doc->pageCount() - 1));
        return now && now->handle() == handle ? QString() : QStringLiteral("delete done, last page is another");
    });
    step([&]() -> QString {
        Held<IPage> page(doc->page(0));
        if (!page)
            return count > 0 ? QStringLiteral("page 1 gone") : QString();
        const int turned = (page->rotation() + 1) % 4;
        const bool done = page->setRotation(turned);
        anyDone = anyDone || done;
        if (doc->pageCount() != count)
            return QStringLiteral("rotate %1, count %2 after %3")
                .arg(done ? "done" : "refused")
                .arg(doc->pageCount())
                .arg(count);
        return done && page->rotation() != turned ? QStringLiteral("rotate done, page reads %1").arg(page->rotation())
                                                  : QString();
    });
    step([&]() -> QString {
        if (count < 2)
            return {};
        Held<IPage> first(doc->page(0));
        const uint64_t handle = first ? first->handle() : 0;
        const bool done = organizer->movePage(0, count - 1);
        anyDone = anyDone || done;
        const QString c = countAfter("move", done, count, count, doc->pageCount());
        if (!c.isEmpty() || !done || !handle)
            return c;
        Held<IPage> moved(doc->page(count - 1));
        return moved && moved->handle() == handle ? QString() : QStringLiteral("move done, page is not at its place");
    });
    step([&]() -> QString {
        const bool done = organizer->insertBlankPage(0, 300, 400);
        anyDone = anyDone || done;
        return countAfter("insert", done, count, count + 1, doc->pageCount());
    });
    organizer.reset();
    if (verdict.isEmpty() && count < opened - 1)
        verdict = QStringLiteral("%1 pages left of %2 after one delete").arg(count).arg(opened);
    if (verdict.isEmpty() && anyDone) {
        verdict = savedVerdict(doc.get(), p, "pages", count);
    } else if (verdict.isEmpty()) {
        verdict = QStringLiteral("refused");
    }
    report("pages", verdict);
}

// The text edits: a word typed into the first paragraph, or a new paragraph. Done means the word
// is in the saved file, as the engine and poppler read it.
void paragraphEdits(const Probe& p)
{
    for (const QString edit : {"paragraph", "newparagraph"}) {
        int code = -1;
        DocumentPtr doc = p.open(code);
        const int pages = doc->pageCount();
        // A page the engine reads no text on (it cannot draw it, or reads only U+FFFD for a broken
        // font) cannot show whether an edit is in.
        const QString before = engineText(doc.get(), 0);
        const bool readable = std::any_of(before.cbegin(), before.cend(), [](QChar c) { return c.isLetterOrNumber(); });
        Held<IPage> page(doc->page(0));
        Held<ILayout> layout(OVD_CreateLayout());
        if (!page || !layout->attach(page.get())) {
            report(edit, QStringLiteral("skip"));
            continue;
        }
        const bool fresh = edit == "newparagraph";
        IParagraph* para = fresh ? layout->newParagraph({100, 100}, 200, 20)
                                 : (layout->paragraphCount() > 0 ? layout->paragraph(0) : nullptr);
        if (!para) {
            report(edit, fresh ? QStringLiteral("refused") : QStringLiteral("skip"));
            continue;
        }
        // A paragraph off the page (a coordinate made huge) is one no reader shows, nor a user clicks.
        PDSDK_FloatQuad frame;
        PDSDK_FloatBox media;
        if (!fresh && para->bounds(frame) && page->mediaBox(media) &&
            std::none_of(std::begin(frame.p), std::end(frame.p), [&](const PDSDK_FloatPoint& c) {
                return c.x >= media.left && c.x <= media.right && c.y >= media.bottom && c.y <= media.top;
            })) {
            report(edit, QStringLiteral("skip"));
            continue;
        }
        const char* word = "Zqxjw";
        if (!para->insertText(0, nullptr, fresh ? 12.f : 0.f, 0xFF000000, word, 0, 0, 0, nullptr)) {
            report(edit, QStringLiteral("refused"));
            continue;
        }
        const QString target = p.target(edit);
        if (save(doc.get(), target, {}) != 1) {
            report(edit, QStringLiteral("refused at save"));
            continue;
        }
        QString verdict = judgeSaved(target, pages, p.clean);
        if (verdict.isEmpty()) {
            int again = -1;
            DocumentPtr reread = openDocument(target, again);
            // A Latin word typed into a right-to-left line may read back reversed.
            const QString read = again == OVD_LOAD_SUCCESS ? engineText(reread.get(), 0).remove(QChar(' ')) : QString();
            QString backwards = QLatin1String(word);
            std::reverse(backwards.begin(), backwards.end());
            const bool split =
                std::all_of(word, word + std::strlen(word), [&](char c) { return read.contains(QChar(c)); });
            if (!read.contains(QLatin1String(word)) && !read.contains(backwards) && split)
                verdict = QStringLiteral("ok, the word reads split up by a right-to-left line");
            else if (!read.contains(QLatin1String(word)) && !read.contains(backwards))
                verdict = readable ? QStringLiteral("edit gone after save (engine)")
                                   : QStringLiteral("ok, the engine reads no text on this page");
        }
        if (verdict.isEmpty() && g_judge && !pdftotext(target, {}, 1).contains(QLatin1String(word)))
            verdict = mutoolText(target, 1).contains(QLatin1String(word))
                          ? QStringLiteral("ok, only MuPDF reads the edit on this damaged page")
                          : QStringLiteral("edit gone after save");
        report(edit, verdict);
    }
}

void rotation(const Probe& p)
{
    int code = -1;
    DocumentPtr doc = p.open(code);
    const int pages = doc->pageCount();
    Held<IPage> page(doc->page(0));
    QString verdict = QStringLiteral("skip");
    if (page && page->setRotation(1)) {
        page.reset();
        const QString target = p.target("turned");
        if (save(doc.get(), target, {}) != 1) {
            verdict = QStringLiteral("refused at save");
        } else {
            verdict = judgeSaved(target, pages, p.clean);
            DocumentPtr again = openDocument(target, code);
            Held<IPage> back(code == OVD_LOAD_SUCCESS ? again->page(0) : nullptr);
            if (verdict.isEmpty() && (!back || back->rotation() != 1))
                verdict = QStringLiteral("engine reads rotation %1").arg(back ? back->rotation() : -1);
            // Poppler gives up on some damaged pages the engine reads.
            if (verdict.isEmpty() && g_judge && popplerRotation(p.file, 0) >= 0 && popplerRotation(target, 0) != 90)
                verdict = QStringLiteral("poppler reads rotation %1").arg(popplerRotation(target, 0));
        }
    } else if (page) {
        verdict = QStringLiteral("refused");
    }
    report("rotate", verdict);
}

const QStringList& scenarioNames()
{
    static const QStringList names{"save", "security", "other-saves", "blank", "pages", "paragraph", "rotate"};
    return names;
}

// Every scenario on one file, or only `only`.
int exerciseOne(const QString& file, const QString& folder, const QString& only)
{
    if (!OVD_Init())
        return 2;
    OVD_SetLogPath(folder.toUtf8().constData());
    Probe p{file, folder};
    int code = -1;
    {
        DocumentPtr probe = p.open(code);
        if (code != OVD_LOAD_SUCCESS || probe->pageCount() <= 0) {
            report("open", QStringLiteral("skip"));
            OVD_UnInit();
            return 0;
        }
    }
    p.clean = g_judge && qpdfCheck(file);
    const std::vector<std::pair<QString, std::function<void()>>> scenarios{
        {"save", [&] { plainSave(p); }},         {"security", [&] { securitySaves(p); }},
        {"other-saves", [&] { otherSaves(p); }}, {"blank", [&] { blankPages(p); }},
        {"pages", [&] { pageSequence(p); }},     {"paragraph", [&] { paragraphEdits(p); }},
        {"rotate", [&] { rotation(p); }},
    };
    for (const auto& [name, body] : scenarios) {
        if (only.isEmpty() || only == name)
            body();
    }
    OVD_UnInit();
    return 0;
}

// The open road alone: load, every page wrapper, the first page's text.
int openOnly(const QString& file)
{
    if (!OVD_Init())
        return 2;
    OVD_SetLogPath(QDir::tempPath().toUtf8().constData());
    {
        int code = -1;
        DocumentPtr doc = openDocument(file, code);
        if (code == OVD_LOAD_SUCCESS) {
            for (int i = 0; i < std::min(doc->pageCount(), 64); ++i)
                Held<IPage> page(doc->page(i));
            engineText(doc.get(), 0);
        }
    }
    OVD_UnInit();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--open-only") == 0)
        return openOnly(QString::fromLocal8Bit(argv[2]));
    if (argc >= 4 && (std::strcmp(argv[1], "--one") == 0 || std::strcmp(argv[1], "--quick") == 0)) {
        g_judge = std::strcmp(argv[1], "--one") == 0;
        const QString only = argc >= 5 ? QString::fromLocal8Bit(argv[4]) : QString();
        if (!only.isEmpty() && !scenarioNames().contains(only)) {
            std::fprintf(stderr, "no scenario %s\n", argv[4]);
            return 2;
        }
        return exerciseOne(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), only);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--scenarios") == 0) {
        for (const QString& name : scenarioNames())
            std::printf("%s\n", qPrintable(name));
        return 0;
    }
    std::fprintf(stderr, "usage: %s --one|--quick <file> <folder> [scenario] | --open-only <file> | --scenarios\n",
                 argv[0]);
    return 2;
}
