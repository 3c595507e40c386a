/*
 * Runs the create-PDF path end to end under Qt Test, from a file on disk through CreatePdfMenu and
 * the background job to the finished PDF and the request to open it. No one clicks anything: a
 * dialog answerer records what each dialog showed and returns a preset answer, so a test arms it
 * before it calls createFromFile. Signal spies catch the open requests and error reports, while
 * external tools (7z, convert, qpdf, pdfinfo) build inputs and judge results. The conversion
 * controller, the pool and the signal manager are shared by the whole process, so tests that may
 * leave a job running wait for the pool before they check files.
 */
#include "PdfTools.h"
#include "TestPdf.h"

#include "app/BackgroundPool.h"
#include "app/GaDealer.h"
#include "convert/ConvertBusinessController.h"
#include "convert/ConvertInstance.h"
#include "convert/CreatPdfProcess.h"
#include "convert/CreatePdfMenu.h"
#include "widgets/DialogMgr.h"
#include "widgets/TextDialogWidget.h"
#include "widgets/WidgetSignalsManager.h"

#include "ravelith/Ravelith.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

namespace {

// In milliseconds. It bounds the waits on the background pool and on the error signal, so a stuck
// job delays the run by 90 seconds at most per wait.
constexpr int JobTimeout = 90000;

// A short or failed write counts as failure, since write returns the number of bytes taken or -1.
// Empty bytes succeed (0 == 0) and leave an empty file, which the "empty" refusal row relies on.
// The folder must already exist, because open does not create it.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A minimal Word document: three parts zipped with 7-Zip.
bool writeDocx(const QString& path, const QString& text)
{
    // The parts live in their own temporary folder, which is deleted on return; only the archive
    // at path remains.
    QTemporaryDir parts;
    const QByteArray types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
        "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
    const QByteArray rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"word/document.xml\"/></Relationships>";
    // The text goes into the XML as it stands, so callers must pass words without & or <.
    const QByteArray document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>" +
        text.toUtf8() + "</w:t></w:r></w:p></w:body></w:document>";
    if (!QDir(parts.path()).mkpath(QStringLiteral("_rels")) || !QDir(parts.path()).mkpath(QStringLiteral("word")))
        return false;
    if (!writeFile(parts.filePath(QStringLiteral("[Content_Types].xml")), types) ||
        !writeFile(parts.filePath(QStringLiteral("_rels/.rels")), rels) ||
        !writeFile(parts.filePath(QStringLiteral("word/document.xml")), document))
        return false;
    QProcess zip;
    // 7-Zip stores names relative to the working directory, so the parts land at the archive root,
    // where a Word reader looks for [Content_Types].xml. Since the process runs in that folder,
    // path has to be absolute.
    zip.setWorkingDirectory(parts.path());
    // The type is given with -tzip, so the archive format does not depend on the .docx suffix of
    // path.
    zip.start(QStringLiteral("/usr/bin/7z"),
              {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-bd"), path,
               QStringLiteral("[Content_Types].xml"), QStringLiteral("_rels"), QStringLiteral("word")});
    return zip.waitForFinished(30000) && zip.exitCode() == 0;
}

// The format is passed to save explicitly, so the content is JPEG whatever the suffix says.
// contentMustMatchTheName uses this to put a JPEG behind names such as letter.doc and picture.png.
bool writeJpg(const QString& path)
{
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(40, 40, 200, 120, QColor(30, 90, 200));
    // The painter has to let go of the image before it is saved.
    painter.end();
    return image.save(path, "JPG");
}

// If qpdf does not run or prints no number, toInt gives 0, which no row expects, so the comparison
// in the caller fails.
int pdfPageCount(const QString& path)
{
    QProcess info;
    info.start(QStringLiteral("/usr/bin/qpdf"), {QStringLiteral("--show-npages"), path});
    info.waitForFinished(30000);
    return info.readAllStandardOutput().trimmed().toInt();
}

// Any other kind of dialog gives an empty string. It still takes a place in m_shown, so an
// unexpected dialog makes the list comparisons fail instead of passing unnoticed.
QString messageText(AbsDialogWidget* content)
{
    auto* text = qobject_cast<TextDialogWidget*>(content);
    return text ? text->textLabel()->text() : QString();
}

} // namespace

// Each private slot is a test, and a slot with the same name plus _data supplies its rows. The
// answerer points into this object, so the recorded dialogs and the progress answer are shared
// state that armDialogs resets.
class TstCreatePdf : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Shared by several tests for the whole run, so the file names used in it must not collide.
    // Tests that depend on exactly what a folder holds make their own.
    QTemporaryDir m_dir;
    // What the dialogs showed, in order: the progress dialog as "progress", messages by text.
    QStringList m_shown;
    // What the progress dialog is answered with. Tests that let the job run to its end use -1;
    // BtnCancel stands for a user pressing Cancel.
    int m_progressAnswer = -1;

    // Starts a fresh record and installs the answerer. Call it before createFromFile; calling it
    // again within one test, as cancelStopsOnlyThatRun does, separates the second run's record
    // from the first.
    void armDialogs(int progressAnswer)
    {
        m_shown.clear();
        m_progressAnswer = progressAnswer;
        DialogMgr::setAnswerer([this](AbsDialogWidget* content) {
            if (qobject_cast<CreatPdfProcess*>(content)) {
                m_shown.append(QStringLiteral("progress"));
                return m_progressAnswer;
            }
            m_shown.append(messageText(content));
            // The cast is needed because both returns in the lambda must have the same type, int.
            return int(DialogMgr::BtnOk);
        });
    }

    // Picks the paths out of the recorded sigSendWidget calls: argument 1 is the command and
    // argument 2 the path. Other commands are skipped, so an empty list means no file was asked to
    // be opened.
    static QStringList opened(const QSignalSpy& spy)
    {
        QStringList paths;
        for (const QList<QVariant>& call : spy)
            if (call.at(1).toString() == QLatin1String("openFile"))
                paths.append(call.at(2).toString());
        return paths;
    }

private slots:
    void initTestCase()
    {
        // HOME and the test mode are set before OVD_Init, so that standard paths looked up from
        // then on lead away from the user's own files.
        qputenv("HOME", m_home.path().toLocal8Bit());
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        // The folder comes from the build as a string literal macro; conversions need it set
        // before the first job starts.
        ConvertBusinessController::setPluginDir(QStringLiteral(CONVERT_WORKER_DIR));
    }

    // Qt Test calls this after each test row, even a failed one, so no answer carries over into
    // the next.
    void cleanup() { DialogMgr::setAnswerer({}); }

    void cleanupTestCase()
    {
        // Jobs use the library, so the pool must be empty before the library is shut down.
        backgroundPool()->waitForDone(JobTimeout);
        OVD_UnInit();
    }

    // Zero marks a type that cannot be converted. The rows also fix that case is ignored and that
    // only the last suffix counts: a.b.TIF gives 4, the same as a.jpe.
    void inputFormatBySuffix_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("format");
        QTest::newRow("docx") << "a.docx" << 1;
        QTest::newRow("upper DOCX") << "a.DOCX" << 1;
        QTest::newRow("xls") << "a.xls" << 2;
        QTest::newRow("pptx") << "a.pptx" << 3;
        QTest::newRow("jpe") << "a.jpe" << 4;
        QTest::newRow("tif") << "a.b.TIF" << 4;
        QTest::newRow("txt") << "a.txt" << 0;
        QTest::newRow("pdf") << "a.pdf" << 0;
        QTest::newRow("none") << "README" << 0;
    }
    void inputFormatBySuffix()
    {
        QFETCH(QString, name);
        QFETCH(int, format);
        QCOMPARE(CreatePdfMenu::inputFormatOf(name), format);
    }

    // The new PDF goes next to its file; a clash numbers the name before its first dot.
    void outputNameAvoidsExistingFiles_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << "photo.jpg" << QStringList{} << "photo.pdf";
        QTest::newRow("one clash") << "photo.jpg" << QStringList{"photo.pdf"} << "photo(1).pdf";
        QTest::newRow("two clashes") << "photo.jpg" << QStringList{"photo.pdf", "photo(1).pdf"} << "photo(2).pdf";
        QTest::newRow("dotted") << "report.final.docx" << QStringList{"report.final.pdf"} << "report(1).final.pdf";
        QTest::newRow("dotted free") << "report.final.docx" << QStringList{} << "report.final.pdf";
    }
    // The input itself is never written: the name is worked out from the path and from the PDFs
    // already in the folder. With photo.pdf and photo(1).pdf present, the first free number is 2.
    void outputNameAvoidsExistingFiles()
    {
        QFETCH(QString, input);
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        QTemporaryDir folder;
        for (const QString& name : existing)
            QVERIFY(writeFile(folder.filePath(name), "%PDF-1.4\n"));
        QCOMPARE(CreatePdfMenu::outputPathFor(folder.filePath(input)), folder.filePath(expected));
    }

    // The whole road: job, progress dialog, a valid PDF beside the file, and a request to open it.
    void createsPdfAndAsksToOpenIt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("pages");
        QTest::newRow("word document") << "letter.final.docx"
                                       << "Marmalade"
                                       << "letter(1).final.pdf" << 1;
        QTest::newRow("picture") << "photo.jpg"
                                 << ""
                                 << "photo(1).pdf" << 1;
        // Three frames of a letter-sized 300 dpi scan: a page each, at the scan's own size.
        QTest::newRow("multi-page scan") << "scan.tif"
                                         << ""
                                         << "scan(1).pdf" << 3;
    }
    // Nothing waits between createFromFile and the checks, so the call must return only once the
    // PDF is written and the open request sent.
    void createsPdfAndAsksToOpenIt()
    {
        QFETCH(QString, name);
        QFETCH(QString, word);
        QFETCH(QString, expected);
        QFETCH(int, pages);
        QTemporaryDir folder;
        const QString input = folder.filePath(name);
        if (name.endsWith(QLatin1String(".tif")))
            QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/convert"),
                                       {QStringLiteral("-units"), QStringLiteral("PixelsPerInch"),
                                        QStringLiteral("-density"), QStringLiteral("300"), QStringLiteral("-size"),
                                        QStringLiteral("2550x3300"), QStringLiteral("xc:white"),
                                        QStringLiteral("xc:gray"), QStringLiteral("xc:black"),
                                        QStringLiteral("-compress"), QStringLiteral("lzw"), input}),
                     0);
        else
            QVERIFY(word.isEmpty() ? writeJpg(input) : writeDocx(input, word + QStringLiteral(" on toast")));
        // An earlier result stays: the new one takes a numbered name.
        const QString taken = QFileInfo(input).absolutePath() + QLatin1Char('/') + QFileInfo(input).completeBaseName() +
                              QStringLiteral(".pdf");
        QVERIFY(writeFile(taken, "%PDF-1.4\n"));
        QSignalSpy commands(WidgetSignalsManager::instance(), &WidgetSignalsManager::sigSendWidget);
        // A stale value is planted so that finding "FromCreate" later proves this run replaced it.
        GaDealer::instance()->setOpenContext({QStringLiteral("old")});
        armDialogs(-1);
        CreatePdfMenu menu;
        // A picture of the dialog at its first progress, when a folder for it is given.
        const QString shots = qEnvironmentVariable("ORV_CONVERT_SHOTS");
        // Stays empty when no picture is wanted; disconnecting an empty connection does nothing.
        QMetaObject::Connection snap;
        if (!shots.isEmpty() && !word.isEmpty()) {
            snap = connect(
                ConvertInstance::instance()->controller(), &ConvertBusinessController::signalProcessUpdate, this,
                [shots, &snap](const Convert::Status& status) {
                    for (QWidget* top : QApplication::topLevelWidgets()) {
                        if (status.state == 1 && status.progress > 0.2 && top->isVisible() &&
                            top->findChild<CreatPdfProcess*>()) {
                            top->grab().save(shots + QStringLiteral("/convrun-createpdf-progress.png"));
                            QObject::disconnect(snap);
                        }
                    }
                },
                Qt::QueuedConnection);
        }
        const QString output = menu.createFromFile(input);
        disconnect(snap);
        QCOMPARE(m_shown, QStringList{QStringLiteral("progress")});
        QCOMPARE(opened(commands), QStringList{output});
        QCOMPARE(output, folder.filePath(expected));
        QCOMPARE(GaDealer::instance()->openContext().value(0), QStringLiteral("FromCreate"));
        QString report;
        QVERIFY2(pdftools::qpdfCheck(output, &report), qPrintable(report));
        QCOMPARE(pdfPageCount(output), pages);
        // The scan is 2550 x 3300 pixels at 300 per inch, so 8.5 x 11 inches, or 612 x 792 points
        // at 72 per inch. With -l, pdfinfo prints a size line for each page, so the count of
        // matches must equal the page count.
        if (pages > 1) {
            QProcess info;
            info.start(QStringLiteral("/usr/bin/pdfinfo"), {QStringLiteral("-l"), QString::number(pages), output});
            QVERIFY(info.waitForFinished(30000));
            QCOMPARE(QString::fromUtf8(info.readAllStandardOutput())
                         .count(QRegularExpression(QStringLiteral("size:\\s+612 x 792 pts"))),
                     pages);
        }
        if (!word.isEmpty())
            QVERIFY(pdftools::pdftotextPage(output, 0).contains(word));
    }

    // Neither an empty file nor a type the library cannot read gets a progress dialog.
    void refusesBeforeTheProgressDialog_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "empty.docx" << QByteArray() << "File Size Is Empty";
        QTest::newRow("text file") << "notes.txt" << QByteArray("plain words")
                                   << "This file type cannot be made into a PDF.";
    }
    void refusesBeforeTheProgressDialog()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString input = m_dir.filePath(name);
        QVERIFY(writeFile(input, bytes));
        // Were a progress dialog to appear, it would be cancelled and "progress" would show up in
        // m_shown, failing the comparison below.
        armDialogs(int(DialogMgr::BtnCancel));
        CreatePdfMenu menu;
        QVERIFY(menu.createFromFile(input).isEmpty());
        // QTRY keeps the event loop turning, so a message shown after createFromFile has returned
        // is still caught.
        QTRY_COMPARE(m_shown, QStringList{message});
        // With the pool idle, no late job can write a PDF after the check that none exists.
        QVERIFY(backgroundPool()->waitForDone(JobTimeout));
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".pdf"))));
    }

    // A file the library cannot read ends the dialog and shows the library's reason; nothing opens.
    void failureShowsTheErrorAndOpensNothing()
    {
        const QString input = m_dir.filePath(QStringLiteral("broken.docx"));
        // The first four bytes are a ZIP entry signature, as a real .docx has, but no readable
        // archive follows. The file looks right at its start and fails only when it is read.
        QVERIFY(writeFile(input, QByteArray("PK\x03\x04") + "this is not a real archive"));
        QSignalSpy commands(WidgetSignalsManager::instance(), &WidgetSignalsManager::sigSendWidget);
        armDialogs(-1);
        CreatePdfMenu menu;
        QSignalSpy errors(&menu, &CreatePdfMenu::errorTipShow);
        const QString output = menu.createFromFile(input);
        QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), JobTimeout);
        QVERIFY(errors.first().first().toInt() != 0);
        // Exactly two dialogs are expected, the progress dialog and then one message. The message
        // only has to be non-empty, because its wording comes from the library.
        QTRY_COMPARE(m_shown.size(), 2);
        QCOMPARE(m_shown.first(), QStringLiteral("progress"));
        QVERIFY(!m_shown.last().isEmpty());
        QVERIFY(opened(commands).isEmpty());
        QVERIFY(!QFileInfo::exists(output));
    }

    // A file that is not what its name says gets the format error and no PDF; a picture in
    // another picture format is still a picture.
    void contentMustMatchTheName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("holds");
        QTest::addColumn<bool>("made");
        QTest::newRow("PDF named .docx") << "report.docx"
                                         << "pdf" << false;
        QTest::newRow("PDF named .xlsx") << "sheet.xlsx"
                                         << "pdf" << false;
        QTest::newRow("picture named .doc") << "letter.doc"
                                            << "jpeg" << false;
        QTest::newRow("words named .png") << "photo.png"
                                          << "words" << false;
        QTest::newRow("PDF named .tif") << "scan.tif"
                                        << "pdf" << false;
        QTest::newRow("JPEG named .png") << "picture.png"
                                         << "jpeg" << true;
    }

    void contentMustMatchTheName()
    {
        QFETCH(QString, name);
        QFETCH(QString, holds);
        QFETCH(bool, made);
        QTemporaryDir folder;
        const QString input = folder.filePath(name);
        if (holds == QLatin1String("pdf"))
            QVERIFY(TestPdf().addPage().addText(72, 720, 14, QStringLiteral("Quarterly plain report")).write(input));
        else if (holds == QLatin1String("jpeg"))
            QVERIFY(writeJpg(input));
        else
            QVERIFY(writeFile(input, "plain words, not a picture"));
        QSignalSpy commands(WidgetSignalsManager::instance(), &WidgetSignalsManager::sigSendWidget);
        armDialogs(-1);
        CreatePdfMenu menu;
        const QString output = menu.createFromFile(input);
        QVERIFY(backgroundPool()->waitForDone(JobTimeout));
        if (made) {
            QCOMPARE(opened(commands), QStringList{output});
            QVERIFY(pdftools::qpdfCheck(output));
            return;
        }
        QTRY_COMPARE(m_shown, (QStringList{QStringLiteral("progress"),
                                           QStringLiteral("The file is corrupted or in an incorrect format.")}));
        QVERIFY(opened(commands).isEmpty());
        QVERIFY(!QFileInfo::exists(output));
        // Hidden files are listed too, so a leftover temporary file would fail the test as surely
        // as a partial PDF.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }

    // Cancel ends the dialog at once and stops the job; the next creation runs to its end.
    void cancelStopsOnlyThatRun()
    {
        QTemporaryDir folder;
        const QString first = folder.filePath(QStringLiteral("first.docx"));
        const QString second = folder.filePath(QStringLiteral("second.jpg"));
        QVERIFY(writeDocx(first, QStringLiteral("Quince jelly")));
        QVERIFY(writeJpg(second));
        QSignalSpy commands(WidgetSignalsManager::instance(), &WidgetSignalsManager::sigSendWidget);
        armDialogs(int(DialogMgr::BtnCancel));
        CreatePdfMenu menu;
        menu.createFromFile(first);
        QVERIFY(backgroundPool()->waitForDone(JobTimeout));
        // Delivers whatever the stopped job queued for this thread, so a late open request would
        // be seen by the check below.
        QCoreApplication::processEvents();
        QVERIFY(opened(commands).isEmpty());

        armDialogs(-1);
        // The same menu object is used again on purpose: a cancel flag left over from the first
        // run would stop this one.
        const QString output = menu.createFromFile(second);
        QCOMPARE(opened(commands), QStringList{output});
        QVERIFY(pdftools::qpdfCheck(output));
    }

    void progressShowsPercent_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<int>("bar");
        QTest::addColumn<QString>("label");
        // The bar holds whole percents and cuts the rest off, while the label keeps the fraction:
        // 0.125 is 12.5 percent, shown as 12 on the bar and "12.5%..." in the label.
        QTest::newRow("eighth") << 0.125 << 12 << "12.5%...";
        QTest::newRow("half") << 0.5 << 50 << "50%...";
        QTest::newRow("all") << 1.0 << 100 << "100%...";
    }
    void progressShowsPercent()
    {
        QFETCH(double, progress);
        QFETCH(int, bar);
        QFETCH(QString, label);
        CreatPdfProcess process(m_dir.filePath(QStringLiteral("x.pdf")));
        // No job runs here; the signal is emitted by hand on the shared controller that the dialog
        // listens to. The values are read straight afterwards, so the dialog must update within
        // the emit.
        emit ConvertInstance::instance()->controller()->signalProcessUpdate(Convert::Status{1, progress});
        QCOMPARE(process.findChild<QProgressBar*>(QStringLiteral("CreatPdfProgressBar"))->value(), bar);
        QCOMPARE(process.findChild<QLabel*>(QStringLiteral("processValue"))->text(), label);
        // Holds for the 1.0 row too: reaching 100 percent does not by itself end the dialog.
        QVERIFY(!process.finished());
    }
};

// Creates the QApplication that the widgets need and runs the slots. The class is declared in a
// .cpp file, so its moc output has to be included below.
QTEST_MAIN(TstCreatePdf)
#include "tst_createpdf.moc"
