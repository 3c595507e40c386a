#include "ControllerFixture.h"
#include "EngineFixtures.h"
#include "TestPdf.h"
#include "app/PrintRequest.h"
#include "convert/PrinterInstance.h"
#include "convert/PrinterManger.h"
#include "convert/PrinterOption.h"
#include "ravelith/Ravelith.h"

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

    // The dialog lists the queue; its job lands as a PDF in cups-pdf's folder with every page, and
    // the scheduler lists the job as completed.
    void printsToTheQueue()
    {
        QVERIFY(fixtures::writeBytes(path("cups.pdf"), TestPdf::markedPages(3, 200, 200).build()));
        auto document = fixtures::openController(path("cups.pdf"));
        QVERIFY(document);
        const QString folder = cupsPdfFolder(QString::fromLocal8Bit(getpwuid(geteuid())->pw_name));
        const QStringList before = QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files);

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
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
        QVERIFY(finished.first().at(1).toBool());

        QString written;
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const QString& name : QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files)) {
                    if (!before.contains(name))
                        written = QDir(folder).filePath(name);
                }
                return !written.isEmpty() &&
                       run(QStringLiteral("/usr/bin/lpstat"), {QStringLiteral("-W"), QStringLiteral("completed"),
                                                               QStringLiteral("-o"), kQueue})
                           .contains(kQueue);
            },
            90000));
        QVERIFY(QTest::qWaitFor(
            [&] { return run(QStringLiteral("/usr/bin/mutool"), {QStringLiteral("info"), written}).contains("Pages: 3"); },
            20000));
        QFile::remove(written);
    }
};

QTEST_MAIN(TstPrintCups)
#include "tst_printcups.moc"
