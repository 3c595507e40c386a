// Damaged files through the engine's save roads, each judged from outside: a save, a save after a
// security change and then a plain one, an encrypted save, a blank page, a paragraph edit, a new
// paragraph and a turned page. A call that reports success must leave a file that reopens with
// the same pages in the engine and in qpdf, passes `qpdf --check` where the input did, and holds
// the change; a call that fails is counted as refused. Each file runs in a child process (this
// program with --one) so that a crash names its file. Not a test: run it by hand, optionally with
// PDF files to mutate as arguments beside the built-in bases; --first-change <file> times the
// table check a document's first change brings.
#include "DamagedPdf.h"
#include "EngineTestUtil.h"
#include "TestPdf.h"

#include <ravelith/Ravelith.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using enginetest::DocumentPtr;
using enginetest::Held;
using enginetest::wide;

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
    const int code = run(QStringLiteral("qpdf"), passwordArgs(password) + QStringList{"--check", path}).code;
    return code == 0;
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
    const Run r = run(QStringLiteral("pdftotext"), args << path << "-");
    return QString::fromUtf8(r.out);
}

// The text of one page (from 1) as MuPDF reads it.
QString mutoolText(const QString& path, int page)
{
    const Run r = run(QStringLiteral("mutool"), {"draw", "-F", "txt", path, QString::number(page)});
    return QString::fromUtf8(r.out);
}

// The turn of a page as poppler reads it (pdfinfo), -1 when it cannot.
int popplerRotation(const QString& path, int page)
{
    const QString n = QString::number(page + 1);
    const Run r = run(QStringLiteral("pdfinfo"), {"-f", n, "-l", n, path});
    const QRegularExpression rotate(QStringLiteral("Page\\s+%1 rot:\\s+(-?\\d+)").arg(n));
    const QRegularExpressionMatch m = rotate.match(QString::fromUtf8(r.out));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

DocumentPtr openDocument(const QString& path, int& code, const char* password = nullptr)
{
    return enginetest::open(path, code, password);
}

// How a security change is made before the save; "" is none.
int save(IDocument* doc, const QString& path, const QString& security)
{
    Held<IDocumentSave> s(OVD_CreateDocumentSave());
    if (!s->bind(doc, 14))
        return 0;
    if (security == "drop")
        s->dropSecurity();
    else if (security == "aes256meta")
        s->setEncryption(-4, "owner", "user", 2, 32, 1);
    else if (security == "aes128")
        s->setEncryption(-3904, "owner", "user", 2, 16, 0);
    return s->save(wide(path), nullptr, nullptr);
}

// What is wrong with a file the engine reported saved, or "".
QString judgeSaved(const QString& path, int pages, bool inputClean, const QString& password = {},
                   const QString& text = {}, const QString& reference = {})
{
    int code = -1;
    DocumentPtr again = openDocument(path, code, password.isEmpty() ? nullptr : password.toUtf8().constData());
    if (code != OVD_LOAD_SUCCESS)
        return QStringLiteral("engine reopens with %1").arg(code);
    if (again->pageCount() != pages)
        return QStringLiteral("engine reopens %1 of %2 pages").arg(again->pageCount()).arg(pages);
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
            QStringList args{"draw", "-F", "txt"};
            if (!password.isEmpty())
                args << "-p" << password;
            const int plainMu =
                QString::fromUtf8(run("mutool", QStringList{"draw", "-F", "txt", reference}).out).simplified().size();
            const int savedMu = QString::fromUtf8(run("mutool", args << path).out).simplified().size();
            if (savedMu < plainMu * 95 / 100 || plainMu == 0)
                return QStringLiteral("text lost (%1 of %2 characters)").arg(read.size()).arg(text.size());
            return QStringLiteral("ok, only MuPDF reads all the text");
        }
        if (read != text)
            return QStringLiteral("ok, text differs");
    }
    return {};
}

void report(const char* scenario, const QString& verdict)
{
    std::printf("%s %s\n", scenario, qPrintable(verdict.isEmpty() ? QStringLiteral("ok") : verdict));
    std::fflush(stdout);
}

// The child: every scenario on one file. Lines "scenario verdict", the verdict "ok", "refused",
// "skip" or what went wrong.
int exerciseOne(const QString& file, const QString& folder)
{
    if (!OVD_Init())
        return 2;
    OVD_SetLogPath(folder.toUtf8().constData());
    int code = -1;
    {
        DocumentPtr probe = openDocument(file, code);
        if (code != OVD_LOAD_SUCCESS || probe->pageCount() <= 0) {
            report("open", QStringLiteral("skip"));
            OVD_UnInit();
            return 0;
        }
    }
    const bool clean = qpdfCheck(file);
    const QString plain = folder + "/plain.pdf";
    QString reference; // the text of the plain save, the measure of the others
    {
        DocumentPtr doc = openDocument(file, code);
        const int pages = doc->pageCount();
        const bool saved = save(doc.get(), plain, {}) == 1;
        const QString verdict = saved ? judgeSaved(plain, pages, clean) : QStringLiteral("refused");
        report("save", verdict);
        if (saved && verdict.isEmpty())
            reference = pdftotext(plain).simplified();
    }
    for (const char* change : {"drop", "aes256meta"}) {
        DocumentPtr doc = openDocument(file, code);
        const int pages = doc->pageCount();
        const QString first = folder + "/changed.pdf";
        const QString second = folder + "/after.pdf";
        const bool secured = save(doc.get(), first, change) == 1;
        const QString password = QString(change) == "drop" ? QString() : QStringLiteral("user");
        report(QString("%1").arg(change).toUtf8().constData(),
               secured ? judgeSaved(first, pages, clean, password, reference, plain) : QStringLiteral("refused"));
        const bool saved = save(doc.get(), second, {}) == 1;
        // The plain save keeps what the document had when it was opened: no password.
        report((QString(change) + "-then-plain").toUtf8().constData(),
               saved ? judgeSaved(second, pages, clean, {}, reference, plain) : QStringLiteral("refused"));
    }
    {
        DocumentPtr doc = openDocument(file, code);
        const int pages = doc->pageCount();
        const QString target = folder + "/aes128.pdf";
        const bool saved = save(doc.get(), target, "aes128") == 1;
        report("aes128",
               saved ? judgeSaved(target, pages, clean, "user", reference, plain) : QStringLiteral("refused"));
    }
    for (const char* where : {"blank", "blank-at-end"}) {
        DocumentPtr doc = openDocument(file, code);
        const int before = doc->pageCount();
        Held<IPageOrganizer> organizer(doc->pageOrganizer());
        const bool inserted = organizer->insertBlankPage(QString(where) == "blank" ? 0 : before, 300, 400);
        const int after = doc->pageCount();
        QString verdict;
        if (inserted != (after == before + 1) || (!inserted && after != before))
            verdict =
                QStringLiteral("%1, count %2 after %3").arg(inserted ? "inserted" : "refused").arg(after).arg(before);
        // Whatever the answer, the count is that of the pages a save writes.
        const QString target = folder + "/blank.pdf";
        if (verdict.isEmpty() && save(doc.get(), target, {}) == 1)
            verdict = judgeSaved(target, after, clean);
        if (verdict.isEmpty() && !inserted)
            verdict = QStringLiteral("refused");
        report(where, verdict);
    }
    for (const char* edit : {"paragraph", "newparagraph"}) {
        DocumentPtr doc = openDocument(file, code);
        const int pages = doc->pageCount();
        Held<IPage> page(doc->page(0));
        Held<ILayout> layout(OVD_CreateLayout());
        if (!page || !layout->attach(page.get())) {
            report(edit, QStringLiteral("skip"));
            continue;
        }
        const bool fresh = QString(edit) == "newparagraph";
        IParagraph* p = fresh ? layout->newParagraph({100, 100}, 200, 20)
                              : (layout->paragraphCount() > 0 ? layout->paragraph(0) : nullptr);
        if (!p) {
            report(edit, fresh ? QStringLiteral("refused") : QStringLiteral("skip"));
            continue;
        }
        const char* word = "Zqxjw";
        if (!p->insertText(0, nullptr, fresh ? 12.f : 0.f, 0xFF000000, word, 0, 0, 0, nullptr)) {
            report(edit, QStringLiteral("refused"));
            continue;
        }
        const QString target = folder + "/" + edit + ".pdf";
        if (save(doc.get(), target, {}) != 1) {
            report(edit, QStringLiteral("refused at save"));
            continue;
        }
        QString verdict = judgeSaved(target, pages, clean);
        if (verdict.isEmpty() && !pdftotext(target, {}, 1).contains(QLatin1String(word)))
            verdict = mutoolText(target, 1).contains(QLatin1String(word))
                          ? QStringLiteral("ok, only MuPDF reads the edit on this damaged page")
                          : QStringLiteral("edit gone after save");
        report(edit, verdict);
    }
    {
        DocumentPtr doc = openDocument(file, code);
        const int pages = doc->pageCount();
        Held<IPage> page(doc->page(0));
        QString verdict = QStringLiteral("skip");
        if (page && page->setRotation(1)) {
            page.reset();
            const QString target = folder + "/turned.pdf";
            if (save(doc.get(), target, {}) != 1) {
                verdict = QStringLiteral("refused at save");
            } else {
                verdict = judgeSaved(target, pages, clean);
                DocumentPtr again = openDocument(target, code);
                Held<IPage> back(code == OVD_LOAD_SUCCESS ? again->page(0) : nullptr);
                if (verdict.isEmpty() && (!back || back->rotation() != 1))
                    verdict = QStringLiteral("engine reads rotation %1").arg(back ? back->rotation() : -1);
                if (verdict.isEmpty() && popplerRotation(target, 0) != 90)
                    verdict = QStringLiteral("poppler reads rotation %1").arg(popplerRotation(target, 0));
            }
        } else if (page) {
            verdict = QStringLiteral("refused");
        }
        report("rotate", verdict);
    }
    OVD_UnInit();
    return 0;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Bases: TestPdf files, the same with object streams and encrypted by qpdf, and given files.
QList<QPair<QString, QByteArray>> bases(const QString& folder, const QStringList& given)
{
    QList<QPair<QString, QByteArray>> list{{"simple", TestPdf::simple(3)}, {"rich", TestPdf::annotatedSample()}};
    const QString plainPath = folder + "/base-rich.pdf";
    QFile f(plainPath);
    if (f.open(QIODevice::WriteOnly))
        f.write(TestPdf::annotatedSample());
    f.close();
    if (run("qpdf", {"--object-streams=generate", plainPath, folder + "/base-packed.pdf"}).code == 0)
        list.append({"packed", readFile(folder + "/base-packed.pdf")});
    if (run("qpdf", {plainPath, "--encrypt", "", "owner", "256", "--", folder + "/base-locked.pdf"}).code == 0)
        list.append({"locked", readFile(folder + "/base-locked.pdf")});
    for (const QString& path : given)
        list.append({QFileInfo(path).completeBaseName(), readFile(path)});
    return list;
}

int survey(const QStringList& given, int mutants)
{
    QTemporaryDir dir;
    // SURVEY_KEEP=1 keeps the mutated files for a look at a fault.
    if (qEnvironmentVariableIsSet("SURVEY_KEEP")) {
        dir.setAutoRemove(false);
        std::printf("files in %s\n", qPrintable(dir.path()));
    }
    QStringList files;
    for (const auto& [name, bytes] : bases(dir.path(), given)) {
        QList<DamagedPdf::Variant> variants = DamagedPdf::mutated(bytes, mutants, 9001 + quint32(files.size()));
        if (name == "simple" || name == "rich")
            variants += DamagedPdf::all(bytes);
        for (const DamagedPdf::Variant& v : variants) {
            const QString path =
                dir.filePath(QStringLiteral("%1-%2.pdf").arg(name).arg(files.size(), 5, 10, QChar('0')));
            QFile out(path);
            if (out.open(QIODevice::WriteOnly))
                out.write(v.bytes);
            files.append(path);
        }
    }
    QMap<QString, QMap<QString, int>> tally; // scenario → verdict class → count
    QMap<QString, QStringList> faults;
    int crashes = 0;
    QTextStream log(stdout);
    // A few children at a time; each file's verdicts are read when its child ends.
    struct Child {
        std::unique_ptr<QProcess> process;
        std::unique_ptr<QTemporaryDir> work;
        QString file;
    };
    std::vector<Child> running;
    const int jobs =
        qMax(1, qEnvironmentVariableIntValue("SURVEY_JOBS") ? qEnvironmentVariableIntValue("SURVEY_JOBS") : 3);
    qsizetype next = 0;
    auto collect = [&](Child& c) {
        const bool normal = c.process->exitStatus() == QProcess::NormalExit && c.process->exitCode() == 0;
        if (!normal) {
            ++crashes;
            faults["crash"].append(QFileInfo(c.file).fileName());
        }
        for (const QByteArray& line : c.process->readAllStandardOutput().split('\n')) {
            const qsizetype space = line.indexOf(' ');
            if (space <= 0)
                continue;
            const QString scenario = QString::fromUtf8(line.left(space));
            const QString verdict = QString::fromUtf8(line.mid(space + 1));
            const QString kind = verdict.startsWith("ok") || verdict == "skip" || verdict.startsWith("refused")
                                     ? verdict
                                     : QStringLiteral("FAULT");
            ++tally[scenario][kind];
            if (kind == "FAULT")
                faults[scenario].append(QFileInfo(c.file).fileName() + ": " + verdict);
        }
    };
    while (next < files.size() || !running.empty()) {
        while (int(running.size()) < jobs && next < files.size()) {
            Child c{std::make_unique<QProcess>(), std::make_unique<QTemporaryDir>(), files.at(next++)};
            c.process->setProcessChannelMode(QProcess::SeparateChannels);
            c.process->setStandardErrorFile(QProcess::nullDevice());
            c.process->start(QCoreApplication::applicationFilePath(), {"--one", c.file, c.work->path()});
            running.push_back(std::move(c));
        }
        for (size_t i = 0; i < running.size();) {
            if (running[i].process->waitForFinished(20) || running[i].process->state() == QProcess::NotRunning) {
                collect(running[i]);
                running.erase(running.begin() + qsizetype(i));
            } else {
                ++i;
            }
        }
    }
    log << "files " << files.size() << ", crashed or hung " << crashes << "\n";
    for (auto it = tally.cbegin(); it != tally.cend(); ++it) {
        log << it.key() << ":";
        for (auto k = it->cbegin(); k != it->cend(); ++k)
            log << " " << k.key() << " " << k.value();
        log << "\n";
    }
    for (auto it = faults.cbegin(); it != faults.cend(); ++it)
        for (const QString& f : *it)
            log << "  " << it.key() << " " << f << "\n";
    return 0;
}

// The cost of the check of the cross-reference table that comes with a document's first change:
// the first quarter turn of page 1 against the second, alternating, medians of `runs` opens.
int firstChange(const QString& file, int runs)
{
    if (!OVD_Init())
        return 2;
    QList<double> first, second;
    for (int i = 0; i < runs; ++i) {
        int code = -1;
        DocumentPtr doc = openDocument(file, code);
        Held<IPage> page(code == OVD_LOAD_SUCCESS ? doc->page(0) : nullptr);
        if (!page)
            return 1;
        QElapsedTimer timer;
        timer.start();
        page->setRotation(1);
        first.append(timer.nsecsElapsed() / 1e6);
        timer.restart();
        page->setRotation(2);
        second.append(timer.nsecsElapsed() / 1e6);
    }
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    std::printf("%s: first change %.2f ms, second %.2f ms (medians of %d)\n", qPrintable(file), first[runs / 2],
                second[runs / 2], runs);
    OVD_UnInit();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--first-change") == 0)
        return firstChange(QString::fromLocal8Bit(argv[2]), 7);
    if (argc >= 4 && std::strcmp(argv[1], "--one") == 0)
        return exerciseOne(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    QCoreApplication app(argc, argv);
    QStringList given = app.arguments().mid(1);
    int mutants = 60;
    if (!given.isEmpty() && given.first().startsWith("--mutants=")) {
        mutants = given.takeFirst().mid(10).toInt();
    }
    return survey(given, mutants);
}
