// The conversion controller and converters over the real worker: what a file needs before it can
// be converted, output names, and runs that succeed, fail or are ended.

#include "ControllerFixture.h"
#include "PdfObjectWriter.h"
#include "TestPdf.h"
#include "convert/ConvertBusinessController.h"
#include "convert/Converters.h"

#include "app/DocumentInfo.h"

#include <quorvex/Quorvex.h>
#include <ravelith/Ravelith.h>

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include <csignal>

namespace {

// Reports success only for a finished run with exit code 0. A tool that is not installed, runs
// longer than 60 seconds or ends with warnings (qpdf's exit code 3) gives false, and the QVERIFY
// around the call then fails.
bool qpdf(const QStringList& arguments)
{
    QProcess process;
    process.start("qpdf", arguments);
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

// Signal 0 delivers nothing and only asks whether the process exists. The test on pid comes first
// because kill takes 0 and negative numbers as process groups. A child that has ended but was not
// reaped still counts as alive.
bool processAlive(qint64 pid) { return pid > 0 && ::kill(pid_t(pid), 0) == 0; }

// A one-page file encrypted through a security handler other than the password one, such as
// the certificate handler Adobe.PubSec. qpdf cannot make these; the handler's data need not be
// real, since nothing can open the file without the recipient's key anyway.
QByteArray encryptedWith(const QByteArray& filter)
{
    PdfObjectWriter writer;
    // The catalog must be reserved first and the page tree second: the texts below refer to them
    // as objects 1 and 2 in fixed wording, and so does the /Root entry looked for in the trailer.
    const int catalog = writer.reserve();
    const int pages = writer.reserve();
    const int page = writer.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    writer.set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
    writer.set(pages, "<< /Type /Pages /Kids [" + QByteArray::number(page) + " 0 R] /Count 1 >>");
    const int encrypt = writer.add("<< /Filter /" + filter + " /SubFilter /adbe.pkcs7.s5 /V 4 /Length 128"
                                   " /Recipients [<3082010a0282010100>] /P -44 >>");
    QByteArray file = writer.finish("1.7", catalog, 0);
    // The trailer follows the cross-reference table, so adding to it moves no object.
    file.replace("/Root 1 0 R", "/Root 1 0 R /Encrypt " + QByteArray::number(encrypt) +
                                    " 0 R /ID [<00112233445566778899aabbccddeeff><00112233445566778899aabbccddeeff>]");
    // The replace matches only if the writer spells the root entry exactly like this; otherwise
    // the file would go out with no /Encrypt entry and count as an ordinary one.
    return file;
}

} // namespace

// The cases share the input files that initTestCase writes once into m_dir, while converted output
// goes to a temporary folder of each case's own.
class TstConvertController : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_plain;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        ConvertBusinessController::setPluginDir(QStringLiteral(CONVERT_WORKER_DIR));
        m_plain = m_dir.filePath("plain.pdf");
        TestPdf pdf;
        // Each page carries its own number, so that runs() can tell from the text which pages were
        // converted.
        for (int i = 0; i < 3; ++i)
            pdf.addPage().addText(72, 720, 12, QStringLiteral("Page %1 text").arg(i + 1));
        QVERIFY(pdf.write(m_plain));
        const QString in = m_plain;
        // qpdf takes the user password first, then the owner password, then the key length. The
        // two passwords differ so that checkPassword can show what each of them unlocks.
        QVERIFY(qpdf({"--encrypt", "user", "owner", "256", "--", in, m_dir.filePath("locked.pdf")}));
        QVERIFY(qpdf({"--encrypt", "user", "owner", "256", "--extract=n", "--", in, m_dir.filePath("nocopy-locked.pdf")}));
        // With an empty user password the file opens without asking, but the ban on extracting
        // content still holds.
        QVERIFY(qpdf({"--encrypt", "", "owner", "256", "--extract=n", "--", in, m_dir.filePath("nocopy.pdf")}));
        QFile damaged(m_dir.filePath("damaged.pdf"));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        // The header alone looks like a PDF; there are no objects, cross-reference table or
        // trailer behind it.
        damaged.write("%PDF-1.7\nnot a document at all\n");
        damaged.close();
        const QList<std::pair<QString, QByteArray>> handlers{{"certificate.pdf", "Adobe.PubSec"},
                                                             {"other-handler.pdf", "FOPN_foweb"}};
        for (const auto& [name, filter] : handlers) {
            QFile file(m_dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(encryptedWith(filter));
        }
    }

    // The expected results are 1 for convertible, 2 for copying forbidden, 3 for a missing or
    // wrong password, 4 for a security handler that cannot be opened and 5 for a damaged or absent
    // file. The page count is filled in whenever the document opened, so result 2 still comes with
    // 3 pages, while 3, 4 and 5 leave it at 0.
    void checkPassword_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("pages");
        QTest::newRow("plain") << "plain.pdf" << "" << 1 << 3;
        QTest::newRow("user password") << "locked.pdf" << "user" << 1 << 3;
        QTest::newRow("no password given") << "locked.pdf" << "" << 3 << 0;
        QTest::newRow("wrong password") << "locked.pdf" << "nope" << 3 << 0;
        QTest::newRow("copy forbidden") << "nocopy.pdf" << "" << 2 << 3;
        // A user password does not lift the copy restriction; the owner password does.
        QTest::newRow("copy forbidden, user password") << "nocopy-locked.pdf" << "user" << 2 << 3;
        QTest::newRow("copy forbidden, owner password") << "nocopy-locked.pdf" << "owner" << 1 << 3;
        QTest::newRow("damaged") << "damaged.pdf" << "" << 5 << 0;
        QTest::newRow("missing") << "missing.pdf" << "" << 5 << 0;
        // Certificate encryption, and any other handler the engine cannot open, are not a
        // password matter: no password is asked for, and the row cannot be converted.
        QTest::newRow("certificate") << "certificate.pdf" << "" << 4 << 0;
        QTest::newRow("certificate, password given") << "certificate.pdf" << "user" << 4 << 0;
        QTest::newRow("other security handler") << "other-handler.pdf" << "" << 4 << 0;
    }

    void checkPassword()
    {
        QFETCH(QString, file);
        QFETCH(QString, password);
        QFETCH(int, expected);
        QFETCH(int, pages);
        ConvertBusinessController controller;
        DocumentInfo info;
        info.setPath(m_dir.filePath(file));
        info.setOpenPassword(password);
        // Asked from a pool thread, as the batch list asks it.
        const int result = QtConcurrent::run([&] { return controller.checkPassword(info); }).result();
        QCOMPARE(result, expected);
        // The controller writes the count into the same info object the lambda borrowed; reading
        // it here is in order because result() has already waited for the pool thread.
        QCOMPARE(info.pageCount(), pages);
    }

    void factoryAndNames()
    {
        // Codes run from 0 to 14. The numbers just outside that range give a null converter, so
        // callers have to test the pointer.
        QVERIFY(!createConverter(-1));
        QVERIFY(!createConverter(15));
        QCOMPARE(convertTypeName(15), QString());
        const QStringList types{"docx", "doc", "xlsx", "xls", "pptx", "ppt", "jpg", "jpeg",
                                "png", "bmp", "tiff", "txt", "rtf", "epub", "pdf_a"};
        // A name's position in the list is its code, for example 8 for png and 14 for pdf_a, so a
        // new format can only go at the end.
        for (int code = 0; code < 15; ++code) {
            const auto converter = createConverter(code);
            QVERIFY(converter);
            QCOMPARE(converter->param().targetCode, code);
            QCOMPARE(convertTypeName(code), types[code]);
        }
        // DOC and DOCX are one library target; only the output's suffix tells them apart.
        QCOMPARE(createConverter(1)->convertType(), createConverter(0)->convertType());

        QTemporaryDir out;
        const QString input = m_dir.filePath("report.final.pdf");
        // Only the last suffix is replaced: report.final.pdf becomes report.final.docx, not
        // report.docx.
        QCOMPARE(convertOutputFile(out.path(), input, 0), out.filePath("report.final.docx"));
        // Opening for writing creates an empty file, and the temporary QFile closes it at the end
        // of the statement. With that name taken the next call moves on to (1), and then to (2).
        QFile(out.filePath("report.final.docx")).open(QIODevice::WriteOnly);
        QCOMPARE(convertOutputFile(out.path(), input, 0), out.filePath("report.final(1).docx"));
        QFile(out.filePath("report.final(1).docx")).open(QIODevice::WriteOnly);
        QCOMPARE(convertOutputFile(out.path(), input, 0), out.filePath("report.final(2).docx"));
        // PDF/A beside its source never overwrites the source.
        QCOMPARE(convertOutputFile(m_dir.path(), m_plain, 14), m_dir.filePath("plain(1).pdf"));
        // The folder is created by the call itself: the second call with the same input finds
        // report.final taken and returns report.final(1), though the test made nothing in between.
        QCOMPARE(convertOutputFolder(out.path(), input), out.filePath("report.final") + "/");
        QCOMPARE(convertOutputFolder(out.path(), input), out.filePath("report.final(1)") + "/");
        QVERIFY(QFileInfo(out.filePath("report.final(1)")).isDir());
    }

    // Error 0 stands for a run that succeeds. Code 11 on the locked file gives 4 without its
    // password, and code 2 gives 8 on pages that hold no table.
    void runs_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("error");
        QTest::newRow("docx") << 0 << "" << 0;
        QTest::newRow("text") << 11 << "" << 0;
        QTest::newRow("locked, password") << 11 << "user" << 0;
        QTest::newRow("locked, no password") << 11 << "" << 4;
        QTest::newRow("spreadsheet without tables") << 2 << "" << 8;
    }

    void runs()
    {
        QFETCH(int, code);
        QFETCH(QString, password);
        QFETCH(int, error);
        ConvertBusinessController controller;
        QTemporaryDir out;
        // An empty password alone does not decide the input: the row expecting error 4 has none
        // either, yet must get the locked file. The docx, text and spreadsheet rows take the plain
        // one.
        const QString input = password.isEmpty() && error != 4 ? m_plain : m_dir.filePath("locked.pdf");
        const auto converter = createConverter(code);
        converter->param().inputPath = input;
        converter->param().outputPath = convertOutputFile(out.path(), input, code);
        converter->param().password = password;
        // Pages count from 1 and both ends are included, so 2 to 3 must bring pages 2 and 3 and
        // leave out page 1, as the text case checks below.
        converter->param().startPage = 2;
        converter->param().endPage = 3;
        converter->param().arguments.reset(new ConvertArguments);
        // Both spies must be in place before the run starts, or what it signals meanwhile would be
        // lost.
        QSignalSpy progress(&controller, &ConvertBusinessController::signalProcessUpdate);
        QSignalSpy errors(converter.data(), &AbstractConvert::errorCode);
        QtConcurrent::run([&] { converter->doConvert(&controller); }).waitForFinished();
        // State 1 means still running, 0 finished and 2 failed. The macro keeps the event loop
        // turning, so a last update that reaches this thread late is still seen.
        QTRY_VERIFY(!progress.isEmpty() && progress.last().at(0).value<Convert::Status>().state != 1);
        QCOMPARE(progress.last().at(0).value<Convert::Status>().state, error == 0 ? 0 : 2);
        // A failing run gives its reason exactly once; a successful one gives none.
        QCOMPARE(errors.size(), error == 0 ? 0 : 1);
        if (error) {
            QCOMPARE(errors.first().at(0).toInt(), error);
            // A failed run must leave no partial file under the output name.
            QVERIFY(!QFile::exists(converter->param().outputPath));
            return;
        }
        QVERIFY(QFile::exists(converter->param().outputPath));
        if (code == 11) {
            QFile text(converter->param().outputPath);
            QVERIFY(text.open(QIODevice::ReadOnly));
            const QByteArray content = text.readAll();
            QVERIFY(content.contains("Page 2 text") && content.contains("Page 3 text"));
            QVERIFY(!content.contains("Page 1 text"));
        }
    }

    // Closing the batch mid-run ends our worker and nothing else, even a process of the same name.
    void restartEndsOnlyOurChild()
    {
        // The decoy runs the same program and gets no job on its standard input. Ending workers by
        // name instead of by process would take it down as well.
        QProcess decoy;
        decoy.start(QStringLiteral(CONVERT_WORKER_DIR) + "/orvendel-convert", {"--job-on-stdin"});
        QVERIFY(decoy.waitForStarted());
        ConvertBusinessController controller;
        QTemporaryDir out;
        auto converter = createConverter(8);
        converter->param().inputPath = m_plain;
        converter->param().outputPath = convertOutputFolder(out.path(), m_plain);
        auto arguments = QSharedPointer<ImageArguments>::create();
        // At 1200 dpi the worker has enough to draw to be still busy when its pid is read and the
        // restart comes.
        arguments->dpi = 1200;
        converter->param().arguments = arguments;
        QSignalSpy errors(converter.data(), &AbstractConvert::errorCode);
        IPdfConverter* first = controller.converter();
        // The job borrows the converter and the controller by reference, so it has to end before
        // they go out of scope; waitForFinished below sees to that.
        QFuture<void> job = QtConcurrent::run([&] { converter->doConvert(&controller); });
        qint64 child = 0;
        // The macro evaluates its condition repeatedly, so the assignment inside picks up the pid
        // once the worker has started. Until then childPid() gives 0.
        QTRY_VERIFY_WITH_TIMEOUT((child = first->childPid()) != 0, 20000);
        // By the time restart() returns, the child must have ended and been reaped, because the
        // next line checks at once and an unreaped process would still answer signal 0.
        controller.restart();
        QVERIFY(!processAlive(child));
        job.waitForFinished();
        // To its caller an interrupted conversion looks like a failed one: one error, and the job
        // returns.
        QCOMPARE(errors.size(), 1);
        QCOMPARE(decoy.state(), QProcess::Running);
        // The old pointer is only compared here, not followed; after a restart the converter has
        // to be fetched from the controller again.
        QVERIFY(controller.converter() != first);
        decoy.kill();
        decoy.waitForFinished();
    }
};

QTEST_MAIN(TstConvertController)
#include "tst_convertcontroller.moc"
