// Saves of valid files made by other tools, and saves after a security change: every file that
// qpdf accepts saves, and every saved file reopens with its text readable by outside tools.
#include "EngineTestUtil.h"
#include "PdfObjectWriter.h"
#include "PdfTools.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace enginetest;

namespace {

const QString kManual = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");

bool runQpdf(const QStringList& args)
{
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), args);
    return qpdf.waitForFinished(60000) && qpdf.exitStatus() == QProcess::NormalExit &&
           (qpdf.exitCode() == 0 || qpdf.exitCode() == 3);
}

} // namespace

class TstSaveFaults : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // The engine's log files of this run, joined.
    QByteArray engineLog() const
    {
        QByteArray all;
        const QDir folder(qEnvironmentVariable("ORV_LOGDIR", m_dir.path()));
        for (const QFileInfo& file : folder.entryInfoList({"*.log", "*.txt"}, QDir::Files, QDir::Name)) {
            QFile log(file.filePath());
            if (log.open(QIODevice::ReadOnly))
                all += log.readAll();
        }
        return all;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(OVD_Init());
        OVD_SetLogPath(qEnvironmentVariable("ORV_LOGDIR", m_dir.path()).toUtf8().constData());
        if (!QFile::exists(kManual))
            QSKIP("R-intro.pdf (r-doc-pdf) is not installed");
    }
    void cleanupTestCase() { OVD_UnInit(); }

    void qpdfMadeFilesSave_data()
    {
        QTest::addColumn<QStringList>("qpdfArgs");
        QTest::newRow("pages picked") << QStringList{"--empty", "--pages", kManual, "1-5", "--"};
        QTest::newRow("pages from the middle") << QStringList{kManual, "--pages", ".", "1-3,50-60", "--"};
        QTest::newRow("object streams") << QStringList{kManual, "--object-streams=generate", "--pages", ".", "2-9",
                                                       "--"};
    }
    void qpdfMadeFilesSave()
    {
        QFETCH(QStringList, qpdfArgs);
        const QString made = path("made.pdf");
        QVERIFY(runQpdf(qpdfArgs + QStringList{made}));
        QVERIFY(pdftools::qpdfCheck(made));
        int code = -1;
        DocumentPtr doc = open(made, code);
        QCOMPARE(code, 0);
        const QString target = path("made-saved.pdf");
        const qsizetype logged = engineLog().size();
        QCOMPARE(saveAs(doc.get(), target), 1);
        QVERIFY(pdftools::qpdfCheck(target));
        QCOMPARE(pdftools::pdftotextPage(target, 0), pdftools::pdftotextPage(made, 0));
        // Such a null is valid PDF: the save has nothing to warn about.
        const QByteArray written = engineLog().mid(logged);
        QVERIFY2(!written.contains("WARNING") && !written.contains("ERROR"), written.left(600).constData());
    }

    // A save after a security change writes streams that decode: qpdf checks the file, pdftotext
    // reads the first page's text as it was. So does a plain save of the same open document
    // after it, which keeps the security the document was opened with.
    void saveAfterSecurityChangeDecodes_data()
    {
        QTest::addColumn<QStringList>("encryption"); // qpdf's --encrypt arguments after the passwords
        QTest::addColumn<QString>("change");         // "drop", "aes-meta", "aes"
        const QStringList aes256{"256"};
        const QStringList aes128{"128", "--use-aes=y"};
        const QStringList rc4{"128", "--use-aes=n"};
        QTest::newRow("drop AES-256") << aes256 << "drop";
        QTest::newRow("drop AES-128") << aes128 << "drop";
        QTest::newRow("drop RC4") << rc4 << "drop";
        QTest::newRow("drop on a plain file") << QStringList() << "drop";
        QTest::newRow("AES with metadata") << QStringList() << "aes-meta";
        QTest::newRow("AES with metadata over AES-256") << aes256 << "aes-meta";
        QTest::newRow("AES with metadata over RC4") << rc4 << "aes-meta";
        QTest::newRow("AES over AES-128") << aes128 << "aes";
    }
    void saveAfterSecurityChangeDecodes()
    {
        QFETCH(QStringList, encryption);
        QFETCH(QString, change);
        const bool encryptedInput = !encryption.isEmpty();
        QString input = kManual;
        if (encryptedInput) {
            input = path("locked.pdf");
            QFile::remove(input);
            QVERIFY(runQpdf(QStringList{"--allow-weak-crypto", kManual, "--encrypt", "user", "owner"} + encryption +
                            QStringList{"--", input}));
        }
        int code = -1;
        DocumentPtr doc = open(input, code, encryptedInput ? "user" : nullptr);
        QCOMPARE(code, 0);
        const QString target = path("secured.pdf");
        QFile::remove(target);
        Held<IDocumentSave> save(OVD_CreateDocumentSave());
        QVERIFY(save->bind(doc.get(), 14));
        if (change == "drop")
            QVERIFY(save->dropSecurity());
        else
            QVERIFY(save->setEncryption(-3904, "owner2", "user2", 2, change == "aes" ? 16 : 32,
                                        change == "aes-meta" ? 1 : 0));
        QCOMPARE(save->save(wide(target), nullptr, nullptr), 1);
        const QString password = change == "drop" ? QString() : QStringLiteral("user2");
        QString report;
        QVERIFY2(pdftools::qpdfCheck(target, &report, password), qPrintable(report));
        QVERIFY2(pdftools::pdftotextPage(target, 0, password).contains("An Introduction to R"), qPrintable(change));

        const QString plain = path("plain-after.pdf");
        QFile::remove(plain);
        QCOMPARE(saveAs(doc.get(), plain), 1);
        const QString kept = encryptedInput ? QStringLiteral("user") : QString();
        QVERIFY2(pdftools::qpdfCheck(plain, &report, kept), qPrintable(report.left(2000)));
        QVERIFY2(pdftools::pdftotextPage(plain, 0, kept).contains("An Introduction to R"), qPrintable(change));
        int again = -1;
        DocumentPtr reopened = open(plain, again, encryptedInput ? "user" : nullptr);
        QCOMPARE(again, 0);
        QCOMPARE(reopened->isEncrypted(), encryptedInput);
    }

    // A blank page inserted into a page tree whose counts do not lead to its root fails instead
    // of reporting a page that is not there, and leaves the tree as it was: the same count, the
    // same page first, and a save with those pages for the engine and for qpdf.
    void blankPageIntoAnUnreadableTreeFails_data()
    {
        QTest::addColumn<bool>("atEnd");
        QTest::newRow("before the first page") << false;
        QTest::newRow("after the last page") << true;
    }
    void blankPageIntoAnUnreadableTreeFails()
    {
        QFETCH(bool, atEnd);
        // The page's branch names a stray node as its parent: counts raised along it miss the root.
        PdfObjectWriter writer;
        const int catalog = writer.add("<< /Type /Catalog /Pages 2 0 R >>");
        writer.add("<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
        writer.add("<< /Type /Page /Parent 4 0 R /MediaBox [0 0 200 200] >>");
        writer.add("<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 5 0 R >>");
        writer.add("<< /Type /Pages /Kids [] /Count 0 >>");
        const QString file = path("tree.pdf");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(writer.finish("1.7", catalog, 0));
        out.close();
        int code = -1;
        DocumentPtr doc = open(file, code);
        QCOMPARE(code, 0);
        QCOMPARE(doc->pageCount(), 1);
        Held<IPageOrganizer> organizer(doc->pageOrganizer());
        QVERIFY(!organizer->insertBlankPage(atEnd ? 1 : 0, 300, 400));
        QCOMPARE(doc->pageCount(), 1);
        Held<IPage> first(doc->page(0));
        QVERIFY(first);
        QCOMPARE(first->width(), 200.f);
        const QString saved = path("tree-saved.pdf");
        QCOMPARE(saveAs(doc.get(), saved), 1);
        QCOMPARE(pdftools::qpdfPageCount(saved), 1);
        int again = -1;
        DocumentPtr reopened = open(saved, again);
        QCOMPARE(again, 0);
        QCOMPARE(reopened->pageCount(), 1);
        Held<IPage> back(reopened->page(0));
        QVERIFY(back);
        QCOMPARE(back->width(), 200.f);
    }

    // Pages 100 to 2000 of the 2415-page R reference removed and saved: their content, images and
    // fonts are not in the file (the size is that of qpdf's cut), and outline readers still read
    // the outline.
    void removedPagesLeaveTheSavedFile()
    {
        const QString manual = QStringLiteral("/usr/share/R/doc/manual/fullrefman.pdf");
        if (!QFile::exists(manual))
            QSKIP("fullrefman.pdf (r-doc-pdf) is not installed");
        const QString cut = path("qpdf-cut.pdf");
        QVERIFY(runQpdf({"--empty", "--pages", manual, "1-99,2001-z", "--", cut}));
        // The content stream of page 1000, as qpdf numbers it in the original.
        QProcess show;
        show.start("qpdf", {"--show-pages", manual});
        QVERIFY(show.waitForFinished(60000));
        const QStringList lines = QString::fromUtf8(show.readAllStandardOutput()).split('\n');
        const qsizetype at = lines.indexOf(QRegularExpression("^page 1000: .*"));
        QVERIFY(at >= 0);
        const QString content = lines.value(at + 2).trimmed().section(' ', 0, 0);
        QVERIFY2(content.toInt() > 0, qPrintable(lines.value(at + 2)));

        QElapsedTimer timer;
        timer.start();
        int code = -1;
        DocumentPtr doc = open(manual, code);
        QCOMPARE(code, 0);
        Held<IPageOrganizer> organizer(doc->pageOrganizer());
        for (int i = 0; i < 1901; ++i)
            QVERIFY(organizer->deletePage(99, 0));
        QCOMPARE(doc->pageCount(), 2415 - 1901);
        const QString saved = path("cut-saved.pdf");
        QCOMPARE(saveAs(doc.get(), saved), 1);
        qInfo() << "open, delete and save:" << timer.elapsed() << "ms";
        QString report;
        QVERIFY2(pdftools::qpdfCheck(saved, &report), qPrintable(report.left(2000)));
        const qint64 size = QFileInfo(saved).size();
        qInfo() << "saved" << size << "qpdf" << QFileInfo(cut).size() << "original" << QFileInfo(manual).size();
        QVERIFY2(size <= QFileInfo(cut).size() * 11 / 10, qPrintable(QString::number(size)));
        QProcess object;
        object.start("qpdf", {"--show-object=" + content, "--filtered-stream-data", saved});
        QVERIFY(object.waitForFinished(30000));
        QVERIFY(!object.readAllStandardOutput().contains("BT"));
        QProcess mutool;
        mutool.start("mutool", {"show", saved, "outline"});
        QVERIFY(mutool.waitForFinished(60000));
        const QByteArray outline = mutool.readAllStandardOutput();
        const QByteArray errors = mutool.readAllStandardError();
        // An item without a destination is only noted ("unknown link uri").
        QVERIFY2(!errors.contains("kid not found") && !errors.contains("invalid page object"),
                 errors.left(500).constData());
        // Every bookmark stays, with its title; those into the removed range lose their page.
        QProcess original;
        original.start("mutool", {"show", manual, "outline"});
        QVERIFY(original.waitForFinished(60000));
        QCOMPARE(outline.count('\n'), original.readAllStandardOutput().count('\n'));
        QCOMPARE(pdftools::pdftotextPage(saved, 99), pdftools::pdftotextPage(manual, 2000));
        if (qEnvironmentVariableIsSet("ORV_KEEP_CUT"))
            QFile::copy(saved, qEnvironmentVariable("ORV_KEEP_CUT"));
    }
};

QTEST_GUILESS_MAIN(TstSaveFaults)
#include "tst_savefaults.moc"
