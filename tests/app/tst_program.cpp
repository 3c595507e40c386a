// Runs the real program on the offscreen platform, in a temporary home.
#include "TestPdf.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class TestProgram final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void startsShowsItsWindowAndQuits();
    void leavesItsDataPrivate();
    void showsTheDocumentNamedOnTheCommandLine();
    void secondStartHandsOverAndLeavesTheFilesAlone();
    void terminateSignalClosesTheDocumentsFirst();
    void userProgramHasNoTestHooks();

private:
    QProcessEnvironment environment(int quitMs) const;
    QString appData() const { return m_home->path() + QStringLiteral("/data/orvendel"); }
    QString logText() const;
    QString writeDocument(const QString& name) const;

    std::unique_ptr<QTemporaryDir> m_home;
};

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
}

// The folder of an earlier version, open to everyone, is closed by the next run.
void TestProgram::leavesItsDataPrivate()
{
    QVERIFY(QDir().mkpath(appData()));
    QFile::setPermissions(appData(), QFile::permissions(appData()) | QFile::ReadOther | QFile::ExeOther);
    QFile old(appData() + QStringLiteral("/Settings.ini"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("[General]\nDeviceId=old\n");
    old.close();
    QFile::setPermissions(old.fileName(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);

    QProcess program;
    program.setProcessEnvironment(environment(1500));
    program.start(QStringLiteral(ORVENDEL_EXE), {});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);

    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    QCOMPARE(QFile::permissions(appData()), owner | QFile::ExeOwner | QFile::ExeUser);
    const QDir folder(appData());
    const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    QVERIFY(QFile::exists(old.fileName()));
    for (const QFileInfo& file : files)
        QVERIFY2(QFile::permissions(file.filePath()) == owner, qPrintable(file.fileName()));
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
    QVERIFY(logText().contains(QStringLiteral("try to open file:")));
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
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("document shown: ") + first), 20000);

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

    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("try to open file: \"%1\"").arg(second)), 10000);
    QVERIFY(logText().contains(QStringLiteral("secondary instance send msg:")));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QCOMPARE(settings.readAll(), settingsBefore);
    QCOMPARE(programLogs(), logsBefore);

    QVERIFY(primary.waitForFinished(30000));
    QCOMPARE(primary.exitCode(), 0);
    QFile tabs(tabsDump);
    QVERIFY(tabs.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(tabs.readAll()), QStringLiteral("0 %1\n0 %2\n").arg(first, second));
}

void TestProgram::terminateSignalClosesTheDocumentsFirst()
{
    const QString document = writeDocument(QStringLiteral("open.pdf"));
    QProcess program;
    program.setProcessEnvironment(environment(0)); // no hooks: nothing closes by itself
    program.start(QStringLiteral(ORVENDEL_EXE), {document});
    QTRY_VERIFY_WITH_TIMEOUT(logText().contains(QStringLiteral("document shown: ") + document), 20000);

    // Log-out or shut-down: the documents close the normal way, even under the default-program
    // question that comes up a second after the open.
    QElapsedTimer timer;
    timer.start();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(15000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(timer.elapsed() < 8000, qPrintable(QString::number(timer.elapsed())));
    const QString log = logText();
    QVERIFY(log.contains(QStringLiteral("close file: ") + document));
}

void TestProgram::userProgramHasNoTestHooks()
{
    QFile program(QStringLiteral(ORVENDEL_USER_EXE));
    QVERIFY(program.open(QIODevice::ReadOnly));
    const QByteArray bytes = program.readAll();
    QVERIFY(!bytes.contains("ORV_TEST_QUIT_MS"));
    QVERIFY(!bytes.contains("ORV_TEST_GRAB"));
    QFile hooked(QStringLiteral(ORVENDEL_EXE));
    QVERIFY(hooked.open(QIODevice::ReadOnly));
    QVERIFY(hooked.readAll().contains("ORV_TEST_QUIT_MS"));
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
