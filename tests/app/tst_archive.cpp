/*
 * Runs ZipCompress on archives that the same 7-Zip program has just built. The set-up lays out a
 * source tree, a folder outside it and the archives once, and the later tests share them,
 * unpacking into folders of their own under out/. Results arrive by signal, so the tests wait in
 * an event loop before they look at the exit code and the disk.
 */
#include "app/ZipCompress.h"

#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Replaces an existing file, as WriteOnly truncates. A failed QVERIFY here leaves only this
// helper: the test is marked failed, but its caller runs on.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A missing file reads as empty, so comparing with non-empty content also proves that the file
// exists.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestArchive final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void progressFromOutput_data();
    void progressFromOutput();
    void goodArchiveUnpacksIntoTarget();
    void unsafeArchiveIsRefused_data();
    void unsafeArchiveIsRefused();
    void damagedArchiveLeavesTargetAlone();
    void deletesItselfWhenAsked();

private:
    // Runs 7-Zip in the sources folder to build a test archive.
    void make(const QStringList& arguments);
    // Unpacks and returns the reported exit code.
    int unpack(const QString& archive, const QString& target);
    // Looks beside the targets, in out/, and counts hidden entries too, so a work folder whose
    // name starts with a dot is also found.
    QStringList leftoverWorkFolders() const;

    QTemporaryDir m_dir;
    QString m_sources;
    QString m_target;
};

void TestArchive::initTestCase()
{
    QVERIFY(QFileInfo(ZipCompress::programPath()).isExecutable());
    // The sources lie one level below src, so that "../x" from there names src/x, a file outside
    // the archived folder.
    m_sources = m_dir.filePath("src/inner");
    m_target = m_dir.filePath("out/stickers");
    writeFile(m_sources + "/good.txt", "good");
    writeFile(m_sources + "/set/one.svg", "<svg/>");
    writeFile(m_dir.filePath("src/x"), "outside");
    writeFile(m_dir.filePath("victim/precious.txt"), "precious");
    // A link leading out of the tree: anything written through it would land in victim, next to
    // precious.txt.
    QVERIFY(QFile::link(m_dir.filePath("victim"), m_sources + "/link"));

    make({"a", m_dir.filePath("good.zip"), "good.txt", "set"});
    // -spf makes 7-Zip store the paths as given; without it the "../" and the leading root would
    // be dropped and the archives would be harmless.
    make({"a", "-spf", m_dir.filePath("dotdot.tar"), "../x"});
    make({"a", "-spf", m_dir.filePath("absolute.tar"), m_dir.filePath("src/x")});
    // -snl stores the link itself rather than the files it points to.
    make({"a", "-snl", m_dir.filePath("link.tar"), "link"});
    make({"a", "-snl", m_dir.filePath("link.zip"), "link"});
    // A zip keeps its directory at the end, so the first 60 bytes hold a file header but no
    // directory.
    writeFile(m_dir.filePath("damaged.zip"), readFile(m_dir.filePath("good.zip")).left(60));
}

void TestArchive::make(const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(m_sources);
    process.start(ZipCompress::programPath(), arguments);
    QVERIFY(process.waitForFinished(30000));
    QVERIFY2(process.exitCode() == 0, process.readAll().constData());
}

int TestArchive::unpack(const QString& archive, const QString& target)
{
    // Must be false for an object on the stack, which must not delete itself.
    ZipCompress zip(false);
    QSignalSpy started(&zip, &ZipCompress::ToOperationStarted);
    QSignalSpy finished(&zip, &ZipCompress::ToOperationFinished);
    zip.extract(archive, target);
    // wait() needs a signal emitted after it starts, so this relies on extract() returning before
    // the operation finishes. -100 stands for a timeout.
    if (!finished.wait(30000))
        return -100;
    return finished.first().first().toInt();
}

QStringList TestArchive::leftoverWorkFolders() const
{
    return QDir(m_dir.filePath("out")).entryList({"*-unpack-*"}, QDir::AllEntries | QDir::Hidden);
}

void TestArchive::progressFromOutput_data()
{
    QTest::addColumn<QString>("chunk");
    QTest::addColumn<double>("expected"); // < 0: nothing reported

    QTest::newRow("45%") << " 45% 3 - set/one.svg" << 0.45;
    QTest::newRow("100%") << "100%" << 1.0;
    QTest::newRow("no percent") << "Extracting archive: a.zip" << -1.0;
    QTest::newRow("two, first counts") << " 12% 1\r 57% 2" << 0.12;
    QTest::newRow("percent without number") << "100 %" << -1.0;
}

void TestArchive::progressFromOutput()
{
    QFETCH(QString, chunk);
    QFETCH(double, expected);
    const std::optional<double> progress = ZipCompress::progressFromOutput(chunk);
    QCOMPARE(progress.has_value(), expected >= 0);
    // An empty optional must not be dereferenced; the line above has already settled whether a
    // value was due.
    if (progress)
        QCOMPARE(*progress, expected);
}

void TestArchive::goodArchiveUnpacksIntoTarget()
{
    // One file the archive also holds, to be overwritten, and one it lacks, to be kept.
    writeFile(m_target + "/good.txt", "old");
    writeFile(m_target + "/set/mine.svg", "mine");

    ZipCompress zip(false);
    QSignalSpy started(&zip, &ZipCompress::ToOperationStarted);
    QSignalSpy progress(&zip, &ZipCompress::ToProgressUpdate);
    QSignalSpy finished(&zip, &ZipCompress::ToOperationFinished);
    zip.extract(m_dir.filePath("good.zip"), m_target);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().at(0).toInt(), 0);
    QCOMPARE(finished.first().at(1).value<QProcess::ExitStatus>(), QProcess::NormalExit);
    QCOMPARE(started.size(), 1);

    QCOMPARE(readFile(m_target + "/good.txt"), QByteArray("good"));
    QCOMPARE(readFile(m_target + "/set/one.svg"), QByteArray("<svg/>"));
    QCOMPARE(readFile(m_target + "/set/mine.svg"), QByteArray("mine")); // folders merge
    QVERIFY(leftoverWorkFolders().isEmpty());
    for (const QList<QVariant>& update : progress)
        QVERIFY(update.first().toDouble() >= 0 && update.first().toDouble() <= 1);
}

void TestArchive::unsafeArchiveIsRefused_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("reason");
    QTest::newRow("parent step") << "dotdot.tar"
                                 << "parent folder step";
    QTest::newRow("absolute path") << "absolute.tar"
                                   << "absolute path";
    QTest::newRow("symlink in tar") << "link.tar"
                                    << "link";
    QTest::newRow("symlink in zip") << "link.zip"
                                    << "link";
}

void TestArchive::unsafeArchiveIsRefused()
{
    QFETCH(QString, archive);
    QFETCH(QString, reason);
    const QString target = m_dir.filePath("out/refused");
    // Has to be set before unpacking. The reason must follow a quote mark directly, as in "parent
    // folder step for dotdot.tar, and the test fails if no such warning comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^7zip archive refused: .* \"" + reason));
    QCOMPARE(unpack(m_dir.filePath(archive), target), ZipCompress::kRefusedExitCode);
    QVERIFY(QDir(target).isEmpty());
    // Where "../x" would land when resolved from out/refused.
    QVERIFY(!QFileInfo::exists(m_dir.filePath("out/x")));
    QCOMPARE(readFile(m_dir.filePath("victim/precious.txt")), QByteArray("precious"));
    QVERIFY(leftoverWorkFolders().isEmpty());
}

void TestArchive::damagedArchiveLeavesTargetAlone()
{
    const QString target = m_dir.filePath("out/damaged");
    writeFile(target + "/keep.txt", "keep");
    // Any non-zero code will do here, unlike a refusal, which has its own.
    QVERIFY(unpack(m_dir.filePath("damaged.zip"), target) != 0);
    QCOMPARE(QDir(target).entryList(QDir::Files), QStringList{"keep.txt"});
    QVERIFY(leftoverWorkFolders().isEmpty());
}

void TestArchive::deletesItselfWhenAsked()
{
    QPointer<ZipCompress> zip = new ZipCompress(true);
    QSignalSpy finished(zip.data(), &ZipCompress::ToOperationFinished);
    zip->extract(m_dir.filePath("good.zip"), m_dir.filePath("out/self"));
    QVERIFY(finished.wait(30000));
    // The QPointer turns null once the object is destroyed, which may come only after the finished
    // signal, hence the retrying check.
    QTRY_VERIFY(zip.isNull());
}

QTEST_GUILESS_MAIN(TestArchive)
#include "tst_archive.moc"
