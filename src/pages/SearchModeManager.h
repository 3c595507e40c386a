#pragma once

#include "view/PDFModeBase.h"

#include <QList>
#include <QMap>
#include <QRectF>

class QPainter;

// Mode 6: paints the search hits over the pages while the search panel is in use. It takes no
// input and is never the tab's current mode; the panel enters and leaves it, the page items ask
// it to paint. GUI thread.
class SearchModeManager final : public PDFModeBase {
    Q_OBJECT
public:
    explicit SearchModeManager(DocBusinessController* controller, QObject* parent = nullptr);
    ~SearchModeManager() override;

    void enterMode() override;
    void leaveMode() override;
    void paintPageOverlay(QPainter* painter, PageItem* page, const QRect& pageRect) override;
    void notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg) override;

    bool isActive() const { return m_active; }
    // Replaces the page's hits; an empty list or a negative page changes nothing.
    void setPageHits(int pageIndex, const QList<QRectF>& rects);
    void setCurrentHit(int pageIndex, const QList<QRectF>& rects);
    QList<QRectF> pageHits(int pageIndex) const { return m_pageHits.value(pageIndex); }
    int currentHitPage() const { return m_currentHitPage; }
    QList<QRectF> currentHitRects() const { return m_currentHitRects; }
    // Paints one page's hits in the page item's coordinates, the current hit over them.
    void paintPage(QPainter* painter, int pageIndex);

private:
    bool m_active = false;
    QMap<int, QList<QRectF>> m_pageHits;
    QList<QRectF> m_currentHitRects;
    int m_currentHitPage = -1;
};
