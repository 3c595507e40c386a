/*
 * Serves a tree of BookmarkData nodes to Qt item views, each index carrying a raw pointer to its
 * node and the hidden root standing behind the invalid index. A hash finds nodes by id, and a set
 * owns the nodes that are out of the tree: takeItem puts a node there, insertItem gives it back to
 * the tree, discard deletes it. A drag travels as a number: mimeData files a persistent index
 * under it, and dropMimeData looks it up, moves the row through moveRows and emits modelMoveRow.
 */
#include "navigation/BookmarkModel.h"

#include "engine/DocBusinessController.h"

#include <QDataStream>
#include <QDebug>
#include <QIODevice>
#include <QMimeData>

BookmarkModel::BookmarkModel(const QSharedPointer<DocBusinessController>& controller, QObject* parent)
    : QAbstractItemModel(parent), m_controller(controller), m_rootBookmark(new BookmarkData())
{
    enroll(m_rootBookmark);
}

BookmarkModel::~BookmarkModel()
{
    // These nodes lie outside the root's subtree, so the two deletes do not meet as long as
    // takeItem and insertItem keep the set exact.
    qDeleteAll(m_detached);
    delete m_rootBookmark;
}

// Walks the whole subtree, so a branch added in one call can be found by id at each level.
// Repeating it for a listed node only overwrites the same entry, which insertItem relies on when
// it puts a taken node back.
void BookmarkModel::enroll(BookmarkData* node)
{
    m_nodes.insert(node->id(), node);
    for (BookmarkData* child : node->children())
        enroll(child);
}

void BookmarkModel::unenroll(BookmarkData* node)
{
    m_nodes.remove(node->id());
    for (BookmarkData* child : node->children())
        unenroll(child);
}

BookmarkData* BookmarkModel::node(BookmarkData::Id id) const
{
    return m_nodes.value(id, nullptr);
}

// The node goes into m_detached, so the model deletes it in the end if no insertItem claims it. A
// null node gives 0, the id of no node.
BookmarkData::Id BookmarkModel::adopt(BookmarkData* node)
{
    if (!node)
        return 0;
    enroll(node);
    m_detached.insert(node);
    return node->id();
}

void BookmarkModel::discard(BookmarkData::Id id)
{
    BookmarkData* gone = node(id);
    // Removing from m_detached doubles as the test for being out of the tree: it fails for a node
    // still shown, which is then left alone.
    if (!gone || !m_detached.remove(gone))
        return;
    // Must come before the delete, because it reads the ids and children of the nodes about to go.
    unenroll(gone);
    delete gone;
}

// An invalid index means the root, so callers can pass a top-level parent straight through and
// still get a node to work on.
BookmarkData* BookmarkModel::itemOf(const QModelIndex& index) const
{
    if (index.isValid() && index.internalPointer())
        return static_cast<BookmarkData*>(index.internalPointer());
    return m_rootBookmark;
}

QModelIndex BookmarkModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only column 0 has children, the usual rule for Qt tree models; rowCount keeps to it as well.
    if (parent.isValid() && parent.column() != 0)
        return {};
    BookmarkData* child = itemOf(parent)->child(row);
    return child && column >= 0 && column < 1 ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex BookmarkModel::parent(const QModelIndex& index) const
{
    if (!index.isValid() || !index.internalPointer())
        return {};
    BookmarkData* parent = static_cast<BookmarkData*>(index.internalPointer())->parentItem();
    // The root has no index of its own: a top-level node reports an invalid parent, which itemOf
    // maps back to the root.
    if (!parent || parent == m_rootBookmark)
        return {};
    return createIndex(parent->row(), 0, parent);
}

int BookmarkModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() > 0)
        return 0;
    return itemOf(parent)->childCount();
}

int BookmarkModel::columnCount(const QModelIndex& /*parent*/) const
{
    return 1;
}

QVariant BookmarkModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !index.internalPointer())
        return {};
    const BookmarkData* node = static_cast<BookmarkData*>(index.internalPointer());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
        return node->title();
    case Qt::FontRole: {
        QFont font = node->font();
        // The node's font gives the style, but its size is replaced in this copy, so
        // enlargeTextSize and shrinkTextSize govern every row.
        font.setPixelSize(m_textSize);
        return font;
    }
    case Qt::TextAlignmentRole:
        return index.column() == 1 ? QVariant(int(Qt::AlignCenter)) : QVariant();
    case Qt::ForegroundRole:
        return node->color();
    case PageTextRole:
        // Page indexes are zero-based: 0 reads 1, 4 reads 5, and -1 reads as three dots.
        return node->pageIndex() == -1 ? QStringLiteral("...") : QString::number(node->pageIndex() + 1);
    case DestRole:
        return QVariant::fromValue(node->dest());
    default:
        return {};
    }
}

bool BookmarkModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    BookmarkData* node = itemOf(index);
    if (!node)
        return false;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (index.column() != 0)
            return false;
        node->setTitle(value.toString());
        emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
        return true;
    case Qt::FontRole:
        node->setFont(value.value<QFont>());
        return true;
    case Qt::ForegroundRole:
        node->setColor(value.value<QColor>());
        return true;
    case DestRole:
        node->setDest(value.value<PDSDK_Dest>());
        return true;
    default:
        return false;
    }
}

Qt::ItemFlags BookmarkModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = QAbstractItemModel::flags(index) | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (index.column() == 0)
        flags |= Qt::ItemIsEditable | Qt::ItemIsDropEnabled;
    return flags;
}

bool BookmarkModel::insertRows(int row, int count, const QModelIndex& parent)
{
    beginInsertRows(parent, row, row + count - 1);
    BookmarkData* node = itemOf(parent);
    node->insertChildren(row, count);
    // The parent node makes these children itself, so they are listed here to be found by id.
    for (int i = row; i < row + count; ++i) {
        if (BookmarkData* made = node->child(i))
            enroll(made);
    }
    endInsertRows();
    return true;
}

bool BookmarkModel::removeRows(int row, int count, const QModelIndex& parent)
{
    BookmarkData* node = itemOf(parent);
    if (!node)
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    for (int i = 0; i < count; ++i)
        node->takeChild(row);
    endRemoveRows();
    return true;
}

// The destination row counts after the node has left its old place, unlike Qt's own convention of
// counting before the move. With A, B, C, D, moving A to 2 gives B, C, A, D. Views see a removal
// followed by an insertion, so persistent indexes to the moved row do not survive.
bool BookmarkModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                             const QModelIndex& destinationParent, int destinationChild)
{
    BookmarkData* source = itemOf(sourceParent);
    BookmarkData* destination = itemOf(destinationParent);
    BookmarkData* moved = source->child(sourceRow);
    if (!moved)
        return false;
    // The destination may sit inside the moved subtree's rows: take its node before the removal.
    beginRemoveRows(sourceParent, sourceRow, sourceRow + count - 1);
    source->takeChild(sourceRow);
    endRemoveRows();
    // Built after the removal, since taking an earlier sibling lowers the destination's row and an
    // index made before would carry the old one.
    const QModelIndex destinationIndex = indexOfItem(destination == m_rootBookmark ? nullptr : destination);
    const int row = std::clamp(destinationChild, 0, destination->childCount());
    beginInsertRows(destinationIndex, row, row);
    destination->insertChild(row, moved);
    moved->setParent(destination);
    endInsertRows();
    qDebug() << "srcItem" << source->title() << "destItem" << destination->title() << "curItem" << moved->title()
             << "sourceRow" << sourceRow << "destinationChild" << destinationChild;
    return true;
}

QStringList BookmarkModel::mimeTypes() const
{
    return QAbstractItemModel::mimeTypes() << QLatin1String(MimeType);
}

QMimeData* BookmarkModel::mimeData(const QModelIndexList& indexes) const
{
    QMimeData* data = QAbstractItemModel::mimeData(indexes);
    if (!data)
        return nullptr;
    for (const QModelIndex& index : indexes) {
        if (index.column() != 0)
            continue;
        const qint64 id = m_nextDrag++;
        // A persistent index follows the bookmark if rows shift during the drag and turns invalid
        // if its row is removed, which dropMimeData checks.
        m_drags.insert(id, QPersistentModelIndex(index));
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream << id;
        data->setData(QLatin1String(MimeType), bytes);
    }
    return data;
}

// Accepts every position; the checks on format, permission and subtree are made in dropMimeData.
bool BookmarkModel::canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                    const QModelIndex& parent) const
{
    qDebug() << "canDropMimeData" << data << "DropAction" << action << "row" << row << "column" << column << "parent"
             << parent;
    return true;
}

Qt::DropActions BookmarkModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

bool BookmarkModel::dropMimeData(const QMimeData* data, Qt::DropAction /*action*/, int row, int /*column*/,
                                 const QModelIndex& parent)
{
    if (!data || !data->hasFormat(QLatin1String(MimeType)))
        return false;
    // Refused for now: the right password makes the same drop.
    const auto again = [this, payload = data->data(QLatin1String(MimeType)), target = QPersistentModelIndex(parent)] {
        QMimeData copy;
        copy.setData(QLatin1String(MimeType), payload);
        dropMimeData(&copy, Qt::MoveAction, -1, -1, target);
    };
    // Has to come before the take from m_drags: a refused drop must leave its entry there, or the
    // repeated call would find nothing to move.
    if (!m_controller || !m_controller->permissions().permissionGranted(PermissionOperation::Edit, this, again))
        return false;
    QByteArray bytes = data->data(QLatin1String(MimeType));
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    qint64 id = 0;
    stream >> id;
    // Taking uses the number up, so one drag moves a row once; an unknown number yields an invalid
    // index and ends the drop.
    const QPersistentModelIndex dragged = m_drags.take(id);
    if (!dragged.isValid())
        return false;
    const QModelIndex oldParent = dragged.parent();
    // Never into the dragged bookmark's own subtree.
    for (BookmarkData* up = itemOf(parent); up; up = up->parentItem()) {
        if (up == itemOf(dragged))
            return false;
    }
    // Between rows (`row` of `parent`) the bookmark takes that place; onto a bookmark (no row) it
    // becomes its first child. `destination` is its row once moved.
    const int source = dragged.row();
    // Within one parent, rows below the source shift up once it is taken out. Dragging row 1 to
    // the gap before row 4 gives 3; dragging row 4 to the gap before row 1 stays 1. The gaps on
    // both sides of the source come out equal to the source and are dismissed below.
    int destination = row < 0 ? 0 : std::min(row, rowCount(parent));
    if (oldParent == parent && row > source)
        --destination;
    if (oldParent == parent && destination == source) {
        qDebug() << "bookmark dropped where it is";
        return false;
    }
    moveRow(oldParent, source, parent, destination);
    emit modelMoveRow(oldParent, source, parent, destination);
    // False even after a successful move: on true the drag would end as a move action and the view
    // would go on to remove the source rows itself.
    return false;
}

void BookmarkModel::appendItems(BookmarkData* node, const QList<BookmarkData*>& items)
{
    if (!node || items.isEmpty())
        return;
    const QModelIndex parentIndex = node == m_rootBookmark ? QModelIndex() : createIndex(node->row(), 0, node);
    // The range is announced before childCount grows: 3 children and 2 new items give rows 3 to 4.
    beginInsertRows(parentIndex, node->childCount(), node->childCount() + int(items.size()) - 1);
    for (BookmarkData* item : items) {
        node->appendChild(item);
        item->setParent(node);
        enroll(item);
    }
    endInsertRows();
}

// A row equal to childCount appends. On failure nothing changes, so a node held in m_detached
// stays owned there.
bool BookmarkModel::insertItem(int row, BookmarkData* node, const QModelIndex& parentIndex)
{
    BookmarkData* parent = itemOf(parentIndex);
    if (!parent || !node || row < 0 || row > parent->childCount())
        return false;
    beginInsertRows(parentIndex, row, row);
    parent->insertChild(row, node);
    node->setParent(parent);
    // The tree owns the node again; left in the set, it would be deleted a second time by the
    // destructor.
    m_detached.remove(node);
    enroll(node);
    endInsertRows();
    return true;
}

// The node keeps its entry in m_nodes, so its id still resolves while m_detached owns it. The
// returned pointer is not the caller's to delete.
BookmarkData* BookmarkModel::takeItem(int row, const QModelIndex& parentIndex)
{
    BookmarkData* parent = itemOf(parentIndex);
    if (!parent || row < 0 || row >= parent->childCount())
        return nullptr;
    beginRemoveRows(parentIndex, row, row);
    BookmarkData* node = parent->takeChild(row);
    if (node)
        m_detached.insert(node);
    endRemoveRows();
    return node;
}

// Null, the root and a node without a row all give an invalid index, so the result cannot tell the
// top level from a missing node.
QModelIndex BookmarkModel::indexOfItem(BookmarkData* node) const
{
    if (!node || node == m_rootBookmark || node->row() < 0)
        return {};
    return createIndex(node->row(), 0, node);
}

bool BookmarkModel::moveItem(BookmarkData* node, BookmarkData* parent, BookmarkData* after)
{
    if (!node || !parent || (after && after->parentItem() != parent))
        return false;
    BookmarkData* from = node->parentItem();
    // A node already out of the tree has no row to leave and goes straight to the insertion.
    if (from && node->row() >= 0) {
        const QModelIndex fromIndex = from == m_rootBookmark ? QModelIndex() : indexOfItem(from);
        takeItem(node->row(), fromIndex);
    }
    // Worked out after the take, which may shift the sibling. With A, B, C and A moved behind C, C
    // is now at row 1 and A lands at 2; computed earlier it would be 3, past the end, and
    // insertItem would refuse.
    const int row = after ? after->row() + 1 : 0;
    return insertItem(row, node, parent == m_rootBookmark ? QModelIndex() : indexOfItem(parent));
}

// Steps of 2 lead from 12 up to 24, where the test stops it. No signal is emitted, so the return
// value is how the caller learns of a change.
bool BookmarkModel::enlargeTextSize()
{
    if (m_textSize > 23)
        return false;
    m_textSize += 2;
    return true;
}

// 14 still shrinks to 12 and 12 is the floor, so the size stays even and between 12 and 24.
bool BookmarkModel::shrinkTextSize()
{
    if (m_textSize < 14)
        return false;
    m_textSize -= 2;
    return true;
}
