#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>

#include <array>

class IPage;
class ILayout;
class IMatrix;
class IParagraph;

// One page of an open PDFDocument: its engine page, its size in view units, its index, its
// paragraph layout for content editing and the memory its parsing cost.
class PDFPage final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PDFPage)

public:
    explicit PDFPage(IPage* page, QObject* parent = nullptr);
    ~PDFPage() override;

    IPage* enginePage() const { return m_page; }
    void setViewSize(double width, double height);
    double viewWidth() const { return m_viewWidth; }
    double viewHeight() const { return m_viewHeight; }
    void setPageIndex(int index) { m_pageIndex = index; }
    int pageIndex() const { return m_pageIndex; }
    qint64 memoryCost() const { return m_memoryCost; }
    void setMemoryCost(qint64 bytes) { m_memoryCost = bytes; }
    bool paragraphsLoaded() const { return m_paragraphsLoaded; }
    bool paragraphsDirty() const { return m_paragraphsDirty; }

    // Parses the page and attaches a layout; the layout stays null while the engine offers none.
    void ensureLayout();
    void reloadParagraphs();
    QList<IParagraph*> paragraphs() const { return m_paragraphs; }
    // Commits edited paragraphs and rewrites the content stream, only when something changed.
    void regenerate();

    // A new matrix for the page at (0, 0, view size); the caller releases it.
    IMatrix* displayMatrix() const;
    QPointF mapPoint(float x, float y, bool inverse) const;
    QRectF mapRect(const QRectF& rect) const;
    // left, bottom, right, top
    std::array<float, 4> mediaBox() const;
    // Releases the layout and the engine page; the wrapper must not use them afterwards.
    void releaseEngineObjects();

private:
    IPage* m_page;
    ILayout* m_layout = nullptr;
    QList<IParagraph*> m_paragraphs;
    double m_viewWidth = 0;
    double m_viewHeight = 0;
    int m_pageIndex = 0;
    bool m_paragraphsLoaded = false;
    bool m_paragraphsDirty = false;
    qint64 m_memoryCost = 0;
};
