#include "ControllerFixture.h"
#include "EngineFixtures.h"
#include "TestPdf.h"
#include "app/PrintRequest.h"
#include "convert/PrinterInstance.h"
#include "convert/PrinterManger.h"
#include "convert/PrinterOption.h"
#include "ravelith/Ravelith.h"
#include "widgets/AbsDialogWidget.h"
#include "widgets/DialogMgr.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

namespace {

const QString kQueue = QStringLiteral("OrvPDF");

QString run(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(30000);
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAll());
}

// Where cups-pdf writes a job of `user`: its "Out" setting with ${HOME} filled in.
QString cupsPdfFolder(const QString& user)
{
    QFile conf(QStringLiteral("/etc/cups/cups-pdf.conf"));
    QString out = QStringLiteral("/var/spool/cups-pdf/${USER}");
    if (conf.open(QIODevice::ReadOnly)) {
        for (const QString& line : QString::fromUtf8(conf.readAll()).split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("Out ")))
                out = line.mid(4).trimmed();
        }
    }
    const passwd* entry = getpwnam(user.toLocal8Bit().constData());
    out.replace(QLatin1String("${HOME}"), entry ? QString::fromLocal8Bit(entry->pw_dir) : QString());
    out.replace(QLatin1String("${USER}"), user);
    return out;
}

QString pdftotext(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/pdftotext"), arguments + QStringList{QStringLiteral("-")});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Words of `text`, each counted.
QHash<QString, int> wordBag(const QString& text)
{
    QHash<QString, int> bag;
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        ++bag[word];
    return bag;
}

// Share of the words of `source` (as a bag) that `copy` holds too.
double wordsKept(const QString& source, const QString& copy)
{
    const QHash<QString, int> from = wordBag(source);
    const QHash<QString, int> to = wordBag(copy);
    qint64 total = 0;
    qint64 kept = 0;
    for (auto it = from.cbegin(); it != from.cend(); ++it) {
        total += it.value();
        kept += std::min(it.value(), to.value(it.key()));
    }
    return total ? double(kept) / double(total) : 0;
}

} // namespace

// Prints through a cups-pdf queue of a CUPS scheduler of our own, on a private socket, so the
// machine's printers are never touched.
class TstPrintCups : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_cupsd;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    bool writeFile(const QString& name, const QString& text)
    {
        QFile file(path(name));
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) > 0;
    }

    bool startScheduler()
    {
        const QString root = m_dir.path();
        QDir().mkpath(path("etc/ppd"));
        for (const char* folder : {"log", "spool/tmp", "run", "cache"})
            QDir().mkpath(path(QString::fromLatin1(folder)));
        QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        const QString cupsd = QStringLiteral("Listen %1/cups.sock\nBrowsing Off\nWebInterface No\nLogLevel warn\n"
                                             "DefaultAuthType None\nMaxJobs 0\nPreserveJobHistory Yes\n"
                                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                             "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                             "</Policy>\n")
                                  .arg(root);
        const QString files = QStringLiteral("ServerRoot %1/etc\nStateDir %1/run\nCacheDir %1/cache\n"
                                             "RequestRoot %1/spool\nTempDir %1/spool/tmp\nServerBin /usr/lib/cups\n"
                                             "DataDir /usr/share/cups\nDocumentRoot /usr/share/cups/doc-root\n"
                                             "ErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                                             "PageLog %1/log/page_log\nSystemGroup root\nUser lp\nGroup lp\n")
                                  .arg(root);
        if (!writeFile("etc/cupsd.conf", cupsd) || !writeFile("etc/cups-files.conf", files))
            return false;
        m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
        m_cupsd.start(QStringLiteral("/usr/sbin/cupsd"), {QStringLiteral("-f"), QStringLiteral("-c"), path("etc/cupsd.conf"),
                                                          QStringLiteral("-s"), path("etc/cups-files.conf")});
        if (!m_cupsd.waitForStarted(10000))
            return false;
        qputenv("CUPS_SERVER", path("cups.sock").toLocal8Bit());
        return QTest::qWaitFor(
            [] { return run(QStringLiteral("/usr/bin/lpstat"), {QStringLiteral("-r")}).contains("is running"); },
            20000);
    }

    static QHash<QString, QDateTime> filesIn(const QString& folder)
    {
        QHash<QString, QDateTime> files;
        for (const QFileInfo& file : QDir(folder).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files))
            files.insert(file.fileName(), file.lastModified());
        return files;
    }

    // A word unique to this run; cups-pdf names each file after its job's title, so a title
    // that holds it marks the file as this run's.
    QString runToken() const { return QFileInfo(m_dir.path()).fileName(); }

    // The folder is shared with every other job of this user (other test runs too, of the same
    // documents): the file taken is a new or rewritten one whose name holds `token`, with the
    // number of pages asked for.
    QString awaitOutput(const QString& folder, const QHash<QString, QDateTime>& before, int pages, const QString& token)
    {
        QString written;
        QTest::qWaitFor(
            [&] {
                for (const QFileInfo& file : QDir(folder).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files)) {
                    if (!file.fileName().contains(token))
                        continue;
                    const auto old = before.constFind(file.fileName());
                    if (old != before.cend() && file.lastModified() <= old.value())
                        continue;
                    if (run(QStringLiteral("/usr/bin/mutool"), {QStringLiteral("info"), file.filePath()})
                            .contains(QStringLiteral("Pages: %1\n").arg(pages))) {
                        written = file.filePath();
                        return true;
                    }
                }
                return false;
            },
            180000);
        return written;
    }

    QString outputFolder() const { return cupsPdfFolder(QString::fromLocal8Bit(getpwuid(geteuid())->pw_name)); }

private slots:
    void initTestCase()
    {
        if (geteuid() != 0)
            QSKIP("the CUPS scheduler of this test needs root");
        QVERIFY(QFile::exists(QStringLiteral("/usr/sbin/cupsd")));
        QVERIFY(QFile::exists(QStringLiteral("/usr/lib/cups/backend/cups-pdf")));
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        QVERIFY(m_dir.isValid());
        QVERIFY2(startScheduler(), qPrintable(QString::fromUtf8(m_cupsd.readAll())));
        const QString models = run(QStringLiteral("/usr/sbin/lpinfo"), {QStringLiteral("-m")});
        const auto model = QRegularExpression(QStringLiteral("^(\\S*CUPS-PDF\\S*\\.ppd)"),
                                              QRegularExpression::MultilineOption)
                               .match(models);
        QVERIFY2(model.hasMatch(), qPrintable(models));
        int code = -1;
        const QString added = run(QStringLiteral("/usr/sbin/lpadmin"),
                                  {QStringLiteral("-p"), kQueue, QStringLiteral("-E"), QStringLiteral("-v"),
                                   QStringLiteral("cups-pdf:/"), QStringLiteral("-m"), model.captured(1)},
                                  &code);
        QVERIFY2(code == 0, qPrintable(added));
    }

    void cleanupTestCase()
    {
        if (m_cupsd.state() != QProcess::NotRunning) {
            m_cupsd.terminate();
            if (!m_cupsd.waitForFinished(10000))
                m_cupsd.kill();
        }
        OVD_UnInit();
    }

    // A file cups-pdf writes for a job that was not in `before`, once the scheduler has completed
    // the job and the file is whole.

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
        auto document = fixtures::openController(manual);
        QVERIFY(document);
        PrinterInstance::installPrintService();
        const QString folder = outputFolder();
        QHash<QString, QDateTime> before = filesIn(folder);
        QSignalSpy finished(PrinterInstance::instance()->printerManager().data(), &PrinterManger::jobFinished);
        DialogMgr::setAnswerer([](AbsDialogWidget* content) {
            auto* printers = content->findChild<QComboBox*>(QStringLiteral("printerComBox"));
            printers->setCurrentIndex(printers->findText(kQueue));
            auto* ranges = content->findChild<QComboBox*>(QStringLiteral("pageRangeComBox"));
            ranges->setCurrentIndex(ranges->findData(2));
            auto* range = content->findChild<QLineEdit*>(QStringLiteral("pageRangLEdit"));
            range->setText(QStringLiteral("1-20"));
            emit range->editingFinished();
            return 0;
        });
        QElapsedTimer timer;
        timer.start();
        document->print();
        DialogMgr::setAnswerer({});
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(finished.cbegin(), finished.cend(),
                                             [](const QList<QVariant>& args) {
                                                 return !args.at(0).value<QSharedPointer<PrintRequest>>()->preview &&
                                                        args.at(1).toBool();
                                             }),
                                 120000);
        const QString ours = awaitOutput(folder, before, 20, runToken());
        QVERIFY(!ours.isEmpty());
        const qint64 oursMs = timer.elapsed();
        const QString kept = m_dir.filePath(QStringLiteral("ours.pdf"));
        QVERIFY(QFile::rename(ours, kept));

        before = filesIn(folder);
        timer.restart();
        int code = -1;
        const QString lpTitle = QStringLiteral("lp-") + runToken();
        run(QStringLiteral("/usr/bin/lp"),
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
        const double share = wordsKept(pdftotext({theirs}), pdftotext({kept}));
        QVERIFY2(share > 0.97, qPrintable(QString::number(share)));
        QVERIFY2(oursSize <= 2 * theirsSize, qPrintable(QStringLiteral("%1 %2").arg(oursSize).arg(theirsSize)));
        QFile::remove(theirs);
    }

    // The dialog lists the queue; its job lands as a PDF in cups-pdf's folder with every page, and
    // the scheduler lists the job as completed.
    void printsToTheQueue()
    {
        const QString name = QStringLiteral("cups-%1.pdf").arg(runToken());
        QVERIFY(fixtures::writeBytes(path(name), TestPdf::markedPages(3, 200, 200).build()));
        auto document = fixtures::openController(path(name));
        QVERIFY(document);
        const QString folder = outputFolder();
        const QHash<QString, QDateTime> before = filesIn(folder);

        const auto service = PrinterInstance::instance();
        const auto dialog = service->createPrinterOption();
        service->bindDocument(document.data(), dialog);
        auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printerComBox"));
        const int queue = printers->findText(kQueue);
        QVERIFY2(queue >= 0, qPrintable(QStringLiteral("%1 printers").arg(printers->count())));
        printers->setCurrentIndex(queue);
        // Actual size keeps the small pages' images small at the printer's resolution.
        dialog->findChild<QAbstractButton*>(QStringLiteral("actualSizeRBtn"))->click();
        auto job = QSharedPointer<PrintRequest>(new PrintRequest);
        QVERIFY(dialog->fillPrintRequest(job));
        QCOMPARE(job->printer->printerName(), kQueue);
        job->document = document.data();
        QSignalSpy finished(service->printerManager().data(), &PrinterManger::jobFinished);
        service->printerManager()->print(job);
        // An earlier test's job can still report its end on a slow machine: this job's own report counts.
        const auto ours = [&finished, &job] {
            for (const QList<QVariant>& report : finished)
                if (report.at(0).value<QSharedPointer<PrintRequest>>() == job)
                    return 1 + int(report.at(1).toBool());
            return 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(ours() > 0, 60000);
        QCOMPARE(ours(), 2);

        const QString written = awaitOutput(folder, before, 3, runToken());
        QVERIFY(!written.isEmpty());
        QVERIFY(QTest::qWaitFor(
            [] {
                return run(QStringLiteral("/usr/bin/lpstat"),
                           {QStringLiteral("-W"), QStringLiteral("completed"), QStringLiteral("-o"), kQueue})
                    .contains(kQueue);
            },
            90000));
        QFile::remove(written);
    }
};

QTEST_MAIN(TstPrintCups)
#include "tst_printcups.moc"
