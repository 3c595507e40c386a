// Page and text operations on damaged copies of a real manual, through the engine's interface:
// each either is done and reads back (in the engine, and in the saved file for qpdf and
// pdftotext), or reports failure and leaves the document as it was: its page count, its first
// page, and a save with those pages.
#include "DamagedPdf.h"
#include "EngineRender.h"
#include "EngineTestUtil.h"
#include "PdfObjectWriter.h"
#include "PdfTools.h"
#include "PictureBomb.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace enginetest;

namespace {

const char* const kManual = "/usr/share/R/doc/manual/R-intro.pdf";

bool runQpdf(const QStringList& args)
{
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), args);
    return qpdf.waitForFinished(60000) && qpdf.exitStatus() == QProcess::NormalExit && qpdf.exitCode() == 0;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Resident memory of this process in bytes.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * 4096 : -1;
}

// Dark samples in a band of rows of the image.
int darkIn(const QImage& image, int top, int bottom)
{
    int dark = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 100;
    return dark;
}

QString engineText(IDocument* doc, int index)
{
    Held<IPage> page(doc->page(index));
    Held<ITextPage> text(page ? page->textPage() : nullptr);
    if (!text || !text->load() || text->charCount() <= 0)
        return {};
    return QString::fromStdString(text->text(0, text->charCount() - 1)).remove(QRegularExpression("\\s"));
}

// The paragraph with the most text: a heading's narrow frame would wrap the typed word.
IParagraph* longest(ILayout* layout)
{
    IParagraph* found = nullptr;
    for (int i = 0; i < layout->paragraphCount(); ++i) {
        IParagraph* p = layout->paragraph(i);
        if (p && (!found || p->charCount() > found->charCount()))
            found = p;
    }
    return found;
}

// A page of text whose content ends two bytes into an inline picture of sixteen: text written
// after it is read as the picture's data and no reader shows it.
QByteArray pictureCutShort()
{
    const QByteArray content = "BT /F1 24 Tf 72 700 Td (Damaged page text) Tj ET\nBI /W 4 /H 4 /BPC 8 /CS /G ID\nab";
    PdfObjectWriter writer;
    const int catalog = writer.add("<< /Type /Catalog /Pages 2 0 R >>");
    writer.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    writer.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
               "/Contents 5 0 R >>");
    writer.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    writer.add("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    return writer.finish("1.7", catalog, 0);
}

enum class Op { Delete, Move, Rotate, InsertFirst, InsertLast, Paragraph, NewParagraph, Save };

} // namespace

class TstDamagedOps final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QMap<QString, QByteArray> m_fixtures;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() ? path(name) : QString();
    }

    // What the first page is: its object, for "the same first page".
    static uint64_t firstHandle(IDocument* doc)
    {
        Held<IPage> page(doc->page(0));
        return page ? page->handle() & 0xffffffffu : 0;
    }

    // Saves and checks the file holds `pages` pages for the engine and for qpdf.
    void savesWith(IDocument* doc, int pages, const QString& name)
    {
        const QString saved = path(name);
        QCOMPARE(saveAs(doc, saved), 1);
        QCOMPARE(pdftools::qpdfPageCount(saved), pages);
        int code = -1;
        DocumentPtr again = open(saved, code);
        QCOMPARE(code, 0);
        QCOMPARE(again->pageCount(), pages);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(OVD_Init());
        OVD_SetLogPath(m_dir.path().toUtf8().constData());
        if (!QFile::exists(kManual))
            QSKIP("R-intro.pdf (r-doc-pdf) is not installed");
        // Pages 7 to 12 of the manual, each object on its own.
        const QString plain = path("excerpt.pdf");
        QVERIFY(runQpdf({"--empty", "--pages", kManual, "7-12", "--", "--object-streams=disable", plain}));
        // The whole manual packed: qpdf puts a hundred objects into each object stream.
        QVERIFY(runQpdf({kManual, "--object-streams=generate", path("packed.pdf")}));
        const QByteArray excerpt = readAll(plain);
        const auto variant = [&](const QString& name) {
            for (const DamagedPdf::Variant& v :
                 DamagedPdf::brokenPageTree(excerpt) + DamagedPdf::brokenContent(excerpt)) {
                if (v.name == name)
                    return v.bytes;
            }
            return QByteArray();
        };
        m_fixtures = {
            {"sound", excerpt},
            {"kids loop", variant("kids-first-is-self")},
            {"count too large", variant("count-too-large")},
            {"count negative", variant("count-negative")},
            {"content cut", variant("content-cut-in-half")},
            {"deep tree", DamagedPdf::deepPageTree(excerpt, 12)},
            {"null object stream", DamagedPdf::nullObjectStream(readAll(path("packed.pdf")))},
            {"content ends in a picture", pictureCutShort()},
        };
        for (auto it = m_fixtures.cbegin(); it != m_fixtures.cend(); ++it)
            QVERIFY2(!it.value().isEmpty(), qPrintable(it.key()));
    }

    // A JPX picture declaring 60,000 x 60,000 pixels is drawn as a placeholder: the page's text,
    // before and after it in the content, is read and drawn, and the process does not grow by
    // the gigabytes the decoder would take.
    void pictureOverTheBudgetLeavesThePageDrawn()
    {
        const QString file = write(QStringLiteral("bomb.pdf"), pictureBombPdf(60000));
        const qint64 before = residentBytes();
        int code = -1;
        DocumentPtr doc = open(file, code);
        QCOMPARE(code, 0);
        QCOMPARE(engineText(doc.get(), 0), QStringLiteral("TextabovethepictureTextbelowthepicture"));
        Held<IPage> page(doc->page(0));
        QVERIFY(page);
        const Rendered shown = render(page.get(), 1.0);
        QCOMPARE(shown.status, int(OVD_RENDER_DONE));
        // Text rows at 700 and 300 pt from the bottom of a 792 pt page; the picture between.
        QVERIFY(darkIn(shown.image, 792 - 720, 792 - 690) > 100);
        QVERIFY(darkIn(shown.image, 792 - 320, 792 - 290) > 100);
        const QColor inPicture = shown.image.pixelColor(72 + 50, 792 - 400 - 100);
        QVERIFY2(inPicture != QColor(Qt::white), "no placeholder where the picture is");
        QVERIFY2(residentBytes() - before < (qint64(400) << 20),
                 qPrintable(QStringLiteral("grew by %1 MB").arg((residentBytes() - before) >> 20)));
        // A picture within the budget is decoded as before.
        const QString small = write(QStringLiteral("small.pdf"), pictureBombPdf(16));
        DocumentPtr fine = open(small, code);
        QCOMPARE(code, 0);
        Held<IPage> finePage(fine->page(0));
        const QImage picture = render(finePage.get(), 1.0).image;
        // The 16 x 16 red square, scaled to the picture's 200 pt.
        const QColor red = picture.pixelColor(72 + 100, 792 - 500);
        QVERIFY2(red.red() > 200 && red.green() < 80, qPrintable(red.name()));
    }

    void operationIsDoneOrLeavesTheDocument_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<Op>("op");
        const QList<QPair<const char*, Op>> ops{{"delete", Op::Delete},
                                                {"move", Op::Move},
                                                {"rotate", Op::Rotate},
                                                {"insert first", Op::InsertFirst},
                                                {"insert last", Op::InsertLast},
                                                {"paragraph", Op::Paragraph},
                                                {"new paragraph", Op::NewParagraph},
                                                {"save", Op::Save}};
        for (const QString fixture : {"sound", "kids loop", "count too large", "count negative", "content cut",
                                      "deep tree", "null object stream", "content ends in a picture"}) {
            for (const auto& [name, op] : ops)
                QTest::addRow("%s, %s", qPrintable(fixture), name) << fixture << op;
        }
    }

    void operationIsDoneOrLeavesTheDocument()
    {
        QFETCH(QString, fixture);
        QFETCH(Op, op);
        const QString file =
            write(QString(QTest::currentDataTag()).replace(' ', '-') + ".pdf", m_fixtures.value(fixture));
        int code = -1;
        DocumentPtr doc = open(file, code);
        if (code != OVD_LOAD_SUCCESS)
            QSKIP("the engine does not open this copy");
        const int before = doc->pageCount();
        QVERIFY(before > 0);
        const uint64_t first = firstHandle(doc.get());
        const QString saved = QString(QTest::currentDataTag()).replace(' ', '-') + "-saved.pdf";
        Held<IPageOrganizer> organizer(doc->pageOrganizer());
        const char* word = "Zqxjw";
        bool done = false;
        int expected = before;
        switch (op) {
        case Op::Delete:
            done = before > 1 && organizer->deletePage(0);
            expected = done ? before - 1 : before;
            break;
        case Op::Move: {
            done = before > 1 && organizer->movePage(0, before - 1);
            if (done) {
                Held<IPage> last(doc->page(before - 1));
                QVERIFY(last);
                QCOMPARE(last->handle() & 0xffffffffu, first);
            }
            break;
        }
        case Op::Rotate: {
            Held<IPage> page(doc->page(0));
            QVERIFY(page);
            done = page->setRotation(1);
            if (done)
                QCOMPARE(page->rotation(), 1);
            break;
        }
        case Op::InsertFirst:
        case Op::InsertLast: {
            const int at = op == Op::InsertFirst ? 0 : before;
            done = organizer->insertBlankPage(at, 300, 400);
            expected = done ? before + 1 : before;
            if (done) {
                Held<IPage> made(doc->page(at));
                QVERIFY(made);
                QCOMPARE(made->width(), 300.f);
            }
            break;
        }
        case Op::Paragraph:
        case Op::NewParagraph: {
            Held<IPage> page(doc->page(0));
            Held<ILayout> layout(OVD_CreateLayout());
            if (!page || !layout->attach(page.get()))
                break; // not offered for editing
            IParagraph* para =
                op == Op::NewParagraph ? layout->newParagraph({100, 100}, 200, 20) : longest(layout.get());
            done = para && para->insertText(0, nullptr, op == Op::NewParagraph ? 12.f : 0.f, 0xFF000000, word, 0, 0, 0,
                                            nullptr);
            break;
        }
        case Op::Save:
            done = saveAs(doc.get(), path(saved)) == 1;
            break;
        }
        organizer.reset();
        // Done or not, the engine's count is what the answer says.
        QCOMPARE(doc->pageCount(), expected);
        if (!done && op != Op::Move)
            QCOMPARE(firstHandle(doc.get()), first);
        if (op == Op::Save) {
            if (done) {
                QCOMPARE(pdftools::qpdfPageCount(path(saved)), before);
            }
            return;
        }
        const bool edit = op == Op::Paragraph || op == Op::NewParagraph;
        // An edit the written page does not show fails the save, which writes nothing.
        if (done && edit && saveAs(doc.get(), path(saved)) != 1) {
            QVERIFY(!QFile::exists(path(saved)));
            return;
        }
        savesWith(doc.get(), expected, saved);
        if (done && edit) {
            int again = -1;
            DocumentPtr reread = open(path(saved), again);
            QVERIFY(engineText(reread.get(), 0).contains(QLatin1String(word)));
            QVERIFY(pdftools::pdftotextPage(path(saved), 0)
                        .remove(QRegularExpression("\\s"))
                        .contains(QLatin1String(word)));
        }
        if (done && op == Op::Rotate)
            QCOMPARE(pdftools::pdfinfoRotation(path(saved), 0), 90);
    }
};

QTEST_GUILESS_MAIN(TstDamagedOps)
#include "tst_damagedops.moc"
