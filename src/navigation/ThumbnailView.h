#pragma once

#include <QTimer>

#include "app/NotifyMessage.h"
#include "engine/DocTaskParams.h"
#include "view/PageOprItem.h"
#include "view/PageOprView.h"

#include <QGraphicsRectItem>
#include <QPointer>
#include <QSharedPointer>
#include <QWidget>

class DocBusinessController;
class QAction;
class QMenu;
class QPushButton;
class QSlider;

// A page of the thumbnail strip: the page image, its number below.
class ThumbnailItem final : public PageOprItem {
    Q_OBJECT

public:
    ThumbnailItem(int pageIndex, PageOprView* view);

    // A drag starts only outside the page image: presses on it move the visible area.
    bool canStartDragAt(const QPointF& point) const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
};

// On the current page's thumbnail: frames the part the document view shows, darkens the rest.
class VisibleItem final : public QObject, public QGraphicsRectItem {
    Q_OBJECT

public:
    VisibleItem();

    void setBounds(const QSizeF& size);
    void setVisibleRect(const QRectF& rect);
    QRectF bounds() const { return m_bounds; }
    QRectF visibleRect() const { return m_visibleRect; }

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QRectF m_bounds;
    QRectF m_visibleRect;
};

class ProcessingWithCancel;

// The strip of page thumbnails of the navigation pane.
class ThumbGraphics final : public PageOprView, public NotifyMessage {
    Q_OBJECT

public:
    explicit ThumbGraphics(const QSharedPointer<DocBusinessController>& controller, QWidget* parent = nullptr);
    ~ThumbGraphics() override;

    void createItems() override;
    // The tiles of a newly opened document, made once its first page has had time to show.
    void createItemsSoon();
    void notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg) override;

    VisibleItem* visibleItem() const { return m_visibleItem; }
    QMenu* pageMenu() const { return m_pageMenu; }
    QMenu* blankMenu() const { return m_blankMenu; }
    bool autoCentre() const { return m_autoCentre; }
    // A tile was pressed: the document view goes to its page.
    void onItemClick(int page);

public slots:
    void updateVisibleRect();
    void slotZoominClicked();
    void slotZoomoutClicked();
    void onDeletePages(bool isFromOption);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    QList<int> pagesToRotate() const override { return selectedThumbnails(); }
    void pageWorkWaiting(bool waiting) override;

private:
    void initMenus();
    void createItem(int page);
    void holdAutoCentre();
    QList<int> selectedThumbnails() const;
    void printSelectedPages();
    void rotateSelectedClockwise();
    void rotateSelectedAnticlockwise();
    // Moves the document view so that the visible area centres on the scene point.
    void emitMove(const QPointF& scenePos);
    void refreshPage(int page, const QPair<int, int>& visible);

    QMenu* m_pageMenu = nullptr;
    QMenu* m_blankMenu = nullptr;
    VisibleItem* m_visibleItem = nullptr;
    static constexpr int kFrameSettleMs = 60;
    QTimer m_frameTimer;
    bool m_visibleDrag = false;
    QPoint m_lastPress;
    QAction* m_enlargeAction = nullptr;
    QAction* m_reduceAction = nullptr;
    bool m_autoCentre = true;
    // Over the strip while a page command waits for its pages.
    QPointer<ProcessingWithCancel> m_waitOverlay;
    bool m_tilesPending = false;
};

// The thumbnails page of the navigation pane: title, zoom row and the strip.
class ThumbnailView final : public QWidget {
    Q_OBJECT

public:
    explicit ThumbnailView(const QSharedPointer<DocBusinessController>& controller, QWidget* parent = nullptr);

    ThumbGraphics* graphics() const { return m_graphics; }
    QSlider* slider() const { return m_slider; }
    QPushButton* zoomInButton() const { return m_zoomInBtn; }
    QPushButton* zoomOutButton() const { return m_zoomOutBtn; }

signals:
    void toHideNaviView();

public slots:
    void slotCurrentPageChange(int pageIndex);
    void onOpenFileFinish(DocOpenRspParam param);

private:
    void setupUi();
    void initConnections();
    void onSliderValue(int value);
    void onScaleChange(double scale);

    QSharedPointer<DocBusinessController> m_controller;
    QPushButton* m_hideBtn = nullptr;
    QPushButton* m_zoomOutBtn = nullptr;
    QSlider* m_slider = nullptr;
    QPushButton* m_zoomInBtn = nullptr;
    bool m_sliderFlag = false;
    ThumbGraphics* m_graphics = nullptr;
};
