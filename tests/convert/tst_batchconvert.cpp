// The batch dialog over the real controller and worker: rows checked off the GUI thread, a run
// over several files, refused page ranges, and closing in the middle of a run.

#include "ScanPdf.h"
#include "TestPdf.h"
#include "UrlCatcher.h"
#include "convert/BatchConvert.h"
#include "convert/ConvertBusinessController.h"
#include "convert/OcrCallback.h"

#include <lintaro/Lintaro.h>

#include "app/ConvertConfig.h"
#include "app/PDFClientConfig.h"
#include "app/PdfConvertConfig.h"
#include "widgets/DialogMgr.h"

#include <quorvex/Quorvex.h>
#include <ravelith/Ravelith.h>

#include <QComboBox>
#include <QDesktopServices>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <csignal>

namespace {

// True only if the process ends within 60 seconds with exit code 0. A program that cannot start
// also gives false, because waitForFinished() then fails. qpdf exits with 3 for mere warnings, so
// those count as failure too.
bool qpdf(const QStringList& arguments)
{
    QProcess process;
    process.start("qpdf", arguments);
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

// Returns the path, or an empty string when writing fails, which is what the callers test. The
// numbered text on each page lets pageRanges() tell from the output which pages were converted.
QString writePages(const QString& path, int pages)
{
    TestPdf pdf;
    for (int i = 0; i < pages; ++i)
        pdf.addPage().addText(72, 720, 12, QStringLiteral("Batch page %1").arg(i + 1));
    return pdf.write(path) ? path : QString();
}

// Stores the image resolution row the way the image options dialog does.
void storeImageQuality(int row)
{
    // Reads the stored arguments, changes the one field and saves the image group again. The row
    // stays in the store after the caller returns, so a test that changes it has to put it back.
    ConvertConfig* store = PDFClientConfig::instance()->conversion;
    TovraData data = store->convertArguments(true);
    data->getArguments<PdfConvertConfig>()->ImageQuality = row;
    store->saveConvertArguments(ConvertConfig::ImageGroup, data);
}

} // namespace

// The input PDFs are made once and shared, while each test builds its own controller, dialog and
// output folder. Process-wide state such as the stored conversion settings and the dialog answerer
// outlives a test.
class TstBatchConvert : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    UrlCatcher m_urls;

private slots:
    void initTestCase()
    {
        // Has to come before anything asks for a standard path, so that settings and application
        // data land in Qt's test locations and not in the user's own.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        ConvertBusinessController::setPluginDir(QStringLiteral(CONVERT_WORKER_DIR));
        // File URLs now go to m_urls, so showing an output folder is recorded there and starts no
        // file manager.
        QDesktopServices::setUrlHandler("file", &m_urls, "open");
        QVERIFY(!writePages(m_dir.filePath("one.pdf"), 2).isEmpty());
        QVERIFY(!writePages(m_dir.filePath("two.pdf"), 3).isEmpty());
        // The values after --encrypt are the user password, the owner password and the key length;
        // --extract=n denies text extraction. The file still gets a row, but one that ends up
        // NotConvertible, whereas bad.pdf loses its row altogether.
        QVERIFY(qpdf({"--encrypt", "", "owner", "256", "--extract=n", "--", m_dir.filePath("one.pdf"),
                      m_dir.filePath("nocopy.pdf")}));
        QFile bad(m_dir.filePath("bad.pdf"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not a pdf");
    }

    void runOverThreeFiles()
    {
        // Answers each dialog with 0 at once, so no modal box can stall the run. The answerer is
        // static and is taken out again at the end.
        DialogMgr::setAnswerer([](AbsDialogWidget*) { return 0; });
        ConvertBusinessController controller;
        BatchConvert batch(&controller);
        QTemporaryDir out;
        batch.setCustomOutputDir(out.path());
        // The spy must exist before addFiles(), or a check that came back early would be missed.
        QSignalSpy checked(&batch, &BatchConvert::rowsChecked);
        batch.addFiles({m_dir.filePath("one.pdf"), m_dir.filePath("nocopy.pdf"), m_dir.filePath("bad.pdf"),
                        m_dir.filePath("two.pdf")},
                       11);
        // Rows wait in state 0 until their check has come back from the pool.
        QCOMPARE(batch.items().size(), 4);
        QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty(), 20000);
        const QList<ConvertItem*> rows = batch.items();
        QCOMPARE(rows.size(), 3); // the unreadable file is gone
        QCOMPARE(rows[0]->state(), int(ConvertItem::Ready));
        QCOMPARE(rows[1]->state(), int(ConvertItem::NotConvertible));
        // two.pdf was added fourth, at index 3; dropping bad.pdf moves it up to row 2.
        QCOMPARE(rows[2]->row(), 2);
        QCOMPARE(batch.bottomBar()->formatBox->currentIndex(), 11);

        QSignalSpy finished(&batch, &BatchConvert::runFinished);
        batch.bottomBar()->convertButton->click();
        // No event loop runs between the click and this line, so the run must already be marked as
        // started when click() returns. The mode goes from 1 during the run to 2 after it.
        QCOMPARE(batch.runMode, 1);
        QVERIFY(!batch.bottomBar()->convertButton->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
        QCOMPARE(batch.runMode, 2);
        QCOMPARE(rows[0]->state(), int(ConvertItem::Success));
        QCOMPARE(rows[1]->state(), int(ConvertItem::NotConvertible));
        QCOMPARE(rows[2]->state(), int(ConvertItem::Success));
        // The refused row neither stops the run nor leaves a file. entryList() sorts by name, so
        // the order of conversion does not matter here.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), (QStringList{"one.txt", "two.txt"}));
        QTRY_VERIFY(!m_urls.opened.isEmpty()); // the output folder is shown
        DialogMgr::setAnswerer(nullptr);
    }

    // An empty field is the first or last page; a range outside the document refuses the row.
    // With OCR on, a scanned row is converted by the OCR engine and ends through its reports.
    void ocrRowEndsThroughTheOcrEngine()
    {
        LintaroSetWorkerProgram(ORV_OCR_WORKER);
        LintaroSetSystemTessdata("");
        QVERIFY(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/ocr"));
        const QString scan = m_dir.filePath("scan.pdf");
        QVERIFY(ScanPdf().addPage(ScanPdf::sampleLines(2, 2)).write(scan));
        DialogMgr::setAnswerer([](AbsDialogWidget*) { return 0; });
        ConvertBusinessController controller;
        BatchConvert batch(&controller);
        batch.show();
        QTemporaryDir out;
        batch.setCustomOutputDir(out.path());
        {
            ConvertConfig* store = PDFClientConfig::instance()->conversion;
            TovraData data = store->convertArguments(true);
            // Stored before the files are added and the run starts, so the dialog works with OCR
            // switched on.
            data->getArguments<PdfConvertConfig>()->Ocr = 1; // scanned files only
            store->saveConvertArguments(ConvertConfig::BatchOcrGroup, data);
        }
        QSignalSpy checked(&batch, &BatchConvert::rowsChecked);
        batch.addFiles({scan}, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty(), 20000);
        QSignalSpy finished(&batch, &BatchConvert::runFinished);
        QList<int> progress;
        // The queued connection runs the lambda in the dialog's thread, after the slots connected
        // directly to the same report have returned, so it reads the row's progress once they have
        // updated it.
        connect(
            OcrCallback::instance(), &OcrCallback::ocrProgress, &batch,
            [&batch, &progress] { progress.append(batch.items().first()->progress()); }, Qt::QueuedConnection);
        batch.bottomBar()->convertButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
        // Still set after the run has finished, which shows that the row took the OCR branch and
        // not the plain conversion.
        QVERIFY(batch.ocrConverting);
        QCOMPARE(batch.items().first()->state(), int(ConvertItem::Success));
        QVERIFY(!progress.isEmpty());
        const QString docx = out.filePath("scan.docx");
        QProcess unzip;
        // A .docx is a zip archive; -so writes the entry to standard output, so the body text is
        // read without unpacking to disk.
        unzip.start("/usr/bin/7z", {"x", "-so", docx, "word/document.xml"});
        QVERIFY(unzip.waitForFinished(30000));
        QVERIFY(unzip.readAllStandardOutput().contains("lanterns"));
        DialogMgr::setAnswerer(nullptr);
    }

    void pageRanges()
    {
        ConvertBusinessController controller;
        BatchConvert batch(&controller);
        QTemporaryDir out;
        batch.setCustomOutputDir(out.path());
        QSignalSpy checked(&batch, &BatchConvert::rowsChecked);
        batch.addFiles({m_dir.filePath("two.pdf"), m_dir.filePath("one.pdf")}, 11);
        QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty(), 20000);
        const QList<ConvertItem*> rows = batch.items();
        // two.pdf has three pages, so an empty start and 2 mean pages 1 to 2. one.pdf has only
        // two, so 2 to 9 runs past its end and the row fails without output, while the run still
        // reaches runFinished.
        rows[0]->setRangeText("", "2");
        rows[1]->setRangeText("2", "9");
        QSignalSpy finished(&batch, &BatchConvert::runFinished);
        batch.startConvert();
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
        QCOMPARE(rows[0]->state(), int(ConvertItem::Success));
        QCOMPARE(rows[1]->state(), int(ConvertItem::Failed));
        QFile text(out.filePath("two.txt"));
        QVERIFY(text.open(QIODevice::ReadOnly));
        const QByteArray content = text.readAll();
        QVERIFY(content.contains("Batch page 1") && content.contains("Batch page 2"));
        QVERIFY(!content.contains("Batch page 3"));
        QVERIFY(!QFile::exists(out.filePath("one.txt")));

        // EPUB and PDF/A convert whole documents.
        batch.bottomBar()->formatBox->setCurrentIndex(14);
        QCOMPARE(batch.outputFormat, 14);
        // Removing the first row renumbers the second.
        emit rows[0]->deleteItem(rows[0]);
        QCOMPARE(batch.items().size(), 1);
        QCOMPARE(batch.items().first()->row(), 0);
    }

    // Closing mid-run ends our worker only; the ended row's late report changes nothing.
    void closeMidRun()
    {
        // A second process of the same worker program, started by the test and unknown to the
        // controller. It gets no job and keeps running, so it would expose a close that ended
        // workers by program name.
        QProcess decoy;
        decoy.start(QStringLiteral(CONVERT_WORKER_DIR) + "/orvendel-convert", {"--job-on-stdin"});
        QVERIFY(decoy.waitForStarted());
        ConvertBusinessController controller;
        BatchConvert batch(&controller);
        QTemporaryDir out;
        batch.setCustomOutputDir(out.path());
        storeImageQuality(8); // 1200 dpi: long enough to close in the middle
        QSignalSpy checked(&batch, &BatchConvert::rowsChecked);
        batch.addFiles({m_dir.filePath("two.pdf"), m_dir.filePath("one.pdf")}, 8);
        QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty(), 20000);
        batch.startConvert();
        qint64 child = 0;
        // The macro evaluates the assignment again until the pid is not 0, so child keeps the
        // worker's pid for the check after closing.
        QTRY_VERIFY_WITH_TIMEOUT((child = controller.converter()->childPid()) != 0, 20000);
        DialogMgr::setAnswerer([](AbsDialogWidget*) { return int(DialogMgr::BtnOk); });
        // No waiting follows this call, so dismiss() must have ended the worker, cleared the rows
        // and set the run mode by the time it returns.
        batch.dismiss();
        DialogMgr::setAnswerer(nullptr);
        QCOMPARE(batch.runMode, 2);
        // Signal 0 delivers nothing and only tests whether the pid exists. An ended child that
        // nobody has waited for still counts as existing, so this also needs the worker to have
        // been reaped.
        QVERIFY(::kill(pid_t(child), 0) != 0);
        QCOMPARE(decoy.state(), QProcess::Running);
        QCOMPARE(batch.items().size(), 0);
        QCOMPARE(controller.converter()->childPid(), 0);
        // Ended and waited for here, so that the QProcess is not destroyed while its program still
        // runs.
        decoy.kill();
        decoy.waitForFinished();
        storeImageQuality(0);
    }
};

// Supplies a main() with the application object the widgets need and runs the private slots in the
// order they are declared, initTestCase() first.
QTEST_MAIN(TstBatchConvert)
#include "tst_batchconvert.moc"
