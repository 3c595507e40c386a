// The conversion library and its worker, end to end: every target from one fixture, each output
// judged by outside tools.

#include "ConvertFixture.h"

#include <quorvex/Quorvex.h>

#include <QDir>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

namespace {

// Gives back standard output only, so what a tool prints on standard error never reaches a
// comparison. Tests that judge the tool itself pass `exitCode`; the others judge the bytes.
QByteArray runTool(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    // The wait is capped at two minutes. A tool still running then is killed when `process` goes
    // out of scope, and the caller gets what it had printed so far.
    process.waitForFinished(120000);
    // A tool that crashed is reported as -1, because its exit code means nothing then and must not
    // pass for the 0 the callers compare with.
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

// `-p` writes the entry's bare bytes to standard output without the names unzip otherwise prints.
// An entry that is not in the archive gives no bytes on standard output, so the callers'
// `contains` checks fail.
QByteArray zipEntry(const QString& zip, const QString& entry) { return runTool("unzip", {"-p", zip, entry}); }

// The old binary Office formats share one container, known by its first eight bytes. This tells
// DOC, XLS and PPT from a zip-based file under the same name, but not from one another.
bool isOleFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(8) == QByteArray::fromHex("D0CF11E0A1B11AE1");
}

// What the callback saw during one conversion: `states` holds the reported states in the order
// they arrived, so the last one is how the job ended.
struct Run {
    int result = -1;
    QList<int> states;
};

// The callback has no parameter for the caller's own data, so the run being recorded is found
// through this global. It is set only while convert() is inside run(), hence two conversions must
// not overlap in this process.
Run* g_run = nullptr;

void recordCallback(int state, double, bool*)
{
    if (g_run)
        g_run->states.append(state);
}

} // namespace

// The Office program runs only the Office targets; the rest is checked by the fast one.
#ifdef OFFICE_TARGETS
#define FAST_ONLY() QSKIP("checked by tst_quorvex")
#else
// The empty loop makes the macro one statement that needs its semicolon, just like QSKIP in the
// other branch. QSKIP returns from the function it stands in, so the macro belongs in the test
// function itself, ahead of any work.
#define FAST_ONLY() do {} while (false)
#endif

// Qt Test calls the private slots in the order they are declared, initTestCase() first, and runs a
// test once per row of the slot with the same name plus `_data`. Most tests get a configured
// object from converter(), set options on it, and hand it to convert(), which fills in the paths
// and runs it.
class TestQuorvex final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void targets_data();
    void targets();
    void passwordNeverOnCommandLine();
    void failures_data();
    void failures();
    void cancelEndsOnlyOurChild_data();
    void cancelEndsOnlyOurChild();
    void officeKeptForABatch();
    void pdfaKeepsOutlineAndInfo();
    void originalDpiAndCompressedTiff();

private:
    // Each call makes a new converter, so a password, page range or time limit set by one test
    // cannot carry over into the next.
    std::unique_ptr<IPdfConverter> converter();
    int convert(IPdfConverter& c, int target, const QString& input, const QString& output, Run* run = nullptr);

    // Shared by all tests and removed with the test object. It holds the inputs and the log
    // folder; outputs go to a temporary folder of their own in each test.
    QTemporaryDir m_dir;
    QString m_input;
};

void TestQuorvex::initTestCase()
{
    // Test mode moves the QStandardPaths locations away from the user's own settings and caches.
    // It has to be on before anything asks for such a path, so it comes first.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    m_input = m_dir.filePath("report.pdf");
    QVERIFY(convertfixture::write(m_input));
}

std::unique_ptr<IPdfConverter> TestQuorvex::converter()
{
    std::unique_ptr<IPdfConverter> c(CreatePdfConverter(1));
    const QString dir = QStringLiteral(CONVERT_WORKER_DIR);
    // Paths cross the interface as a UTF-16 pointer and a length. size() counts UTF-16 units, not
    // characters, which is the count that belongs to utf16().
    c->setPluginDir(reinterpret_cast<const char16_t*>(dir.utf16()), int(dir.size()));
    const QString log = m_dir.filePath("log");
    c->setLogDir(reinterpret_cast<const char16_t*>(log.utf16()), int(log.size()));
    c->setCallback(recordCallback);
    return c;
}

// Returns the library's result code, 0 for success. Options and password must already be set on
// `c`; only the input, the output and the target are set here.
int TestQuorvex::convert(IPdfConverter& c, int target, const QString& input, const QString& output, Run* run)
{
    c.setInputFormat(0);
    c.setInputPath(reinterpret_cast<const char16_t*>(input.utf16()), int(input.size()));
    c.setOutputPath(reinterpret_cast<const char16_t*>(output.utf16()), int(output.size()));
    // A caller that does not care about the states still gets them collected, in a local that is
    // gone afterwards. That is why `g_run` is reset before returning: a late callback would
    // otherwise write into a dead object.
    Run local;
    g_run = run ? run : &local;
    const int result = c.run(target);
    g_run = nullptr;
    return result;
}

void TestQuorvex::targets_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("suffix");
    // Indexed by the code, as are `libraryTarget` and the switch in targets(). A new format needs
    // an entry at the same index in each, and its code in one of the two lists below.
    const char* suffixes[] = {"docx", "doc", "xlsx", "xls", "pptx", "ppt", "jpg", "jpeg",
                              "png",  "bmp", "tiff", "txt", "rtf",  "epub", "pdf"};
#ifdef OFFICE_TARGETS
    const QList<int> codes{1, 2, 3, 4, 5, 12, 13};
#else
    const QList<int> codes{0, 6, 7, 8, 9, 10, 11, 14};
#endif
    // The row name joins both, for example "7-jpeg", so one format can be picked on the command
    // line of the test program.
    for (int code : codes)
        QTest::addRow("%d-%s", code, suffixes[code]) << code << QString::fromLatin1(suffixes[code]);
}

// The options each target's converter sets, as the conversion front end sets them.
void TestQuorvex::targets()
{
    QFETCH(int, code);
    QFETCH(QString, suffix);
    // Several codes share one library target: DOCX, DOC, TXT and RTF (0, 1, 11, 12) all go to
    // target 1, and the five image codes 6 to 10 to target 4. The target decides which options
    // class the casts below may use.
    static const int libraryTarget[] = {1, 1, 2, 2, 3, 3, 4, 4, 4, 4, 4, 1, 1, 6, 7};
    // This and `imageDpi` cover the image codes only and are read at `code - 6`: PNG is code 8, so
    // index 2, which gives format 3 at 100 dpi.
    static const int imageFormat[] = {1, 2, 3, 0, 4};
    static const int imageDpi[] = {150, 72, 100, 72, 96};
    auto c = converter();
    const int target = libraryTarget[code];
    ConvertOptions* options = c->options(target);
    QVERIFY(options);
    QTemporaryDir out;
    QString output = out.filePath("report." + suffix);
    // DOCX and DOC both get format 1 and differ here only in the suffix of the output path; TXT
    // gets 2 and RTF 3.
    if (target == 1)
        static_cast<WordOptions*>(options)->setWordFormat(code == 11 ? 2 : code == 12 ? 3 : 1);
    // An image job writes one file per page, so its output is a folder and the file names are
    // built from the image name. The trailing slash matters below, where page names are appended
    // to `output` directly.
    if (target == 4) {
        output = out.filePath("report/");
        QVERIFY(QDir().mkpath(output));
        auto* image = static_cast<ImageOptions*>(options);
        const QString name = "report";
        image->setImageName(reinterpret_cast<const char16_t*>(name.utf16()), int(name.size()));
        image->setImageFormat(imageFormat[code - 6]);
        image->setDpi(imageDpi[code - 6]);
    }
    if (target == 7)
        static_cast<PdfAOptions*>(options)->SetPdfAAbility(3);
    options->setPageRange(1, 2);
    Run run;
    QCOMPARE(convert(*c, target, m_input, output, &run), 0);
    // A job that succeeds has to end on state 0, whatever it reported on the way. failures()
    // expects 2 at the same place.
    QCOMPARE(run.states.last(), 0);

    switch (code) {
    case 0: {
        // Starts at -1 so that the comparison with 0 can only pass on a value runTool() has
        // stored. `unzip -t` checks the sums of all entries.
        int exit = -1;
        runTool("unzip", {"-t", output}, &exit);
        QCOMPARE(exit, 0);
        const QByteArray xml = zipEntry(output, "word/document.xml");
        // The words come from the heading, from a table cell and from page 2, so a job that lost
        // the table or stopped after the first page fails.
        for (const char* word : {"Quarterly", "Apples", "Second"})
            QVERIFY2(xml.contains(word), word);
        break;
    }
    case 1: case 3: case 5:
        QVERIFY(isOleFile(output));
        break;
    case 2: {
        QTemporaryDir csvDir;
        // A profile of its own keeps a LibreOffice that is already running on another profile from
        // taking over this request.
        const QString profile = "-env:UserInstallation=" + QUrl::fromLocalFile(m_dir.filePath("lo-check")).toString();
        runTool("/usr/bin/soffice", {"--headless", "--norestore", profile, "--convert-to", "csv", "--outdir",
                                     csvDir.path(), output});
        QFile csv(csvDir.filePath("report.csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QByteArray text = csv.readAll();
        // Whole rows are compared, not single words: the three cells must sit in neighbouring
        // columns of the same row, and 3.5 must have kept its value.
        QVERIFY2(text.contains("Item,Qty,Price") && text.contains("Apples,12,3.5"), text.constData());
        break;
    }
    case 4: {
        const QByteArray slide = zipEntry(output, "ppt/slides/slide1.xml");
        QVERIFY(slide.contains("Quarterly"));
        break;
    }
    case 6: case 7: case 8: case 9: case 10: {
        const int dpi = imageDpi[code - 6];
        // The page is 612 x 792 points at 72 to the inch. At 150 dpi that is 612 * 150 / 72 = 1275
        // by 1650 pixels, at 96 dpi 816 by 1056.
        const QSize expected(qRound(612.0 * dpi / 72), qRound(792.0 * dpi / 72));
        for (int page = 1; page <= 2; ++page) {
            QImageReader reader(QStringLiteral("%1report_%2.%3").arg(output).arg(page).arg(suffix));
            QCOMPARE(reader.size(), expected);
        }
        // Exactly the two pages: a leftover temporary file in the folder counts as a failure too.
        QCOMPARE(QDir(output).entryList(QDir::Files).size(), 2);
        break;
    }
    case 11: {
        QFile txt(output);
        QVERIFY(txt.open(QIODevice::ReadOnly));
        // Compared byte for byte with MuPDF's own text output for the same input, so line ends and
        // page breaks have to agree as well.
        QCOMPARE(txt.readAll(), runTool("mutool", {"draw", "-F", "txt", "-o", "-", m_input}));
        break;
    }
    case 12: {
        QFile rtf(output);
        QVERIFY(rtf.open(QIODevice::ReadOnly));
        const QByteArray text = rtf.readAll();
        QVERIFY(text.startsWith("{\\rtf"));
        QVERIFY(text.contains("Quarterly"));
        break;
    }
    case 13: {
        QFile epub(output);
        QVERIFY(epub.open(QIODevice::ReadOnly));
        // A zip entry starts with a 30-byte header, followed by its name and then its data. With
        // an 8-byte name and no extra field the data begins at 38, and the type's 20 bytes end at
        // 58, within the 60 read here.
        const QByteArray head = epub.read(60);
        // The first entry is "mimetype", stored (method 0), holding the EPUB type.
        QCOMPARE(head.mid(30, 8), QByteArray("mimetype"));
        QCOMPARE(quint8(head[8]), quint8(0));
        QCOMPARE(head.mid(38, 20), QByteArray("application/epub+zip"));
        break;
    }
    case 14: {
        const QByteArray xmp = runTool("mutool", {"show", "-b", output, "Root/Metadata"});
        // XMP may hold a property as an element or as an attribute. The pattern takes both,
        // `pdfaid:part>2` as well as `pdfaid:part="2"`.
        QVERIFY(QRegularExpression("pdfaid:part(>|=['\"])2").match(QString::fromUtf8(xmp)).hasMatch());
        QVERIFY(QRegularExpression("pdfaid:conformance(>|=['\"])B").match(QString::fromUtf8(xmp)).hasMatch());
        const QByteArray root = runTool("mutool", {"show", output, "Root"});
        QVERIFY(root.contains("/OutputIntents"));
        int exit = -1;
        runTool("qpdf", {"--check", output}, &exit);
        QCOMPARE(exit, 0);
        break;
    }
    }
}

namespace {

// Every process's command line, read while a job runs.
class CommandLineWatch final {
public:
    // Scanning starts at once on a thread of its own, because the conversion blocks the thread
    // that starts it. Between scans it sleeps 10 ms.
    explicit CommandLineWatch(QByteArray needle) : m_needle(std::move(needle))
    {
        m_thread = std::thread([this] {
            while (!m_stop) {
                scan();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~CommandLineWatch() { stop(); }
    void stop()
    {
        m_stop = true;
        // stop() runs twice when a test calls it and the destructor follows; only the first call
        // finds a thread to join. The join in the destructor is needed, since destroying a running
        // std::thread ends the program.
        if (m_thread.joinable())
            m_thread.join();
    }
    bool found() const { return m_found; }
    // Call this only after stop(): the set has no lock, and the join is what makes the watch
    // thread's entries visible here. `found()` reads an atomic and has no such condition.
    bool sawChild(const QByteArray& name) const { return m_seen.contains(name); }

private:
    void scan()
    {
        for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
            QFile file("/proc/" + pid + "/cmdline");
            // A process may end between the listing and this open. It is then skipped, not treated
            // as an error.
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = file.readAll();
            // The arguments are separated by zero bytes, but the password is a single argument and
            // therefore stands in the line unbroken.
            if (line.contains(m_needle))
                m_found = true;
            for (const QByteArray name : {QByteArray("orvendel-convert"), QByteArray("/usr/bin/gs")})
                if (line.startsWith(name) || line.contains("/" + name))
                    m_seen.insert(name);
        }
    }

    QByteArray m_needle;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_found{false};
    QSet<QByteArray> m_seen; // written by the watch thread only until stop()
    std::thread m_thread;
};

// Signal 0 sends nothing and only asks whether the process exists. The check for a positive pid is
// needed because kill() takes 0 and negative numbers as process groups. An ended child that nobody
// has waited for still counts as alive.
bool processAlive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

} // namespace

// The password reaches the worker on its standard input; no command line ever holds it, also
// not that of Ghostscript, which gets a decrypted copy.
void TestQuorvex::passwordNeverOnCommandLine()
{
    FAST_ONLY();
    const QString locked = m_dir.filePath("locked.pdf");
    const QByteArray password = "Pw-7f3kq9-unique";
    int exit = -1;
    // qpdf takes the password as an argument, so it must have finished before the watch below
    // starts; otherwise the watch would find the password there.
    runTool("qpdf", {"--encrypt", password, "owner-7f3kq9", "256", "--", m_input, locked}, &exit);
    QCOMPARE(exit, 0);
    auto c = converter();
    c->setPassword(password.constData(), int(password.size()));
    c->options(7)->setPageRange(1, 2);
    QTemporaryDir out;
    CommandLineWatch watch(password);
    QCOMPARE(convert(*c, 7, locked, out.filePath("locked.pdf")), 0);
    watch.stop();
    // Proves that the watch looked while the worker was running. Without it, a watch that saw
    // nothing at all would pass the next check.
    QVERIFY(watch.sawChild("orvendel-convert"));
    QVERIFY(!watch.found());
    QVERIFY(QFile::exists(out.filePath("locked.pdf")));
}

void TestQuorvex::failures_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("firstPage");
    QTest::addColumn<bool>("missingFolder");
    QTest::addColumn<int>("expected");
    // The columns after the row name are input, password, target, first page, missing folder and
    // expected result. Pages run from the first page to the end, so 5 lies past the end of the
    // two-page report.
    QTest::newRow("wrong password") << "locked.pdf" << "nope" << 1 << 1 << false << 4;
    QTest::newRow("no password") << "locked.pdf" << "" << 4 << 1 << false << 4;
    QTest::newRow("range past the end") << "report.pdf" << "" << 1 << 5 << false << 6;
    QTest::newRow("no tables") << "plain.pdf" << "" << 2 << 1 << false << 8;
    QTest::newRow("damaged") << "damaged.pdf" << "" << 1 << 1 << false << 17;
    QTest::newRow("output folder missing") << "report.pdf" << "" << 1 << 1 << true << 18;
}

void TestQuorvex::failures()
{
    FAST_ONLY();
    QFETCH(QString, input);
    QFETCH(QString, password);
    QFETCH(int, target);
    QFETCH(int, firstPage);
    QFETCH(bool, missingFolder);
    QFETCH(int, expected);
    // The inputs are made by the first row that gets here and reused by the others. `locked.pdf`
    // is written again with a different password, which none of the rows supplies.
    if (!QFile::exists(m_dir.filePath("plain.pdf"))) {
        QVERIFY(TestPdf().addPage().addText(72, 720, 12, "Only a line of text").write(m_dir.filePath("plain.pdf")));
        QFile damaged(m_dir.filePath("damaged.pdf"));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        // Only the header line is that of a PDF; there are no objects and no cross-reference table
        // behind it.
        damaged.write("%PDF-1.7\nthis is not a document\n");
        damaged.close();
        runTool("qpdf", {"--encrypt", "right", "owner", "256", "--", m_input, m_dir.filePath("locked.pdf")});
    }
    auto c = converter();
    const QByteArray pw = password.toUtf8();
    c->setPassword(pw.constData(), int(pw.size()));
    c->options(target)->setPageRange(firstPage, -1);
    QTemporaryDir out;
    // The missing folder is `gone`, which is never created. For images the folder has to exist, so
    // it is made below and the row fails for its password alone.
    const QString output = missingFolder ? out.filePath("gone/out.docx") : out.filePath(target == 4 ? "img/" : "out.x");
    if (target == 4)
        QDir().mkpath(output);
    Run run;
    QCOMPARE(convert(*c, target, m_dir.filePath(input), output, &run), expected);
    QCOMPARE(run.states.last(), 2);
    // A failed job must not leave a partial or hidden temporary file beside the output path.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// Cancelling and running out of time end our child and its group, and only them: a process of
// the same name that is not ours lives on.
void TestQuorvex::cancelEndsOnlyOurChild_data()
{
    QTest::addColumn<bool>("byTimeout");
    QTest::newRow("abort") << false;
    QTest::newRow("time-out") << true;
}

void TestQuorvex::cancelEndsOnlyOurChild()
{
    FAST_ONLY();
    QFETCH(bool, byTimeout);
    QProcess decoy; // same program, waiting for a job that never comes
    // Its standard input stays open and nothing is written to it, so it keeps waiting through the
    // whole test.
    decoy.start(QStringLiteral(CONVERT_WORKER_DIR) + "/orvendel-convert", {"--job-on-stdin"});
    QVERIFY(decoy.waitForStarted());

    auto c = converter();
    auto* image = static_cast<ImageOptions*>(c->options(4));
    // At 1200 dpi a page is 10200 by 13200 pixels, enough work for the job to be still running
    // when it is cancelled.
    image->setDpi(1200);
    image->setImageFormat(3);
    if (byTimeout)
        c->setTimeout(300);
    QTemporaryDir out;
    std::atomic<int> result{-1};
    qint64 child = 0;
    std::thread job([&] { result = convert(*c, 4, m_input, out.path() + "/", nullptr); });
    // Also stops waiting when the job has ended without a child being seen, so that case fails at
    // the next line instead of after 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT((child = c->childPid()) != 0 || result != -1, 20000);
    QVERIFY(child != 0);
    if (!byTimeout)
        c->abort();
    // Joined before anything is checked: by the time run() returns, the child must be gone, not
    // merely told to stop.
    job.join();
    QCOMPARE(result.load(), byTimeout ? 3 : 2);
    QVERIFY(!processAlive(child));
    QCOMPARE(decoy.state(), QProcess::Running);
    decoy.kill();
    decoy.waitForFinished();
}

namespace {

// LibreOffice processes running on this process's private profile.
QList<qint64> officesOnOurProfile()
{
    QList<qint64> found;
    // The profile appears on the command line as a file URL, so the path is brought to the same
    // encoded form before comparing. The name alone would also count offices on other profiles,
    // such as the user's own.
    const QByteArray profile = QUrl::fromLocalFile(quorvex::libreOfficeProfile()).toString(QUrl::FullyEncoded).toUtf8();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!number || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = cmdline.readAll();
        if (line.contains("soffice.bin") && line.contains(profile))
            found << pid;
    }
    return found;
}

} // namespace

// A batch keeps one LibreOffice: its jobs are handed to it, it outlives each of them, and the
// release ends it with nothing left on the profile.
void TestQuorvex::officeKeptForABatch()
{
#ifndef OFFICE_TARGETS
    QSKIP("checked by tst_quorvex_office");
#endif
    quorvex::holdOffice();
    const qint64 office = quorvex::officePid();
    QVERIFY(office > 0);
    auto c = converter();
    QTemporaryDir out;
    for (const QString& name : {QStringLiteral("first.doc"), QStringLiteral("second.doc")}) {
        QCOMPARE(convert(*c, 1, m_input, out.filePath(name)), 0);
        QVERIFY(isOleFile(out.filePath(name)));
        // The pid shows that the office was not restarted between jobs, the count that no second
        // one was started beside it.
        QCOMPARE(quorvex::officePid(), office);
        QCOMPARE(officesOnOurProfile().size(), 1);
    }
    quorvex::releaseOffice();
    QCOMPARE(quorvex::officePid(), 0);
    QVERIFY(!processAlive(office));
    QTRY_VERIFY(officesOnOurProfile().isEmpty());
}

// R-intro as PDF/A: its bookmarks, its links and its document information come along.
void TestQuorvex::pdfaKeepsOutlineAndInfo()
{
    FAST_ONLY();
    const QString intro = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");
    if (!QFile::exists(intro))
        QSKIP("r-doc-pdf is not installed");
    auto c = converter();
    QTemporaryDir out;
    const QString output = out.filePath(QStringLiteral("intro-a.pdf"));
    // No page range is set here, so this covers the whole manual.
    QCOMPARE(convert(*c, 7, intro, output), 0);
    const auto outlineEntries = [](const QString& file) {
        return QString::fromUtf8(runTool(QStringLiteral("/usr/bin/mutool"),
                                         {QStringLiteral("show"), file, QStringLiteral("outline")}))
            .count(QLatin1Char('\n'));
    };
    const int entries = outlineEntries(intro);
    // A floor for the source, because the next line compares two counts: if mutool printed nothing
    // for both files, 0 would equal 0 and prove nothing. The links below have one for the same
    // reason.
    QVERIFY(entries > 100);
    QCOMPARE(outlineEntries(output), entries);
    // The links, read by MuPDF: the same places leading to the same pages and addresses.
    const QString script = out.filePath(QStringLiteral("links.js"));
    {
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "var doc = new Document(scriptArgs[0]);\n"
            "for (var i = 0; i < doc.countPages(); ++i) {\n"
            "  var links = doc.loadPage(i).getLinks();\n"
            "  for (var j = 0; j < links.length; ++j) {\n"
            "    var uri = links[j].uri;\n"
            "    var to = uri.charAt(0) == '#' ? 'page ' + doc.resolveLink(uri).page : uri;\n"
            "    print(i + ' ' + Math.round(links[j].bounds[0]) + ' ' + Math.round(links[j].bounds[1]) + ' ' + to);\n"
            "  }\n}\n");
    }
    // One line per link: page index from 0, left and top edge, then `page N` or an address. Edges
    // are rounded so that tiny shifts do not count, and inner links are resolved to a page because
    // the two files may name the same destination differently.
    const auto linksOf = [&script](const QString& file) {
        return QString::fromUtf8(runTool(QStringLiteral("/usr/bin/mutool"), {QStringLiteral("run"), script, file}))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    const QStringList links = linksOf(intro);
    QVERIFY(links.size() > 500);
    QCOMPARE(linksOf(output), links);
    QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/qpdf"), {QStringLiteral("--check"), output}), 0);
    const QString info = QString::fromUtf8(runTool(QStringLiteral("/usr/bin/pdfinfo"), {output}));
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Creator:\\s+TeX"))), qPrintable(info));

    // Pages 1-20 only, and an encrypted copy: the bookmarks of those pages and the information
    // stay as well.
    const QString locked = out.filePath(QStringLiteral("locked.pdf"));
    QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/qpdf"),
                               {QStringLiteral("--encrypt"), QStringLiteral("walk"), QStringLiteral("owner"),
                                QStringLiteral("256"), QStringLiteral("--"), intro, locked}),
             0);
    struct Case {
        QString input;
        QByteArray password;
        int first;
        int last;
    };
    for (const Case& run : {Case{intro, {}, 1, 20}, Case{locked, "walk", -1, -1}}) {
        auto part = converter();
        part->setPassword(run.password.constData(), int(run.password.size()));
        part->options(7)->setPageRange(run.first, run.last);
        const QString result = out.filePath(QStringLiteral("part-a.pdf"));
        // Both cases write to the same path. Removing the old file makes sure that what is
        // examined below came from this run.
        QFile::remove(result);
        QCOMPARE(convert(*part, 7, run.input, result), 0);
        const int kept = outlineEntries(result);
        // With -1 as the range the whole document is converted and all bookmarks must stay. With
        // pages 1 to 20 some must be left, but not all of them.
        QVERIFY2(run.first < 0 ? kept == entries : kept > 10 && kept < entries,
                 qPrintable(QStringLiteral("%1 of %2 entries").arg(kept).arg(entries)));
        const QString partInfo = QString::fromUtf8(runTool(QStringLiteral("/usr/bin/pdfinfo"), {result}));
        QVERIFY2(partInfo.contains(QRegularExpression(QStringLiteral("Creator:\\s+TeX"))), qPrintable(partInfo));
        if (run.first < 0) {
            QCOMPARE(linksOf(result), links);
            continue;
        }
        QVERIFY2(partInfo.contains(QRegularExpression(QStringLiteral("Pages:\\s+20\\n"))), qPrintable(partInfo));
        // The range keeps its pages' links to addresses and to pages inside it.
        QStringList inside;
        for (const QString& link : links) {
            const QStringList parts = link.split(QLatin1Char(' '));
            // Page numbers here count from 0, so below 20 means pages 1 to 20. "3 72 500 page 12"
            // stays and "3 72 500 page 45" goes. Field 4 is read only after `page`, as an address
            // ends at field 3. The range starts at page 1, so indices need no shift.
            if (parts.at(0).toInt() < 20 && (parts.at(3) != QLatin1String("page") || parts.at(4).toInt() < 20))
                inside << link;
        }
        QVERIFY(inside.size() > 20);
        QCOMPARE(linksOf(result), inside);
    }
}

// Without a resolution a 300 dpi scan's page comes out at 300 dpi, and a TIFF is compressed.
void TestQuorvex::originalDpiAndCompressedTiff()
{
    FAST_ONLY();
    const QString picture = m_dir.filePath(QStringLiteral("scan300.png"));
    const QString scan = m_dir.filePath(QStringLiteral("scan300.pdf"));
    // 1275 by 1650 pixels at 300 dpi make a page of 4.25 by 5.5 inches, or 306 by 396 points.
    // Drawn at 72 dpi it would come out at 306 by 396 pixels, so the size check below tells the
    // resolutions apart.
    QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/convert"),
                               {QStringLiteral("-units"), QStringLiteral("PixelsPerInch"), QStringLiteral("-density"),
                                QStringLiteral("300"), QStringLiteral("-size"), QStringLiteral("1275x1650"),
                                QStringLiteral("plasma:"), picture}),
             0);
    QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/mutool"),
                               {QStringLiteral("convert"), QStringLiteral("-o"), scan, picture}),
             0);
    for (const int format : {3, 4}) {
        auto c = converter();
        auto* image = static_cast<ImageOptions*>(c->options(4));
        const QString name = QStringLiteral("scan");
        image->setImageName(reinterpret_cast<const char16_t*>(name.utf16()), int(name.size()));
        image->setImageFormat(format);
        // 0 stands for no resolution chosen, which leaves it to the library to take that of the
        // scan.
        image->setDpi(0);
        QTemporaryDir out;
        const QString folder = out.filePath(QStringLiteral("pages/"));
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(convert(*c, 4, scan, folder), 0);
        const QStringList files = QDir(folder).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        const QString file = QDir(folder).filePath(files.first());
        QCOMPARE(QImageReader(file).size(), QSize(1275, 1650));
        if (file.endsWith(QLatin1String(".tiff")) || file.endsWith(QLatin1String(".tif")))
            QCOMPARE(QString::fromUtf8(runTool(QStringLiteral("/usr/bin/identify"),
                                               {QStringLiteral("-format"), QStringLiteral("%C"), file})),
                     QStringLiteral("LZW"));
    }
}

QTEST_GUILESS_MAIN(TestQuorvex)
#include "tst_quorvex.moc"
