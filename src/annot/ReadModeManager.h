#pragma once

// The reading mode: text selection by pointer, copy, the comment tip and hover mark of the
// annotation under the pointer, and the hand-over of a clicked annotation to its page item.

#include "engine/AnnotData.h"
#include "engine/DocTaskParams.h"
#include "view/PDFModeBase.h"

#include "ravelith/IPage.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QRectF>
#include <QSharedPointer>
#include <QTimer>

class AnnotCharsItem;
class AnnotItemHoverWidget;
class ITextPage;

class ReadModeManager : public PDFModeBase {
    Q_OBJECT
public:
    explicit ReadModeManager(DocBusinessController* controller, QObject* parent = nullptr);
    ~ReadModeManager() override;

    void setOperateType(int operateType) override;
    void enterMode() override;
    void leaveMode() override;
    void paintPageOverlay(QPainter* painter, PageItem* page, const QRect& pageRect) override;
    void pageHoverLeft(PageItem* page) override;
    void notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg) override;

    bool mouseMoveEvent(QMouseEvent* event) override;
    bool viewMouseMoveEvent(QMouseEvent* event) override;
    bool mouseReleaseOutsideEvent(QMouseEvent* event) override;
    bool viewMouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool itemMousePressEvent(QGraphicsItem* item, bool itemActive, PageItem* page, QMouseEvent* event) override;
    bool itemMouseMoveEvent(QGraphicsItem* item, bool itemActive, PageItem* page, QMouseEvent* event) override;
    bool itemMouseReleaseEvent(QGraphicsItem* item, bool itemActive, PageItem* page, QMouseEvent* event) override;
    bool itemMouseDoubleClickEvent(QGraphicsItem* item, bool itemActive, PageItem* page, QMouseEvent* event) override;
    bool pageMousePressEvent(PageItem* page, QMouseEvent* event) override;
    bool pageMouseMoveEvent(PageItem* page, QMouseEvent* event) override;
    bool pageMouseReleaseEvent(PageItem* page, QMouseEvent* event) override;
    bool pageMouseDoubleClickEvent(PageItem* page, QMouseEvent* event) override;
    bool contextMenuEvent(QGraphicsItem* item, QContextMenuEvent* event) override;
    bool selectCharacters(int page, int first, int last) override;
    bool selectionKeyPressEvent(QKeyEvent* event) override;
    bool selectedRange(int& page, int& anchor, int& caret) const override;
    bool selectCaretRange(int page, int anchor, int caret) override { return selectBetween(page, anchor, caret); }
    void clearTextSelection() override { clearSelectionOnPages(); }

    bool isActive() const { return m_active; }
    // Selected character rectangles by page index, in page-item coordinates.
    QHash<int, QList<QRectF>> selectedCharRects() const { return m_selection; }
    QList<int> selectedPageIndexes() const { return m_selectedPages; }
    int currentPageIndex() const { return m_currentPage; }
    void clearSelectedPages();
    void clearSelection() { clearSelectedPages(); }
    // The selection's text, pages in ascending order; copies it after the copy permission check.
    QString selectedText() const;
    // Where the selection shows in the view's viewport (its part in view); empty without one.
    QRect selectionInViewport() const;
    // The selected text becomes the X primary selection, for a middle click elsewhere, when the
    // platform has one and the document allows copying without a password.
    void offerPrimarySelection();
    void copySelectedText();
    // The text of `page` under the rectangles (page-item coordinates).
    QString selectedText(int page, const QList<QRectF>& rects) const;

    QSharedPointer<ovd::AnnotData> hoveredAnnotData() const;
    uint64_t hoveredAnnot() const { return m_hoveredAnnot; }
    void clearHoveredAnnot() { m_hoveredAnnot = 0; }
    void resetPressState();
    bool createHoveredAnnotItem(bool skip, int kind);
    void finishPress(QMouseEvent* event);

    // The annotation hover tip, null when none is shown.
    QWidget* annotHoverTip() const;
    void hideAnnotHoverTip();
    // Select requests sent since construction (each pointer move sends at most one at a time).
    int selectRequestCount() const { return m_requestCount; }
    // Also while a pointer move waits for the engine to come free.
    bool selectRequestPending() const { return m_requestInFlight || m_hasQueued || m_retryTimer.isActive(); }
    int charUnderPointer() const { return m_charUnderPointer; }

signals:
    void ToAddSelectTask(QHash<int, IPage*> pageHash, QHash<int, QRectF> itemviewHash, SelectionParam param,
                         int nflag);
    void toSynchronizeData(QHash<int, IPage*> pageHash, QHash<int, QRectF> itemRectHash);

public slots:
    void onSynchronizeData(QHash<int, IPage*> pageHash, QHash<int, QRectF> itemViewHash);
    void onSelectFinished(DocSelectRspParam param);
    void onShowCharsHover(DocSelectRspParam param);
    void onAnnotSaveFinished(QSharedPointer<ovd::AnnotData> annotData);

protected:
    struct PendingRequest {
        QHash<int, IPage*> pages;
        QHash<int, QRectF> rects;
        SelectionParam param;
        int flag = 0;
    };

    // Whether pointer drags select text: always outside reading mode, there only with the Select tool.
    bool selectsText() const;
    void trackPointer(const QPointF& viewportPoint);
    void sendSelect(const PendingRequest& request);
    void sendQueuedSelect();
    bool buildRange(int from, int to, bool parseTest, QHash<int, IPage*>& pages, QHash<int, QRectF>& rects) const;
    void requestClickSelection(QMouseEvent* event, int flag);
    PageItem* pageItemAt(int page) const;
    void clearSelectionOnPages();
    bool isAnnotItem(QGraphicsItem* item) const;
    // Selects the text between two caret positions of a page (before character n), the anchor
    // staying put while the keys move the caret.
    bool selectBetween(int page, int anchor, int caret);
    ITextPage* textPageOf(int page) const;
    // The text selection's pop-up below the selection, holding the keyboard.
    void showSelectionBarForKeys();

    bool m_active = false;
    bool m_pressed = false;
    QList<int> m_selectedPages;
    QHash<int, QList<QRectF>> m_selection;
    QMap<int, QString> m_selectedText;
    QSharedPointer<AnnotItemHoverWidget> m_hoverTip;
    // The tip was hidden for something other than an empty comment: read it again on the next hover.
    bool m_hoverTipStale = false;
    QPointF m_pressPoint;
    QPointF m_pointerPoint;
    int m_charUnderPointer = -1;
    int m_pressPage = -1;
    int m_currentPage = -1;
    int m_clickCount = 0;
    qint64 m_lastClickTime = 0;
    QPoint m_lastClickPos;
    int m_hoveredPage = -1;
    uint64_t m_hoveredAnnot = 0;
    uint64_t m_lastHoverAnnot = 0;
    QHash<int, IPage*> m_pages;
    QHash<int, QRectF> m_rects;
    QHash<int, IPage*> m_committedPages;
    QHash<int, QRectF> m_committedRects;
    QHash<int, QPointer<AnnotCharsItem>> m_hoverItems;
    bool m_overText = false;
    // The selection's ends as caret positions on one page, for the keys; -1 when it has none
    // (it spans pages).
    int m_keyPage = -1;
    int m_keyAnchor = 0;
    int m_keyCaret = 0;

    // One select request in flight; a newer pointer move replaces the queued one.
    bool m_requestInFlight = false;
    bool m_hasQueued = false;
    PendingRequest m_queued;
    PendingRequest m_lastSent;
    bool m_resent = false;
    QElapsedTimer m_inFlightSince;
    QTimer m_flushTimer;
    int m_requestCount = 0;
    // A pointer move that found the engine busy, looked at again once the timer fires.
    static constexpr int kPointerRetryMs = 30;
    static constexpr int kUnparsedRetryLimit = 100;
    int m_unparsedRetries = 0;
    QTimer m_retryTimer;
    QPointF m_retryPoint;
};
