// Runs the real program on the offscreen platform, in a temporary home.
#include "PdfTools.h"
#include "TestPdf.h"
#include "app/TempCopyRegistry.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class TestProgram final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void startsShowsItsWindowAndQuits();
    void leavesItsDataPrivate();
    void showsTheDocumentNamedOnTheCommandLine();
    void secondStartHandsOverAndLeavesTheFilesAlone();
    void twoStartsAtOnceEndInOneWindow();
    void namesThatAreNoUtf8OpenFromTheCommandLineAndAHandOver();
    void aStartRewritesOnlyTheStoresItChanges();
    void terminateSignalClosesTheDocumentsFirst();
    void killRightAfterCtrlSKeepsTheSave();
    void terminateSignalKeepsUnsavedEditsForTheNextStart();
    void secondStartBesideAFrozenProgramSaysSo();
    void userProgramHasNoTestHooks();
    void helpAndVersionPrintAndEnd_data();
    void helpAndVersionPrintAndEnd();
    void everyFileNamedOpensInATab();
    void startWithADocumentStillOffersKeptCopies();
    void startTakesTheProgramLockAndDropsOrphanedCopyEntries();
    void missingDocumentAtStartLeavesTheStartPage();
    void firstWindowFitsTheScreen_data();
    void firstWindowFitsTheScreen();
    void keptGeometryComesBackOnScreen_data();
    void keptGeometryComesBackOnScreen();

private:
    QProcessEnvironment environment(int quitMs) const;
    QString appData() const { return m_home->path() + QStringLiteral("/data/orvendel"); }
    QString logText() const;
    QString writeDocument(const QString& name) const;
    // A copy of the R manual in the home; empty when the manual is not installed.
    QString copyManual(const QString& name) const;
    // Runs the program until it quits by itself; the lines of its geometry dump.
    QStringList runForGeometry(QProcessEnvironment env) const;
    QString screenConfig(int width, int height) const;

    std::unique_ptr<QTemporaryDir> m_home;
};

// The test build prints what its window shows, a line each: "window", "shown <tab tip>" once a
// tab shows its document, "asked <texts>" for each dialog it answers. Reads what came so far into
// `seen` and waits for `line`.
bool waitSeen(QProcess& program, QByteArray& seen, const QString& line, int timeoutMs)
{
    const auto has = [&] {
        seen += program.readAllStandardOutput();
        return QString::fromUtf8(seen).split(QLatin1Char('\n')).contains(line);
    };
    return QTest::qWaitFor(has, timeoutMs) || has();
}

QStringList seenLines(QProcess& program, QByteArray& seen)
{
    seen += program.readAllStandardOutput();
    return QString::fromUtf8(seen).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestProgram::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    QFile::setPermissions(m_home->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QProcessEnvironment TestProgram::environment(int quitMs) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = m_home->path();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    env.insert(QStringLiteral("TMPDIR"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ORV_TEST_QUIT_MS"), QString::number(quitMs));
    env.insert(QStringLiteral("ORV_TEST_GRAB"), home + QStringLiteral("/window.png"));
    return env;
}

QString TestProgram::logText() const
{
    QString text;
    const QDir logs(appData() + QStringLiteral("/PdfLog"));
    for (const QString& name : logs.entryList({QStringLiteral("20*.log")}, QDir::Files, QDir::Name)) {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

QString TestProgram::writeDocument(const QString& name) const
{
    const QString path = m_home->path() + QLatin1Char('/') + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(TestPdf().addPage().addRect({100, 400, 500, 700}, Qt::red).addPage().build());
    return path;
}

void TestProgram::startsShowsItsWindowAndQuits()
{
    QProcess program;
    program.setProcessEnvironment(environment(1500));
    program.start(QStringLiteral(ORVENDEL_EXE), {});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    const QImage shot(m_home->path() + QStringLiteral("/window.png"));
    QVERIFY(!shot.isNull());
    QVERIFY(shot.width() >= 400 && shot.height() >= 300);
    // Some dark pixels: the window's text was drawn.
    int dark = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            dark += qGray(shot.pixel(x, y)) < 100 ? 1 : 0;
    QVERIFY(dark > 10);

    const QString log = logText();
    QVERIFY(log.contains(QStringLiteral("Application first startup.")));
    QVERIFY(log.contains(QStringLiteral("startup time")));
    QVERIFY(QFile::exists(appData() + QStringLiteral("/Settings.ini")));
    // What this build does not have (the Windows font, a crash reporter) is no fault to warn of.
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QStringLiteral("[WARNING]")))
            continue;
        for (const char* word : {"YaHei", "Bugsplat", "LogInterface", "crash"})
            QVERIFY2(!line.contains(QLatin1String(word), Qt::CaseInsensitive), qPrintable(line));
    }
    // Fontconfig's alias went in on the main thread, before anything read fontconfig.
    const QByteArray told = program.readAllStandardError();
    QVERIFY2(!told.contains("font alias") && !log.contains(QStringLiteral("font alias")), told.constData());
}

// The folder of an earlier version, open to everyone, is closed by the next run; every file a run
// with a document writes there (settings, history, cover, logs, copies) is the user's alone.
void TestProgram::leavesItsDataPrivate()
{
    QVERIFY(QDir().mkpath(appData()));
    QFile::setPermissions(appData(), QFile::permissions(appData()) | QFile::ReadOther | QFile::ExeOther);
    QFile old(appData() + QStringLiteral("/Settings.ini"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("[General]\nDeviceId=old\n");
    old.close();
    QFile::setPermissions(old.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);

    const QString document = writeDocument(QStringLiteral("private.pdf"));
    QProcess program;
    QProcessEnvironment env = environment(0);
    env.insert(QStringLiteral("ORV_TEST_EDIT_TITLE"), QStringLiteral("Kept to myself"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ORVENDEL_EXE), {document});
    // Edited (so a copy is written on the way out) and its cover made: the run has written what
    // it writes.
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += program.readAllStandardOutput()).contains("edited"), 30000);
    const QString cover = appData() + QStringLiteral("/cover");
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(cover).entryList({QStringLiteral("*.jpg")}, QDir::Files).isEmpty(), 30000);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);

    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    QCOMPARE(QFile::permissions(appData()), owner | QFile::ExeOwner | QFile::ExeUser);
    QVERIFY(QFile::exists(old.fileName()));
    QStringList seen;
    QDirIterator files(appData(), QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        seen << QDir(appData()).relativeFilePath(file);
        QVERIFY2(QFile::permissions(file) == owner, qPrintable(seen.last()));
    }
    for (const QString& kind : {QStringLiteral("PdfLog/"), QStringLiteral("cover/"), QStringLiteral("temp/")})
        QVERIFY2(!seen.filter(kind).isEmpty(), qPrintable(kind + QStringLiteral(" missing: ") + seen.join(' ')));
}

void TestProgram::showsTheDocumentNamedOnTheCommandLine()
{
    // A red square on the first page: the page view must show the rendered page, not a blank sheet.
    const QString document = m_home->path() + QStringLiteral("/shown.pdf");
    QFile file(document);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(TestPdf().addPage().addRect({100, 400, 500, 700}, Qt::red).addPage().build());
    file.close();

    QProcess program;
    program.setProcessEnvironment(environment(4000));
    program.start(QStringLiteral(ORVENDEL_EXE), {document});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);

    const QImage shot(m_home->path() + QStringLiteral("/window.png"));
    QVERIFY(!shot.isNull());
    int red = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2) {
            const QColor c = shot.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 60 && c.blue() < 60 ? 1 : 0;
        }
    QVERIFY2(red > 1000, qPrintable(QStringLiteral("red pixels: %1").arg(red)));
    QByteArray seen;
    QVERIFY(seenLines(program, seen).contains(QStringLiteral("shown ") + document));
}

// Each start names its document relative to its own working directory; the one window ends with
// both documents under absolute paths.
void TestProgram::secondStartHandsOverAndLeavesTheFilesAlone()
{
    const QString first = writeDocument(QStringLiteral("a.pdf"));
    QDir(m_home->path()).mkpath(QStringLiteral("x"));
    QDir(m_home->path()).mkpath(QStringLiteral("y"));
    const QString second = writeDocument(QStringLiteral("x/b.pdf"));
    const QString tabsDump = m_home->path() + QStringLiteral("/tabs.txt");

    QProcess primary;
    QProcessEnvironment env = environment(7000);
    env.insert(QStringLiteral("ORV_TEST_TABS"), tabsDump);
    primary.setProcessEnvironment(env);
    primary.setWorkingDirectory(m_home->path());
    primary.start(QStringLiteral(ORVENDEL_EXE), {QStringLiteral("a.pdf")});
    QByteArray seen;
    QVERIFY(waitSeen(primary, seen, QStringLiteral("shown ") + first, 20000));

    QFile settings(appData() + QStringLiteral("/Settings.ini"));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray settingsBefore = settings.readAll();
    settings.close();
    // The primary's engine may open its own log file at any moment (the font scan runs on its own
    // thread), so only the program's log files are compared.
    const auto programLogs = [this] {
        QStringList files = QDir(appData() + QStringLiteral("/PdfLog")).entryList(QDir::Files);
        files.removeIf([](const QString& name) { return name.startsWith(QStringLiteral("Ravelith-")); });
        return files;
    };
    const QStringList logsBefore = programLogs();

    QProcess secondStart;
    secondStart.setProcessEnvironment(environment(0));
    secondStart.setWorkingDirectory(m_home->path() + QStringLiteral("/y"));
    secondStart.start(QStringLiteral(ORVENDEL_EXE), {QStringLiteral("../x/b.pdf")});
    QVERIFY(secondStart.waitForFinished(20000));
    QCOMPARE(secondStart.exitCode(), 0);
    // A start that only hands its arguments over has nothing to say.
    QCOMPARE(secondStart.readAllStandardError(), QByteArray());

    QVERIFY(waitSeen(primary, seen, QStringLiteral("shown ") + second, 10000));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QCOMPARE(settings.readAll(), settingsBefore);
    QCOMPARE(programLogs(), logsBefore);

    QVERIFY(primary.waitForFinished(30000));
    QCOMPARE(primary.exitCode(), 0);
    QFile tabs(tabsDump);
    QVERIFY(tabs.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(tabs.readAll()), QStringLiteral("0 %1\n0 %2\n").arg(first, second));
}

// The second start comes while the first one is still on its way to its window (its channel for
// hand-overs not made yet, or not read yet): it waits for it and hands its document over.
void TestProgram::twoStartsAtOnceEndInOneWindow()
{
    const QString first = writeDocument(QStringLiteral("one.pdf"));
    const QString second = writeDocument(QStringLiteral("two.pdf"));
    const QString tabsDump = m_home->path() + QStringLiteral("/tabs.txt");
    QProcessEnvironment env = environment(7000);
    env.insert(QStringLiteral("ORV_TEST_TABS"), tabsDump);
    QProcess starts[2];
    for (int i = 0; i < 2; ++i) {
        starts[i].setProcessEnvironment(env);
        starts[i].start(QStringLiteral(ORVENDEL_EXE), {i == 0 ? first : second});
    }
    for (QProcess& start : starts) {
        QVERIFY(start.waitForFinished(60000));
        QCOMPARE(start.exitStatus(), QProcess::NormalExit);
        QCOMPARE(start.exitCode(), 0);
    }
    QFile tabs(tabsDump);
    QVERIFY(tabs.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(tabs.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.sort();
    QCOMPARE(lines, QStringList({QStringLiteral("0 ") + first, QStringLiteral("0 ") + second}));
}

namespace {

// Starts the program with arguments given as bytes: QProcess would pass them through UTF-8, which
// is exactly what a name that is no UTF-8 must not go through. Returns the process id, 0 on failure.
pid_t spawnWithBytes(const QByteArray& program, const QList<QByteArray>& arguments, const QProcessEnvironment& env)
{
    QList<QByteArray> strings{program};
    strings += arguments;
    std::vector<char*> argv;
    for (QByteArray& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    QList<QByteArray> environment;
    for (const QString& entry : env.toStringList())
        environment << entry.toLocal8Bit();
    std::vector<char*> envp;
    for (QByteArray& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, program.constData(), nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : 0;
}

// The exit code once the process ends within `timeoutMs`, -1 otherwise (it is then killed).
int waitForExit(pid_t pid, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (clock.elapsed() > timeoutMs) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        QTest::qWait(20);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool writeRaw(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool ok = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return fd >= 0 && ::close(fd) == 0 && ok;
}

} // namespace

// "bad\xff\xfebytes.pdf" and "other\xff.pdf", legal names here, given to the program and to a
// second start as their bytes: both open in the one window, under those very bytes.
void TestProgram::namesThatAreNoUtf8OpenFromTheCommandLineAndAHandOver()
{
    const QByteArray home = QFile::encodeName(m_home->path());
    const QByteArray first = home + "/bad\xff\xfe"
                                    "bytes.pdf";
    const QByteArray second = home + "/other\xff.pdf";
    const QByteArray document = TestPdf().addPage().addRect({100, 400, 500, 700}, Qt::red).addPage().build();
    QVERIFY(writeRaw(first, document));
    QVERIFY(writeRaw(second, document));
    const QString tabsDump = m_home->path() + QStringLiteral("/tabs.txt");
    QProcessEnvironment env = environment(9000);
    env.insert(QStringLiteral("ORV_TEST_TABS"), tabsDump);
    const pid_t primary = spawnWithBytes(ORVENDEL_EXE, {first}, env);
    QVERIFY(primary > 0);
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("document shown: ")), 30000);
    const pid_t handOver = spawnWithBytes(ORVENDEL_EXE, {second}, environment(0));
    QVERIFY(handOver > 0);
    QCOMPARE(waitForExit(handOver, 30000), 0);
    QCOMPARE(waitForExit(primary, 60000), 0);
    QFile tabs(tabsDump);
    QVERIFY(tabs.open(QIODevice::ReadOnly));
    QCOMPARE(tabs.readAll(), "0 " + first + "\n0 " + second + "\n");
    QVERIFY(!logText().contains(QStringLiteral("failed because the file does not exist")));
    // The second document is the one shown: its page, not a blank sheet or the start page.
    const QImage shot(m_home->path() + QStringLiteral("/window.png"));
    QVERIFY(!shot.isNull());
    int red = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2) {
            const QColor c = shot.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 60 && c.blue() < 60 ? 1 : 0;
        }
    QVERIFY2(red > 1000, qPrintable(QStringLiteral("red pixels: %1").arg(red)));
    ::unlink(first.constData());
    ::unlink(second.constData());
}

// Each write of a store is synced to disk before the window shows: a start rewrites only what it
// changes (its start time), not the defaults it read back nor the registry of working copies it
// found nothing to drop from.
void TestProgram::aStartRewritesOnlyTheStoresItChanges()
{
    const QString stores[] = {appData() + QStringLiteral("/config/ConvertConfig.json"),
                              appData() + QStringLiteral("/temp/hash.json"),
                              appData() + QStringLiteral("/config/AppCfgFile.json")};
    const auto inode = [](const QString& path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    const auto startTime = [&stores] {
        QFile file(stores[2]);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        const QJsonObject custom = QJsonDocument::fromJson(file.readAll()).object().value("Custom").toObject();
        return custom.value("SaveParam").toObject().value("StartUpDt").toString();
    };
    // A document names its working copy in the registry; the next start drops it (no copy is
    // left), the one after has nothing to drop.
    const QStringList arguments[] = {{writeDocument(QStringLiteral("stores.pdf"))}, {}, {}};
    std::vector<ino_t> before;
    QString beforeStart;
    for (const QStringList& argument : arguments) {
        before.clear();
        for (const QString& store : stores)
            before.push_back(inode(store));
        beforeStart = startTime();
        QProcess program;
        program.setProcessEnvironment(environment(1500));
        program.start(QStringLiteral(ORVENDEL_EXE), argument);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitCode(), 0);
    }
    QVERIFY(before[0] != 0 && before[1] != 0 && before[2] != 0);
    QCOMPARE(inode(stores[0]), before[0]);
    QCOMPARE(inode(stores[1]), before[1]);
    QVERIFY(inode(stores[2]) != before[2]);
    QVERIFY2(startTime() > beforeStart, qPrintable(startTime()));
}

void TestProgram::terminateSignalClosesTheDocumentsFirst()
{
    const QString document = writeDocument(QStringLiteral("open.pdf"));
    QProcess program;
    program.setProcessEnvironment(environment(0)); // no hooks: nothing closes by itself
    program.start(QStringLiteral(ORVENDEL_EXE), {document});
    QByteArray seen;
    QVERIFY(waitSeen(program, seen, QStringLiteral("shown ") + document, 20000));

    // Log-out or shut-down: the documents close the normal way, even under the default-program
    // question that comes up a second after the open.
    QElapsedTimer timer;
    timer.start();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(15000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(timer.elapsed() < 8000, qPrintable(QString::number(timer.elapsed())));
    // The tab closed as it does: where the reader stood went into the file's history, for the
    // next start to come back to.
    QFile history(appData() + QStringLiteral("/config/historyFiles.json"));
    QVERIFY(history.open(QIODevice::ReadOnly));
    const QJsonObject record =
        QJsonDocument::fromJson(history.readAll()).object().value(QStringLiteral("History")).toObject().value(document).toObject();
    QVERIFY2(record.contains(QStringLiteral("PageIndex")) && record.contains(QStringLiteral("NaviView")),
             qPrintable(QJsonDocument(record).toJson()));
}

QString TestProgram::copyManual(const QString& name) const
{
    const QString manual = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");
    const QString path = m_home->path() + QLatin1Char('/') + name;
    if (!QFile::copy(manual, path))
        return {};
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

namespace {

using pdftools::md5Of;

} // namespace

// Ctrl+S, then the process is killed: the file already holds the save, whole, and the next start
// with that file shows it and leaves no working copy behind.
void TestProgram::killRightAfterCtrlSKeepsTheSave()
{
    const QString document = copyManual(QStringLiteral("manual.pdf"));
    if (document.isEmpty())
        QSKIP("R-intro.pdf (r-doc-pdf) is not installed");
    const QString firstPage = pdftools::pdftotextPage(document, 1);
    QProcess program;
    QProcessEnvironment env = environment(0);
    env.insert(QStringLiteral("ORV_TEST_EDIT_TITLE"), QStringLiteral("Saved before the kill"));
    env.insert(QStringLiteral("ORV_TEST_KEYS"), QStringLiteral("Ctrl+S"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ORVENDEL_EXE), {document});
    // The save replaces the file in one rename: the title is the old one or the new one.
    QTRY_VERIFY_WITH_TIMEOUT(pdftools::pdftotextTitle(document) == QStringLiteral("Saved before the kill"), 30000);
    QCOMPARE(program.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    QVERIFY(program.waitForFinished(10000));
    QString report;
    QVERIFY2(pdftools::qpdfCheck(document, &report), qPrintable(report.left(500)));
    QCOMPARE(pdftools::pdftotextPage(document, 1), firstPage);
    const QByteArray saved = md5Of(document);

    QProcess next;
    QProcessEnvironment quitting = environment(4000);
    const QString tabs = m_home->path() + QStringLiteral("/tabs.txt");
    quitting.insert(QStringLiteral("ORV_TEST_TABS"), tabs);
    next.setProcessEnvironment(quitting);
    next.start(QStringLiteral(ORVENDEL_EXE), {document});
    QVERIFY(next.waitForFinished(30000));
    QCOMPARE(next.exitCode(), 0);
    QFile shown(tabs);
    QVERIFY(shown.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(shown.readAll()), QStringLiteral("0 %1\n").arg(document));
    QCOMPARE(md5Of(document), saved);
    QCOMPARE(pdftools::pdftotextTitle(document), QStringLiteral("Saved before the kill"));
    QCOMPARE(QDir(m_home->path()).entryList({QStringLiteral(".@*")}, QDir::Files | QDir::Hidden), QStringList());
}

// Log-out with an unsaved edit: the program writes an auto-save copy before it quits the normal
// way, leaves the document's file as it was, and the next start offers the copy.
void TestProgram::terminateSignalKeepsUnsavedEditsForTheNextStart()
{
    const QString document = copyManual(QStringLiteral("manual.pdf"));
    if (document.isEmpty())
        QSKIP("R-intro.pdf (r-doc-pdf) is not installed");
    const QByteArray before = md5Of(document);
    QProcess program;
    QProcessEnvironment env = environment(0);
    env.insert(QStringLiteral("ORV_TEST_EDIT_TITLE"), QStringLiteral("Not saved"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ORVENDEL_EXE), {document});
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT((output += program.readAllStandardOutput()).contains("edited"), 30000);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(15000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(md5Of(document), before);
    // Named as this process names it, kept in the program's own data folder.
    const QString autoCopy =
        appData() + QStringLiteral("/temp/") + QFileInfo(tempCopyFilePath(document, AutoSaveCopyPrefix)).fileName();
    QString report;
    QVERIFY2(pdftools::qpdfCheck(autoCopy, &report), qPrintable(report.left(500)));
    QCOMPARE(pdftools::pdftotextTitle(autoCopy), QStringLiteral("Not saved"));

    // The next start asks to reopen it; Cancel, or closing the question, keeps the copy for the
    // start after.
    for (const int declined : {0x400 /* Cancel */, 0x100 /* the title bar's close */}) {
        QProcess later;
        QProcessEnvironment declining = environment(5000);
        declining.insert(QStringLiteral("ORV_TEST_ANSWER"), QString::number(declined));
        later.setProcessEnvironment(declining);
        later.start(QStringLiteral(ORVENDEL_EXE), {});
        QVERIFY(later.waitForFinished(30000));
        QCOMPARE(later.exitCode(), 0);
        QByteArray seen;
        QCOMPARE(seenLines(later, seen).filter(QRegularExpression(QStringLiteral("^asked .*reopen all files"))).size(), 1);
        QCOMPARE(pdftools::pdftotextTitle(autoCopy), QStringLiteral("Not saved"));
    }

    // The answer OK opens the copy in a tab.
    QProcess next;
    QProcessEnvironment asked = environment(5000);
    const QString tabs = m_home->path() + QStringLiteral("/tabs.txt");
    asked.insert(QStringLiteral("ORV_TEST_TABS"), tabs);
    asked.insert(QStringLiteral("ORV_TEST_ANSWER"), QString::number(0x200)); // OK
    next.setProcessEnvironment(asked);
    next.start(QStringLiteral(ORVENDEL_EXE), {});
    QVERIFY(next.waitForFinished(30000));
    QCOMPARE(next.exitCode(), 0);
    QByteArray seen;
    QVERIFY2(!seenLines(next, seen).filter(QRegularExpression(QStringLiteral("^asked .*reopen all files"))).isEmpty(),
             "the copy was not offered");
    QFile shown(tabs);
    QVERIFY(shown.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(shown.readAll()), QStringLiteral("0 %1\n").arg(autoCopy));
    QCOMPARE(md5Of(document), before);
}

// The running program hangs (stopped here): a second start with a file never becomes a second
// program on the same settings and copies; it says that the running one does not answer and ends
// by itself with exit code 1, its message unanswered, well before the minute the user once waited.
void TestProgram::secondStartBesideAFrozenProgramSaysSo()
{
    const QString first = writeDocument(QStringLiteral("a.pdf"));
    const QString second = writeDocument(QStringLiteral("b.pdf"));
    QProcess primary;
    primary.setProcessEnvironment(environment(0));
    primary.start(QStringLiteral(ORVENDEL_EXE), {first});
    QByteArray seen;
    QVERIFY(waitSeen(primary, seen, QStringLiteral("shown ") + first, 20000));
    const pid_t frozen = static_cast<pid_t>(primary.processId());
    QCOMPARE(::kill(frozen, SIGSTOP), 0);
    const auto thaw = qScopeGuard([frozen] { ::kill(frozen, SIGCONT); });

    QProcess next;
    next.setProcessEnvironment(environment(0));
    QElapsedTimer took;
    took.start();
    next.start(QStringLiteral(ORVENDEL_EXE), {second});
    // The program's own limit is 20 s; a loaded machine gets a margin on top.
    QVERIFY(next.waitForFinished(60000));
    const qint64 elapsed = took.elapsed();
    QCOMPARE(next.exitStatus(), QProcess::NormalExit);
    QCOMPARE(next.exitCode(), 1);
    const QByteArray told = next.readAllStandardError();
    QVERIFY2(told.contains("already running but does not answer"), told.constData());
    QCOMPARE(told.count("already running but does not answer"), 1);
    QVERIFY2(elapsed < 40000, qPrintable(QString::number(elapsed)));
    // No second window came up, and the running one never took the file.
    QByteArray nextSeen;
    QVERIFY(!seenLines(next, nextSeen).contains(QStringLiteral("window")));

    ::kill(frozen, SIGCONT);
    ::kill(frozen, SIGTERM);
    QVERIFY(primary.waitForFinished(15000));
    QCOMPARE(primary.exitCode(), 0);
    QVERIFY(!seenLines(primary, seen).contains(QStringLiteral("shown ") + second));
}

void TestProgram::userProgramHasNoTestHooks()
{
    QFile program(QStringLiteral(ORVENDEL_USER_EXE));
    QVERIFY(program.open(QIODevice::ReadOnly));
    const QByteArray bytes = program.readAll();
    QVERIFY(!bytes.contains("ORV_TEST_QUIT_MS"));
    QVERIFY(!bytes.contains("ORV_TEST_GRAB"));
    QVERIFY(!bytes.contains("ORV_TEST_EDIT_TITLE"));
    QFile hooked(QStringLiteral(ORVENDEL_EXE));
    QVERIFY(hooked.open(QIODevice::ReadOnly));
    QVERIFY(hooked.readAll().contains("ORV_TEST_QUIT_MS"));
}

void TestProgram::helpAndVersionPrintAndEnd_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("expected");
    QTest::newRow("help") << QStringLiteral("--help") << QStringLiteral("Usage:");
    QTest::newRow("version") << QStringLiteral("--version") << QStringLiteral("orvendel " ORV_PACKAGE_VERSION "\n");
}

void TestProgram::helpAndVersionPrintAndEnd()
{
    QFETCH(QString, option);
    QFETCH(QString, expected);
    QProcess program;
    QProcessEnvironment env = environment(0); // no hooks: only the option can end it
    // As in a terminal without a display: the answer needs none.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ORVENDEL_USER_EXE), {option});
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), 0);
    const QString output = QString::fromUtf8(program.readAllStandardOutput());
    QVERIFY2(output.contains(expected), qPrintable(output));
    // Nothing was taken for a document, nothing started.
    QVERIFY(!output.contains(QStringLiteral("window")));
    QVERIFY(!QFile::exists(m_home->path() + QStringLiteral("/window.png")));
}

// Every document of a start opens, those of a second start too, each in a tab, in order.
void TestProgram::everyFileNamedOpensInATab()
{
    const QString a = writeDocument(QStringLiteral("a.pdf"));
    const QString b = writeDocument(QStringLiteral("b.pdf"));
    const QString c = writeDocument(QStringLiteral("c.pdf"));
    const QString d = writeDocument(QStringLiteral("d.pdf"));
    const QString tabsDump = m_home->path() + QStringLiteral("/tabs.txt");
    QProcess primary;
    QProcessEnvironment env = environment(8000);
    env.insert(QStringLiteral("ORV_TEST_TABS"), tabsDump);
    primary.setProcessEnvironment(env);
    primary.start(QStringLiteral(ORVENDEL_EXE), {a, b});
    QByteArray seen;
    QVERIFY(waitSeen(primary, seen, QStringLiteral("shown ") + b, 20000));

    QProcess secondStart;
    secondStart.setProcessEnvironment(environment(0));
    secondStart.start(QStringLiteral(ORVENDEL_EXE), {c, d});
    QVERIFY(secondStart.waitForFinished(20000));
    QCOMPARE(secondStart.exitCode(), 0);
    QVERIFY(waitSeen(primary, seen, QStringLiteral("shown ") + d, 20000));

    QVERIFY(primary.waitForFinished(30000));
    QFile tabs(tabsDump);
    QVERIFY(tabs.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(tabs.readAll()), QStringLiteral("0 %1\n0 %2\n0 %3\n0 %4\n").arg(a, b, c, d));
}

// The start page stays hidden behind a document named on the command line and is made after the
// first frame; what it does on its first look still happens: the auto-save copy an earlier run
// left of another document is offered, and OK opens it beside the named one.
void TestProgram::startWithADocumentStillOffersKeptCopies()
{
    const QString earlier = writeDocument(QStringLiteral("earlier.pdf"));
    const QString named = writeDocument(QStringLiteral("named.pdf"));
    QFile earlierFile(earlier);
    QVERIFY(earlierFile.open(QIODevice::ReadWrite));
    QVERIFY(earlierFile.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime));
    earlierFile.close();
    // The earlier run's history and its auto-save copy, newer than the document.
    QVERIFY(QDir().mkpath(appData() + QStringLiteral("/config")));
    QVERIFY(QDir().mkpath(appData() + QStringLiteral("/temp")));
    const QJsonObject record{
        {QStringLiteral("OpenDt"), QDateTime::currentDateTime().addSecs(-300).toString(Qt::ISODateWithMs)},
        {QStringLiteral("fileFlags"), 1}};
    QFile history(appData() + QStringLiteral("/config/historyFiles.json"));
    QVERIFY(history.open(QIODevice::WriteOnly));
    history.write(QJsonDocument(QJsonObject{{QStringLiteral("History"), QJsonObject{{earlier, record}}}}).toJson());
    history.close();
    const QString autoCopy =
        appData() + QStringLiteral("/temp/") + QFileInfo(tempCopyFilePath(earlier, AutoSaveCopyPrefix)).fileName();
    QVERIFY(QFile::copy(earlier, autoCopy));
    QFile copyFile(autoCopy);
    QVERIFY(copyFile.open(QIODevice::ReadWrite));
    QVERIFY(copyFile.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime));
    copyFile.close();

    QProcess program;
    QProcessEnvironment env = environment(120000);
    env.insert(QStringLiteral("ORV_TEST_ANSWER"), QString::number(0x200)); // OK
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ORVENDEL_EXE), {named});
    QByteArray seen;
    QVERIFY(waitSeen(program, seen, QStringLiteral("shown ") + autoCopy, 60000));
    QVERIFY(seenLines(program, seen).contains(QStringLiteral("shown ") + named));
    QVERIFY(!seenLines(program, seen).filter(QRegularExpression(QStringLiteral("^asked .*reopen all files"))).isEmpty());
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
}

// Neither is done on the way to the first page, both are done once it is there: the running
// program holds the lock an upgrader waits for, and the entries of copies an earlier run left
// no file for are gone, those with a copy kept.
void TestProgram::startTakesTheProgramLockAndDropsOrphanedCopyEntries()
{
    const QString document = writeDocument(QStringLiteral("locked.pdf"));
    const QString kept = QStringLiteral("/earlier/kept.pdf");
    const QString gone = QStringLiteral("/earlier/gone.pdf");
    const QString folder = appData() + QStringLiteral("/temp/");
    QVERIFY(QDir().mkpath(folder));
    const auto hashOf = [](const QString& path) {
        return QFileInfo(tempCopyFilePath(path, WorkingCopyPrefix)).fileName().right(32);
    };
    QFile registry(folder + QStringLiteral("hash.json"));
    QVERIFY(registry.open(QIODevice::WriteOnly));
    registry.write(QJsonDocument(QJsonObject{{hashOf(kept), kept}, {hashOf(gone), gone}}).toJson());
    registry.close();
    QFile copy(folder + WorkingCopyPrefix + hashOf(kept));
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.close();

    QProcess program;
    program.setProcessEnvironment(environment(0));
    program.start(QStringLiteral(ORVENDEL_EXE), {document});
    QByteArray seen;
    QVERIFY(waitSeen(program, seen, QStringLiteral("shown ") + document, 60000));
    const QString lockPath = appData() + QStringLiteral("/orvendel.lock");
    const auto holder = [&lockPath] {
        qint64 pid = 0;
        QString host;
        QString application;
        return QLockFile(lockPath).getLockInfo(&pid, &host, &application) ? pid : qint64(0);
    };
    QTRY_COMPARE_WITH_TIMEOUT(holder(), program.processId(), 30000);
    QLockFile upgrader(lockPath);
    QVERIFY(!upgrader.tryLock(0));
    const auto entries = [&registry] {
        if (!registry.open(QIODevice::ReadOnly))
            return QStringList();
        const QStringList keys = QJsonDocument::fromJson(registry.readAll()).object().keys();
        registry.close();
        return keys;
    };
    QTRY_COMPARE_WITH_TIMEOUT(entries(), QStringList{hashOf(kept)}, 30000);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(upgrader.tryLock(0));
}

// A document that cannot open leaves the window with its start page, as a start without one
// shows it, not an empty window behind the message.
void TestProgram::missingDocumentAtStartLeavesTheStartPage()
{
    QStringList told;
    const auto grabOf = [this, &told](const QStringList& arguments) {
        QProcess program;
        program.setProcessEnvironment(environment(3000));
        program.start(QStringLiteral(ORVENDEL_EXE), arguments);
        if (!program.waitForFinished(30000) || program.exitCode() != 0)
            return QImage();
        QByteArray seen;
        told = seenLines(program, seen);
        const QString shot = m_home->path() + QStringLiteral("/window.png");
        QImage image(shot);
        QFile::remove(shot);
        return image;
    };
    const QImage plain = grabOf({});
    const QImage missing = grabOf({m_home->path() + QStringLiteral("/gone.pdf")});
    // The user is told which file is missing.
    QVERIFY2(!told.filter(QRegularExpression(QStringLiteral("^asked .*gone\\.pdf"))).isEmpty(), qPrintable(told.join('|')));
    QVERIFY(!plain.isNull() && !missing.isNull());
    QCOMPARE(missing.size(), plain.size());
    qint64 differing = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            differing += plain.pixel(x, y) != missing.pixel(x, y) ? 1 : 0;
    QVERIFY2(differing < plain.width() * plain.height() / 100, qPrintable(QString::number(differing)));
}

QString TestProgram::screenConfig(int width, int height) const
{
    const QString path = m_home->path() + QStringLiteral("/screens.json");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QStringLiteral(R"({"screens": [{"name": "s", "x": 0, "y": 0, "width": %1, "height": %2,)"
                                  R"( "logicalDpi": 96, "logicalBaseDpi": 96}]})")
                       .arg(width)
                       .arg(height)
                       .toUtf8());
    return QStringLiteral("offscreen:configfile=") + path;
}

QStringList TestProgram::runForGeometry(QProcessEnvironment env) const
{
    const QString dump = m_home->path() + QStringLiteral("/geometry.txt");
    QFile::remove(dump);
    env.insert(QStringLiteral("ORV_TEST_GEOMETRY"), dump);
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ORVENDEL_EXE), {});
    if (!program.waitForFinished(30000) || program.exitCode() != 0)
        return {};
    QFile file(dump);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

namespace {

QRect rectOf(const QString& line)
{
    const QStringList v = line.split(QLatin1Char(' '));
    return v.size() < 4 ? QRect() : QRect(v.at(0).toInt(), v.at(1).toInt(), v.at(2).toInt(), v.at(3).toInt());
}

} // namespace

void TestProgram::firstWindowFitsTheScreen_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("1024x700") << 1024 << 700 << QString() << QSize(976, 652);
    QTest::newRow("1366x768") << 1366 << 768 << QString() << QSize(1318, 720);
    QTest::newRow("1920x1080") << 1920 << 1080 << QString() << QSize(1400, 800);
    QTest::newRow("2560x1440 at 2") << 2560 << 1440 << QStringLiteral("2") << QSize(1232, 672);
}

void TestProgram::firstWindowFitsTheScreen()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, scale);
    QProcessEnvironment env = environment(2500);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), screenConfig(width, height));
    if (!scale.isEmpty())
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    const QStringList lines = runForGeometry(env);
    QCOMPARE(lines.size(), 2);
    const QRect window = rectOf(lines.at(0));
    const QRect screen = rectOf(lines.at(1));
    QVERIFY2(screen.contains(window), qPrintable(lines.join(QStringLiteral(" / "))));
    QTEST(window.size(), "expected");
    // Centred in the free area.
    QVERIFY(qAbs(window.center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(window.center().y() - screen.center().y()) <= 1);

    // The next start opens where this one closed.
    const QStringList again = runForGeometry(env);
    QCOMPARE(again.value(0), lines.at(0));
}

void TestProgram::keptGeometryComesBackOnScreen_data()
{
    QTest::addColumn<QRect>("kept");
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("on screen") << QRect(100, 60, 1100, 650) << false << QRect(100, 60, 1100, 650);
    QTest::newRow("right of the screens") << QRect(3000, 200, 1100, 650) << false << QRect(266, 118, 1100, 650);
    QTest::newRow("above, too large") << QRect(-50, -900, 2000, 1200) << false << QRect(0, 0, 1366, 768);
    QTest::newRow("maximised") << QRect(100, 60, 1100, 650) << true << QRect(0, 0, 1366, 768);
}

void TestProgram::keptGeometryComesBackOnScreen()
{
    QFETCH(QRect, kept);
    QFETCH(bool, maximized);
    QDir().mkpath(appData() + QStringLiteral("/config"));
    QFile config(appData() + QStringLiteral("/config/AppCfgFile.json"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral(R"({"Custom": {"MainWindow": {"X": %1, "Y": %2, "Width": %3, "Height": %4,)"
                                R"( "Maximized": %5}}})")
                     .arg(kept.x())
                     .arg(kept.y())
                     .arg(kept.width())
                     .arg(kept.height())
                     .arg(maximized ? QStringLiteral("true") : QStringLiteral("false"))
                     .toUtf8());
    config.close();
    QProcessEnvironment env = environment(2500);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), screenConfig(1366, 768));
    const QStringList lines = runForGeometry(env);
    QCOMPARE(lines.size(), 2);
    QTEST(rectOf(lines.at(0)), "expected");
    QCOMPARE(lines.at(0).endsWith(QStringLiteral(" 1")), maximized);
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
