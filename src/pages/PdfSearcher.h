#pragma once

// Minimal form of the document searcher until the search panel is built: it searches every page
// and keeps the hits for the panel.

#include <QList>
#include <QMutex>
#include <QObject>
#include <QRectF>
#include <QString>

class PDFDocument;

// One match: its page, its characters and the rectangles it covers in PDF space.
struct PdfSearchHit {
    int pageIndex = -1;
    int start = 0;
    int length = 0;
    QList<QRectF> pdfRects; // PDF space: x = left, y = bottom, then width and height
    QString context;
};

class PdfSearcher final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PdfSearcher)

public:
    explicit PdfSearcher(QObject* parent = nullptr);
    ~PdfSearcher() override;

    void setDocument(PDFDocument* document);
    PDFDocument* document() const { return m_document; }

    // Searches every page for the keyword (OVD_FindFlags) and emits docSearchFinish; false at once
    // without a document or with an empty keyword. Task worker, under the engine mutex.
    bool search(const QString& keyword, int flags);
    // The hits of the last search, in page order; any thread.
    QList<PdfSearchHit> hits() const;

signals:
    void docSearchFinish(QString fileName);

private:
    QList<PdfSearchHit> searchPage(int pageIndex, const QString& keyword, int flags) const;

    PDFDocument* m_document = nullptr;
    mutable QMutex m_hitsLock;
    QList<PdfSearchHit> m_hits;
};
