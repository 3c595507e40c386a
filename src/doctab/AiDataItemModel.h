#pragma once

#include "cloud/AiDataItem.h"

#include <QAbstractListModel>
#include <QList>

// The conversation of the AI panel: an ordered list of chat items, owned and freed by the model.
// GUI thread only. Fields changed in place through itemAt() send no change notification.
class AiDataItemModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AiDataItemModel)

public:
    enum Roles { StatusRole = 257, RoleTypeRole = 258, TimeRole = 260, QuestionIdRole = 261, FinishedRole = 262 };

    explicit AiDataItemModel(QObject* parent = nullptr);
    ~AiDataItemModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // Invalid for a row outside the list or a role not in the item record.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Editable and enabled only for a finished question or answer.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The model takes the item over; a null item is ignored.
    void appendItem(AiDataItem* item);
    // A row outside 0..rowCount() is clamped into it.
    void insertItem(int row, AiDataItem* item);
    // Frees the item; a row outside the list does nothing.
    void removeItem(int row);
    void clearItems();
    // Borrowed; null for a row outside the list.
    AiDataItem* itemAt(int row) const;

    // The kind of a role-258 value; an invalid variant reads as a waiting item.
    static RoleType roleTypeOf(const QVariant& value);

private:
    QList<AiDataItem*> m_items;
};
