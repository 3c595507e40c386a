#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>

#include <array>
#include <atomic>

class IDocument;
class IPage;
class ILayout;
class IMatrix;
class IParagraph;
class IParaUndoItem;
struct PDSDK_FloatQuad;

// One page of an open PDFDocument: its engine page, its size in view units, its index, its
// paragraph layout for content editing and the memory its parsing cost. A page made from the
// document alone fetches its engine page on first use and stands at an assumed size until the
// real one is read (sizeKnown).
class PDFPage final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PDFPage)

public:
    explicit PDFPage(IPage* page, QObject* parent = nullptr);
    // Page `index` of `document`, not fetched yet, assumed to be width x height view units.
    PDFPage(IDocument* document, int index, double width, double height, QObject* parent = nullptr);
    ~PDFPage() override;

    // Fetches the engine page on first use (any thread; it takes the engine's document lock).
    IPage* enginePage() const;
    // The engine page if it was fetched already; never waits for the engine.
    IPage* loadedEnginePage() const { return m_page.load(std::memory_order_acquire); }
    // The engine has no readable page here: it was asked and gave none.
    bool isEngineMissing() const { return !loadedEnginePage() && !m_source.load(std::memory_order_acquire); }
    // Read by the size reading on the task worker, set by the view on the GUI thread.
    bool sizeKnown() const { return m_sizeKnown.load(std::memory_order_acquire); }
    void setSizeKnown(bool known) { m_sizeKnown.store(known, std::memory_order_release); }
    void setViewSize(double width, double height);
    double viewWidth() const { return m_viewWidth; }
    double viewHeight() const { return m_viewHeight; }
    void setPageIndex(int index) { m_pageIndex = index; }
    int pageIndex() const { return m_pageIndex; }
    // Bytes the engine holds for the parsed page (its objects, recorded content and what that
    // first read); 0 when it is not parsed. Unloading the page lets go of them.
    qint64 memoryCost() const;
    bool paragraphsLoaded() const { return m_paragraphsLoaded; }
    bool paragraphsDirty() const { return m_paragraphsDirty; }

    // Parses the page and attaches a layout; the layout stays null while the page cannot be read.
    void ensureLayout();
    // Lists the layout's paragraphs again (they are the engine's, valid until the document closes).
    void reloadParagraphs();
    QList<IParagraph*> paragraphs() const { return m_paragraphs; }
    // The page's paragraph layout; null until ensureLayout found one.
    ILayout* layout() const { return m_layout; }
    // Paragraphs were changed in place: the next save writes the page's content again.
    void markParagraphsDirty() { m_paragraphsDirty = true; }
    // The page's blocks were dropped: its paragraphs are listed again on the next parse.
    void clearParagraphsLoaded() { m_paragraphsLoaded = false; }
    // The topmost paragraph at a page-space point (x, y), or null; needs ensureLayout first.
    IParagraph* paragraphAt(const float point[2]) const;
    // Commits edited paragraphs and rewrites the content stream, only when something changed;
    // false when the page could not be written.
    bool regenerate();
    // A new empty paragraph with its top-left corner at the page-space point, or null; it joins
    // paragraphs() at once. Needs ensureLayout first.
    IParagraph* insertParagraph(const float point[2], float width, float height);
    // Takes the paragraph off the page (the engine keeps it for undo through `rec`).
    bool removeParagraph(IParagraph* paragraph, IParaUndoItem* rec);

    // A new matrix for the page at (0, 0, view size); the caller releases it.
    IMatrix* displayMatrix() const;
    QPointF mapPoint(float x, float y, bool inverse) const;
    QRectF mapRect(const QRectF& rect) const;
    // Maps the four corners from page space to view units in place (no normalising).
    void mapQuad(PDSDK_FloatQuad& quad) const;
    // left, bottom, right, top
    std::array<float, 4> mediaBox() const;
    // Releases the layout handle and the engine page; the wrapper must not use them afterwards.
    void releaseEngineObjects();

private:
    mutable std::atomic<IPage*> m_page;
    // Where the page is fetched from while it is not; null once fetched, missing or released.
    mutable std::atomic<IDocument*> m_source{nullptr};
    std::atomic<bool> m_sizeKnown{true};
    ILayout* m_layout = nullptr;
    QList<IParagraph*> m_paragraphs;
    double m_viewWidth = 0;
    double m_viewHeight = 0;
    int m_pageIndex = 0;
    bool m_paragraphsLoaded = false;
    bool m_paragraphsDirty = false;
};
