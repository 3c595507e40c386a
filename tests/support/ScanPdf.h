#pragma once

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

class QImage;

// Image-only PDF files that look like scans: known lines of text drawn into a grey image at a
// given resolution, one image per page, so OCR can be judged against the text and the place of
// every word.
class ScanPdf final {
public:
    struct Word {
        QString text;
        QRectF box; // PDF points on the displayed page, origin bottom-left
    };
    struct Page {
        QStringList lines;
        int rotate = 0; // 0 or 90: the image is stored turned so that the page shows upright
        QList<Word> words;
    };

    // Pages of `width` x `height` points as displayed.
    explicit ScanPdf(double width = 288, double height = 216, int dpi = 300);

    ScanPdf& addPage(const QStringList& lines, int rotate = 0);
    // Pages made after this look like a poor scan: turned by `skewDegrees`, softened, with grain
    // of about `grain` grey levels and dark specks. The word boxes stay those of the straight page.
    ScanPdf& setRough(double skewDegrees, int grain, quint32 seed = 1);
    QByteArray build();
    bool write(const QString& path);

    const QList<Page>& pages() const { return m_pages; }
    // Every page's lines joined by single spaces.
    QString pageText(int index) const;

    // Some lines of plain English, `count` of them, different on every call of `seed`.
    static QStringList sampleLines(int count, int seed = 0);
    // Character error rate: edit distance over the expected length, after both texts' whitespace
    // runs became single spaces.
    static double characterErrorRate(const QString& expected, const QString& actual);

private:
    QByteArray pageImage(Page& page) const;
    void roughen(QImage& image) const;

    double m_width;
    double m_height;
    int m_dpi;
    QList<Page> m_pages;
    double m_skew = 0;
    int m_grain = 0;
    quint32 m_seed = 1;
};
