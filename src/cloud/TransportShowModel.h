#pragma once

#include "engine/CloudFilePropInfo.h"

#include <QAbstractListModel>

// The rows of the Transfer Records list: one transfer record per row, given whole for the user
// role; no text for other roles.
class TransportShowModel final : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const QList<CloudFilePropInfo>& rows() const { return m_rows; }
    void setItem(int row, const CloudFilePropInfo& item);
    void insertItem(int row, const CloudFilePropInfo& item);
    void appendItem(const CloudFilePropInfo& item);
    void removeItem(int row);
    void clear();
    // Re-announces one row so that the views paint it again.
    void refreshRow(int row);

private:
    QList<CloudFilePropInfo> m_rows;
};
