// The manual page: installed into the man path with the program, rendered by groff without a
// warning, and in step with the options the program itself lists.
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run {
    int code = -1;
    QString out;
    QString err;
};

Run run(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = {})
{
    QProcess process;
    if (!env.isEmpty())
        process.setProcessEnvironment(env);
    process.start(program, arguments);
    Run result;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

} // namespace

class TestManPage final : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_prefix;
    QString m_page;
    QString m_rendered;

private slots:
    void initTestCase()
    {
        QVERIFY(m_prefix.isValid());
        const Run install = run(QStringLiteral(ORV_CMAKE), {QStringLiteral("--install"), QStringLiteral(ORV_BUILD_DIR),
                                                            QStringLiteral("--component"), QStringLiteral("man"),
                                                            QStringLiteral("--prefix"), m_prefix.path()});
        QVERIFY2(install.code == 0, qPrintable(install.out + install.err));
        m_page = m_prefix.filePath(QStringLiteral("share/man/man1/orvendel.1"));
        QVERIFY2(QFile::exists(m_page), qPrintable(install.out));
    }

    // groff reads it as a manual page and has nothing to warn about.
    void rendersWithoutWarnings()
    {
        const Run groff = run(QStringLiteral("groff"), {QStringLiteral("-man"), QStringLiteral("-Tutf8"),
                                                         QStringLiteral("-ww"), QStringLiteral("-rLL=80n"), m_page});
        QCOMPARE(groff.code, 0);
        QVERIFY2(groff.err.isEmpty(), qPrintable(groff.err));
        // groff marks bold and underline with backspaces: the plain words are what a reader sees.
        m_rendered = groff.out;
        m_rendered.remove(QRegularExpression(QStringLiteral(".\\x08")));
        for (const char* section : {"NAME", "SYNOPSIS", "OPTIONS", "FILES", "ENVIRONMENT"})
            QVERIFY2(m_rendered.contains(QLatin1String(section)), section);
        QVERIFY(m_rendered.contains(QStringLiteral("orvendel - read and edit PDF documents")));
        // It tells of this program only, not of a build for another system.
        QVERIFY2(!m_rendered.contains(QStringLiteral("Windows")), qPrintable(m_rendered));
    }

    // Every option the program's --help lists is told in the page.
    void tellsEveryOptionOfTheHelp()
    {
        QVERIFY(!m_rendered.isEmpty());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        const Run help = run(QStringLiteral(ORVENDEL_USER_EXE), {QStringLiteral("--help")}, env);
        QCOMPARE(help.code, 0);
        const QRegularExpression option(QStringLiteral("(--[a-z-]+)"));
        QStringList options;
        for (auto it = option.globalMatch(help.out); it.hasNext();)
            options << it.next().captured(1);
        QVERIFY2(options.size() >= 3, qPrintable(help.out));
        for (const QString& name : std::as_const(options))
            QVERIFY2(m_rendered.contains(name), qPrintable(name + QStringLiteral(" is not in the manual page")));
    }
};

QTEST_GUILESS_MAIN(TestManPage)
#include "tst_manpage.moc"
