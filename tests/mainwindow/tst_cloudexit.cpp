// The real program, signed in against the local service, with two cloud documents open: closing
// its tabs and its window ends the process, however the reading-position reports sent at the
// close are answered, or if they are not answered at all. The documents were cached the way an
// older build left them, readable to everyone: a run closes them.
#include "CloudDrive.h"
#include "LocalService.h"
#include "TestServiceScript.h"
#include "net/UserRightsCenter.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>

namespace {

const QByteArray kReportPath = "/api/v1/cloud/file/upload-progress";
const QString kManual = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");
// The windows close this long after the start, once the listing has long been read.
constexpr int kQuitMs = 9000;

} // namespace

class TestCloudExit final : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<LocalService> m_service;
    std::unique_ptr<TestServiceScript> m_script;
    std::atomic<bool> m_holdReports{false};
    QStringList m_cached;

    QString appData() const { return m_home.path() + QStringLiteral("/data/orvendel"); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        env.insert(QStringLiteral("TMPDIR"), m_home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ORVENDEL_DEPLOY_INI"), m_script->deployIniPath());
        // The window is closed as its title-bar button does it, and "Close all tabs" is answered.
        env.insert(QStringLiteral("ORV_TEST_QUIT_MS"), QString::number(kQuitMs));
        env.insert(QStringLiteral("ORV_TEST_CLOSE_AS_USER"), QStringLiteral("1"));
        env.insert(QStringLiteral("ORV_TEST_ANSWER"), QStringLiteral("0"));
        return env;
    }

private slots:
    void initTestCase()
    {
        if (!QFile::exists(kManual))
            QSKIP("R-intro.pdf (r-doc-pdf) is not installed");
        QVERIFY(m_home.isValid());
        QFile::setPermissions(m_home.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // This process stores the signed-in record where the program will look for it.
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/config")));
        QCoreApplication::setApplicationName(QStringLiteral("orvendel"));

        m_service = std::make_unique<LocalService>();
        const QString folder = m_home.path() + QStringLiteral("/service");
        QVERIFY(QDir().mkpath(folder));
        m_script = std::make_unique<TestServiceScript>(*m_service, folder);
        QVERIFY(m_script->writeDeployIni());
        qputenv("ORVENDEL_DEPLOY_INI", QFile::encodeName(m_script->deployIniPath()));
        ServiceReply held;
        held.fault = ServiceReply::Fault::Hold;
        m_service->route("POST", kReportPath,
                         [this, held](const ServiceCall&) { return m_holdReports ? held : ServiceReply::pass(); });
        QVERIFY(UserRightsCenter::instance()->applySignIn(
            QJsonObject{{"user_id", "u_42"}, {"authorization", QString::fromLatin1(m_script->token())}}));

        // Two documents of the drive, already downloaded into the cache, open to all as an older
        // build left them.
        QFile manual(kManual);
        QVERIFY(manual.open(QIODevice::ReadOnly));
        const QByteArray bytes = manual.readAll();
        for (const QString& name : {QStringLiteral("first.pdf"), QStringLiteral("second.pdf")}) {
            const QString id = m_script->drive().addFile(QString(), name, bytes).value("file_id").toString();
            const QString cacheFolder = appData() + QStringLiteral("/cloud/u_42/") + id;
            QVERIFY(QDir().mkpath(cacheFolder));
            QFile copy(cacheFolder + QLatin1Char('/') + name);
            QVERIFY(copy.open(QIODevice::WriteOnly));
            copy.write(bytes);
            copy.close();
            QVERIFY(QFile::setPermissions(copy.fileName(), QFile::permissions(copy.fileName()) | QFile::ReadOther));
            QVERIFY(QFile::setPermissions(cacheFolder,
                                          QFile::permissions(cacheFolder) | QFile::ReadOther | QFile::ExeOther));
            m_cached << copy.fileName();
        }
    }
    void cleanupTestCase()
    {
        if (m_service)
            m_service->releaseHeld();
    }

    void closingTheWindowEndsTheProcess_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("hold");
        QTest::newRow("reports answered") << QString() << false;
        QTest::newRow("reports refused") << QStringLiteral("report-error") << false;
        QTest::newRow("reports never answered") << QString() << true;
    }
    void closingTheWindowEndsTheProcess()
    {
        QFETCH(QString, fault);
        QFETCH(bool, hold);
        m_script->run(QStringLiteral("clear"));
        if (!fault.isEmpty())
            QCOMPARE(m_script->run(QStringLiteral("fault ") + fault), QStringLiteral("ok"));
        m_holdReports = hold;

        QProcess program;
        program.setProcessEnvironment(environment());
        const QDateTime started = QDateTime::currentDateTime();
        program.start(QStringLiteral(ORVENDEL_EXE), m_cached);
        QVERIFY(program.waitForStarted(20000));
        // Both tabs report their reading position as they close (a tab shown after the listing
        // came reports once as it opens too, long before the windows close).
        const auto closeReports = [&] {
            int count = 0;
            for (const ServiceCall& call : m_service->calls("POST", kReportPath))
                // Half the time: the program's quit timer is a coarse one and may fire up to 5 %
                // early, and the reports made as the tabs open come within the first second.
                count += call.time >= started.addMSecs(kQuitMs / 2) ? 1 : 0;
            return count;
        };
        QTRY_VERIFY_WITH_TIMEOUT(closeReports() >= 2 || program.state() == QProcess::NotRunning, 60000);
        QElapsedTimer sinceClose;
        sinceClose.start();
        QCOMPARE(closeReports(), 2);
        const bool ended = QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 20000);
        if (!ended) {
            ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
            program.waitForFinished(5000);
        }
        m_service->releaseHeld();
        QVERIFY2(ended, "the process stayed alive with no window");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(sinceClose.elapsed() < 15000, qPrintable(QString::number(sinceClose.elapsed())));

        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::WriteOther | QFile::ExeOther;
        for (const QString& path : std::as_const(m_cached)) {
            QCOMPARE(QFile::permissions(path) & others, QFile::Permissions());
            QCOMPARE(QFile::permissions(QFileInfo(path).path()) & others, QFile::Permissions());
        }
    }
};

QTEST_MAIN(TestCloudExit)
#include "tst_cloudexit.moc"
