// The controller's parts driven alone, over a controller with a real document open.
#include "ControllerFixture.h"
#include "EngineFixtures.h"
#include "PdfTools.h"
#include "app/TempCopyRegistry.h"
#include "engine/DocBusinessController.h"
#include "engine/DocPermissionGate.h"
#include "engine/DocSaveRoute.h"
#include "engine/PrintService.h"
#include "widgets/CheckPermissionWidget.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const char* const kRIntro = "/usr/share/R/doc/manual/R-intro.pdf";
const char* const kRData = "/usr/share/R/doc/manual/R-data.pdf";

// Stands in for the print dialog: notes what each command asked it to show.
class DialogNotes final : public PrintService {
public:
    struct Shown {
        QPointer<DocBusinessController> document;
        Range range;
        QList<int> pages;
    };
    QList<Shown>& shown;
    explicit DialogNotes(QList<Shown>& notes) : shown(notes) {}
    void runPrintDialog(const QPointer<DocBusinessController>& document, Range range, const QList<int>& pages) override
    {
        shown.append({document, range, pages});
    }
};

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
            answers += gate.checkPermission(PermissionOperation(operation), {}) ? QLatin1Char('1') : QLatin1Char('0');
        QCOMPARE(answers, allowed);
        // Outside the list nothing is restricted; the owner password opens everything.
        QVERIFY(gate.checkPermission(PermissionOperation(8), {}) && gate.checkPermission(PermissionOperation(-1), {}));
        const int refused = int(allowed.indexOf(QLatin1Char('0')));
        if (refused >= 0) {
            QVERIFY(!gate.checkPermission(PermissionOperation(refused), QStringLiteral("wrong")));
            QVERIFY(gate.checkPermission(PermissionOperation(refused), QStringLiteral("owner")));
        }
        for (int operation = 0; operation < 8; ++operation)
            QVERIFY(gate.checkPermission(PermissionOperation(operation), {}));
        controller->closeDocument();
    }

    // Each print command shows the dialog with its range, once printing is allowed: at once on a
    // file that allows it; on a file that forbids it, only after the prompt took the right
    // password (the command then runs again), never when the prompt is cancelled.
    void printCommandsAskForThePrintPermission_data()
    {
        QTest::addColumn<bool>("printForbidden");
        QTest::addColumn<QString>("entered"); // empty: the prompt is cancelled
        QTest::addColumn<bool>("dialogShown");
        QTest::newRow("allowed") << false << QString() << true;
        QTest::newRow("forbidden, cancelled") << true << QString() << false;
        QTest::newRow("forbidden, owner password") << true << QStringLiteral("owner") << true;
    }
    void printCommandsAskForThePrintPermission()
    {
        QFETCH(bool, printForbidden);
        QFETCH(QString, entered);
        QFETCH(bool, dialogShown);
        const QString file = path(QStringLiteral("print-%1.pdf").arg(QTest::currentDataTag()));
        QCOMPARE(fixtures::writeEncrypted(kRData, file, printForbidden ? (-4 & ~0x4) : -4, "owner", ""), 1);
        auto controller = fixtures::openController(file);
        QVERIFY(controller);
        QList<DialogNotes::Shown> shown;
        PrintService::install(std::make_unique<DialogNotes>(shown));
        const auto guard = qScopeGuard([] { PrintService::install(nullptr); });
        int prompts = 0;
        DialogMgr::setAnswerer([&](AbsDialogWidget* content) {
            auto* prompt = qobject_cast<CheckPermissionWidget*>(content);
            if (!prompt || ++prompts > 1 || entered.isEmpty())
                return int(DialogMgr::BtnCancel);
            prompt->passwordEdit()->setText(entered);
            return int(DialogMgr::BtnOk);
        });
        DocPrintRoute& print = controller->printRoute();
        using Range = PrintService::Range;
        const QList<std::pair<std::function<void()>, DialogNotes::Shown>> commands = {
            {[&] { print.print(); }, {controller.data(), Range::Default, {}}},
            {[&] { print.printCurrentPage(3); }, {controller.data(), Range::CurrentPage, {3}}},
            {[&] { print.printCurrentPage(); }, {controller.data(), Range::CurrentPage, {}}},
            {[&] { print.printPages({4, 0, 2}); }, {controller.data(), Range::Pages, {4, 0, 2}}},
        };
        for (const auto& [command, expected] : commands) {
            const auto before = shown.size();
            command();
            if (dialogShown) {
                QTRY_COMPARE(shown.size(), before + 1);
                QCOMPARE(shown.last().document.data(), expected.document.data());
                QCOMPARE(shown.last().range, expected.range);
                QCOMPARE(shown.last().pages, expected.pages);
            } else {
                // The cancelled prompt is the request's end: nothing shows after it.
                QTRY_COMPARE(prompts, 1);
                QVERIFY(fixtures::queueIdle(controller));
                QCOMPARE(shown.size(), before);
                prompts = 0;
            }
        }
        // The owner password, once given, holds for the later commands.
        QCOMPARE(prompts, printForbidden && dialogShown ? 1 : 0);
        m_dialogs.resume();
        controller->closeDocument();
    }
};

QTEST_MAIN(TstControllerParts)
#include "tst_controllerparts.moc"
