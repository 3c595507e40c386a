/*
 * List model over heap-allocated chat items that it owns: they are deleted on removal, on clearing
 * and with the model. Views read them through data by role, and changes to the list are wrapped in
 * the begin and end calls that Qt needs to keep views in step. Row lookups go through itemAt,
 * which answers null for a row out of range.
 */
#include "doctab/AiDataItemModel.h"

namespace {
// The initializer runs once at program start and registers both enums by name with Qt's meta-type
// system.
const int registered = [] {
    qRegisterMetaType<MessageStatus>("MessageStatus");
    qRegisterMetaType<RoleType>("RoleType");
    return 0;
}();
} // namespace

AiDataItemModel::AiDataItemModel(QObject* parent) : QAbstractListModel(parent)
{
    Q_UNUSED(registered);
}

AiDataItemModel::~AiDataItemModel()
{
    qDeleteAll(m_items);
}

int AiDataItemModel::rowCount(const QModelIndex&) const
{
    return int(m_items.size());
}

QVariant AiDataItemModel::data(const QModelIndex& index, int role) const
{
    const AiDataItem* item = itemAt(index.row());
    if (!item)
        return {};
    switch (role) {
    case StatusRole:
        return QVariant::fromValue(item->status);
    case RoleTypeRole:
        return QVariant::fromValue(item->roleType);
    case Qt::DisplayRole:
    case Qt::EditRole:
        return item->aiText;
    case TimeRole:
        return item->time;
    case QuestionIdRole:
        return item->questionId;
    case FinishedRole:
        return item->finished;
    default:
        return {};
    }
}

// An item can be edited, and counts as enabled, only once it is finished and is no waiting
// placeholder.
Qt::ItemFlags AiDataItemModel::flags(const QModelIndex& index) const
{
    const AiDataItem* item = itemAt(index.row());
    if (item && item->finished && item->roleType != AiDataItem::Waiting)
        return Qt::ItemIsEditable | Qt::ItemIsEnabled;
    return Qt::NoItemFlags;
}

QHash<int, QByteArray> AiDataItemModel::roleNames() const
{
    return {{StatusRole, "status"},
            {RoleTypeRole, "roleType"},
            {Qt::DisplayRole, "aiText"},
            {TimeRole, "time"},
            {QuestionIdRole, "questionId"}};
}

void AiDataItemModel::appendItem(AiDataItem* item)
{
    insertItem(rowCount(), item);
}

void AiDataItemModel::insertItem(int row, AiDataItem* item)
{
    if (!item)
        return;
    // A row out of range is moved to the nearest end: with three items, 9 becomes 3 and -1 becomes
    // 0. In contrast, removeItem ignores such a row.
    row = std::clamp(row, 0, rowCount());
    beginInsertRows({}, row, row);
    m_items.insert(row, item);
    endInsertRows();
}

void AiDataItemModel::removeItem(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    beginRemoveRows({}, row, row);
    delete m_items.takeAt(row);
    endRemoveRows();
}

void AiDataItemModel::clearItems()
{
    beginResetModel();
    qDeleteAll(m_items);
    m_items.clear();
    endResetModel();
}

AiDataItem* AiDataItemModel::itemAt(int row) const
{
    return row >= 0 && row < rowCount() ? m_items.at(row) : nullptr;
}

RoleType AiDataItemModel::roleTypeOf(const QVariant& value)
{
    // An invalid value, as data returns for a missing row, counts as Waiting.
    return value.isValid() ? value.value<RoleType>() : AiDataItem::Waiting;
}
