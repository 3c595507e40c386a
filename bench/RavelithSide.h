#pragma once

#include "BenchSide.h"

#include <QImage>

class IDocument;
class IPage;

// The timed work through the Ravelith engine layer, saved with the program's own save flags.
class RavelithSide final : public BenchSide {
public:
    RavelithSide();
    ~RavelithSide() override;
    RavelithSide(const RavelithSide&) = delete;
    RavelithSide& operator=(const RavelithSide&) = delete;

    QString name() const override { return QStringLiteral("Ravelith"); }
    bool open(const QString& path) override;
    void close() override;
    int pageCount() const override;
    bool renderPage(int index) override;
    // Renders page `index` at `scale` with its annotations, as the page view does: in one go, or
    // with a pause that never pauses, so that a large page is drawn in bands.
    bool renderScaled(int index, float scale, bool banded);
    // Prints page `index` at `scale` with its annotations through the printer device, onto a
    // painter over an RGB image kept from one call to the next as a printer's page is; with
    // `dropPixels` onto a painter that drops what it is given, which leaves the engine's part
    // alone. (Painting a plain band instead and taking it off the print undercounted Qt's copy:
    // a band fresh from the rasteriser copied half as slow again as the same band painted on
    // its own, which charged Qt's work to the engine.)
    bool printScaled(int index, float scale, bool dropPixels = false);
    qint64 pageText(int index) override;
    qint64 pageHits(int index, const QString& word) override;
    qint64 save(const QString& path) override;
    bool loadPage(int index) override;

private:
    static bool draw(IPage* page, float scale = 1, bool banded = false);

    IDocument* m_document = nullptr;
    QImage m_paper;
};
