/*
 * Draws lines of text into grey images, wraps each image in a PDF page of its own, and scores
 * recognised text against the text that was drawn. addPage() and setRough() merely store what is
 * wanted; the drawing happens in build(), which calls pageImage() page by page and compresses the
 * rows it returns. pageImage() also fills in the word boxes, so pages() has none until build() or
 * write() has run.
 */
#include "ScanPdf.h"

#include "PdfObjectWriter.h"

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTransform>

#include <algorithm>
#include <vector>

ScanPdf::ScanPdf(double width, double height, int dpi) : m_width(width), m_height(height), m_dpi(dpi) {}

ScanPdf& ScanPdf::addPage(const QStringList& lines, int rotate)
{
    Page page;
    page.lines = lines;
    page.rotate = rotate;
    m_pages << page;
    return *this;
}

ScanPdf& ScanPdf::setRough(double skewDegrees, int grain, quint32 seed)
{
    m_skew = skewDegrees;
    m_grain = grain;
    m_seed = seed;
    return *this;
}

QString ScanPdf::pageText(int index) const
{
    return m_pages.at(index).lines.join(QLatin1Char(' '));
}

// Draws the page's lines upright and records where each word lies; returns the raw grey rows of
// the image as stored (turned back for a rotated page).
QByteArray ScanPdf::pageImage(Page& page) const
{
    // A PDF point is 1/72 inch, so at 300 dpi it covers 4.17 pixels and a page of 288 x 216 points
    // becomes 1200 x 900 pixels.
    const double scale = m_dpi / 72.0;
    QImage image(qRound(m_width * scale), qRound(m_height * scale), QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(qRound(12 * scale));
    const QFontMetricsF metrics(font);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        const double left = 18 * scale;
        double baseline = 18 * scale + metrics.ascent();
        // Building twice must not list the words twice.
        page.words.clear();
        for (const QString& line : page.lines) {
            painter.drawText(QPointF(left, baseline), line);
            double x = left;
            const QStringList words = line.split(QLatin1Char(' '));
            for (const QString& word : words) {
                const QRectF tight = metrics.tightBoundingRect(word).translated(x, baseline);
                // Image rows count downwards and PDF points upwards, so the box's lower edge is
                // taken from the page height: a word ending at pixel row 100 lies 24 points below
                // the top at 300 dpi, which is 192 on a page 216 high.
                page.words << Word{word, QRectF(tight.left() / scale, m_height - tight.bottom() / scale,
                                                tight.width() / scale, tight.height() / scale)};
                x += metrics.horizontalAdvance(word + QLatin1Char(' '));
            }
            baseline += metrics.lineSpacing() * 1.3;
        }
    }
    // Roughening comes after the boxes are recorded and before the quarter turn, so the skew
    // applies to the page as displayed and the boxes keep describing the straight one.
    if (m_skew != 0 || m_grain > 0)
        roughen(image);
    // Turned a quarter anticlockwise, which /Rotate 90 undoes when a viewer shows the page.
    if (page.rotate == 90)
        image = image.transformed(QTransform().rotate(-90));
    QByteArray rows;
    rows.reserve(image.width() * image.height());
    // Copied row by row because QImage pads its rows to four bytes while PDF image data has no
    // such padding: a row of 1201 pixels takes 1204 bytes in memory.
    for (int y = 0; y < image.height(); ++y)
        rows.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width());
    return rows;
}

void ScanPdf::roughen(QImage& image) const
{
    if (m_skew != 0) {
        QImage turned(image.size(), QImage::Format_Grayscale8);
        turned.fill(Qt::white);
        QPainter painter(&turned);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Moving the centre to the origin and back makes the page turn about its middle instead of
        // its top-left corner.
        painter.translate(image.width() / 2.0, image.height() / 2.0);
        painter.rotate(m_skew);
        painter.translate(-image.width() / 2.0, -image.height() / 2.0);
        painter.drawImage(0, 0, image);
        painter.end();
        image = turned;
    }
    if (m_grain <= 0)
        return;
    // A scanner's soft focus: each pixel with its right and lower neighbours.
    QImage soft = image;
    // Reads come from `image` and writes go to `soft`, so softened values do not feed into their
    // neighbours. The last row and column lack a neighbour and stay as they are.
    for (int y = 0; y + 1 < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        const uchar* next = image.constScanLine(y + 1);
        uchar* out = soft.scanLine(y);
        for (int x = 0; x + 1 < image.width(); ++x)
            out[x] = uchar((2 * row[x] + row[x + 1] + next[x]) / 4);
    }
    // With a fixed seed the same document builds to the same grain and specks again.
    QRandomGenerator random(m_seed + quint32(m_pages.size()));
    for (int y = 0; y < soft.height(); ++y) {
        uchar* out = soft.scanLine(y);
        for (int x = 0; x < soft.width(); ++x) {
            // Darkens by 12 and adds noise from -grain to +grain: white with a grain of 10 lands
            // between 233 and 253. The clamp is needed because the cast to uchar would wrap
            // around.
            const int value = out[x] - 12 + int(random.bounded(2 * m_grain + 1)) - m_grain;
            out[x] = uchar(std::clamp(value, 0, 255));
        }
    }
    // Dust: a few dark specks of two or three pixels.
    const int specks = soft.width() * soft.height() / 4000;
    for (int i = 0; i < specks; ++i) {
        // Staying 3 short of the edge keeps a speck of up to 3 pixels inside the image.
        const int x = int(random.bounded(soft.width() - 3));
        const int y = int(random.bounded(soft.height() - 3));
        const int size = 2 + int(random.bounded(2));
        for (int dy = 0; dy < size; ++dy)
            for (int dx = 0; dx < size; ++dx)
                soft.scanLine(y + dy)[x + dx] = uchar(random.bounded(60));
    }
    image = soft;
}

QByteArray ScanPdf::build()
{
    PdfObjectWriter writer;
    // Pages name their parent and the tree names its pages, so both numbers are taken before the
    // contents are known.
    const int catalog = writer.reserve();
    const int tree = writer.reserve();
    QByteArray kids;
    for (Page& page : m_pages) {
        const bool turned = page.rotate == 90;
        // The MediaBox describes the unturned page, so a page displayed as 288 x 216 with /Rotate
        // 90 gets a box of 216 x 288.
        const double w = turned ? m_height : m_width;
        const double h = turned ? m_width : m_height;
        const double scale = m_dpi / 72.0;
        const QByteArray rows = pageImage(page);
        // qCompress() puts a four-byte length before the zlib data, which /FlateDecode does not
        // expect.
        const QByteArray zlib = qCompress(rows, 6).mid(4);
        const int pixelsWide = qRound(w * scale);
        const int pixelsHigh = qRound(h * scale);
        const int image = writer.add(QByteArray("<< /Type /XObject /Subtype /Image /Width ") +
                                     QByteArray::number(pixelsWide) + " /Height " + QByteArray::number(pixelsHigh) +
                                     " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /Length " +
                                     QByteArray::number(zlib.size()) + " >>\nstream\n" + zlib + "\nendstream");
        // A PDF image fills the unit square, so the matrix scales it to the page size.
        const QByteArray ops = "q " + QByteArray::number(w) + " 0 0 " + QByteArray::number(h) + " 0 0 cm /Im0 Do Q\n";
        const int content = writer.add("<< /Length " + QByteArray::number(ops.size()) + " >>\nstream\n" + ops +
                                       "\nendstream");
        const int pageObj = writer.add("<< /Type /Page /Parent " + QByteArray::number(tree) + " 0 R /MediaBox [0 0 " +
                                       QByteArray::number(w) + " " + QByteArray::number(h) + "] /Rotate " +
                                       QByteArray::number(page.rotate) + " /Resources << /XObject << /Im0 " +
                                       QByteArray::number(image) + " 0 R >> >> /Contents " +
                                       QByteArray::number(content) + " 0 R >>");
        kids += QByteArray::number(pageObj) + " 0 R ";
    }
    writer.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(m_pages.size()) + " >>");
    writer.set(catalog, "<< /Type /Catalog /Pages " + QByteArray::number(tree) + " 0 R >>");
    return writer.finish("1.7", catalog, 0);
}

bool ScanPdf::write(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(build()) >= 0;
}

QStringList ScanPdf::sampleLines(int count, int seed)
{
    static const QStringList source{
        QStringLiteral("The quick brown fox jumps over"), QStringLiteral("the lazy dog near a river bank."),
        QStringLiteral("Paper records are scanned into"), QStringLiteral("images that nobody can search."),
        QStringLiteral("Recognition turns every page"),   QStringLiteral("back into words and numbers:"),
        QStringLiteral("invoice 4711 from March 2024,"),  QStringLiteral("amount due 1385 euros today."),
        QStringLiteral("Heavy snow fell over the hills"), QStringLiteral("while the village slept quietly."),
        QStringLiteral("Seven lanterns lit the harbour"), QStringLiteral("as fishing boats came home late."),
    };
    QStringList lines;
    // Successive seeds start five lines apart and wrap around the twelve lines: seed 1 starts at
    // index 5, seed 3 at 15 % 12 = 3. The seed must not be negative, as the index would be too.
    for (int i = 0; i < count; ++i)
        lines << source.at((seed * 5 + i) % source.size());
    return lines;
}

// Levenshtein distance, kept in two rows instead of a full table. The rate can exceed 1 when
// `actual` is much longer than `expected`.
double ScanPdf::characterErrorRate(const QString& expected, const QString& actual)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QString a = QString(expected).replace(space, QStringLiteral(" ")).trimmed();
    const QString b = QString(actual).replace(space, QStringLiteral(" ")).trimmed();
    // Without expected text there is no length to divide by, so extra text counts as a full error.
    if (a.isEmpty())
        return b.isEmpty() ? 0 : 1;
    std::vector<int> previous(static_cast<size_t>(b.size()) + 1);
    std::vector<int> current(previous.size());
    for (size_t j = 0; j < previous.size(); ++j)
        previous[j] = static_cast<int>(j);
    for (int i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            const int substitution = previous[static_cast<size_t>(j - 1)] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[static_cast<size_t>(j)] = std::min({previous[static_cast<size_t>(j)] + 1,
                                                        current[static_cast<size_t>(j - 1)] + 1, substitution});
        }
        // The finished row becomes `previous`, which is why the result is read from there after
        // the loop.
        std::swap(previous, current);
    }
    return static_cast<double>(previous.back()) / a.size();
}
