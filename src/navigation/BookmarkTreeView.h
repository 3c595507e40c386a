#pragma once

#include <QPersistentModelIndex>
#include <QPixmap>
#include <QSharedPointer>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <functional>

class DocBusinessController;
class QDrag;
class QMimeData;

// The bookmark tree: whole-row single selection, internal drag and drop, editing started only
// by the panel. A drop near a row's top or bottom edge puts the bookmark between that row and
// its neighbour, a drop on a row's middle makes it the row's first child; a line or a frame
// shows which while the bookmark is dragged.
class BookmarkTreeView final : public QTreeView {
    Q_OBJECT

public:
    BookmarkTreeView(const QSharedPointer<DocBusinessController>& controller, QWidget* parent = nullptr);

    // Where a drop at a point would put the dragged bookmark: under `parent` at `row` (-1 onto
    // `parent`, as its first child); invalid when it may not go there.
    struct DropTarget {
        QPersistentModelIndex parent;
        int row = -1;
        bool onto = false;
        bool valid = false;
        QRect marker; // viewport coordinates: the line between rows, or the row framed
    };
    DropTarget dropTargetAt(const QPoint& viewportPos) const;
    // The marker shown while a bookmark is dragged; invalid when none is.
    DropTarget shownDropTarget() const { return m_dropTarget; }

    // Runs a drag to its end and returns the drop action; QDrag::exec by default. Tests run the
    // platform's part (enter, move, drop) themselves.
    using DragRunner = std::function<Qt::DropAction(QDrag*)>;
    static void setDragRunner(DragRunner runner);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool ownDrag(const QMimeData* data) const;
    void showDropTarget(const DropTarget& target);

    QPersistentModelIndex m_dragged; // the bookmark of the drag this view runs
    DropTarget m_dropTarget;
};

// Paints a bookmark row (background, icon, title in the bookmark's font and colour, page
// number) and edits titles in place.
class BookmarkItemDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    BookmarkItemDelegate(const QSharedPointer<DocBusinessController>& controller, QTreeView* treeView);

    void setWrapLongBookmarks(bool wrap) { m_wrapLongBookmarks = wrap; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    QRect iconRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    QRect titleRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    QRect pageNumberRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The option with its width cut by the room the scroll bar needs.
    QStyleOptionViewItem rowOption(const QStyleOptionViewItem& option) const;

private:
    void drawIcon(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void drawTitle(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void drawPageNumber(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;

    QSharedPointer<DocBusinessController> m_controller;
    QTreeView* m_treeView;
    bool m_wrapLongBookmarks = false;
    QPixmap m_icon;
};
