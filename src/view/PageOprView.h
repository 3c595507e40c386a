#pragma once

#include <QByteArray>
#include <QGraphicsView>
#include <QList>
#include <QPair>
#include <QSharedPointer>
#include <QTimer>

#include <functional>

class DocBusinessController;
class PageOprItem;
class QUndoCommand;

// Scrollable, zoomable grid of page tiles: layout, scale steps, selection by click, Shift and
// rubber band, page drags with an insertion marker, PDF file drops and the page move, remove
// and rotate commands. The derived grid makes the tiles and sets levels, spacing and margins.
class PageOprView : public QGraphicsView {
    Q_OBJECT

public:
    explicit PageOprView(const QSharedPointer<DocBusinessController>& controller);
    ~PageOprView() override;

    QSharedPointer<DocBusinessController> controller() const { return m_controller; }

    virtual void createItems() = 0;

    void layoutItems();
    PageOprItem* tileAt(int page) const;
    int tileCount() const { return int(m_items.size()); }
    void renumberItems(int first, int last);
    QList<int> selectedPageIndexes() const;

    double tileScale() const { return m_scale; }
    void setTileScale(double scale, bool force);
    double nextScale(bool up) const;
    bool isMaxScale() const;
    bool isMinScale() const;
    void zoomIn();
    void zoomOut();
    QList<double> zoomLevels() const { return m_zoomLevels; }
    void setZoomLevels(const QList<double>& levels) { m_zoomLevels = levels; }
    double spacing() const { return m_spacing; }
    int columnCount() const { return m_columns; }

    QPair<int, int> visiblePageRange() const;
    int currentPage() const;
    void refreshThumbnail(int page, const QPair<int, int>& visible);

    void movePages(int target, const QList<int>& pages);
    void removePages(const QList<int>& pages);
    // direction: 1 anticlockwise, 2 clockwise
    void rotatePages(const QList<int>& pages, int direction);
    // The same after the permission check, which may ask the user.
    void rotatePagesChecked(const QList<int>& pages, int direction);

    // The insertion point of a running drag and its marker (scene coordinates).
    int dropIndex() const { return m_dropIndex; }
    QRectF dropMarker() const { return m_marker; }
    bool isDraggingPages() const { return m_dragging; }

    static bool fuzzyEqual(double a, double b);

public slots:
    // Turn the pages the grid has selected, after the permission check.
    void onRightRotatePages();
    void onLeftRotatePages();

signals:
    void scaleChange(double scale);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;

    bool startPageDrag(const QPointF& scenePos);
    QPixmap dragPixmap(PageOprItem* item, const QPoint& pressPoint, int count) const;
    void updateDropMarker(const QPoint& viewPos);
    void finishPageDrag();
    // Pushes a page command that saved its pages; a command that could not is dropped.
    void pushPageCommand(QUndoCommand* command);
    // Runs `work`, a page command on `pages`, at once when it would read few pages itself;
    // else once the background size reading has read them, so that the window is not held
    // while the command reads them all. Dropped when the document or its undo stack changed
    // meanwhile, or when another request is already waiting.
    void runWhenPagesRead(const QList<int>& pages, std::function<void()> work);
    // Drops a waiting page command (the busy overlay's Cancel).
    void cancelPageWork();
    // Shows or hides what tells the user that a page command waits; the derived grid covers
    // itself with the busy overlay.
    virtual void pageWorkWaiting(bool waiting) { Q_UNUSED(waiting) }
    // The pages the rotate slots turn: the selected tiles' pages.
    virtual QList<int> pagesToRotate() const { return selectedPageIndexes(); }

    QSharedPointer<DocBusinessController> m_controller;
    QList<PageOprItem*> m_items;
    QList<double> m_zoomLevels;
    double m_spacing = 36;
    double m_marginLeft = 60;
    double m_marginTop = 32;
    double m_marginRight = 60;
    double m_marginBottom = 32;
    bool m_rubberBand = false;
    bool m_pressOnTile = false;
    bool m_dragging = false;
    QByteArray m_draggedPages;
    QPointF m_pressPos;
    QGraphicsItem* m_pressedItem = nullptr;
    QPointF m_bandStart;
    QPointF m_bandEnd;
    double m_scale = 1.0;
    int m_columns = 0;
    QRectF m_marker;
    int m_dropIndex = 0;
    int m_markerThickness = 2;
    // A drag released where no marker was ever shown drops nowhere.
    bool m_markerShown = false;

private:
    bool pagesRead(const QList<int>& pages, int allowed) const;
    void retryPageWork();
    void finishPageWork(bool run);

    // The page command waiting for its pages (runWhenPagesRead), with the state it was asked in.
    std::function<void()> m_pendingWork;
    QList<int> m_pendingPages;
    int m_pendingUndoIndex = -1;
    int m_pendingPageCount = -1;
    int m_pendingChecks = 0;
    QTimer m_pendingTimer;
};
