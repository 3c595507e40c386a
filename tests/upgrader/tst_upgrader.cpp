// The upgrader program against real 7z packages in a temporary installation folder.
#include "UpdatePackage.h"
#include "app/update/ArchiveListing.h"
#include "app/update/UpdateManifest.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

class TestUpgrader : public QObject {
    Q_OBJECT
private slots:
    void init();
    void manifestRoundTrip();
    void versionsCompareNumerically();
    void listingRefusesEntries_data();
    void listingRefusesEntries();
    void goodPackageReplacesOnlyItsFiles();
    void refusalLeavesTheFolder_data();
    void refusalLeavesTheFolder();
    void waitsForTheProgramLock();
    void failedOrKilledInstallLeavesEveryFile_data();
    void failedOrKilledInstallLeavesEveryFile();

private:
    QString path(const QString& name) const { return m_root->path() + QLatin1Char('/') + name; }
    QString installFolder() const { return path(QStringLiteral("opt/orvendel")); }
    QString marker() const { return path(QStringLiteral("marker")); }
    QString package() const { return path(QStringLiteral("data/upgrade.7z")); }
    // A package whose "orvendel" writes "new", plus a library file.
    void makeNewRelease(const QString& folder) const;
    QProcessEnvironment environment() const;
    int runUpgrader(QProcess& process, const QProcessEnvironment& env = {}) const;
    QString readMarker() const;
    QStringList siblings() const;

    std::unique_ptr<QTemporaryDir> m_root;
    UpdateSigner m_signer;
};

void TestUpgrader::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QDir().mkpath(installFolder());
    QDir().mkpath(path(QStringLiteral("data/orvendel")));
    QDir().mkpath(path(QStringLiteral("release")));
    updatepkg::writeFakeProgram(installFolder(), marker(), QStringLiteral("old"));
    QFile old(installFolder() + QStringLiteral("/old.txt"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    m_signer.writeDeployIni(path(QStringLiteral("deploy.ini")));
}

void TestUpgrader::makeNewRelease(const QString& folder) const
{
    updatepkg::writeFakeProgram(folder, marker(), QStringLiteral("new"));
    QDir().mkpath(folder + QStringLiteral("/lib"));
    QFile library(folder + QStringLiteral("/lib/libnew.so"));
    library.open(QIODevice::WriteOnly);
    library.write("new library");
}

QProcessEnvironment TestUpgrader::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_root->path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
    env.insert(QStringLiteral("ORVENDEL_DEPLOY_INI"), path(QStringLiteral("deploy.ini")));
    return env;
}

int TestUpgrader::runUpgrader(QProcess& process, const QProcessEnvironment& env) const
{
    process.setProcessEnvironment(env.isEmpty() ? environment() : env);
    process.start(QStringLiteral(UPGRADER_EXE), {package(), installFolder()});
    if (!process.waitForFinished(60000))
        return -1;
    return process.exitCode();
}

QString TestUpgrader::readMarker() const
{
    QFile file(marker());
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).trimmed() : QString();
}

QStringList TestUpgrader::siblings() const
{
    return QDir(path(QStringLiteral("opt"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

void TestUpgrader::manifestRoundTrip()
{
    const UpdateManifest manifest{QStringLiteral("1.3.0"), QStringLiteral("linux"), 1234,
                                  QString(64, QLatin1Char('a'))};
    QCOMPARE(manifest.text(), QByteArray("orvendel-update/1\n1.3.0\nlinux\n1234\n" + QByteArray(64, 'a') + "\n"));
    QCOMPARE(UpdateManifest::fromText(manifest.text()).text(), manifest.text());
    const QByteArray signature = m_signer.sign(manifest.text());
    QVERIFY(manifest.verify(signature, m_signer.publicKey()));
    UpdateManifest other = manifest;
    other.fileSize = 1235;
    QVERIFY(!other.verify(signature, m_signer.publicKey()));
    QVERIFY(!manifest.verify(signature, UpdateSigner().publicKey()));
    QVERIFY(!manifest.verify(signature.left(63), m_signer.publicKey()));
    // Trailing junk or a missing line is no manifest.
    QVERIFY(!UpdateManifest::fromText(manifest.text() + "x").isValid());
    QVERIFY(!UpdateManifest::fromText("orvendel-update/1\n1.3.0\nlinux\n1234\n").isValid());
}

void TestUpgrader::versionsCompareNumerically()
{
    QCOMPARE(UpdateManifest::compareVersions(QStringLiteral("1.10.0"), QStringLiteral("1.9.9")), 1);
    QCOMPARE(UpdateManifest::compareVersions(QStringLiteral("1.2"), QStringLiteral("1.2.0.0")), 0);
    QCOMPARE(UpdateManifest::compareVersions(QStringLiteral("0.9"), QStringLiteral("1.0")), -1);
    QVERIFY(!UpdateManifest::isVersion(QStringLiteral("1.2.x")));
    QVERIFY(!UpdateManifest::isVersion(QStringLiteral("1.2.3.4.5")));
}

void TestUpgrader::listingRefusesEntries_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("accepted");
    const QString file = QStringLiteral("Path = %1\nSize = 3\nAttributes = A -rw-r--r--\n");
    QTest::newRow("plain") << file.arg(QStringLiteral("lib/a.so")) << true;
    QTest::newRow("folder") << QStringLiteral("Path = lib\nAttributes = D drwxr-xr-x\n") << true;
    QTest::newRow("windows attributes only") << QStringLiteral("Path = a\nAttributes = A\n") << true;
    QTest::newRow("dot dot") << file.arg(QStringLiteral("lib/../../x")) << false;
    QTest::newRow("absolute") << file.arg(QStringLiteral("/etc/x")) << false;
    QTest::newRow("drive") << file.arg(QStringLiteral("C:x")) << false;
    QTest::newRow("backslash") << file.arg(QStringLiteral("..\\x")) << false;
    QTest::newRow("link mode") << QStringLiteral("Path = l\nAttributes = A lrwxrwxrwx\n") << false;
    QTest::newRow("link field") << QStringLiteral("Path = l\nAttributes = A\nSymbolic Link = /etc\n") << false;
    QTest::newRow("hard link") << QStringLiteral("Path = l\nHard Link = a\n") << false;
    QTest::newRow("device") << QStringLiteral("Path = d\nAttributes = A crw-rw-rw-\n") << false;
    QTest::newRow("fifo") << QStringLiteral("Path = d\nAttributes = A prw-rw-rw-\n") << false;
}

void TestUpgrader::listingRefusesEntries()
{
    QFETCH(QString, entry);
    QFETCH(bool, accepted);
    const QString head = QStringLiteral("Listing archive: p.7z\n--\nPath = p.7z\nType = 7z\n\n----------\n");
    ArchiveListing listing;
    QCOMPARE(listing.parse(head + QStringLiteral("Path = ok\nAttributes = A -rw-r--r--\n\n") + entry), accepted);
    QCOMPARE(listing.paths().size(), accepted ? 2 : 0);
    // Other archive types are not update packages.
    QVERIFY(!listing.parse(QString(head).replace(QStringLiteral("Type = 7z"), QStringLiteral("Type = tar")) + entry));
}

// The package's files replace their namesakes; a file it does not hold ("old.txt", a stranger's)
// stays, and nothing of the work is left in the folder or beside it.
void TestUpgrader::goodPackageReplacesOnlyItsFiles()
{
    makeNewRelease(path(QStringLiteral("release")));
    QVERIFY(updatepkg::pack(path(QStringLiteral("release")), package()));
    updatepkg::writeSignedManifest(package(), QStringLiteral("9.0.0"), m_signer);
    const QString stranger =
        updatepkg::snapshot(installFolder()).split(QLatin1Char('\n')).filter(QStringLiteral("old.txt")).join(QString());
    QProcess upgrader;
    QCOMPARE(runUpgrader(upgrader), 0);
    QTRY_COMPARE_WITH_TIMEOUT(readMarker(), QStringLiteral("new"), 10000);
    QStringList expected = updatepkg::snapshot(path(QStringLiteral("release"))).split(QLatin1Char('\n'));
    expected.append(stranger);
    std::sort(expected.begin(), expected.end());
    QCOMPARE(updatepkg::snapshot(installFolder()), expected.join(QLatin1Char('\n')));
    QCOMPARE(siblings(), QStringList{QStringLiteral("orvendel")});
}

void TestUpgrader::refusalLeavesTheFolder_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("flipped byte") << QStringLiteral("flip");
    QTest::newRow("bad signature") << QStringLiteral("badsig");
    QTest::newRow("missing signature") << QStringLiteral("nosig");
    QTest::newRow("other key") << QStringLiteral("otherkey");
    QTest::newRow("dot dot entry") << QStringLiteral("dotdot");
    QTest::newRow("absolute entry") << QStringLiteral("absolute");
    QTest::newRow("symlink entry") << QStringLiteral("symlink");
    QTest::newRow("read-only folder") << QStringLiteral("readonly");
    QTest::newRow("no program in the package") << QStringLiteral("noprogram");
}

void TestUpgrader::refusalLeavesTheFolder()
{
    QFETCH(QString, fault);
    const QString release = path(QStringLiteral("release"));
    makeNewRelease(release);
    QStringList extra;
    const QString outside = path(QStringLiteral("outside"));
    QFile(outside).open(QIODevice::WriteOnly);
    if (fault == QLatin1String("dotdot"))
        extra = {QStringLiteral("-spf"), QStringLiteral("../outside")};
    else if (fault == QLatin1String("absolute"))
        extra = {QStringLiteral("-spf"), outside};
    else if (fault == QLatin1String("symlink"))
        QVERIFY(QFile::link(QStringLiteral("/etc/passwd"), release + QStringLiteral("/lib/passwd")));
    else if (fault == QLatin1String("noprogram"))
        QVERIFY(QFile::remove(release + QStringLiteral("/orvendel")));
    QVERIFY(updatepkg::pack(release, package(), extra));
    const UpdateSigner otherSigner;
    updatepkg::writeSignedManifest(package(), QStringLiteral("9.0.0"),
                                   fault == QLatin1String("otherkey") ? otherSigner : m_signer);
    if (fault == QLatin1String("flip")) {
        QVERIFY(updatepkg::flipByte(package()));
    } else if (fault == QLatin1String("badsig")) {
        QFile signature(path(QStringLiteral("data/upgrade.sig")));
        QVERIFY(signature.open(QIODevice::WriteOnly | QIODevice::Truncate));
        signature.write(m_signer.sign("something else").toBase64());
    } else if (fault == QLatin1String("nosig")) {
        QVERIFY(QFile::remove(path(QStringLiteral("data/upgrade.sig"))));
    } else if (fault == QLatin1String("readonly")) {
        QFile::setPermissions(installFolder(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                                   QFile::ReadOther | QFile::ExeOther);
    }
    const QString before = updatepkg::snapshot(installFolder());
    QProcess upgrader;
    QCOMPARE(runUpgrader(upgrader), 1);
    QCOMPARE(updatepkg::snapshot(installFolder()), before);
    QCOMPARE(siblings(), QStringList{QStringLiteral("orvendel")});
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("data/lib"))));
    // The program quit for the update: the old one is started again.
    QTRY_COMPARE_WITH_TIMEOUT(readMarker(), QStringLiteral("old"), 10000);
    QFile::setPermissions(installFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestUpgrader::waitsForTheProgramLock()
{
    makeNewRelease(path(QStringLiteral("release")));
    QVERIFY(updatepkg::pack(path(QStringLiteral("release")), package()));
    updatepkg::writeSignedManifest(package(), QStringLiteral("9.0.0"), m_signer);
    QDir().mkpath(path(QStringLiteral("data/orvendel")));
    QLockFile programLock(path(QStringLiteral("data/orvendel/orvendel.lock")));
    QVERIFY(programLock.tryLock(0));
    const QString before = updatepkg::snapshot(installFolder());
    QProcess upgrader;
    upgrader.setProcessEnvironment(environment());
    upgrader.start(QStringLiteral(UPGRADER_EXE), {package(), installFolder()});
    QVERIFY(upgrader.waitForStarted());
    // While the program runs its folder is not touched.
    QVERIFY(!upgrader.waitForFinished(1500));
    QCOMPARE(updatepkg::snapshot(installFolder()), before);
    programLock.unlock();
    QVERIFY(upgrader.waitForFinished(60000));
    QCOMPARE(upgrader.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(readMarker(), QStringLiteral("new"), 10000);
}

// Stopped after both files were put in place: as a failure the upgrader puts the old ones back
// itself; killed there, the next run finds the journal and does it, before it looks at its package.
void TestUpgrader::failedOrKilledInstallLeavesEveryFile_data()
{
    QTest::addColumn<QString>("stop");
    QTest::newRow("failure") << QStringLiteral("ORVENDEL_UPGRADER_FAIL_AFTER");
    QTest::newRow("kill") << QStringLiteral("ORVENDEL_UPGRADER_KILL_AFTER");
}

void TestUpgrader::failedOrKilledInstallLeavesEveryFile()
{
    QFETCH(QString, stop);
    makeNewRelease(path(QStringLiteral("release")));
    QVERIFY(updatepkg::pack(path(QStringLiteral("release")), package()));
    updatepkg::writeSignedManifest(package(), QStringLiteral("9.0.0"), m_signer);
    const QString before = updatepkg::snapshot(installFolder());
    QProcessEnvironment env = environment();
    env.insert(stop, QStringLiteral("2"));
    QProcess upgrader;
    const int code = runUpgrader(upgrader, env);
    if (stop.endsWith(QLatin1String("KILL_AFTER"))) {
        QCOMPARE(upgrader.exitStatus(), QProcess::CrashExit);
        QVERIFY(updatepkg::snapshot(installFolder()) != before);
        QVERIFY(QFileInfo::exists(installFolder() + QStringLiteral("/.orvendel-update.journal")));
        // The next run, here with a package that fails its check.
        QVERIFY(QFile::remove(path(QStringLiteral("data/upgrade.sig"))));
        QProcess next;
        QCOMPARE(runUpgrader(next), 1);
        QVERIFY2(QString::fromLocal8Bit(next.readAllStandardError()).contains("an interrupted update was undone"),
                 "no journal was read");
    } else {
        QCOMPARE(code, 1);
    }
    QCOMPARE(updatepkg::snapshot(installFolder()), before);
    QCOMPARE(siblings(), QStringList{QStringLiteral("orvendel")});
    QTRY_COMPARE_WITH_TIMEOUT(readMarker(), QStringLiteral("old"), 10000);
}

QTEST_GUILESS_MAIN(TestUpgrader)
#include "tst_upgrader.moc"
