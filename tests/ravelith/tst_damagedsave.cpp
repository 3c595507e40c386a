// Saves and edits of damaged files through the engine's own interface, judged by outside tools:
// a save the engine reports done reopens with the same pages in the engine and in qpdf, passes
// `qpdf --check` where the input did, and holds every change made before it.
#include "DamagedPdf.h"
#include "EngineTestUtil.h"
#include "PdfObjectWriter.h"
#include "PdfTools.h"
#include "TestPdf.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace enginetest;

namespace {

// One page of text in Helvetica, built around the page dictionary's extra entries, the way the
// page refers to its content and the content itself.
QByteArray onePage(const QByteArray& pageExtra, const QByteArray& contentsRef,
                   const QByteArray& text = "BT /F1 24 Tf 72 700 Td (Damaged page text) Tj ET")
{
    PdfObjectWriter writer;
    const int catalog = writer.add("<< /Type /Catalog /Pages 2 0 R /Outlines 6 0 R >>");
    writer.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    writer.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
               "/Contents " +
               contentsRef + ' ' + pageExtra + " >>");
    writer.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    writer.add("<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream");
    writer.add("<< /Type /Outlines /Count 0 >>");
    return writer.finish("1.7", catalog, 0);
}

// The file with object `number`'s text blanked out; the table still places the object there.
QByteArray withoutObject(QByteArray pdf, int number)
{
    const qsizetype at = pdf.indexOf('\n' + QByteArray::number(number) + " 0 obj");
    const qsizetype end = pdf.indexOf("endobj", at);
    for (qsizetype k = at + 1; at >= 0 && k < end + 6; ++k)
        pdf[k] = ' ';
    return pdf;
}

} // namespace

class TstDamagedSave final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // A page of text protected by the engine with AES and no open password.
    QByteArray lockedSample(int keyLength)
    {
        int code = -1;
        DocumentPtr doc = open(write(QStringLiteral("plain.pdf"), TestPdf::simple(1)), code);
        const QString path = m_dir.filePath(QStringLiteral("locked.pdf"));
        Held<IDocumentSave> save(OVD_CreateDocumentSave());
        if (code != OVD_LOAD_SUCCESS || !save->bind(doc.get(), 14) ||
            !save->setEncryption(-3904, "owner", "", 2, keyLength, 1) || save->save(wide(path), nullptr, nullptr) != 1)
            return {};
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(OVD_Init());
        OVD_SetLogPath(m_dir.path().toUtf8().constData());
    }
    void cleanupTestCase() { OVD_UnInit(); }

    void damagedFilesSaveWholeOrNotAtAll_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        for (const DamagedPdf::Variant& variant : DamagedPdf::all(TestPdf::annotatedSample()))
            QTest::newRow(qPrintable(variant.name)) << variant.bytes;
        for (const DamagedPdf::Variant& variant : DamagedPdf::mutated(TestPdf::simple(3), 40, 6060))
            QTest::newRow(qPrintable(variant.name)) << variant.bytes;
        // MuPDF opens a file whose encryption dictionary lost its permission word with every
        // permission; a file written with that dictionary kept is one qpdf refuses.
        for (const int keyLength : {16, 32}) {
            QByteArray locked = lockedSample(keyLength);
            QVERIFY(locked.contains("/P -"));
            locked.replace("/P -", "/Q -");
            QTest::newRow(qPrintable(QStringLiteral("no permission word, %1-byte key").arg(keyLength))) << locked;
        }
        QByteArray unsealed = lockedSample(32);
        QVERIFY(unsealed.contains("/Perms"));
        QTest::newRow("no sealed permissions") << unsealed.replace("/Perms", "/Permx");
    }
    // A damaged file the engine opens and reports saved reopens with its pages, for the engine
    // and for qpdf; a file qpdf found sound stays sound.
    void damagedFilesSaveWholeOrNotAtAll()
    {
        QFETCH(QByteArray, bytes);
        const QString input = write(QStringLiteral("damaged.pdf"), bytes);
        QVERIFY(!input.isEmpty());
        int code = -1;
        DocumentPtr doc = open(input, code);
        if (code != OVD_LOAD_SUCCESS)
            return; // refused at open: nothing to save
        const int pages = doc->pageCount();
        const QString saved = m_dir.filePath(QStringLiteral("damaged-saved.pdf"));
        QFile::remove(saved);
        if (saveAs(doc.get(), saved) != 1) {
            QVERIFY2(!QFile::exists(saved), "a failed save left a file");
            return;
        }
        int again = -1;
        DocumentPtr reopened = open(saved, again);
        QCOMPARE(again, int(OVD_LOAD_SUCCESS));
        QCOMPARE(reopened->pageCount(), pages);
        QCOMPARE(pdftools::qpdfPageCount(saved), pages);
        QString report;
        if (pdftools::qpdfCheck(input))
            QVERIFY2(pdftools::qpdfCheck(saved, &report), qPrintable(report.left(1500)));
    }

    void editsOfDamagedFilesReachTheSavedFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("textReadable"); // the page's own text, for poppler
        QTest::newRow("sound") << onePage({}, "5 0 R") << true;
        // MuPDF rebuilds the table when it first reads the outline, at the save, and used to
        // forget the changes made before.
        QTest::newRow("an object the table misplaces") << withoutObject(onePage({}, "5 0 R"), 6) << true;
        // MuPDF finds the content by number alone; qpdf, poppler and the encryption of a copy
        // go by number and generation.
        QTest::newRow("content under a wrong generation") << onePage({}, "5 256 R") << true;
        // Every inherited lookup of a page that is its own parent used to fail.
        QByteArray selfParent = onePage({}, "5 0 R");
        selfParent.replace("/Parent 2 0 R", "/Parent 3 0 R");
        QTest::newRow("a page that is its own parent") << DamagedPdf::withFreshXref(selfParent) << true;
        // Poppler takes the rest of the page into an array left open: the typed text too.
        QTest::newRow("an array left open after the text")
            << onePage({}, "5 0 R", "BT /F1 24 Tf 72 700 Td (Damaged page text) Tj ET\n[ (lost) TJ") << true;
        QTest::newRow("a tiny user unit") << DamagedPdf::withFreshXref(onePage("/UserUnit 0.00001", "5 0 R")) << true;
        // Text in a font the file lacks is drawn by MuPDF with one it makes up: it is not offered
        // for editing, as what is typed into it would reach no file; a new paragraph takes the text.
        QTest::newRow("a font the file lacks") << withoutObject(onePage({}, "5 0 R"), 4) << false;
    }
    // A word typed into the page's paragraph (a new one when the page offers none) and a quarter
    // turn are in the saved file, plain and encrypted, for the engine and for poppler.
    void editsOfDamagedFilesReachTheSavedFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, textReadable);
        const QString input = write(QStringLiteral("edited.pdf"), bytes);
        int code = -1;
        DocumentPtr doc = open(input, code);
        QCOMPARE(code, int(OVD_LOAD_SUCCESS));
        {
            Held<IPage> page(doc->page(0));
            QVERIFY(page);
            Held<ILayout> layout(OVD_CreateLayout());
            QVERIFY(layout->attach(page.get()));
            QCOMPARE(layout->paragraphCount() > 0, textReadable);
            IParagraph* typed = textReadable ? layout->paragraph(0) : layout->newParagraph({72, 600}, 200, 20);
            QVERIFY(typed);
            QVERIFY(typed->insertText(0, nullptr, 12.f, 0xFF000000, "Zqxjw ", 0, 0, 0, nullptr));
            QVERIFY(page->setRotation(1));
        }
        const QString plain = m_dir.filePath(QStringLiteral("edited-plain.pdf"));
        const QString locked = m_dir.filePath(QStringLiteral("edited-locked.pdf"));
        QFile::remove(plain);
        QFile::remove(locked);
        QCOMPARE(saveAs(doc.get(), plain), 1);
        QCOMPARE(saveEncrypted(doc.get(), locked, -3904, "owner", "user"), 1);
        for (const auto& [file, password] : {std::pair{plain, QString()}, std::pair{locked, QStringLiteral("user")}}) {
            QString report;
            QVERIFY2(pdftools::qpdfCheck(file, &report, password), qPrintable(report.left(1500)));
            const QString text = pdftools::pdftotextPage(file, 0, password);
            QVERIFY2(text.contains("Zqxjw") && (!textReadable || text.contains("Damaged page text")),
                     qPrintable(file + ": " + text));
            int again = -1;
            DocumentPtr reopened = open(file, again, password.isEmpty() ? nullptr : "user");
            QCOMPARE(again, int(OVD_LOAD_SUCCESS));
            Held<IPage> back(reopened->page(0));
            QVERIFY(back);
            QCOMPARE(back->rotation(), 1);
        }
        QCOMPARE(pdftools::pdfinfoRotation(plain, 0), 90);
    }

    void newParagraphsOnDamagedPagesReachTheSavedFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("made");     // the engine starts the paragraph
        QTest::addColumn<bool>("pageText"); // the page's own text, for poppler
        const QByteArray text = "BT /F1 24 Tf 72 700 Td (Damaged page text) Tj ET";
        // Poppler takes everything after an array left open into it, the new text too; MuPDF
        // drops the operator met inside it and reads on.
        QTest::newRow("content ending inside arrays")
            << onePage({}, "5 0 R", text + '\n' + QByteArray(300, '[') + " TJ") << true << true;
        QTest::newRow("an operator inside an open array")
            << onePage({}, "5 0 R", "BT /F1 24 Tf 72 650 Td [ (lost) TJ ET\n" + text) << true << true;
        QTest::newRow("an operator inside an open dictionary")
            << onePage({}, "5 0 R", "/Span << /Alt (lost) BDC EMC\n" + text) << true << true;
        // A page whose content names an object the file lacks: the objects of the new text's font
        // are numbered on from the file's last one (6), and its streams took such a number.
        for (int missing = 7; missing <= 12; ++missing)
            QTest::newRow(qPrintable(QStringLiteral("content named by missing object %1").arg(missing)))
                << onePage({}, QByteArray::number(missing) + " 0 R") << true << false;
        // A crop box apart from the media box shows a page of one point: the paragraph's place is
        // off it, where no reader would show the text.
        QTest::newRow("a crop box apart from the media box")
            << DamagedPdf::withFreshXref(onePage("/CropBox [5000 5000 6000 6000]", "5 0 R")) << false << true;
        QTest::newRow("a place below the crop box")
            << DamagedPdf::withFreshXref(onePage("/CropBox [0 650 612 792]", "5 0 R")) << false << true;
    }
    // A new paragraph typed on a damaged page is in the saved file for poppler, beside the page's
    // own text; one the engine cannot place where it shows is not started.
    void newParagraphsOnDamagedPagesReachTheSavedFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, made);
        QFETCH(bool, pageText);
        int code = -1;
        DocumentPtr doc = open(write(QStringLiteral("new-paragraph.pdf"), bytes), code);
        QCOMPARE(code, int(OVD_LOAD_SUCCESS));
        {
            Held<IPage> page(doc->page(0));
            QVERIFY(page);
            Held<ILayout> layout(OVD_CreateLayout());
            QVERIFY(layout->attach(page.get()));
            IParagraph* fresh = layout->newParagraph({72, 600}, 200, 20);
            QCOMPARE(fresh != nullptr, made);
            if (!made)
                return;
            QVERIFY(fresh->insertText(0, nullptr, 12.f, 0xFF000000, "Zqxjw", 0, 0, 0, nullptr));
        }
        const QString saved = m_dir.filePath(QStringLiteral("new-paragraph-saved.pdf"));
        QFile::remove(saved);
        QCOMPARE(saveAs(doc.get(), saved), 1);
        QString report;
        QVERIFY2(pdftools::qpdfCheck(saved, &report), qPrintable(report.left(1500)));
        const QString read = pdftools::pdftotextPage(saved, 0);
        QVERIFY2(read.contains("Zqxjw") && (!pageText || read.contains("Damaged page text")) && !read.contains("lost"),
                 qPrintable(read));
    }
};

QTEST_GUILESS_MAIN(TstDamagedSave)
#include "tst_damagedsave.moc"
