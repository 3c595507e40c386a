// The controller's parts driven alone, over a controller with a real document open.
#include "ControllerFixture.h"
#include "EngineFixtures.h"
#include "PdfTools.h"
#include "app/TempCopyRegistry.h"
#include "engine/DocBusinessController.h"
#include "engine/DocPermissionGate.h"
#include "engine/DocSaveRoute.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const char* const kRIntro = "/usr/share/R/doc/manual/R-intro.pdf";
const char* const kRData = "/usr/share/R/doc/manual/R-data.pdf";

} // namespace

class TstControllerParts : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    fixtures::UnexpectedDialogs m_dialogs;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        if (!QFile::exists(kRIntro) || !QFile::exists(kRData))
            QSKIP("r-doc-pdf is not installed");
    }
    void init() { m_dialogs.arm(); }
    void cleanup() { QCOMPARE(m_dialogs.disarm(), 0); }

    // The working copy a save left replaces the file when the document goes: only a copy this run
    // wrote, and not while the cloud drive uploads the file (its copy goes, the file stays).
    void copiesAtTheClose_data()
    {
        QTest::addColumn<bool>("ownCopy");
        QTest::addColumn<bool>("cloudBound");
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<bool>("copyKept");
        QTest::newRow("this run's copy") << true << false << true << false;
        QTest::newRow("an earlier run's copy waits") << false << false << false << true;
        QTest::newRow("uploading to the cloud") << true << true << false << false;
    }
    void copiesAtTheClose()
    {
        QFETCH(bool, ownCopy);
        QFETCH(bool, cloudBound);
        QFETCH(bool, replaced);
        QFETCH(bool, copyKept);
        const QString file = path(QStringLiteral("%1.pdf").arg(QTest::currentDataTag()));
        QFile::remove(file);
        QVERIFY(QFile::copy(kRIntro, file));
        auto controller = fixtures::openController(file);
        QVERIFY(controller);
        const QString copy = tempCopyPath(file, WorkingCopyPrefix);
        QDir().mkpath(tempCopyFolder());
        QFile::remove(copy);
        QVERIFY(QFile::copy(kRData, copy));
        if (cloudBound) {
            CloudFilePropInfo upload;
            upload.localPath = file;
            upload.fileId = QStringLiteral("cloud-1");
            controller->fileRecords().bindTabFile(upload);
            QCOMPARE(controller->fileRecords().cloudFileId(), QStringLiteral("cloud-1"));
        }
        controller->saveRoute().putCopiesInPlace(file, ownCopy, false);
        QCOMPARE(QFile::exists(copy), copyKept);
        QVERIFY(pdftools::qpdfCheck(file));
        const QString firstPage = pdftools::pdftotextPage(file, 0);
        QCOMPARE(firstPage.contains(QStringLiteral("R Data Import/Export")), replaced);
        QCOMPARE(firstPage.contains(QStringLiteral("An Introduction to R")), !replaced);
        controller->closeDocument();
        if (!replaced)
            QCOMPARE(pdftools::md5Of(file), pdftools::md5Of(kRIntro));
        QFile::remove(copy);
    }

    // What each operation asks of the file's permission word: a file restricted by its owner
    // password, tested without the password.
    void operationsFollowThePermissionWord_data()
    {
        QTest::addColumn<int>("permissions");
        // Operations 0 print, 1 print well, 2 manage pages, 3 copy text, 4 edit, 5 comment,
        // 6 fill forms, 7 extract pages.
        QTest::addColumn<QString>("allowed");
        QTest::newRow("everything") << -4 << "11111111";
        QTest::newRow("no printing") << (-4 & ~0x4) << "00111110";
        QTest::newRow("no high-quality printing") << (-4 & ~0x800) << "10111110";
        QTest::newRow("no copying") << (-4 & ~0x10) << "11101110";
        QTest::newRow("no changes but assembly") << (-4 & ~0x8) << "11110110";
        QTest::newRow("no comments") << (-4 & ~0x20) << "11111011";
        QTest::newRow("no assembly, no changes") << (-4 & ~0x408) << "11010110";
        QTest::newRow("no forms, comments or changes") << (-4 & ~0x128) << "11110000";
    }
    void operationsFollowThePermissionWord()
    {
        QFETCH(int, permissions);
        QFETCH(QString, allowed);
        const QString file = path(QStringLiteral("restricted-%1.pdf").arg(QTest::currentDataTag()));
        QCOMPARE(fixtures::writeEncrypted(kRData, file, permissions, "owner", ""), 1);
        auto controller = fixtures::openController(file);
        QVERIFY(controller);
        QVERIFY(!controller->documentInfo().ownerAccess());
        DocPermissionGate gate(*controller);
        QString answers;
        for (int operation = 0; operation < 8; ++operation)
            answers += gate.checkPermission(operation, {}) ? QLatin1Char('1') : QLatin1Char('0');
        QCOMPARE(answers, allowed);
        // Outside the list nothing is restricted; the owner password opens everything.
        QVERIFY(gate.checkPermission(8, {}) && gate.checkPermission(-1, {}));
        const int refused = int(allowed.indexOf(QLatin1Char('0')));
        if (refused >= 0) {
            QVERIFY(!gate.checkPermission(refused, QStringLiteral("wrong")));
            QVERIFY(gate.checkPermission(refused, QStringLiteral("owner")));
        }
        for (int operation = 0; operation < 8; ++operation)
            QVERIFY(gate.checkPermission(operation, {}));
        controller->closeDocument();
    }
};

QTEST_MAIN(TstControllerParts)
#include "tst_controllerparts.moc"
