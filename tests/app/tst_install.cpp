// Installs the build into a temporary DESTDIR, as a package would, and checks the tree with the
// desktop's own validators.
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// Installs once and then only reads the result: initTestCase fills the temporary root before the
// other tests, and Qt Test skips them all if it fails. The checks lean on external tools
// (desktop-file-validate, appstreamcli, file, readelf), and a missing validator is a failure, not
// a skip.
class TestInstall final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void treeHoldsProgramsAndDesktopFiles_data();
    void treeHoldsProgramsAndDesktopFiles();
    void desktopEntryValidatesAndStartsTheProgram();
    void metainfoValidates();
    void iconsHaveTheirSizes_data();
    void iconsHaveTheirSizes();
    void binHoldsOnlyTheLinkToTheProgram();
    void installedProgramAnswersVersion();
    void programsAreStrippedWithTheirDebugInformationApart_data();
    void programsAreStrippedWithTheirDebugInformationApart();

private:
    // Maps a path below the prefix to its place under the staging root: bin/orvendel becomes
    // <root>/usr/local/bin/orvendel. The prefix here must match the one given to the install
    // command in initTestCase.
    QString installed(const QString& relative) const
    {
        return m_root.path() + QStringLiteral("/usr/local/") + relative;
    }
    static QString run(const QString& program, const QStringList& arguments, int* exitCode);

    // Deleted with everything installed in it when the test object goes.
    QTemporaryDir m_root;
};

QString TestInstall::run(const QString& program, const QStringList& arguments, int* exitCode)
{
    QProcess process;
    // Error output is merged in, because callers show it on failure and one test reads the
    // loader's report, which goes to standard error.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A tool still running after two minutes is killed and then waited for, so that its exit
    // status is settled before it is read. A killed or crashed process reports -1, which no caller
    // takes for success.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
    }
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAll());
}

void TestInstall::initTestCase()
{
    QVERIFY(m_root.isValid());
    // The child process inherits this environment, and cmake puts DESTDIR in front of the prefix,
    // so nothing is written to the real /usr/local.
    qputenv("DESTDIR", m_root.path().toUtf8());
    int code = 0;
    // Its own component, so the manifest of a real installation in the build folder stays.
    const QString output =
        run(QStringLiteral(ORV_CMAKE),
            {QStringLiteral("--install"), QStringLiteral(ORV_BUILD_DIR), QStringLiteral("--prefix"),
             QStringLiteral("/usr/local"), QStringLiteral("--component"), QStringLiteral("Unspecified")},
            &code);
    // Cleared before the check, because a failing QVERIFY2 returns at once and would leave the
    // variable set.
    qunsetenv("DESTDIR");
    QVERIFY2(code == 0, qPrintable(output));
}

void TestInstall::treeHoldsProgramsAndDesktopFiles_data()
{
    QTest::addColumn<QString>("path");
    // Compared both ways: a program without the executable bit fails, and so does a data file that
    // has it.
    QTest::addColumn<bool>("executable");
    // The programs and their files in a folder of their own, which an update may change.
    for (const char* program : {"orvendel", "orvendel-convert", "orvendel-ocr", "orvendel-upgrader"})
        QTest::newRow(program) << QStringLiteral("lib/orvendel/%1").arg(QLatin1String(program)) << true;
    QTest::newRow("stickers") << QStringLiteral("lib/orvendel/res/stickers.zip") << false;
    QTest::newRow("user guide") << QStringLiteral("lib/orvendel/UserGuide/Orvendel PDF User Guide.pdf") << false;
    QTest::newRow("desktop") << QStringLiteral("share/applications/com.orvendel.pdf.desktop") << false;
    QTest::newRow("metainfo") << QStringLiteral("share/metainfo/com.orvendel.pdf.metainfo.xml") << false;
    QTest::newRow("svg") << QStringLiteral("share/icons/hicolor/scalable/apps/com.orvendel.pdf.svg") << false;
}

void TestInstall::treeHoldsProgramsAndDesktopFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo info(installed(path));
    QVERIFY2(info.isFile(), qPrintable(info.filePath()));
    QCOMPARE(info.isExecutable(), executable);
    // An empty file would pass the checks above.
    QVERIFY(info.size() > 0);
}

void TestInstall::desktopEntryValidatesAndStartsTheProgram()
{
    const QString entry = installed(QStringLiteral("share/applications/com.orvendel.pdf.desktop"));
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    QVERIFY2(!validator.isEmpty(), "desktop-file-validate (desktop-file-utils) is needed");
    int code = 0;
    const QString output = run(validator, {entry}, &code);
    // Any output fails the test, so a warning that leaves the exit code at 0 is caught too.
    QVERIFY2(code == 0 && output.trimmed().isEmpty(), qPrintable(output));

    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Split into lines because the entries below must match whole lines; a further argument after
    // %F, for instance, would fail.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Unquoted, so that xdg-mime finds the program it names; %F hands over every chosen file.
    for (const char* line : {"Exec=orvendel %F", "TryExec=orvendel", "MimeType=application/pdf;",
                             "Icon=com.orvendel.pdf", "Categories=Office;Viewer;", "Name=Orvendel PDF"})
        QVERIFY2(lines.contains(QLatin1String(line)), line);
    // Shells tie a window to its entry by the window's class, which Qt takes from the program's
    // name: the name --version prints first.
    const QString version = run(installed(QStringLiteral("bin/orvendel")), {QStringLiteral("--version")}, &code);
    // Takes the text before the first space, so output starting with "orvendel " calls for the
    // line StartupWMClass=orvendel. Since run() merges the streams, anything printed ahead of the
    // version would be taken as the name.
    QVERIFY2(lines.contains(QStringLiteral("StartupWMClass=") + version.section(QLatin1Char(' '), 0, 0)),
             qPrintable(version));
}

void TestInstall::metainfoValidates()
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
    QVERIFY2(!validator.isEmpty(), "appstreamcli (appstream) is needed");
    int code = 0;
    // Without network access the result doesn't depend on whether linked addresses answer. Only
    // the exit code is judged, as this tool also prints text on success.
    const QString output = run(validator,
                               {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                installed(QStringLiteral("share/metainfo/com.orvendel.pdf.metainfo.xml"))},
                               &code);
    QVERIFY2(code == 0, qPrintable(output));
}

void TestInstall::iconsHaveTheirSizes_data()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QTest::newRow(qPrintable(QString::number(size))) << size;
}

void TestInstall::iconsHaveTheirSizes()
{
    QFETCH(int, size);
    // One arg() call replaces both places, so 48 gives 48x48. A missing or unreadable file yields
    // a null image, whose size of 0 by 0 fails the next check.
    const QImage icon(installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/com.orvendel.pdf.png").arg(size)));
    QCOMPARE(icon.size(), QSize(size, size));
    QVERIFY(icon.hasAlphaChannel());
    // The corner is transparent, the middle is the red page.
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    // The point lies on the centre line, low in the picture: (8, 14) at 16 pixels, where 16 / 6
    // gives 2, and (128, 214) at 256. Only its opacity is checked, not its colour.
    QVERIFY(qAlpha(icon.pixel(size / 2, size - size / 6)) == 255);
}

void TestInstall::binHoldsOnlyTheLinkToTheProgram()
{
    // QDir::System also lists dangling links, so a stray broken one doesn't go unnoticed.
    QCOMPARE(QDir(installed(QStringLiteral("bin"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList{QStringLiteral("orvendel")});
    const QFileInfo link(installed(QStringLiteral("bin/orvendel")));
    QVERIFY(link.isSymLink());
    // Relative, so that the installed tree can be moved (DESTDIR, a package).
    char target[4096];
    // Reads the link's raw text, since QFileInfo would answer with a resolved, absolute path.
    // readlink adds no terminating zero, hence the explicit length; its -1 on failure becomes 0
    // and the empty text fails the comparison.
    const ssize_t length = ::readlink(QFile::encodeName(link.filePath()).constData(), target, sizeof target);
    QCOMPARE(QByteArray(target, int(qMax<ssize_t>(length, 0))), QByteArray("../lib/orvendel/orvendel"));
}

// The version the program tells is the one its metainfo releases, not the four-number file version.
void TestInstall::installedProgramAnswersVersion()
{
    QFile metainfo(installed(QStringLiteral("share/metainfo/com.orvendel.pdf.metainfo.xml")));
    QVERIFY(metainfo.open(QIODevice::ReadOnly));
    const QRegularExpression release(QStringLiteral("<release version=\"([^\"]+)\""));
    // match() stops at the first release element, so the current release has to stand first in the
    // metainfo. Without a match the capture is empty, which the next line catches.
    const QString released = release.match(QString::fromUtf8(metainfo.readAll())).captured(1);
    QVERIFY(!released.isEmpty());
    int code = 0;
    // The loader names every library it looks for: the cipher library waits until it is used.
    qputenv("LD_DEBUG", "libs");
    const QString output = run(installed(QStringLiteral("bin/orvendel")), {QStringLiteral("--version")}, &code);
    // Reset before any check can return, or the programs started by later tests would print loader
    // reports too.
    qunsetenv("LD_DEBUG");
    QCOMPARE(code, 0);
    // The version must fill a whole line: the closing newline keeps 1.2 from matching 1.2.3, and
    // the loader's report may come before it.
    QVERIFY2(output.contains(QStringLiteral("\norvendel ") + released + QLatin1Char('\n')) ||
                 output.startsWith(QStringLiteral("orvendel ") + released + QLatin1Char('\n')),
             qPrintable(output));
    // Proves that the report was captured at all; without it, the absence of libcrypto below would
    // mean nothing.
    QVERIFY2(output.contains(QStringLiteral("libQt6Core")), "the loader's report is missing");
    QVERIFY2(!output.contains(QStringLiteral("libcrypto")), qPrintable(output));
}

void TestInstall::programsAreStrippedWithTheirDebugInformationApart_data()
{
    QTest::addColumn<QString>("file");
    // The two shared libraries are held to the same rule as the four programs.
    for (const char* name :
         {"orvendel", "orvendel-convert", "orvendel-ocr", "orvendel-upgrader", "liborvmupdf.so", "liborvqpdf.so"})
        QTest::newRow(name) << QStringLiteral("lib/orvendel/%1").arg(QLatin1String(name));
}

// As a distribution ships them: `file` calls the installed programs stripped, and each one's symbols
// are in the debug file its build id names, under lib/debug/.build-id.
void TestInstall::programsAreStrippedWithTheirDebugInformationApart()
{
    QFETCH(QString, file);
    int code = 0;
    const QString kind = run(QStringLiteral("file"), {QStringLiteral("-b"), installed(file)}, &code);
    QCOMPARE(code, 0);
    QVERIFY2(kind.contains(QStringLiteral(", stripped")), qPrintable(kind));
    const QString id = QRegularExpression(QStringLiteral("BuildID\\[sha1\\]=([0-9a-f]+)")).match(kind).captured(1);
    // A SHA-1 build id is 40 hex digits; a file without one leaves the capture empty and fails
    // here.
    QVERIFY2(id.size() == 40, qPrintable(kind));
    // The first two digits name the folder and the other 38 the file: an id starting with ab12 is
    // looked for as ab/12….debug.
    const QString debug = installed(QStringLiteral("lib/debug/.build-id/%1/%2.debug").arg(id.left(2), id.mid(2)));
    QVERIFY2(QFile::exists(debug), qPrintable(debug));
    const QString sections = run(QStringLiteral("readelf"), {QStringLiteral("-S"), QStringLiteral("-W"), debug}, &code);
    QCOMPARE(code, 0);
    // The symbol table shows that the debug file really holds what was stripped from the program.
    QVERIFY2(sections.contains(QStringLiteral(".symtab")), qPrintable(debug));
    const QString link = run(QStringLiteral("readelf"),
                             {QStringLiteral("-p"), QStringLiteral(".gnu_debuglink"), installed(file)}, &code);
    // The stripped file must also name its debug file, so that a debugger can find it by that name
    // as well as by build id.
    QVERIFY2(link.contains(id.mid(2) + QStringLiteral(".debug")), qPrintable(link));
}

QTEST_MAIN(TestInstall)
#include "tst_install.moc"
