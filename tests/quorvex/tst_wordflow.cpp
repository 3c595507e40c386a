// PDF to Word on real documents: the words, their order, the headings, the pictures and the
// document information survive, and the package opens in LibreOffice as it is.

#include "OfficeReport.h"
#include "ScanPdf.h"
#include "WordsKept.h"

#include <quorvex/Quorvex.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>
#include <QtTest>

#include <memory>

namespace {

const QString kIntro = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");

// The exit code is not passed on. A tool that is missing or fails shows up as empty output, which
// the callers' checks on words, pages or entries then catch. The limit is ten minutes, as
// LibreOffice runs through here with whole manuals.
QByteArray runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(600000);
    return process.readAllStandardOutput();
}

// The tables of a Word document: rows of cell texts.
QList<QList<QStringList>> wordTables(const QByteArray& document)
{
    // Reads the XML as a stream and fills the last cell of the last row of the last table. `depth`
    // counts the tables that are open, and only depth 1 is recorded, so a table nested in a cell
    // adds neither rows nor text.
    QList<QList<QStringList>> tables;
    QXmlStreamReader xml(document);
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        const QStringView name = xml.qualifiedName();
        if (xml.isStartElement()) {
            // The increment happens for every table start, nested ones too, and pairs with the
            // decrement at each table end. Only the outermost start adds a table to the result.
            if (name == u"w:tbl" && depth++ == 0)
                tables.append(QList<QStringList>{});
            else if (name == u"w:tr" && depth == 1)
                tables.last().append(QStringList{});
            else if (name == u"w:tc" && depth == 1)
                tables.last().last().append(QString());
            else if (name == u"w:t" && depth == 1)
                tables.last().last().last() += xml.readElementText();
        } else if (xml.isEndElement()) {
            if (name == u"w:tbl")
                --depth;
            else if (name == u"w:p" && depth == 1 && !tables.last().isEmpty() && !tables.last().last().isEmpty())
                tables.last().last().last() += QLatin1Char(' ');
        }
    }
    for (auto& table : tables)
        for (auto& row : table)
            for (QString& cell : row)
                cell = cell.simplified();
    return tables;
}

// Gives 0 when pdfinfo prints no page count, for instance for a file that does not exist: the
// capture is then empty and toInt() turns that into 0.
int pdfPages(const QString& pdf)
{
    const QString info = QString::fromUtf8(runTool(QStringLiteral("/usr/bin/pdfinfo"), {pdf}));
    return QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info).captured(1).toInt();
}

} // namespace

// The inputs are R's manual, pages made here through LibreOffice, scans, and PDFs from a data
// folder. Each is converted by convert(), then judged twice: by looking into the package, and by
// having another program read it back and comparing the words with the source. `m_dir` holds all
// files and the LibreOffice profile.
class TestWordFlow final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // LibreOffice with a profile of this test's own.
    QString soffice(const QString& input, const QString& convertTo, const QString& outDir,
                    const QString& inFilter = {})
    {
        // The profile is created on first use and shared by all calls, including those of
        // officereport::readBack(), which are given the same folder. The calls run one after
        // another, so they do not compete for it.
        const QString profile = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("profile"))).toString();
        QStringList arguments{QStringLiteral("--headless"), QStringLiteral("-env:UserInstallation=") + profile};
        // Needed when LibreOffice would open the file with a different module than the one wanted;
        // see the right-to-left pages, whose HTML has to open in Writer proper.
        if (!inFilter.isEmpty())
            arguments << QStringLiteral("--infilter=") + inFilter;
        runTool(QStringLiteral("/usr/bin/soffice"),
                arguments + QStringList{QStringLiteral("--convert-to"), convertTo, QStringLiteral("--outdir"), outDir,
                                        input});
        // LibreOffice picks the output name itself: the input's base name plus the format. The
        // format is the part before the first colon, so "txt:Text (encoded):UTF8" gives `txt` and
        // converted.docx becomes converted.txt. The path is returned even when nothing was
        // written; callers find out by opening the file or checking that it exists.
        return QDir(outDir).filePath(QFileInfo(input).completeBaseName() + QLatin1Char('.') +
                                     convertTo.section(QLatin1Char(':'), 0, 0));
    }

    int toWord(const QString& input, const QString& output) { return convert(input, output, 1, 1); }

    // `target` 1 with a Word format (1 DOCX, 3 RTF), or 6 EPUB.
    int convert(const QString& input, const QString& output, int target, int wordFormat)
    {
        // A new converter for each call, so no option set for one format is still there for the
        // next. Returns the library's result code, 0 for success.
        std::unique_ptr<IPdfConverter> c(CreatePdfConverter(1));
        const QString dir = QStringLiteral(CONVERT_WORKER_DIR);
        c->setPluginDir(reinterpret_cast<const char16_t*>(dir.utf16()), int(dir.size()));
        const QString log = m_dir.filePath(QStringLiteral("log"));
        c->setLogDir(reinterpret_cast<const char16_t*>(log.utf16()), int(log.size()));
        // The cast is valid only for target 1, whose options are WordOptions. For other targets
        // `wordFormat` is ignored, which is why the EPUB callers pass 0.
        if (target == 1)
            static_cast<WordOptions*>(c->options(1))->setWordFormat(wordFormat);
        c->setInputFormat(0);
        c->setInputPath(reinterpret_cast<const char16_t*>(input.utf16()), int(input.size()));
        c->setOutputPath(reinterpret_cast<const char16_t*>(output.utf16()), int(output.size()));
        return c->run(target);
    }

    // Wraps `body` in a page, prints it through LibreOffice's web layout and returns the path of
    // the PDF, named after `name` and placed in `m_dir`. Without the charset line non-ASCII text
    // could be read in another encoding.
    QString fromHtml(const QString& name, const QByteArray& body)
    {
        QFile html(m_dir.filePath(name + QStringLiteral(".html")));
        if (!html.open(QIODevice::WriteOnly))
            return {};
        html.write("<html><head><meta charset=\"utf-8\"></head><body>" + body + "</body></html>");
        // Closed before LibreOffice starts, as part of the text may still be in the buffer until
        // then.
        html.close();
        return soffice(html.fileName(), QStringLiteral("pdf:writer_web_pdf_Export"), m_dir.path());
    }

    // A report made with LibreOffice: a title, a heading over its paragraph, a table and a picture.
    QString makeReport()
    {
        QImage chart(400, 240, QImage::Format_RGB32);
        chart.fill(Qt::white);
        for (int bar = 0; bar < 4; ++bar)
            chart.setPixelColor(0, 0, Qt::white);
        {
            // The block ends the painter before the image is saved. The bars stand on the line y =
            // 220 and grow by 40 each: the first covers 180 to 220 at x = 40, the fourth 60 to 220
            // at x = 310.
            QPainter painter(&chart);
            for (int bar = 0; bar < 4; ++bar)
                painter.fillRect(40 + bar * 90, 220 - 40 * (bar + 1), 60, 40 * (bar + 1), QColor(40, 90, 200));
        }
        // Saved next to the HTML file under the name used in its `src`, since LibreOffice resolves
        // that relative to the page.
        chart.save(m_dir.filePath(QStringLiteral("chart.png")));
        QFile html(m_dir.filePath(QStringLiteral("report.html")));
        if (!html.open(QIODevice::WriteOnly))
            return {};
        // The title and the two second-level headings are the texts the data rows ask for, and the
        // table is the one expected in rulesMakeTables_data(). A change here has to be made there
        // too.
        html.write("<html><head><meta charset=\"utf-8\"><title>Harvest report</title>"
                   "<meta name=\"author\" content=\"Orchard Office\"></head><body>"
                   "<h1>Harvest report</h1><p>The orchard gave more fruit this autumn than in any year "
                   "before, thanks to a mild spring and careful pruning.</p>"
                   "<h2>Yields by kind</h2><p>Apples led the harvest, followed by pears and plums; "
                   "cherries suffered from late frost.</p>"
                   "<table border=\"1\"><tr><td>Kind</td><td>Tonnes</td></tr><tr><td>Apples</td><td>41</td></tr>"
                   "<tr><td>Pears</td><td>17</td></tr><tr><td>Plums</td><td>9</td></tr></table>"
                   "<p><img src=\"chart.png\" width=\"400\" height=\"240\"></p>"
                   "<h2>Outlook</h2><p>Next year the new rows on the southern slope start to bear.</p>"
                   "</body></html>");
        html.close();
        return soffice(html.fileName(), QStringLiteral("pdf:writer_web_pdf_Export"), m_dir.path());
    }

private slots:
    void initTestCase()
    {
        // Set before the first conversion, so that paths taken from QStandardPaths in this process
        // are the test ones and not the user's.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
    }

    void keepsTextImagesAndInfo_data()
    {
        // `input` is either a path or one of the words "report" and "scan", which the test
        // replaces by a file it makes. Building them there keeps LibreOffice from running for rows
        // that were not selected.
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("headings");
        // A lower limit, not an exact number: the test asks for at least this many pictures in the
        // package.
        QTest::addColumn<int>("images");
        // R-intro's information holds no title.
        QTest::newRow("R-intro") << kIntro << QString() << QStringList{} << 0;
        QTest::newRow("report") << QStringLiteral("report") << QStringLiteral("Harvest report")
                                << QStringList{QStringLiteral("Yields by kind"), QStringLiteral("Outlook")} << 1;
        // A scan without recognition: its pages come out as their pictures, not blank pages.
        QTest::newRow("scan") << QStringLiteral("scan") << QString() << QStringList{} << 2;
    }

    void keepsTextImagesAndInfo()
    {
        QFETCH(QString, input);
        QFETCH(QString, title);
        QFETCH(QStringList, headings);
        QFETCH(int, images);
        if (input == QLatin1String("report")) {
            input = makeReport();
        } else if (input == QLatin1String("scan")) {
            input = m_dir.filePath(QStringLiteral("scan.pdf"));
            ScanPdf scan;
            QVERIFY(scan.addPage(ScanPdf::sampleLines(4, 0)).addPage(ScanPdf::sampleLines(4, 1)).write(input));
        }
        // Also catches the empty path makeReport() returns when it cannot write its page, and a
        // report LibreOffice did not produce.
        if (!QFile::exists(input))
            QSKIP("the input is missing (r-doc-pdf not installed, or LibreOffice failed)");
        // A folder for each input, named after it. All packages are called converted.docx, so the
        // text and PDF read back from them would overwrite each other in a common folder, and the
        // name keeps them apart from the source PDF.
        const QString out = m_dir.filePath(QFileInfo(input).completeBaseName() + QStringLiteral("-out"));
        QDir().mkpath(out);
        const QString docx = QDir(out).filePath(QStringLiteral("converted.docx"));
        // The time is only logged; no limit depends on it.
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(toWord(input, docx), 0);
        qInfo() << QFileInfo(input).fileName() << "converted in" << timer.elapsed() << "ms";
        // The package and its source for a look, when a folder for them is given.
        if (const QString shots = qEnvironmentVariable("ORV_CONVERT_SHOTS"); !shots.isEmpty()) {
            // QFile::copy() does not replace an existing file, so the folder keeps the copies of
            // an earlier run unless it is emptied first.
            QFile::copy(docx, QDir(shots).filePath(QFileInfo(input).completeBaseName() + QStringLiteral(".docx")));
            QFile::copy(input, QDir(shots).filePath(QFileInfo(input).fileName()));
        }

        // The package: valid XML, every relationship leads to a part, pictures as PNG or JPEG.
        const QByteArray document = runTool(QStringLiteral("/usr/bin/unzip"),
                                            {QStringLiteral("-p"), docx, QStringLiteral("word/document.xml")});
        QXmlStreamReader xml(document);
        // Ids of relationships the body refers to: `r:embed` on pictures, `r:id` on links and
        // other parts. Each must be found in the relationships part below, since Word reports a
        // package with a dangling id as damaged.
        QSet<QString> used;
        QStringList headingTexts;
        QString paragraph;
        bool heading = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                // Looked at before the element's text is read, because readElementText() moves the
                // reader on and the attributes of this element are then gone.
                for (const auto& attribute : xml.attributes()) {
                    if (attribute.qualifiedName() == QLatin1String("r:embed") ||
                        attribute.qualifiedName() == QLatin1String("r:id"))
                        used.insert(attribute.value().toString());
                }
                if (xml.qualifiedName() == QLatin1String("w:p")) {
                    paragraph.clear();
                    heading = false;
                } else if (xml.qualifiedName() == QLatin1String("w:pStyle")) {
                    // The style stands in the paragraph's properties, ahead of its text, so
                    // `heading` is settled by the time the paragraph ends and its collected text
                    // is stored. Any level counts, as only the start of the style name is
                    // compared.
                    heading = xml.attributes().value(QStringLiteral("w:val")).startsWith(QLatin1String("Heading"));
                } else if (xml.qualifiedName() == QLatin1String("w:t")) {
                    paragraph += xml.readElementText();
                }
            } else if (xml.isEndElement() && xml.qualifiedName() == QLatin1String("w:p") && heading) {
                headingTexts << paragraph.simplified();
            }
        }
        // atEnd() is also true after a parse error, so the loop ends without complaint on broken
        // XML. Only this check tells the two apart.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        const QString rels =
            QString::fromUtf8(runTool(QStringLiteral("/usr/bin/unzip"),
                                      {QStringLiteral("-p"), docx, QStringLiteral("word/_rels/document.xml.rels")}));
        for (const QString& id : std::as_const(used))
            QVERIFY2(rels.contains(QStringLiteral("Id=\"%1\"").arg(id)), qPrintable(id));
        const QString listing =
            QString::fromUtf8(runTool(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-l"), docx}));
        // Matches the lines of the listing that name a picture: first the size in bytes, last the
        // file name. A line with 5120 in front and word/media/image1.png at the end gives "5120"
        // and "image1.png". The multiline option lets ^ and $ match at each line.
        const auto media = QRegularExpression(QStringLiteral("^\\s*(\\d+)\\s.*word/media/(\\S+)$"),
                                              QRegularExpression::MultilineOption);
        int pictures = 0;
        for (auto it = media.globalMatch(listing); it.hasNext();) {
            const auto match = it.next();
            // A picture entry with no bytes would still be counted, yet show as a broken picture
            // in Word.
            QVERIFY2(match.captured(1).toLongLong() > 0, qPrintable(match.captured(2)));
            QVERIFY2(match.captured(2).endsWith(QLatin1String(".png")) ||
                         match.captured(2).endsWith(QLatin1String(".jpg")) ||
                         match.captured(2).endsWith(QLatin1String(".jpeg")),
                     qPrintable(match.captured(2)));
            ++pictures;
        }
        QVERIFY2(pictures >= images, qPrintable(listing));
        for (const QString& expected : std::as_const(headings))
            QVERIFY2(headingTexts.contains(expected), qPrintable(headingTexts.join(QLatin1String(" | "))));
        const QString core = QString::fromUtf8(runTool(
            QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-p"), docx, QStringLiteral("docProps/core.xml")}));
        QVERIFY2(core.contains(title), qPrintable(core));
        QVERIFY2(!core.contains(QLatin1String("Microsoft Office Word")), qPrintable(core));

        // Read back by LibreOffice: the words, in their order, and about as many pages.
        const QString text = soffice(docx, QStringLiteral("txt:Text (encoded):UTF8"), out);
        QFile read(text);
        QVERIFY(read.open(QIODevice::ReadOnly));
        const QStringList copy = wordsOf(QString::fromUtf8(read.readAll()));
        const QStringList source =
            wordsOf(QString::fromUtf8(runTool(QStringLiteral("/usr/bin/pdftotext"), {input, QStringLiteral("-")})));
        // pdftotext finds no words on pages that are pictures only, so there is nothing to
        // compare. The page count takes over, and it must agree exactly, while documents with text
        // get some leeway below.
        if (source.isEmpty()) {
            QCOMPARE(pdfPages(soffice(docx, QStringLiteral("pdf"), out)), pdfPages(input));
            return;
        }
        const double bag = bagKept(source, copy);
        const double order = orderKept(source, copy);
        qInfo() << QFileInfo(input).fileName() << "words" << source.size() << "kept" << bag << "in order" << order;
        // Two separate demands: `bag` is the share of the source's words found in the copy,
        // `order` the share found in sequence. Two in a hundred may differ, which leaves room for
        // words the two programs split differently.
        QVERIFY2(bag >= 0.98, qPrintable(QString::number(bag)));
        QVERIFY2(order >= 0.98, qPrintable(QString::number(order)));
        const int pages = pdfPages(soffice(docx, QStringLiteral("pdf"), out));
        const int sourcePages = pdfPages(input);
        qInfo() << "pages" << sourcePages << "->" << pages;
        // Text flows anew in Word, so page breaks move. A tenth of the pages is allowed, but at
        // least one: 105 pages may differ by 10, while for 4 pages the division gives 0 and max()
        // makes it 1.
        QVERIFY2(std::abs(pages - sourcePages) <= std::max(1, sourcePages / 10),
                 qPrintable(QStringLiteral("%1 %2").arg(sourcePages).arg(pages)));
    }

    // R-intro as RTF and as EPUB keeps its words in their order; the EPUB is valid and has a
    // chapter for each chapter of the manual's outline, titled like it.
    void manualKeepsItsOrder_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("wordFormat");
        QTest::addColumn<QString>("suffix");
        // For RTF the library's target is still Word (1), with format 3 choosing the kind of file.
        // EPUB is target 6 and takes no Word format.
        QTest::newRow("RTF") << 1 << 3 << QStringLiteral("rtf");
        QTest::newRow("EPUB") << 6 << 0 << QStringLiteral("epub");
    }

    void manualKeepsItsOrder()
    {
        QFETCH(int, target);
        QFETCH(int, wordFormat);
        QFETCH(QString, suffix);
        if (!QFile::exists(kIntro))
            QSKIP("r-doc-pdf is not installed");
        const QString output = m_dir.filePath(QStringLiteral("R-intro.") + suffix);
        // The suffix belongs to the output path and also decides below how the copy is read back.
        QCOMPARE(convert(kIntro, output, target, wordFormat), 0);
        QStringList copy;
        if (suffix == QLatin1String("epub")) {
            QString said;
            // Checked before the chapters are read, so a malformed book fails with the checker's
            // own message, not with a puzzling word count.
            QVERIFY2(officereport::epubcheckClean(output, &said), qPrintable(said));
            QStringList titles;
            for (const officereport::EpubChapter& chapter : officereport::epubChapters(output)) {
                titles << chapter.title;
                // Chapters are appended in the order they are listed, so a book with its chapters
                // shuffled loses in orderKept().
                copy += wordsOf(chapter.text);
            }
            // value(0) gives an empty string for a book without chapters, where at(0) would stop
            // the program. The comparison then fails in the normal way.
            QCOMPARE(titles.value(0), QStringLiteral("An Introduction to R"));
            // Samples from the first chapter, the last numbered one and an appendix show that
            // titles run through the whole outline, with their numbers and letters in place.
            QVERIFY2(titles.contains(QStringLiteral("1 Introduction and preliminaries")) &&
                         titles.contains(QStringLiteral("12 Graphical procedures")) &&
                         titles.contains(QStringLiteral("E Concept index")),
                     qPrintable(titles.join(QLatin1String(" | "))));
        } else {
            copy = wordsOf(officereport::readBack(output, m_dir.filePath(QStringLiteral("profile"))));
        }
        const QStringList source = officereport::pdfWords(kIntro);
        const double bag = bagKept(source, copy);
        const double order = orderKept(source, copy);
        qInfo() << suffix << "words" << source.size() << "kept" << bag << "in order" << order;
        QVERIFY2(bag >= 0.98, qPrintable(QString::number(bag)));
        QVERIFY2(order >= 0.98, qPrintable(QString::number(order)));
    }

    // Arabic and Hebrew pages made with LibreOffice: their words come out in reading order
    // (the page draws them from left to right, some spaces and marks in another font), numbers
    // and punctuation in their place, in Word (paragraphs marked right-to-left) and in EPUB.
    void rightToLeftReadsInOrder_data()
    {
        // The first paragraph becomes the heading, the others plain paragraphs. The same strings
        // are the expected text, so the PDF's own text extraction plays no part in the verdict.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("paragraphs");
        QTest::newRow("Arabic") << QStringLiteral("arabic")
                                << QStringList{QStringLiteral("تقرير الحصاد"),
                                               QStringLiteral("أعطى البستان هذا الخريف فاكهة أكثر من أي عام مضى بفضل ربيع "
                                                              "معتدل وتقليم دقيق."),
                                               QStringLiteral("في العام 2024 تبدأ الصفوف الجديدة على المنحدر الجنوبي.")};
        QTest::newRow("Hebrew") << QStringLiteral("hebrew")
                                << QStringList{QStringLiteral("דוח הקציר"),
                                               QStringLiteral("המטע נתן השנה יותר פרי מבכל שנה קודמת, בזכות אביב מתון "
                                                              "וגיזום זהיר של העצים הוותיקים."),
                                               QStringLiteral("בשנה הבאה יתחילו השורות החדשות במדרון הדרומי לתת פרי 2024.")};
    }

    void rightToLeftReadsInOrder()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, paragraphs);
        // `dir="rtl"` is set on each block; it is what makes LibreOffice lay the paragraph out
        // from the right, with its full stop at the left end.
        QByteArray body = "<h1 dir=\"rtl\">" + paragraphs.at(0).toUtf8() + "</h1>";
        for (qsizetype i = 1; i < paragraphs.size(); ++i)
            body += "<p dir=\"rtl\">" + paragraphs.at(i).toUtf8() + "</p>";
        // Laid out by Writer itself (its web layout leaves out the first right-to-left block).
        QFile html(m_dir.filePath(name + QStringLiteral(".html")));
        QVERIFY(html.open(QIODevice::WriteOnly));
        html.write("<html><head><meta charset=\"utf-8\"></head><body>" + body + "</body></html>");
        html.close();
        const QString pdf = soffice(html.fileName(), QStringLiteral("pdf:writer_pdf_Export"), m_dir.path(),
                                    QStringLiteral("HTML (StarWriter)"));
        QVERIFY2(QFile::exists(pdf), "LibreOffice made no PDF");
        // Taken from the strings the page was made from, in the order they are read. A conversion
        // that kept the left-to-right drawing order would hold the same words but fail on their
        // order.
        const QStringList source = wordsOf(paragraphs.join(QLatin1Char(' ')));

        const QString docx = m_dir.filePath(name + QStringLiteral(".docx"));
        QCOMPARE(convert(pdf, docx, 1, 1), 0);
        const QStringList word = wordsOf(officereport::readBack(docx, m_dir.filePath(QStringLiteral("profile"))));
        const QByteArray document = runTool(QStringLiteral("/usr/bin/unzip"),
                                            {QStringLiteral("-p"), docx, QStringLiteral("word/document.xml")});
        // One mark for each of the three paragraphs, heading included. It is counted as plain
        // text, so the element has to be written in exactly this short form.
        QCOMPARE(document.count("<w:bidi/>"), 3);

        const QString epub = m_dir.filePath(name + QStringLiteral(".epub"));
        QCOMPARE(convert(pdf, epub, 6, 0), 0);
        QString said;
        QVERIFY2(officereport::epubcheckClean(epub, &said), qPrintable(said));
        QStringList book;
        for (const officereport::EpubChapter& chapter : officereport::epubChapters(epub))
            book += wordsOf(chapter.text);

        for (const QStringList& copy : {word, book}) {
            QVERIFY2(bagKept(source, copy) >= 0.98 && orderKept(source, copy) >= 0.98,
                     qPrintable(copy.join(QLatin1Char(' '))));
        }
    }

    // A table drawn with rules becomes a Word table with its cells in reading order; the boxes
    // and arrows of a manual's figures stay text.
    // The right-to-left test pages (LibreOffice's, with lines that mix in "Berlin" and numbers, and
    // XeTeX's, drawn in screen order without spaces): Word's paragraphs read as written and are
    // marked right to left, the Latin ones are not; RTF and EPUB keep the same reading.
    void rightToLeftPagesConvertInOrder_data()
    {
        // `name` is the file name without suffix, and the two lists hold whole paragraphs. In Word
        // each must be a paragraph by itself, while in RTF and EPUB it is enough that the line
        // occurs in the text.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("rightToLeft");
        QTest::addColumn<QStringList>("leftToRight");
        QTest::newRow("LibreOffice")
            << QStringLiteral("rtl")
            << QStringList{QStringLiteral("قارئ ملفات بي دي إف"), QStringLiteral("زرنا المكتبة في الصباح"),
                           QStringLiteral("افتتحت المكتبة في Berlin عام 1901 وفيها 300 كتاب"),
                           QStringLiteral("Berlin مدينة كبيرة"), QStringLiteral("السلام عليكم يا طلاب"),
                           QStringLiteral("הספרייה פתוחה כל יום"),
                           QStringLiteral("הספרייה בעיר Berlin נפתחה בשנת 1901 עם 300 ספרים"),
                           QStringLiteral("سجلات الميناء تصف كل سفينة دخلت الحوض خلال فصل الشتاء، مع حمولتها "
                                          "وربانها والرصيف"),
                           QStringLiteral("الذي أعطي لها في المكتبة.")}
            << QStringList{QStringLiteral("The library in Berlin opened in 1901."),
                           QStringLiteral("I visited המוזיאון yesterday.")};
        QTest::newRow("XeTeX") << QStringLiteral("rtl-tex")
                               << QStringList{QStringLiteral("قارئ ملفات بي دي إف"),
                                              QStringLiteral("افتتحت المكتبة في Berlin عام 1901 وفيها 300 كتاب"),
                                              QStringLiteral("הספרייה בעיר Berlin נפתחה בשנת 1901")}
                               << QStringList{QStringLiteral("The library in Berlin opened in 1901.")};
    }
    void rightToLeftPagesConvertInOrder()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, rightToLeft);
        QFETCH(QStringList, leftToRight);
        // The pages are not made here: the folder comes from the environment, and the files are
        // expected under `text` inside it.
        const QString pdf = qEnvironmentVariable("ORV_TEST_DATA") + QStringLiteral("/text/") + name + QStringLiteral(".pdf");
        const QString docx = m_dir.filePath(name + QStringLiteral("-pages.docx"));
        QCOMPARE(convert(pdf, docx, 1, 1), 0);
        // Each paragraph of document.xml: its text and whether it reads from the right.
        QHash<QString, bool> paragraphs;
        QXmlStreamReader xml(runTool(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-p"), docx,
                                                                          QStringLiteral("word/document.xml")}));
        QString text;
        bool bidi = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.qualifiedName() == u"w:p") {
                // Both are reset at each paragraph start. Otherwise a left-to-right paragraph
                // following an Arabic one would inherit its mark.
                text.clear();
                bidi = false;
            } else if (xml.isStartElement() && xml.qualifiedName() == u"w:bidi") {
                bidi = true;
            } else if (xml.isStartElement() && xml.qualifiedName() == u"w:t") {
                text += xml.readElementText();
            } else if (xml.isEndElement() && xml.qualifiedName() == u"w:p") {
                paragraphs.insert(text.simplified(), bidi);
            }
        }
        const QStringList all = paragraphs.keys();
        // value() gives false for a line that is missing, so one check covers both a wrong reading
        // and a missing mark. The message lists all paragraphs, which shows which of the two it
        // was.
        for (const QString& line : rightToLeft)
            QVERIFY2(paragraphs.value(line, false), qPrintable(line + QStringLiteral("\n--\n") + all.join('\n')));
        for (const QString& line : leftToRight)
            QVERIFY2(paragraphs.contains(line) && !paragraphs.value(line), qPrintable(line));

        // RTF read back by Writer, and the book's chapters: the same lines, marked in RTF.
        const QString rtf = m_dir.filePath(name + QStringLiteral("-pages.rtf"));
        QCOMPARE(convert(pdf, rtf, 1, 3), 0);
        QFile rtfFile(rtf);
        QVERIFY(rtfFile.open(QIODevice::ReadOnly));
        // Looked up in the raw file, since the text read back below no longer shows the direction
        // of a paragraph.
        QVERIFY(rtfFile.readAll().contains("\\rtlpar"));
        const QString epub = m_dir.filePath(name + QStringLiteral("-pages.epub"));
        QCOMPARE(convert(pdf, epub, 6, 0), 0);
        // Chapters are joined with a space so that the last word of one does not run into the
        // first of the next.
        QString book;
        for (const officereport::EpubChapter& chapter : officereport::epubChapters(epub))
            book += chapter.text + QLatin1Char(' ');
        const QString written =
            officereport::readBack(rtf, m_dir.filePath(QStringLiteral("profile"))).simplified();
        for (const QString& line : rightToLeft + leftToRight) {
            QVERIFY2(written.contains(line), qPrintable(line + QStringLiteral("\n--\n") + written));
            QVERIFY2(book.simplified().contains(line), qPrintable(line + QStringLiteral("\n--\n") + book));
        }
    }

    void rulesMakeTables_data()
    {
        QTest::addColumn<QString>("input");
        // Tables, then rows, then cells, compared exactly with what wordTables() reads. Rows may
        // differ in length: a cell joined across three columns is one entry, so that table has
        // rows of 1, 3 and 3 cells.
        QTest::addColumn<QList<QList<QStringList>>>("tables");
        QTest::newRow("report") << QStringLiteral("report")
                                << QList<QList<QStringList>>{
                                       {{"Kind", "Tonnes"}, {"Apples", "41"}, {"Pears", "17"}, {"Plums", "9"}}};
        QTest::newRow("joined cells") << QStringLiteral("joined")
                                      << QList<QList<QStringList>>{
                                             {{"Harvest by kind"},
                                              {"Kind", "Tonnes", "Note"},
                                              {"Red apples", "41", "A record year for the old orchard"}}};
        // An empty list demands that no table at all is made from these pages.
        QTest::newRow("manual figures") << QStringLiteral("figures") << QList<QList<QStringList>>{};
    }

    void rulesMakeTables()
    {
        QFETCH(QString, input);
        QFETCH(QList<QList<QStringList>>, tables);
        if (input == QLatin1String("report")) {
            input = makeReport();
        } else if (input == QLatin1String("joined")) {
            input =
                fromHtml(input, "<p>Before the table.</p><table border=\"1\" width=\"400\">"
                                "<tr><td colspan=\"3\">Harvest by kind</td></tr>"
                                "<tr><td>Kind</td><td>Tonnes</td><td>Note</td></tr>"
                                "<tr><td>Red<br>apples</td><td>41</td><td>A record year for the old orchard</td></tr>"
                                "</table><p>After the table.</p>");
        } else {
            const QString manual = QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf");
            if (!QFile::exists(manual))
                QSKIP("c++-annotations-pdf is not installed");
            // A figure of boxes with words over their rules, and one of boxes and arrows.
            input = m_dir.filePath(QStringLiteral("figures.pdf"));
            // qpdf copies just two pages into a new file, so the test does not convert the whole
            // manual.
            runTool(QStringLiteral("/usr/bin/qpdf"), {QStringLiteral("--empty"), QStringLiteral("--pages"), manual,
                                                      QStringLiteral("110,734"), QStringLiteral("--"), input});
        }
        QVERIFY2(QFile::exists(input), "LibreOffice or qpdf made no input");
        // Named after the input like the output folders of the other test, but with its own
        // ending, so the report's files from both tests stay apart.
        const QString out = m_dir.filePath(QFileInfo(input).completeBaseName() + QStringLiteral("-tables"));
        QDir().mkpath(out);
        const QString docx = QDir(out).filePath(QStringLiteral("tables.docx"));
        QCOMPARE(toWord(input, docx), 0);
        const QByteArray document = runTool(QStringLiteral("/usr/bin/unzip"),
                                            {QStringLiteral("-p"), docx, QStringLiteral("word/document.xml")});
        QCOMPARE(wordTables(document), tables);
        // LibreOffice reads the package as it is, and the cells' words are in its text in order.
        const QString text = soffice(docx, QStringLiteral("txt:Text (encoded):UTF8"), out);
        QFile read(text);
        QVERIFY(read.open(QIODevice::ReadOnly));
        const QStringList copy = wordsOf(QString::fromUtf8(read.readAll()));
        const QStringList source =
            wordsOf(QString::fromUtf8(runTool(QStringLiteral("/usr/bin/pdftotext"), {input, QStringLiteral("-")})));
        const double bag = bagKept(source, copy);
        // Only the presence of the words is tested against the whole page here. Their order is
        // checked for the cells alone, below, as pdftotext may walk through a table differently.
        QVERIFY2(bag >= 0.97, qPrintable(QString::number(bag)));
        QStringList cells;
        for (const auto& table : std::as_const(tables))
            for (const QStringList& row : table)
                cells += wordsOf(row.join(QLatin1Char(' ')));
        // The cells, row by row, must appear in exactly this order, with no share to spare. With
        // fewer than two words there is no order to measure and 0 is expected, which is the case
        // for the figures, where `tables` is empty.
        QCOMPARE(orderKept(cells, copy), cells.size() < 2 ? 0.0 : 1.0);
    }
};

QTEST_MAIN(TestWordFlow)
#include "tst_wordflow.moc"
