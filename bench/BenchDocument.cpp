/*
 * Builds a PDF of report-like pages in memory and returns its bytes. generate() seeds one random
 * generator and passes it through addPage() to line(), so the text of a page depends on the pages
 * drawn before it, and the same seed gives the same text on each run. The page index alone decides
 * where chapters start and which pages get an image, a highlight or a note.
 */
#include "BenchDocument.h"

#include "TestPdf.h"

#include <QRandomGenerator>
#include <QStringList>

namespace {

constexpr int kPagesPerChapter = 10;
constexpr int kParagraphs = 5;
constexpr int kLinesPerParagraph = 7;
constexpr int kCharsPerLine = 88;
constexpr double kLeading = 14;

const QStringList& words()
{
    static const QStringList list =
        QStringLiteral(
            "the of and to in a is that for it as was with be by on not he this are or his from at which but have an "
            "they you were her she there been one all we their has would when if so no will more about can said up "
            "document engine render page text search alpha beta gamma delta report figure table section result value "
            "system process quality measure analysis review change version library layer format stream object")
            .split(QLatin1Char(' '));
    return list;
}

// Adds words until the text, with its trailing space, reaches 88 characters, so a trimmed line has
// 87 or a few more.
QString line(QRandomGenerator& rng)
{
    QString text;
    while (text.size() < kCharsPerLine) {
        text += words().at(static_cast<int>(rng.bounded(static_cast<quint32>(words().size())))) + QLatin1Char(' ');
    }
    return text.trimmed();
}

void addPage(TestPdf& pdf, int index, QRandomGenerator& rng)
{
    pdf.addPage().addText(72, 740, 18,
                          QStringLiteral("Chapter %1, page %2").arg(index / kPagesPerChapter + 1).arg(index + 1));
    pdf.addRect({72, 730, 540, 731}, Qt::darkGray);
    // Each paragraph takes seven lines and a blank one, 8 * 14 = 112 points, so the last line
    // stands at y = 173, clear of the image, whose top is at 90.
    double y = 705;
    for (int p = 0; p < kParagraphs; ++p) {
        for (int l = 0; l < kLinesPerParagraph; ++l, y -= kLeading) {
            pdf.addText(72, y, 11, line(rng));
        }
        y -= kLeading;
    }
    // Page 0 gets all three extras; they next meet on page 5 * 7 * 11 = 385.
    if (index % 5 == 0) {
        pdf.addImage({440, 40, 540, 90}, QColor::fromHsv(index * 37 % 360, 160, 220));
    }
    if (index % 7 == 0) {
        pdf.addHighlight({70, 700, 300, 716}, Qt::yellow, QStringLiteral("Check this paragraph"));
    }
    if (index % 11 == 0) {
        pdf.addNote(560, 700, QStringLiteral("Reviewed"), QStringLiteral("Bench"));
    }
}

} // namespace

QByteArray BenchDocument::generate(int pages)
{
    QRandomGenerator rng(1234);
    TestPdf pdf;
    pdf.setInfo("Title", QStringLiteral("Benchmark report"))
        .setInfo("Author", QStringLiteral("ravelith_bench"))
        .setInfo("CreationDate", QStringLiteral("D:20240101000000Z"));
    for (int i = 0; i < pages; ++i) {
        addPage(pdf, i, rng);
        if (i % kPagesPerChapter == 0) {
            pdf.addBookmark(
                {.title = QStringLiteral("Chapter %1").arg(i / kPagesPerChapter + 1), .page = i, .top = 792});
        }
    }
    return pdf.build();
}
