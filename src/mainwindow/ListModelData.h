#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QVariant>

#include <algorithm>
#include <numeric>
#include <vector>

// A list model of plain records. Role Qt::UserRole hands a whole record to the delegate;
// SearchRole gives the text a view's search matches (listItemSearchText of the record), which
// also names the row for assistive technology (Qt::AccessibleTextRole). Every other role is
// empty, so the default item painting draws no text. Records are ordered by
// listItemLessThan; both functions are found by argument-dependent lookup. GUI thread only.
template <typename T>
class ListModelData : public QAbstractListModel {
public:
    static constexpr int SearchRole = Qt::UserRole + 1;

    explicit ListModelData(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows.size(); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
            return {};
        if (role == Qt::UserRole)
            return QVariant::fromValue(m_rows.at(index.row()));
        if (role == SearchRole || role == Qt::AccessibleTextRole)
            return listItemSearchText(m_rows.at(index.row()));
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        const Qt::ItemFlags base = QAbstractListModel::flags(index);
        return index.isValid() ? base | Qt::ItemIsEditable : base;
    }

    bool removeRows(int row, int count, const QModelIndex& parent = {}) override
    {
        if (parent.isValid() || row < 0 || count < 1 || row + count > m_rows.size())
            return false;
        beginRemoveRows({}, row, row + count - 1);
        m_rows.remove(row, count);
        endRemoveRows();
        return true;
    }

    const QList<T>& rows() const { return m_rows; }
    T item(int row) const { return m_rows.value(row); }

    void clear()
    {
        beginResetModel();
        m_rows.clear();
        endResetModel();
    }

    // A row outside the rows is ignored.
    void setItem(int row, const T& item)
    {
        if (row < 0 || row >= m_rows.size())
            return;
        m_rows[row] = item;
        updateRow(row);
    }

    void updateRow(int row)
    {
        if (row < 0 || row >= m_rows.size())
            return;
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed);
    }

    // Rows of the same count are a layout change; a new count resets the model, since views
    // and proxies may hold indexes to rows that would no longer exist.
    void setItems(const QList<T>& items)
    {
        if (items.size() != m_rows.size()) {
            beginResetModel();
            m_rows = items;
            endResetModel();
            return;
        }
        emit layoutAboutToBeChanged();
        m_rows = items;
        emit layoutChanged();
    }

    // Other rows in place of these (a reset, whatever the count); the old rows are handed back,
    // so that a caller can free a large list elsewhere.
    QList<T> replaceItems(QList<T> items)
    {
        beginResetModel();
        std::swap(m_rows, items);
        endResetModel();
        return items;
    }

    // Not stable: rows that compare equal may change places. Selections follow their rows.
    void sortItems()
    {
        sortItemsBy([](const T& a, const T& b) { return listItemLessThan(a, b); });
    }

    // The same with another order of the records.
    template <typename Less>
    void sortItemsBy(Less less)
    {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        std::vector<int> order(m_rows.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [this, &less](int a, int b) { return less(m_rows.at(a), m_rows.at(b)); });
        QList<T> sorted;
        sorted.reserve(m_rows.size());
        std::vector<int> newRowOf(m_rows.size());
        for (int i = 0; i < int(order.size()); ++i) {
            sorted.append(m_rows.at(order[i]));
            newRowOf[order[i]] = i;
        }
        m_rows = sorted;
        const QModelIndexList persistent = persistentIndexList();
        for (const QModelIndex& old : persistent)
            changePersistentIndex(old, index(newRowOf[old.row()]));
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    // A row outside 0..count is ignored.
    void insertItem(int row, const T& item)
    {
        if (row < 0 || row > m_rows.size())
            return;
        beginInsertRows({}, row, row);
        m_rows.insert(row, item);
        endInsertRows();
    }

    void appendItem(const T& item) { insertItem(m_rows.size(), item); }

protected:
    QList<T> m_rows;
};
