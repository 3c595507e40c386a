// Minimal form of a page's crop state until page cropping is built.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>

class DocumentView;
class PageItem;
class QPainter;

// The crop state of one page, owned by its page item: page rectangle, crop rectangle (page-item
// coordinates, empty when none), drag state and whether it is the active crop page.
class CropPage final : public QObject {
    Q_OBJECT
public:
    CropPage(PageItem* pageItem, DocumentView* view);
    ~CropPage() override;

    QRectF pageRect() const { return m_pageRect; }
    // An active page without a crop rectangle starts with the whole page.
    void setPageRect(const QRectF& rect);
    QRectF cropRect() const { return m_cropRect; }
    void setCropRect(const QRectF& rect) { m_cropRect = rect; }
    bool isActive() const { return m_active; }
    void setActive(int active);
    // Clears the drag and handle state; with clearRect also the crop rectangle and the page's
    // place in the view's crop list.
    void resetCrop(bool clearRect);
    // Dims the page outside the crop rectangle and outlines it.
    void paint(QPainter* painter);
    // Crop buttons show at the crop rectangle's top-right corner unless dragging or inactive.
    void updateCropButtons();
    bool buttonsShown() const { return m_buttonsShown; }

private:
    PageItem* m_pageItem;
    QPointer<DocumentView> m_view;
    QRectF m_pageRect;
    QRectF m_cropRect;
    int m_dragHandle = 0;
    bool m_dragging = false;
    bool m_active = false;
    bool m_buttonsShown = false;
};
