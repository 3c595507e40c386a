/*
 * Runs real OCR jobs on a generated two-page scan and checks the engine's signals and the text
 * that ends up in the output files. A test fills the engine's record for an export kind and then
 * starts the job, mostly on the background pool, while the test thread waits in its event loop for
 * success or error. The converter tests reach the same engine from the other side, through
 * doConvert(). The engine, the cancel flag and the library's worker settings are shared by the
 * whole process, so tests that alter them rely on a reset before the next job.
 */
#include "ScanPdf.h"
#include "app/BackgroundPool.h"
#include "convert/ConvertBusinessController.h"
#include "convert/ConvertInstance.h"
#include "convert/Converters.h"
#include "convert/OcrCallback.h"
#include "convert/PdfOcrEngine.h"

#include "lintaro/Lintaro.h"
#include "ravelith/Ravelith.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>


using ExportFile = PdfOcrEngine::ExportFile;

namespace {

// Milliseconds, so a job gets two minutes.
constexpr int JobTimeout = 120000;

// An unreadable file gives an empty string, which then fails the search for the expected words.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The words of an Office or EPUB file: every part of the archive without the markup.
QString archiveText(const QString& path)
{
    QProcess unzip;
    unzip.start(QStringLiteral("/usr/bin/7z"), {QStringLiteral("x"), QStringLiteral("-so"), path});
    if (!unzip.waitForFinished(30000))
        return {};
    QString xml = QString::fromUtf8(unzip.readAllStandardOutput());
    // Paragraph ends become line breaks before the tags go; otherwise the last word of one
    // paragraph would run into the first of the next. For example, "<w:p>a</w:p><w:p>b</w:p>"
    // becomes "a" and "b" on separate lines.
    xml.replace(QRegularExpression(QStringLiteral("</w:p>")), QStringLiteral("\n"));
    return xml.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
}

// Starts the job on a pool thread, which leaves the test thread free to process events, such as a
// queued cancel, while OCR is running.
void startJob(ExportFile type)
{
    backgroundPool()->start([type] { PdfOcrEngine::instance()->startOcr(type); });
}

} // namespace

class TstOcrEngine : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QTemporaryDir m_dir;
    QString m_scan;
    ScanPdf m_fixture;

    // Fills the engine's own record for this kind and returns it, not a copy. Asking for the
    // record resets it, so everything a job needs must be set after this request, and pages or a
    // password set earlier are gone.
    QSharedPointer<OcrParams> fill(ExportFile type, const QString& input, const QString& output,
                                   const QStringList& languages = {QStringLiteral("English")})
    {
        QSharedPointer<OcrParams> record = PdfOcrEngine::instance()->ocrParams(type);
        record->setInputPath(input);
        record->setOutputPath(output);
        record->setLanguages(languages);
        // The cast succeeds for the PDF kind alone; the other records do not have these fields.
        if (auto pdf = record.dynamicCast<OcrPdfParams>()) {
            pdf->setMode(1);
            pdf->setSecondOption(0);
            pdf->setDpi(300);
        }
        return record;
    }

private slots:
    void initTestCase()
    {
        // HOME is redirected before the libraries start, so that paths derived from it lead into
        // the temporary folder and not to the user's files.
        qputenv("HOME", m_home.path().toLocal8Bit());
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        LintaroSetWorkerProgram(ORV_OCR_WORKER);
        LintaroSetSystemTessdata("");
        ConvertBusinessController::setPluginDir(QStringLiteral(CONVERT_WORKER_DIR));
        // The tests depend on this order: "brown fox" is expected from the first page and
        // "lanterns" from the second, which is how they tell whether the page choice was
        // respected.
        m_fixture.addPage(ScanPdf::sampleLines(4, 0)).addPage(ScanPdf::sampleLines(2, 2));
        m_scan = m_dir.filePath(QStringLiteral("scan.pdf"));
        QVERIFY(m_fixture.write(m_scan));
    }

    void cleanupTestCase() { OVD_UnInit(); }

    // Runs before every test and data row, so a cancel left from an earlier one cannot stop the
    // next job.
    void init() { OcrCallback::instance()->clearCancel(); }

    void recordsAreHandedOutReset()
    {
        auto first = PdfOcrEngine::instance()->ocrParams(ExportFile::Pdf).dynamicCast<OcrPdfParams>();
        QVERIFY(first);
        first->setLanguages({QStringLiteral("French")});
        first->setPages({1, 2});
        first->setPassword(QStringLiteral("pw"));
        first->setMode(3);
        first->setDpi(300);
        auto again = PdfOcrEngine::instance()->ocrParams(ExportFile::Pdf).dynamicCast<OcrPdfParams>();
        // The same object is handed out again with its defaults restored. Anyone still holding the
        // first pointer sees the values cleared as well.
        QCOMPARE(again.data(), first.data());
        QVERIFY(again->languages().isEmpty() && again->pages().isEmpty() && again->password().isEmpty());
        QCOMPARE(again->mode(), 1);
        QCOMPARE(again->option(), 2);
        QCOMPARE(again->secondOption(), 1);
        QCOMPARE(again->dpi(), 96);
        // Each kind has its own record type, and a value outside the known kinds yields a null
        // pointer.
        QVERIFY(!PdfOcrEngine::instance()->ocrParams(ExportFile::Pdf).dynamicCast<OcrWordParams>());
        QVERIFY(!PdfOcrEngine::instance()->ocrParams(static_cast<ExportFile>(9)));

        // A copy keeps its pages when the original changes. Jobs depend on this, because they run
        // on a copy while the record may be refilled.
        OcrPdfParams original;
        original.setPages({0, 1});
        OcrPdfParams copy(original);
        original.setPages({5});
        QCOMPARE(copy.pages(), QList<int>({0, 1}));
        QCOMPARE(PdfOcrEngine::languagesText({QStringLiteral("English"), QStringLiteral("French")}),
                 QByteArray("English,French"));
    }

    void languageTableIsFixed()
    {
        QCOMPARE(lintaro::languageCount(), 16);
        QCOMPARE(QByteArray(lintaro::tesseractCode("ChinesePRC")), QByteArray("chi_sim"));
        QCOMPARE(QByteArray(lintaro::tesseractCode("PortugueseStandard")), QByteArray("por"));
        QCOMPARE(QByteArray(lintaro::languageName(4)), QByteArray("English"));
        // An unknown name gives a null pointer, so the result has to be tested before it is used
        // as a string.
        QVERIFY(!lintaro::tesseractCode("Englisch"));
    }

    // One job through the wrapper: it starts once, on a copy of the record, and reports the path.
    void jobReportsStartAndResult()
    {
        const QString out = m_dir.filePath(QStringLiteral("scan.txt"));
        auto record = fill(ExportFile::Txt, m_scan, out);
        // Page numbers count from 0 here, so 1 is the second page. This has to follow fill(),
        // which resets the record.
        record->setPages({1});
        QSignalSpy started(PdfOcrEngine::instance(), &PdfOcrEngine::ocrStart);
        QSignalSpy success(PdfOcrEngine::instance(), &PdfOcrEngine::ocrSucess);
        QSignalSpy failure(PdfOcrEngine::instance(), &PdfOcrEngine::ocrError);
        startJob(ExportFile::Txt);
        // Once the job has started, the requester may refill its record.
        QTRY_VERIFY_WITH_TIMEOUT(!started.isEmpty(), JobTimeout);
        record->setOutputPath(m_dir.filePath(QStringLiteral("other.txt")));
        QTRY_VERIFY_WITH_TIMEOUT(!success.isEmpty() || !failure.isEmpty(), JobTimeout);
        QVERIFY2(failure.isEmpty(), qPrintable(failure.value(0).value(2).toString()));
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.first().at(0).value<ExportFile>(), ExportFile::Txt);
        // The output path is the second argument of the success signal; for an error, the third is
        // the message and the fourth the code.
        QCOMPARE(success.first().at(1).toString(), out);
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.contains(QStringLiteral("lanterns")), qPrintable(text));
        // The first page's words must be missing, which shows that the page list was applied and
        // not just the whole file read.
        QVERIFY(!text.contains(QStringLiteral("brown fox")));
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("other.txt"))));
    }

    // Kinds the OCR layer cannot write itself go through a searchable PDF and the conversion
    // library. A converter with OCR on takes that road, and only the chosen page's words arrive.
    void convertersExportThroughOcr_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("locked");
        QTest::newRow("docx") << 0 << "docx" << false;
        QTest::newRow("docx from a locked file") << 0 << "docx" << true;
        QTest::newRow("txt") << 11 << "txt" << false;
        QTest::newRow("rtf") << 12 << "rtf" << false;
        QTest::newRow("pptx") << 4 << "pptx" << false;
        QTest::newRow("epub") << 13 << "epub" << false;
        QTest::newRow("xlsx") << 2 << "xlsx" << false;
    }
    void convertersExportThroughOcr()
    {
        QFETCH(int, target);
        QFETCH(QString, suffix);
        QFETCH(bool, locked);
        // The row name without its spaces becomes part of the file name. The two docx rows
        // therefore write to different files, and one cannot pass on the other's output.
        const QString out = m_dir.filePath(
            QStringLiteral("converted%1.").arg(QString::fromLatin1(QTest::currentDataTag()).remove(QLatin1Char(' '))) +
            suffix);
        const QSharedPointer<AbstractConvert> converter = createConverter(target);
        // A reference into the converter, so the settings below take effect without being handed
        // back.
        ConvertParam& param = converter->param();
        param.inputPath = m_scan;
        param.outputPath = out;
        if (locked) {
            param.inputPath = m_dir.filePath(QStringLiteral("locked-scan.pdf"));
            param.password = QStringLiteral("user");
            // Encrypts the same scan with "user" as the password to open it and "owner" as the
            // owner password, using a 256-bit key. The converter receives the first of these.
            QProcess qpdf;
            qpdf.start(QStringLiteral("/usr/bin/qpdf"),
                       {QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"),
                        QStringLiteral("256"), QStringLiteral("--"), m_scan, param.inputPath});
            QVERIFY(qpdf.waitForFinished(30000) && qpdf.exitCode() == 0);
        }
        // Converter pages count from 1 and include the end page, so 2 to 2 is the page that the
        // engine's own record calls 1.
        param.startPage = 2;
        param.endPage = 2;
        auto arguments = QSharedPointer<ConvertArguments>::create();
        arguments->ocrMode = 0;
        arguments->languages = {QStringLiteral("English")};
        param.arguments = arguments;
        QSignalSpy started(PdfOcrEngine::instance(), &PdfOcrEngine::ocrStart);
        QSignalSpy success(PdfOcrEngine::instance(), &PdfOcrEngine::ocrSucess);
        QSignalSpy failure(PdfOcrEngine::instance(), &PdfOcrEngine::ocrError);
        QSignalSpy libraryErrors(converter.data(), &AbstractConvert::errorCode);
        QElapsedTimer timer;
        timer.start();
        // The lambda holds its own shared pointer, which keeps the converter alive on the pool
        // thread even if a failed check ends this function early.
        backgroundPool()->start(
            [converter] { converter->doConvert(ConvertInstance::instance()->controller()); });
        QTRY_VERIFY_WITH_TIMEOUT(!success.isEmpty() || !failure.isEmpty(), JobTimeout);
        qInfo() << suffix << "through OCR took" << timer.elapsed() << "ms";
        QVERIFY2(failure.isEmpty(), qPrintable(failure.value(0).value(2).toString()));
        QCOMPARE(started.first().first().value<ExportFile>(), static_cast<ExportFile>(converter->ocrExportType()));
        QCOMPARE(success.first().at(1).toString(), out);
        // The conversion library also takes part in this route, and must not report an error of
        // its own beside the engine's success.
        QVERIFY(libraryErrors.isEmpty());
        // The docx, pptx, epub and xlsx files are zip archives and need unpacking first, while txt
        // and rtf can be searched as they are.
        const bool archive = suffix != QLatin1String("txt") && suffix != QLatin1String("rtf");
        const QString text = archive ? archiveText(out) : readText(out);
        QVERIFY2(text.contains(QStringLiteral("lanterns")), qPrintable(text.left(2000)));
        QVERIFY(!text.contains(QStringLiteral("brown fox")));
        QVERIFY(!OcrCallback::instance()->isCancelled());
    }

    // The user's cancel ends the job with the cancel text and no file.
    void cancelEndsWithTheCancelText()
    {
        // A folder of its own, so the later check for zero files also catches partial or hidden
        // temporary files.
        const QString folder = m_dir.filePath(QStringLiteral("cancel"));
        QVERIFY(QDir().mkpath(folder));
        fill(ExportFile::Pdf, m_scan, folder + QStringLiteral("/scan_OCR.pdf"));
        QSignalSpy success(PdfOcrEngine::instance(), &PdfOcrEngine::ocrSucess);
        QSignalSpy failure(PdfOcrEngine::instance(), &PdfOcrEngine::ocrError);
        // Queued: the progress is emitted under the lock that cancel() takes.
        QMetaObject::Connection watch = connect(OcrCallback::instance(), &OcrCallback::ocrProgress, this,
                                                [] { OcrCallback::instance()->cancel(); }, Qt::QueuedConnection);
        startJob(ExportFile::Pdf);
        QTRY_VERIFY_WITH_TIMEOUT(!success.isEmpty() || !failure.isEmpty(), JobTimeout);
        // The callback object is shared, so a connection left in place would cancel the following
        // jobs at their first progress report.
        disconnect(watch);
        QVERIFY(success.isEmpty());
        QCOMPARE(failure.first().at(2).toString(), QStringLiteral("The operation was canceled."));
        QCOMPARE(failure.first().at(3).toInt(), int(LintaroCancelled));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 0);
        // Cleared again after the outcome, so the next job is not cancelled from the start.
        QVERIFY(!OcrCallback::instance()->isCancelled());
    }

    void missingComponentIsReported_data()
    {
        QTest::addColumn<QString>("worker");
        QTest::addColumn<bool>("emptyTessdata");
        QTest::newRow("no worker") << m_dir.filePath(QStringLiteral("nowhere/orvendel-ocr")) << false;
        // An empty worker name leaves the working program in place, so this row fails because of
        // the language data alone.
        QTest::newRow("no English data") << QString() << true;
    }

    void missingComponentIsReported()
    {
        QFETCH(QString, worker);
        QFETCH(bool, emptyTessdata);
        QTemporaryDir empty;
        if (!worker.isEmpty())
            LintaroSetWorkerProgram(worker.toUtf8().constData());
        if (emptyTessdata)
            LintaroSetSystemTessdata(empty.path().toUtf8().constData());
        const QString out = m_dir.filePath(QStringLiteral("missing.pdf"));
        fill(ExportFile::Pdf, m_scan, out);
        QSignalSpy started(PdfOcrEngine::instance(), &PdfOcrEngine::ocrStart);
        QSignalSpy failure(PdfOcrEngine::instance(), &PdfOcrEngine::ocrError);
        // Called directly on the test thread instead of through the pool. The error has been
        // emitted by the time it returns, so no waiting is needed.
        PdfOcrEngine::instance()->startOcr(ExportFile::Pdf);
        // Both settings are restored before the first check, because a failing check leaves the
        // function and later jobs would otherwise inherit the broken setup.
        LintaroSetWorkerProgram(ORV_OCR_WORKER);
        LintaroSetSystemTessdata("");
        QCOMPARE(failure.size(), 1);
        QCOMPARE(failure.first().at(2).toString(), QStringLiteral("OCR component missing"));
        QCOMPARE(failure.first().at(3).toInt(), -1);
        // The component is checked before the job counts as started, so there is an error without
        // a preceding start signal.
        QVERIFY(started.isEmpty());
        QVERIFY(!QFile::exists(out));
    }
};

QTEST_MAIN(TstOcrEngine)
#include "tst_ocrengine.moc"
