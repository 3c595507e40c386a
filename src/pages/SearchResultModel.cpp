/*
 * Holds the hits as children of a root item that views never see, and answers their questions from
 * it. A model index carries the address of its item, and an invalid index stands for the root, so
 * both lead through one lookup. Adding and clearing announce the exact rows to the views before
 * the tree changes, and clearing frees the items that older indexes point to.
 */
#include "pages/SearchResultModel.h"

#include "pages/SearchResultItem.h"

SearchResultModel::SearchResultModel(QObject* parent)
    : QAbstractItemModel(parent), m_root(std::make_unique<SearchResultItem>())
{
}

SearchResultModel::~SearchResultModel() = default;

void SearchResultModel::addResult(QSharedPointer<SearchResultData> data)
{
    if (!data)
        return;
    const int row = m_root->childCount();
    beginInsertRows(QModelIndex(), row, row);
    auto* item = new SearchResultItem(m_root.get());
    item->setData(data);
    m_root->insertChild(row, item);
    endInsertRows();
}

void SearchResultModel::addResults(const QList<QSharedPointer<SearchResultData>>& hits)
{
    // Nulls are taken out before the insertion is announced, because the announced range must
    // match the rows really added. With 10 rows in the list and 3 hits of which one is null, the
    // range is 10 to 11.
    QList<QSharedPointer<SearchResultData>> kept;
    kept.reserve(hits.size());
    for (const auto& hit : hits)
        if (hit)
            kept.append(hit);
    if (kept.isEmpty())
        return;
    const int first = m_root->childCount();
    beginInsertRows(QModelIndex(), first, first + int(kept.size()) - 1);
    for (int i = 0; i < kept.size(); ++i) {
        auto* item = new SearchResultItem(m_root.get());
        item->setData(kept.at(i));
        m_root->insertChild(first + i, item);
    }
    endInsertRows();
}

void SearchResultModel::clear()
{
    const int count = m_root->childCount();
    if (count == 0)
        return;
    beginRemoveRows(QModelIndex(), 0, count - 1);
    // Replacing the root deletes the old one and, through its destructor, each item under it. An
    // empty list returned earlier, since a range ending at -1 may not be announced.
    m_root = std::make_unique<SearchResultItem>();
    endRemoveRows();
}

SearchResultItem* SearchResultModel::itemOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<SearchResultItem*>(index.internalPointer()) : m_root.get();
}

QModelIndex SearchResultModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return {};
    // The child lookup returns null for a row out of range, which becomes an invalid index.
    SearchResultItem* child = itemOf(parent)->child(row);
    return child && column == 0 ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex SearchResultModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    SearchResultItem* parent = itemOf(child)->parent();
    // Hits sit directly under the root, so their parent is the invalid index and the root is never
    // handed out.
    if (!parent || parent == m_root.get())
        return {};
    return createIndex(parent->row(), 0, parent);
}

int SearchResultModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return itemOf(parent)->childCount();
}

int SearchResultModel::columnCount(const QModelIndex&) const { return 1; }

QVariant SearchResultModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const QSharedPointer<SearchResultData> hit = itemOf(index)->data();
    if (!hit)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case ContextTextRole:
        return hit->contextText;
    case PageIndexRole:
        return hit->pageIndex;
    case KeywordRole:
        return hit->keyword;
    case FileNameRole:
        return hit->fileName;
    case RectsRole:
        return QVariant::fromValue(hit->rects);
    case FlagsRole:
        return hit->flags;
    case FirstCharRole:
        return hit->firstChar;
    case CharCountRole:
        return hit->charCount;
    default:
        return {};
    }
}

Qt::ItemFlags SearchResultModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}
