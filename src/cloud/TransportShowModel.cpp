/*
 * Holds the transfer records behind the list view and tells the views about each change. The row
 * methods check the row first, then wrap the edit in the matching begin and end calls or follow it
 * with dataChanged, as Qt's model rules ask.
 */
#include "cloud/TransportShowModel.h"

int TransportShowModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TransportShowModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::UserRole || !index.isValid() || index.row() >= m_rows.size())
        return {};
    return QVariant::fromValue(m_rows.at(index.row()));
}

void TransportShowModel::setItem(int row, const CloudFilePropInfo& item)
{
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row] = item;
    refreshRow(row);
}

void TransportShowModel::insertItem(int row, const CloudFilePropInfo& item)
{
    // A row out of range is pulled in, not refused: with 3 rows, -1 inserts at 0 and 9 at 3.
    row = std::clamp(row, 0, int(m_rows.size()));
    beginInsertRows(QModelIndex(), row, row);
    m_rows.insert(row, item);
    endInsertRows();
}

void TransportShowModel::appendItem(const CloudFilePropInfo& item)
{
    insertItem(int(m_rows.size()), item);
}

void TransportShowModel::removeItem(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    endRemoveRows();
}

void TransportShowModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void TransportShowModel::refreshRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    const QModelIndex at = index(row);
    emit dataChanged(at, at);
}
