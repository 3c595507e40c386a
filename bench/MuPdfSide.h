#pragma once

#include "BenchSide.h"

#include <memory>
#include <vector>

struct fz_context;
struct fz_document;

// The same work done with plain MuPDF calls: the reference figures. The context is set up as
// the engine sets up its own: with lock callbacks, the default store, warnings not printed.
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
    bool renderPage(int index) override;
    // Renders page `index` at `scale` into a pixmap cleared to white: opaque (3 bytes a pixel) or
    // with alpha, straight from the page or through a display list of it. `widen` turns the
    // opaque render into four bytes a pixel (B, G, R, 0xff) in place, as a page view that shows
    // 32-bit pixels would need it: what rendering without alpha would cost such a view.
    bool renderScaled(int index, float scale, bool alpha, bool viaList, bool widen = false);
    qint64 pageText(int index) override;
    qint64 pageHits(int index, const QString& word) override;
    qint64 save(const QString& path) override;
    // Whether later saves leave out objects nothing refers to (MuPDF's garbage collection without
    // renumbering), as the engine's save does; off by default.
    void setCollectGarbage(bool on) { m_collectGarbage = on; }
    bool loadPage(int index) override;
    // Deletes pages [from, to) of the open document; false on error.
    bool deletePages(int from, int to);
    // Builds MuPDF's page map, which finds every page at once; false when it could not.
    bool loadPageMap();
    // Whether the page map is built for a long flat tree when a page that deep is first asked
    // for, as MuPDF's tools that visit many pages do (on by default; off for a side that shows
    // the cost of going without).
    void setPageMapForFlatTrees(bool on) { m_mapFlatTrees = on; }
    bool pageMapLoaded() const { return m_mapLoaded; }

private:
    struct Locks;
    bool isLongFlatTree() const;
    void mapForLatePage(int index);

    std::unique_ptr<Locks> m_locks;
    fz_context* m_ctx = nullptr;
    fz_document* m_document = nullptr;
    int m_pages = 0;
    bool m_mapFlatTrees = true;
    bool m_collectGarbage = false;
    bool m_mapLoaded = false;
    bool m_mapTried = false;
    float m_scale = 1.0f;
    std::vector<unsigned char> m_wide; // widened renders' pixels, kept as a page view keeps its buffers
};
