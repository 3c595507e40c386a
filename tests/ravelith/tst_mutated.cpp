// A folder of mutated files through open, render, text and save. Each file runs in a child
// process (this program, started with --exercise) under a time limit, so that a hang or a
// crash names its file instead of stopping the whole run.

#include "EngineTestUtil.h"

#include "content/ContentCheck.h"

#include <DamagedPdf.h>
#include <TestPdf.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstring>

using namespace enginetest;

namespace {

// Counts per base document, so a run with all three bases asks DamagedPdf::mutated for 90 files
// three times.
constexpr int kMutantsPerBase = 90;
constexpr int kPagesPerFile = 3;
constexpr int kThumbSize = 160;
// Far above what any of these small files needs even on a loaded machine: reaching it means
// the engine does not come back.
constexpr int kFileLimitMs = 20000;

// The same document with object streams and a cross-reference stream, when qpdf is there.
QByteArray objectStreamBase(const QString& folder)
{
    // Neither name starts with "m", so the m*.pdf filter in exerciseFolder passes over both helper
    // files although they lie in the same folder as the mutants.
    const QString plain = folder + QStringLiteral("/plain-base.pdf");
    const QString packed = folder + QStringLiteral("/packed-base.pdf");
    QFile file(plain);
    if (!file.open(QIODevice::WriteOnly) || file.write(TestPdf::simple(4)) < 0)
        return {};
    file.close();
    QProcess qpdf;
    // A qpdf that is not installed makes waitForFinished fail, and a nonzero exit code counts the
    // same: both give an empty array, which initTestCase takes as "leave this base out".
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--object-streams=generate"), plain, packed});
    if (!qpdf.waitForFinished(30000) || qpdf.exitCode() != 0)
        return {};
    QFile out(packed);
    return out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
}

void renderThumbnail(IPage* page)
{
    const float w = page->width();
    const float h = page->height();
    // Comparisons with NaN are false, so a NaN, negative, zero or huge size falls back to a square
    // of kThumbSize instead of reaching the float to int casts. A 612 x 792 page gives 123 x 160;
    // for a very thin page max(1, ...) keeps the short side from becoming 0.
    const bool sane = w > 0 && h > 0 && w < 1e6f && h < 1e6f;
    const int width = sane ? std::max(1, int(kThumbSize * w / std::max(w, h))) : kThumbSize;
    const int height = sane ? std::max(1, int(kThumbSize * h / std::max(w, h))) : kThumbSize;
    Held<IMatrix> matrix(OVD_CreateMatrix(1, 0, 0, 1, 0, 0));
    (void)page->displayMatrix(matrix.get(), 0, 0, width, height, 0);
    Held<IRenderContext> context(OVD_CreateRenderContext());
    // Locals are destroyed in reverse order, so the renderer goes before the device, and the
    // device before the bitmap attached to it. Keep the declarations in this order.
    Held<IDIBitmap> bitmap(OVD_CreateDIBitmap(2, width, height));
    Held<IFGERDevice> device(OVD_CreateFGERDevice());
    Held<IProgressiveRenderer> renderer(OVD_CreateProgressiveRenderer());
    bitmap->fillRect(0, 0, width, height, 0xFFFFFFFF);
    (void)device->attach(bitmap.get());
    (void)context->addPage(page, matrix.get());
    (void)renderer->startRendering(context.get(), device.get(), OVD_COLOR_NORMAL, 0xFF000000, 0, nullptr);
    if (IAnnotManager* annots = page->annotManager(); annots && annots->count() > 0)
        (void)annots->drawAnnots(device.get(), matrix.get());
}

// Paragraphs, objects and the unedited write-back of the content model.
QString readContent(IPage* page)
{
    Held<ILayout> layout(OVD_CreateLayout());
    // A layout that does not attach is accepted and the objects are still walked. Once it
    // attaches, each paragraph has to have bounds; the other results are dropped because those
    // calls only have to come back.
    if (layout->attach(page)) {
        for (int i = 0; i < layout->paragraphCount(); ++i) {
            IParagraph* p = layout->paragraph(i);
            PDSDK_FloatQuad quad;
            if (!p || !p->bounds(quad))
                return QStringLiteral("paragraph %1 without a frame").arg(i);
            (void)p->text(-1, -1);
            (void)p->charIndexAt(quad.p[2].x, quad.p[2].y);
            (void)p->selectionRectCount(-1, -1);
        }
    }
    for (int i = 0; i < page->objectCount(); ++i) {
        Held<IPageObject> object(page->object(i));
        PDSDK_FloatBox box;
        if (object)
            (void)object->box(box);
    }
    std::vector<std::string> serialised, decoded;
    // The comparison counts only when contentStreams succeeds. It covers the number of streams as
    // well as the bytes of each.
    if (ravelith::content::contentStreams(page, serialised, decoded) && serialised != decoded)
        return QStringLiteral("content written back differs");
    return {};
}

void readText(IPage* page)
{
    Held<ITextPage> text(page->textPage());
    // The count check keeps the second argument of text() from becoming -1 on a page without
    // characters.
    if (text && text->load() && text->charCount() > 0)
        (void)text->text(0, text->charCount() - 1);
}

// Open, render, text, save; a save reported as done must reopen with the same pages.
// Returns an empty text when all went as it should, else what did not.
QString exerciseFile(const QString& path, const QString& savePath)
{
    int code = -1;
    DocumentPtr doc = open(path, code);
    // A damaged file may be refused, but only with one of the known load codes. Those refusals
    // return an empty text just below; a code outside the range is a problem.
    if (code < OVD_LOAD_SUCCESS || code > OVD_LOAD_OTHER_SECURITY)
        return QStringLiteral("load result %1").arg(code);
    if (code != OVD_LOAD_SUCCESS)
        return {};
    const int pages = doc->pageCount();
    if (pages <= 0)
        return QStringLiteral("opened with no page");
    // A page that cannot be fetched is skipped without a report, since damage may well have
    // destroyed it. The page count itself is compared again after the save.
    for (int i = 0; i < std::min(pages, kPagesPerFile); ++i) {
        Held<IPage> page(doc->page(i));
        if (!page)
            continue;
        (void)page->parse();
        renderThumbnail(page.get());
        readText(page.get());
        if (const QString problem = readContent(page.get()); !problem.isEmpty())
            return problem;
    }
    // A refused save is an accepted outcome. Only a result of 1 commits the engine to a file that
    // opens again with the same number of pages.
    if (saveAs(doc.get(), savePath) != 1)
        return {};
    int again = -1;
    DocumentPtr saved = open(savePath, again);
    QFile::remove(savePath);
    if (again != OVD_LOAD_SUCCESS || saved->pageCount() != pages)
        return QStringLiteral("saved file reopens with result %1 and %2 of %3 pages")
            .arg(again)
            .arg(saved->pageCount())
            .arg(pages);
    return {};
}

// The child's side: "begin <i>" before and "end <i> <problem>" after each file, from `first` on.
int exerciseFolder(const QString& folder, int first)
{
    if (!OVD_Init())
        return 2;
    // Sorting by name gives the order in which initTestCase wrote the files, because their numbers
    // are padded with zeros. The index printed here is therefore also the index into the parent's
    // m_files.
    const QStringList files = QDir(folder).entryList({QStringLiteral("m*.pdf")}, QDir::Files, QDir::Name);
    for (int i = first; i < files.size(); ++i) {
        std::printf("begin %d\n", i);
        // Output to a pipe is buffered, so without this flush a crash would lose the "begin" line
        // and the parent could not name the file.
        std::fflush(stdout);
        const QString problem = exerciseFile(QDir(folder).filePath(files.at(i)), folder + QStringLiteral("/saved.pdf"));
        std::printf("end %d %s\n", i, qPrintable(problem));
        std::fflush(stdout);
    }
    OVD_UnInit();
    return 0;
}

} // namespace

// The parent process only writes the mutants and watches; OVD_Init runs in the children alone.
// Each child works through the folder until it finishes, hangs or dies, and the next one starts
// behind the file that stopped it.
class TstMutated final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyFileComesBackInTime();

private:
    // Runs one child from file `first` on; returns the index to go on from.
    int runChild(int first, QStringList& problems);

    QTemporaryDir m_dir;
    // Variant names by file index: entry 12 describes m0012.pdf. Used to name a file in the
    // problem list.
    QStringList m_files;
};

void TstMutated::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QList<QByteArray> bases = {TestPdf::simple(3), TestPdf::annotatedSample()};
    const QByteArray packed = objectStreamBase(m_dir.path());
    if (!packed.isEmpty())
        bases.append(packed);
    else
        qWarning("qpdf is missing: no base with object streams");
    // Runs on across the bases, so that file numbers and positions in m_files stay equal.
    int n = 0;
    for (int b = 0; b < bases.size(); ++b) {
        for (const DamagedPdf::Variant& variant : DamagedPdf::mutated(bases.at(b), kMutantsPerBase, 7001 + b)) {
            QFile file(m_dir.filePath(QStringLiteral("m%1.pdf").arg(n++, 4, 10, QLatin1Char('0'))));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(variant.bytes), variant.bytes.size());
            m_files.append(variant.name);
        }
    }
}

int TstMutated::runChild(int first, QStringList& problems)
{
    QProcess child;
    // The child's error output goes straight to the console, which leaves its standard output to
    // the begin and end lines parsed below.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--exercise"), m_dir.path(), QString::number(first)});
    if (!child.waitForStarted(30000)) {
        problems.append(QStringLiteral("the child process does not start"));
        // Returning the full count ends the caller's loop, as another attempt would meet the same
        // obstacle.
        return m_files.size();
    }
    // The file begun but not yet ended, or -1 between files. `next` is the index after the last
    // file that ended.
    int current = -1;
    int next = first;
    QElapsedTimer timer;
    QByteArray pending;
    for (;;) {
        // Read before the output is fetched, so a child that exits in between gets one more round
        // and its last lines are still parsed before the loop ends.
        const bool running = child.state() != QProcess::NotRunning;
        if (running)
            child.waitForReadyRead(100);
        pending += child.readAllStandardOutput();
        // Only whole lines are taken; a partial one stays in `pending` until the rest arrives.
        // "end 12 load result 40" becomes index 12 and the problem "load result 40", while an
        // "end" line without a problem adds nothing.
        for (qsizetype eol = pending.indexOf('\n'); eol >= 0; eol = pending.indexOf('\n')) {
            const QList<QByteArray> words = pending.left(eol).split(' ');
            pending.remove(0, eol + 1);
            const int index = words.value(1).toInt();
            if (words.first() == "begin") {
                current = index;
                timer.restart();
            } else if (words.first() == "end") {
                const QString said = QString::fromUtf8(words.mid(2).join(' ')).trimmed();
                if (!said.isEmpty())
                    problems.append(m_files.value(index) + QStringLiteral(": ") + said);
                current = -1;
                next = index + 1;
            }
        }
        // The timer restarts with each "begin", so the limit holds per file and not for the whole
        // child. Testing `current` first also keeps elapsed() from being asked of a timer that
        // never started.
        if (current >= 0 && timer.elapsed() > kFileLimitMs) {
            problems.append(m_files.value(current) + QStringLiteral(": no answer within %1 ms").arg(kFileLimitMs));
            child.kill();
            child.waitForFinished(10000);
            return current + 1;
        }
        if (!running)
            break;
    }
    // The child is gone while a file was still open, so that file is blamed and the next child
    // starts behind it.
    if (current >= 0) {
        problems.append(m_files.value(current) + QStringLiteral(": the engine crashed"));
        return current + 1;
    }
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 ? m_files.size() : next;
}

void TstMutated::everyFileComesBackInTime()
{
    QStringList problems;
    for (int next = 0; next < m_files.size();) {
        const int after = runChild(next, problems);
        // A child that dies between files would otherwise be started at the same place forever.
        next = after > next ? after : next + 1;
    }
    // Checked after the loop, so one run lists every problem found and not just the first.
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
}

int main(int argc, char** argv)
{
    // Child mode is chosen before the application object exists and before QtTest could see the
    // arguments.
    if (argc >= 4 && std::strcmp(argv[1], "--exercise") == 0)
        return exerciseFolder(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    QCoreApplication app(argc, argv);
    TstMutated test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mutated.moc"
