#pragma once

#include "BenchSide.h"

struct fz_context;
struct fz_document;
struct fz_page;

// The same work done with plain MuPDF calls: the reference figures.
class MuPdfSide final : public BenchSide {
public:
    MuPdfSide();
    ~MuPdfSide() override;
    MuPdfSide(const MuPdfSide&) = delete;
    MuPdfSide& operator=(const MuPdfSide&) = delete;

    QString name() const override { return QStringLiteral("MuPDF"); }
    // Pixels per point of later renders; 1 is 72 dpi.
    void setScale(float scale) { m_scale = scale; }
    bool open(const QString& path) override;
    void close() override;
    int pageCount() const override { return m_pages; }
    qint64 render(int first, int count) override;
    qint64 extractText() override;
    qint64 search(const QString& word) override;
    qint64 save(const QString& path) override;

private:
    bool renderPage(int index);
    qint64 pageText(int index);
    qint64 pageHits(int index, const char* word);

    fz_context* m_ctx = nullptr;
    fz_document* m_document = nullptr;
    int m_pages = 0;
    float m_scale = 1.0f;
};
