#pragma once

#include <QPixmap>
#include <QSharedPointer>
#include <QStyledItemDelegate>
#include <QTreeView>

class DocBusinessController;

// The bookmark tree: whole-row single selection, internal drag and drop, editing started only
// by the panel.
class BookmarkTreeView final : public QTreeView {
    Q_OBJECT

public:
    BookmarkTreeView(const QSharedPointer<DocBusinessController>& controller, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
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
