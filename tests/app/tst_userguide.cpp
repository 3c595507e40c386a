// The user guide the build makes: a real manual, listed at the first start and opened from there.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// The checks run outside programs: PDF tools on the guide, then the application itself, twice with
// the same home folder.
class TestUserGuide final : public QObject {
    Q_OBJECT

private slots:
    void guideIsAReadableManual();
    void firstStartListsTheGuideAndItOpens();

private:
    static QByteArray run(const QString& program, const QStringList& arguments, int* exitCode = nullptr);
    QProcessEnvironment environment(const QString& home) const;
};

// Runs a program to its end, for 60 seconds at most, and returns its standard output alone. A
// crash is reported as -1, so it cannot pass for exit code 0.
QByteArray TestUserGuide::run(const QString& program, const QStringList& arguments, int* exitCode)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

// Starts from the system's environment, so that programs and libraries are still found, and moves
// every personal folder below the given home. The offscreen platform needs no display.
QProcessEnvironment TestUserGuide::environment(const QString& home) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    env.insert(QStringLiteral("TMPDIR"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

void TestUserGuide::guideIsAReadableManual()
{
    const QString guide = QStringLiteral(ORV_USERGUIDE);
    QVERIFY2(QFileInfo(guide).size() > 10000, qPrintable(guide));
    int code = -1;
    // The tool also returns a nonzero code for mere warnings, so these fail the test as well.
    run(QStringLiteral("qpdf"), {QStringLiteral("--check"), guide}, &code);
    QCOMPARE(code, 0);

    // The dash sends the text to standard output, where run() picks it up.
    const QString text = QString::fromUtf8(run(QStringLiteral("pdftotext"), {guide, QStringLiteral("-")}));
    for (const char* heading : {"Orvendel PDF User Guide", "Opening documents", "Selecting, copying and searching text",
                                "Comments", "Editing text and images", "Pages", "Saving", "Converting and OCR"})
        QVERIFY2(text.contains(QLatin1String(heading)), heading);

    const QString info = QString::fromUtf8(run(QStringLiteral("pdfinfo"), {guide}));
    const auto pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    QVERIFY(pages.hasMatch());
    QVERIFY(pages.captured(1).toInt() >= 3);
    // The run of spaces is the tool's own column layout and has to match exactly.
    QVERIFY(info.contains(QStringLiteral("Title:           Orvendel PDF User Guide")));

    // Every font embedded: other readers show it as we do.
    const QStringList fonts = QString::fromUtf8(run(QStringLiteral("pdffonts"), {guide})).split('\n');
    // Two heading lines, one font and the empty piece after the last line break make 4, so at
    // least one font must be listed.
    QVERIFY(fonts.size() > 3);
    for (const QString& line : fonts.mid(2)) {
        const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
        // Counted from the end because a font type can hold spaces, as CID TrueType does. The last
        // five fields are embedded, subset, unicode and the two numbers of the object, so the
        // fifth from the end tells whether the font is embedded. The empty last piece is skipped.
        if (fields.size() >= 5)
            QVERIFY2(fields.at(fields.size() - 5) == QLatin1String("yes"), qPrintable(line));
    }
}

void TestUserGuide::firstStartListsTheGuideAndItOpens()
{
    QTemporaryDir home;
    // This folder also serves as XDG_RUNTIME_DIR, which must be open to its owner alone.
    QFile::setPermissions(home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = environment(home.path());

    // The first start lists the guide among the recent files.
    env.insert(QStringLiteral("ORV_TEST_QUIT_MS"), QStringLiteral("1500"));
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(ORVENDEL_EXE), {});
    // The program has to end by itself with code 0 within this time, well above the delay set in
    // its environment.
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitCode(), 0);
    QFile history(home.path() + QStringLiteral("/data/orvendel/config/historyFiles.json"));
    QVERIFY(history.open(QIODevice::ReadOnly));
    // The path is taken from the history file, not assumed, so the second start opens exactly what
    // the first one listed.
    const auto listed =
        QRegularExpression(QStringLiteral("\"([^\"]*/Orvendel PDF User Guide\\.pdf)\"")).match(history.readAll());
    QVERIFY(listed.hasMatch());
    const QString guide = listed.captured(1);
    QVERIFY2(QFileInfo(guide).size() > 10000, qPrintable(guide));

    // The listed file opens as a document tab.
    const QString tabs = home.path() + QStringLiteral("/tabs.txt");
    // Replaces the 1500 of the first start; the rest of the environment, home included, stays the
    // same.
    env.insert(QStringLiteral("ORV_TEST_QUIT_MS"), QStringLiteral("4000"));
    env.insert(QStringLiteral("ORV_TEST_TABS"), tabs);
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(ORVENDEL_EXE), {guide});
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitCode(), 0);
    QFile dump(tabs);
    QVERIFY(dump.open(QIODevice::ReadOnly));
    // The whole file is compared, so one tab more or another path fails.
    QCOMPARE(QString::fromUtf8(dump.readAll()), QStringLiteral("0 %1\n").arg(guide));
}

QTEST_GUILESS_MAIN(TestUserGuide)
#include "tst_userguide.moc"
