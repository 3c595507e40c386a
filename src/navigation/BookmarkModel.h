#pragma once

#include "navigation/BookmarkData.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QPersistentModelIndex>
#include <QSet>
#include <QSharedPointer>

class DocBusinessController;

// The document's bookmarks as a one-column tree of BookmarkData nodes. Knows every node it has
// held by id, those taken out of the tree included: it owns those until they are put back or
// discarded, so undo commands name nodes by id, never by pointer.
class BookmarkModel final : public QAbstractItemModel {
    Q_OBJECT

public:
    static constexpr int PageTextRole = Qt::UserRole;     // "..." or the page number
    static constexpr int DestRole = Qt::UserRole + 1;     // PDSDK_Dest
    static constexpr const char* MimeType = "DrapBookmark";

    BookmarkModel(const QSharedPointer<DocBusinessController>& controller, QObject* parent = nullptr);
    ~BookmarkModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool insertRows(int row, int count, const QModelIndex& parent) override;
    bool removeRows(int row, int count, const QModelIndex& parent) override;
    bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count, const QModelIndex& destinationParent,
                  int destinationChild) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    Qt::DropActions supportedDropActions() const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    BookmarkData* rootItem() const { return m_rootBookmark; }
    BookmarkData* itemOf(const QModelIndex& index) const;
    void appendItems(BookmarkData* node, const QList<BookmarkData*>& items);
    bool insertItem(int row, BookmarkData* node, const QModelIndex& parentIndex);
    BookmarkData* takeItem(int row, const QModelIndex& parentIndex);
    QModelIndex indexOfItem(BookmarkData* node) const;
    // The node with this id, in the tree or out of it; null for 0 and for a node discarded.
    BookmarkData* node(BookmarkData::Id id) const;
    // Takes over a node made outside the tree (not yet in it); gives its id.
    BookmarkData::Id adopt(BookmarkData* node);
    // Deletes a node that is out of the tree, with its subtree; nothing for one in the tree.
    void discard(BookmarkData::Id id);
    // Takes the node from where it is and puts it under `parent` right after `after` (first
    // when null); false when `after` is not a child of `parent`.
    bool moveItem(BookmarkData* node, BookmarkData* parent, BookmarkData* after);
    bool enlargeTextSize();
    bool shrinkTextSize();
    int textSize() const { return m_textSize; }

signals:
    void modelMoveRow(QModelIndex sourceParent, int sourceStart, QModelIndex destinationParent, int destinationRow);

private:
    void enroll(BookmarkData* node);
    void unenroll(BookmarkData* node);

    QSharedPointer<DocBusinessController> m_controller;
    BookmarkData* m_rootBookmark;
    QHash<BookmarkData::Id, BookmarkData*> m_nodes;
    // Nodes out of the tree, kept for the undo of their removal.
    QSet<BookmarkData*> m_detached;
    int m_textSize = 12;
    // Drags name their row by a number that means something only to this model.
    mutable QHash<qint64, QPersistentModelIndex> m_drags;
    mutable qint64 m_nextDrag = 1;
};
