#include "../doctab/RibbonFixture.h"
#include "../widgets/FileDialogAnswerer.h"
#include "ControllerFixture.h"
#include "EngineFixtures.h"
#include "PdfTools.h"
#include "PrintRoad.h"
#include "PrivateCups.h"
#include "TestPdf.h"
#include "WordsKept.h"
#include "app/PrintRequest.h"
#include "convert/CupsPrint.h"
#include "convert/PrinterInstance.h"
#include "convert/PrinterManger.h"
#include "convert/PrinterOption.h"
#include "ravelith/Ravelith.h"
#include "widgets/DialogMgr.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kQueue = QStringLiteral("OrvPDF");
const QString kSlowQueue = QStringLiteral("OrvSlow");
const QString kFailingQueue = QStringLiteral("OrvFail");
const QString kTwoUp = QStringLiteral("Multiple pages per sheet (1 x 2)");

QString pdftotext(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/pdftotext"), arguments + QStringList{QStringLiteral("-")});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

int pageCount(const QString& pdf)
{
    const auto match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                           .match(PrivateCups::run(QStringLiteral("/usr/bin/pdfinfo"), {pdf}));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QByteArray contents(const QString& file)
{
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

} // namespace

// Prints through queues of a CUPS scheduler of the test's own, on a private socket, so the
// machine's printers are never touched: a cups-pdf queue, a queue whose filter takes a minute and
// one whose filter fails.
class TstPrintCups : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    PrivateCups m_cups;
    QString m_printedToFile;
    QSet<QString> m_queues;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Installs the queue of that name the first time it is asked for.
    bool addQueue(const QString& name, QString* error)
    {
        if (m_queues.contains(name))
            return true;
        bool added = false;
        if (name == kQueue)
            added = m_cups.addCupsPdfQueue(name, error);
        else if (name == kSlowQueue)
            added = m_cups.addSlowQueue(name, error);
        else if (name == kFailingQueue)
            added = m_cups.addFailingQueue(name, error);
        if (added)
            m_queues.insert(name);
        return added;
    }

    // A word unique to this run; cups-pdf names each file after its job's title, so a title
    // that holds it marks the file as this run's.
    QString runToken() const { return QFileInfo(m_dir.path()).fileName(); }

    static QHash<QString, QDateTime> filesIn(const QString& folder)
    {
        QHash<QString, QDateTime> files;
        for (const QFileInfo& file : QDir(folder).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files))
            files.insert(file.fileName(), file.lastModified());
        return files;
    }

    // The folder is shared with every other job of this user (other test runs too, of the same
    // documents): the file taken is a new or rewritten one whose name holds `token`, with the
    // number of pages asked for.
    static QString awaitOutput(const QString& folder, const QHash<QString, QDateTime>& before, int pages,
                               const QString& token)
    {
        QString written;
        const bool found = QTest::qWaitFor(
            [&] {
                for (const QFileInfo& file : QDir(folder).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files)) {
                    if (!file.fileName().contains(token))
                        continue;
                    const auto old = before.constFind(file.fileName());
                    if (old != before.cend() && file.lastModified() <= old.value())
                        continue;
                    if (pageCount(file.filePath()) == pages) {
                        written = file.filePath();
                        return true;
                    }
                }
                return false;
            },
            180000);
        return found ? written : QString();
    }

    // One print from the ribbon of the test document: its dialog, the progress window's end and
    // the CUPS job.
    struct RibbonPrint {
        std::unique_ptr<ribbontest::Ribbon> ribbon;
        std::unique_ptr<printroad::DialogDriver> driver;
        std::unique_ptr<QSignalSpy> ended;
        int job = 0;
    };

    // The document printed from its ribbon: the dialog's printer and layout chosen with the keys,
    // then Print. Returns once the print thread has handed the job to the scheduler (job 0 when
    // it did not).
    RibbonPrint printFromTheRibbon(const QString& printer, const QString& layout)
    {
        RibbonPrint print;
        print.ribbon = std::make_unique<ribbontest::Ribbon>(path(QStringLiteral("cups-%1.pdf").arg(runToken())));
        print.driver = std::make_unique<printroad::DialogDriver>([printer, layout](PrinterOption* dialog) {
            return printroad::chooseByKeys(dialog->findChild<QComboBox*>(QStringLiteral("printerComBox")), printer) &&
                   printroad::chooseByKeys(dialog->findChild<QComboBox*>(QStringLiteral("printTypeComBox")), layout);
        });
        QSignalSpy submitted(PrinterInstance::instance()->printerManager().data(), &PrinterManger::jobSubmitted);
        if (!print.ribbon->bar || !printroad::clickQuickPrint(print.ribbon->bar) || print.driver->dialogs() != 1)
            return print;
        QWidget* progress = printroad::progressWindow();
        if (!progress)
            return print;
        print.ended = std::make_unique<QSignalSpy>(progress, SIGNAL(ended()));
        if (QTest::qWaitFor([&submitted] { return !submitted.isEmpty(); }, 60000))
            print.job = submitted.first().at(0).value<QSharedPointer<PrintRequest>>()->cupsJobId;
        return print;
    }

private slots:
    void initTestCase()
    {
        if (geteuid() != 0)
            QSKIP("the CUPS scheduler of this test needs root");
        QVERIFY(QFile::exists(QStringLiteral("/usr/sbin/cupsd")));
        QVERIFY(QFile::exists(QStringLiteral("/usr/lib/cups/backend/cups-pdf")));
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        QString error;
        QVERIFY2(m_cups.start(&error), qPrintable(error));
        QVERIFY(OVD_Init());
        PrinterInstance::installPrintService();
        QVERIFY(fixtures::writeBytes(path(QStringLiteral("cups-%1.pdf").arg(runToken())),
                                     TestPdf::markedPages(6, 595, 842).build()));
    }

    void cleanupTestCase()
    {
        DialogMgr::setAnswerer({});
        OVD_UnInit();
    }

    // The scheduler has no queue yet: the dialog offers "Print to File (PDF)" alone, and the file
    // holds the job's sheets (two pages side by side on landscape sheets).
    void withoutAQueuePrintToFile()
    {
        ribbontest::Ribbon ribbon(path(QStringLiteral("cups-%1.pdf").arg(runToken())));
        QVERIFY(ribbon.bar);
        QVERIFY(CupsPrint::queues().isEmpty());
        m_printedToFile = path(QStringLiteral("to-file.pdf"));
        FileDialogAnswerer files({m_printedToFile});
        QStringList printers;
        printroad::DialogDriver driver([&printers](PrinterOption* dialog) {
            auto* box = dialog->findChild<QComboBox*>(QStringLiteral("printerComBox"));
            for (int i = 0; i < box->count(); ++i)
                printers << box->itemText(i);
            return printroad::chooseByKeys(dialog->findChild<QComboBox*>(QStringLiteral("printTypeComBox")), kTwoUp);
        });
        QVERIFY(printroad::clickQuickPrint(ribbon.bar));
        QCOMPARE(printers, QStringList{QStringLiteral("Print to File (PDF)")});
        QTRY_VERIFY_WITH_TIMEOUT(!printroad::progressWindow(), 60000);
        QCOMPARE(files.shown(), 1);
        QVERIFY(driver.messages().isEmpty());
        QVERIFY(pdftools::qpdfCheck(m_printedToFile));
        QCOMPARE(pageCount(m_printedToFile), 3);
    }

    // With the cups-pdf queue installed the dialog lists it like any printer. The job the same
    // settings make reaches the scheduler as exactly the file Print to File wrote; the progress
    // window stays until CUPS has completed the job, and then closes by itself.
    void printsToTheQueue()
    {
        QString error;
        QVERIFY2(addQueue(kQueue, &error), qPrintable(error));
        QVERIFY(QPrinterInfo::availablePrinterNames().contains(kQueue));
        const QString folder = PrivateCups::cupsPdfFolder();
        const QHash<QString, QDateTime> before = filesIn(folder);
        const RibbonPrint print = printFromTheRibbon(kQueue, kTwoUp);
        const int job = print.job;
        QVERIFY(job > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!print.ended->isEmpty(), 120000);
        // It closed because CUPS completed the job, not before.
        QString asked;
        QCOMPARE(CupsPrint::jobStatus(job, &asked).state, int(CupsJobStatus::Completed));
        QVERIFY2(print.driver->messages().isEmpty(), qPrintable(print.driver->messages().join('\n')));
        QVERIFY(m_cups.openJobs(kQueue).isEmpty());
        QTRY_VERIFY(!printroad::progressWindow());

        const QString spooled =
            QDir(m_cups.spoolFolder()).filePath(QStringLiteral("d%1-001").arg(job, 5, 10, QChar('0')));
        QVERIFY2(contents(spooled) == contents(m_printedToFile),
                 qPrintable(QStringLiteral("%1: %2 bytes, the file printed to: %3 bytes")
                                .arg(spooled)
                                .arg(QFileInfo(spooled).size())
                                .arg(QFileInfo(m_printedToFile).size())));
        const QString written = awaitOutput(folder, before, 3, runToken());
        QVERIFY(!written.isEmpty());
        QCOMPARE(wordsOf(pdftotext({written})).size(), 6);
        QFile::remove(written);
    }

    // With a queue installed, "Print to File (PDF)" is still offered after it, and choosing it by
    // keys writes the file and sends the scheduler nothing.
    void printToFileBesideAQueue()
    {
        QString error;
        QVERIFY2(addQueue(kQueue, &error), qPrintable(error));
        ribbontest::Ribbon ribbon(path(QStringLiteral("cups-%1.pdf").arg(runToken())));
        QVERIFY(ribbon.bar);
        const QString target = path(QStringLiteral("beside-a-queue.pdf"));
        FileDialogAnswerer files({target});
        QStringList printers;
        printroad::DialogDriver driver([&printers](PrinterOption* dialog) {
            auto* box = dialog->findChild<QComboBox*>(QStringLiteral("printerComBox"));
            for (int i = 0; i < box->count(); ++i)
                printers << box->itemText(i);
            return printroad::chooseByKeys(box, QStringLiteral("Print to File (PDF)"));
        });
        QVERIFY(printroad::clickQuickPrint(ribbon.bar));
        QVERIFY2(printers.contains(kQueue) && printers.last() == QStringLiteral("Print to File (PDF)"),
                 qPrintable(printers.join(", ")));
        QTRY_VERIFY_WITH_TIMEOUT(!printroad::progressWindow(), 60000);
        QCOMPARE(files.shown(), 1);
        QVERIFY(driver.messages().isEmpty());
        QVERIFY(pdftools::qpdfCheck(target));
        QVERIFY(m_cups.openJobs(kQueue).isEmpty());
    }

    // A job that takes the printer a minute: Cancel in the progress window cancels the CUPS job,
    // which leaves the queue, and the window goes at once.
    void cancelsASlowJob()
    {
        QString error;
        QVERIFY2(addQueue(kSlowQueue, &error), qPrintable(error));
        const RibbonPrint print = printFromTheRibbon(kSlowQueue, QStringLiteral("One page per sheet"));
        const int job = print.job;
        QVERIFY(job > 0);
        QPointer<QWidget> progress = printroad::progressWindow();
        QVERIFY(progress);
        auto* text = progress->findChild<QLabel*>(QStringLiteral("PrintProgressText"));
        // The window says what CUPS says: the printer is at the job.
        QTRY_VERIFY_WITH_TIMEOUT(progress->isVisible() && text->text().contains(QStringLiteral("is printing")), 60000);
        QCOMPARE(m_cups.openJobs(kSlowQueue), QStringList{QStringLiteral("%1-%2").arg(kSlowQueue).arg(job)});
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(progress->findChild<QAbstractButton*>(QStringLiteral("PrintProgressCancel")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!print.ended->isEmpty(), 30000);
        qInfo() << "the progress window went" << timer.elapsed() << "ms after Cancel";
        QVERIFY(m_cups.openJobs(kSlowQueue).isEmpty());
        QString asked;
        QCOMPARE(CupsPrint::jobStatus(job, &asked).state, int(CupsJobStatus::Cancelled));
        QVERIFY2(print.driver->messages().isEmpty(), qPrintable(print.driver->messages().join('\n')));
        QTRY_VERIFY(!progress);
    }

    // A job that CUPS ends otherwise than by printing it is told with CUPS's reason, and the print
    // road ends (the progress window goes): a failing filter stops the job; a job cancelled
    // outside the program says so.
    void jobEndedByCupsIsTold_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a failing filter stops it") << kFailingQueue << "stopped"
                                                   << "Filter failed";
        QTest::newRow("cancelled elsewhere") << kSlowQueue << "was cancelled"
                                             << "canceled by user";
    }

    void jobEndedByCupsIsTold()
    {
        QFETCH(QString, queue);
        QFETCH(QString, state);
        QFETCH(QString, reason);
        QString error;
        QVERIFY2(addQueue(queue, &error), qPrintable(error));
        const RibbonPrint print = printFromTheRibbon(queue, QStringLiteral("One page per sheet"));
        QVERIFY(print.job > 0);
        if (queue == kSlowQueue) {
            QPointer<QWidget> progress = printroad::progressWindow();
            QVERIFY(progress);
            auto* text = progress->findChild<QLabel*>(QStringLiteral("PrintProgressText"));
            QTRY_VERIFY_WITH_TIMEOUT(text->text().contains(QStringLiteral("is printing")), 60000);
            int code = -1;
            PrivateCups::run(QStringLiteral("/usr/bin/cancel"), {QStringLiteral("%1-%2").arg(queue).arg(print.job)},
                             &code);
            QCOMPARE(code, 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!print.ended->isEmpty(), 120000);
        QCOMPARE(print.driver->messages().size(), 1);
        const QString message = print.driver->messages().first();
        QVERIFY2(message.contains(QStringLiteral("\"%1\"").arg(queue)) && message.contains(state) &&
                     message.contains(reason),
                 qPrintable(message));
        QTRY_VERIFY(!printroad::progressWindow());
    }

    // The manual's first 20 pages printed through the document's print command and the dialog
    // reach the queue as lp's job of the same pages does: the same words, about the same size.
    void printsManualAsText()
    {
        const QString installed = QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf");
        if (!QFile::exists(installed))
            QSKIP("c++-annotations-pdf is not installed");
        // Other runs print the same manual into the same folder: a copy named for this run
        // gives this job a title of its own.
        const QString manual = path(QStringLiteral("cplusplus-%1.pdf").arg(runToken()));
        QVERIFY(QFile::copy(installed, manual));
        ribbontest::Ribbon ribbon(manual);
        QVERIFY(ribbon.bar);
        const QString folder = PrivateCups::cupsPdfFolder();
        QHash<QString, QDateTime> before = filesIn(folder);
        printroad::DialogDriver driver([](PrinterOption* dialog) {
            if (!printroad::chooseByKeys(dialog->findChild<QComboBox*>(QStringLiteral("printerComBox")), kQueue) ||
                !printroad::chooseByKeys(dialog->findChild<QComboBox*>(QStringLiteral("pageRangeComBox")),
                                         QStringLiteral("Custom")))
                return false;
            auto* range = dialog->findChild<QLineEdit*>(QStringLiteral("pageRangLEdit"));
            QTest::mouseClick(range, Qt::LeftButton);
            range->selectAll();
            QTest::keyClicks(range, QStringLiteral("1-20"));
            QTest::keyClick(range, Qt::Key_Return);
            return true;
        });
        QElapsedTimer timer;
        timer.start();
        QVERIFY(printroad::clickQuickPrint(ribbon.bar));
        const QString ours = awaitOutput(folder, before, 20, runToken());
        QVERIFY(!ours.isEmpty());
        const qint64 oursMs = timer.elapsed();
        const QString kept = m_dir.filePath(QStringLiteral("ours.pdf"));
        QVERIFY(QFile::rename(ours, kept));
        QTRY_VERIFY_WITH_TIMEOUT(!printroad::progressWindow(), 60000);

        before = filesIn(folder);
        timer.restart();
        int code = -1;
        const QString lpTitle = QStringLiteral("lp-") + runToken();
        PrivateCups::run(QStringLiteral("/usr/bin/lp"),
                         {QStringLiteral("-d"), kQueue, QStringLiteral("-t"), lpTitle, QStringLiteral("-o"),
                          QStringLiteral("page-ranges=1-20"), manual},
                         &code);
        QCOMPARE(code, 0);
        const QString theirs = awaitOutput(folder, before, 20, lpTitle);
        QVERIFY(!theirs.isEmpty());
        const qint64 theirsMs = timer.elapsed();
        const qint64 oursSize = QFileInfo(kept).size();
        const qint64 theirsSize = QFileInfo(theirs).size();
        qInfo() << "printed 20 pages: ours" << oursSize << "bytes" << oursMs << "ms, lp" << theirsSize << "bytes"
                << theirsMs << "ms";
        // The queue's filters decide the fonts of the file it writes: the same words as lp's.
        const double share = bagKept(wordsOf(pdftotext({theirs})), wordsOf(pdftotext({kept})));
        QVERIFY2(share > 0.97, qPrintable(QString::number(share)));
        QVERIFY2(oursSize <= 2 * theirsSize, qPrintable(QStringLiteral("%1 %2").arg(oursSize).arg(theirsSize)));
        QFile::remove(theirs);
    }
};

QTEST_MAIN(TstPrintCups)
#include "tst_printcups.moc"
