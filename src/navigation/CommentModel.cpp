/*
 * Keeps annotations in a tree of groups, comments and replies and serves it to Qt views.
 * m_comments is the flat register of comments and replies and outlives a regrouping, while the
 * groups and the root are thrown away and rebuilt from it. Bulk changes run buildGroups inside a
 * model reset; single changes announce their rows and so leave the rest of the view alone. Threads
 * are found by following replyTo handles through a lookup made from m_comments, so a node must be
 * registered there before others can be placed under it.
 */
#include "navigation/CommentModel.h"

#include "app/GuiUtil.h"
#include "engine/AnnotData.h"
#include "navigation/CommentTreeItem.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>

#include <algorithm>
#include <iterator>

namespace {

// Serves as both group key and group title. It drops anything finer than the day, so records
// modified at different times of one day fall into one group.
const char* const kDayFormat = "yyyy/MM/dd";

} // namespace

QString commentTypeName(int kind)
{
    // The order is the mapping: kind k is at position k - 1. The macro only marks the strings for
    // extraction; they are translated at each call, in the language then installed.
    static const char* const names[] = {
        QT_TRANSLATE_NOOP("CommentModel", "Highlight"),     QT_TRANSLATE_NOOP("CommentModel", "Underline"),
        QT_TRANSLATE_NOOP("CommentModel", "Strikethrough"), QT_TRANSLATE_NOOP("CommentModel", "Tilde"),
        QT_TRANSLATE_NOOP("CommentModel", "Textbox"),       QT_TRANSLATE_NOOP("CommentModel", "Sticker"),
        QT_TRANSLATE_NOOP("CommentModel", "Rectangle"),     QT_TRANSLATE_NOOP("CommentModel", "Oval"),
        QT_TRANSLATE_NOOP("CommentModel", "Text"),          QT_TRANSLATE_NOOP("CommentModel", "Polyline"),
        QT_TRANSLATE_NOOP("CommentModel", "Polygon"),       QT_TRANSLATE_NOOP("CommentModel", "Ink"),
        QT_TRANSLATE_NOOP("CommentModel", "Line"),          QT_TRANSLATE_NOOP("CommentModel", "Caret"),
        QT_TRANSLATE_NOOP("CommentModel", "Attachment"),    QT_TRANSLATE_NOOP("CommentModel", "Sound"),
        QT_TRANSLATE_NOOP("CommentModel", "Redaction"),
    };
    // Stops the build when a kind is added without a name. It checks the count, not the order.
    static_assert(std::size(names) == ovd::kLastAnnotKind);
    if (kind < 1 || kind > ovd::kLastAnnotKind)
        return {};
    // Kinds start at 1 and the array at 0: kind 6 reads names[5], "Sticker".
    return QCoreApplication::translate("CommentModel", names[kind - 1]);
}

QIcon commentTypeIcon(int kind)
{
    // Same order as the names. Several kinds share a picture: kinds 5 and 9 both use addtext.png.
    static const char* const paths[] = {
        ":/img/comment/highlight.png",  ":/img/comment/underline.png",  ":/img/comment/strikethrough.png",
        ":/img/comment/tilde.png",      ":/img/comment/addtext.png",    ":/img/comment/sticker.png",
        ":/img/comment/otherAnnot.png", ":/img/comment/otherAnnot.png", ":/img/comment/addtext.png",
        ":/img/comment/otherAnnot.png", ":/img/comment/otherAnnot.png", ":/img/comment/otherAnnot.png",
        ":/img/comment/otherAnnot.png", ":/img/comment/otherAnnot.png", ":/img/comment/otherAnnot.png",
        ":/img/comment/otherAnnot.png", ":/img/comment/otherAnnot.png",
    };
    static_assert(std::size(paths) == ovd::kLastAnnotKind);
    if (kind < 1 || kind > ovd::kLastAnnotKind)
        return {};
    return GuiUtil::icon(QString::fromLatin1(paths[kind - 1]));
}

CommentModel::CommentModel(QObject* parent) : QAbstractItemModel(parent), m_root(new CommentTreeItem(nullptr)) {}

CommentModel::~CommentModel()
{
    // Replies are registered here beside the comments they answer, so this frees both levels
    // without walking the tree.
    qDeleteAll(m_comments);
    qDeleteAll(m_groups);
    delete m_root;
}

// An invalid index stands for the root, as Qt's models have it, so the result is not null. The
// cast relies on the index having been made by this model.
CommentTreeItem* CommentModel::itemOf(const QModelIndex& index) const
{
    if (index.isValid() && index.internalPointer())
        return static_cast<CommentTreeItem*>(index.internalPointer());
    return m_root;
}

QModelIndex CommentModel::index(int row, int column, const QModelIndex& parent) const
{
    // By Qt's convention only column 0 has children.
    if (parent.isValid() && parent.column() != 0)
        return {};
    CommentTreeItem* node = itemOf(parent);
    if (row < 0 || column < 0 || row >= node->childCount())
        return {};
    CommentTreeItem* child = node->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex CommentModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    CommentTreeItem* parent = itemOf(index)->parentItem();
    // Groups are top-level rows: the root has no index of its own, so their parent is the invalid
    // index.
    if (!parent || parent == m_root)
        return {};
    return createIndex(parent->row(), 0, parent);
}

int CommentModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() > 0)
        return 0;
    return itemOf(parent)->childCount();
}

int CommentModel::columnCount(const QModelIndex&) const
{
    return 1;
}

// The row is looked up at the time of the call, so the index holds only until the next change of
// structure. A node that its parent does not list gives an invalid index.
QModelIndex CommentModel::indexOf(CommentTreeItem* node) const
{
    if (!node || node == m_root)
        return {};
    const int row = node->row();
    return row < 0 ? QModelIndex() : createIndex(row, 0, node);
}

QString CommentModel::groupTitle(const CommentTreeItem* group) const
{
    // A group carries a record of its own in which makeGroup filled just the field of the current
    // mode, so no other field of it says anything about the comments below.
    const QSharedPointer<ovd::AnnotData> key = group->annotData();
    switch (m_groupMode) {
    case ByPage:
        // Page indexes start at 0, so index 0 is shown as page 1.
        return tr("Page ") + QString::number(key->pageIndex + 1);
    case ByDate:
        return key->modificationDate.toString(QString::fromLatin1(kDayFormat));
    case ByAuthor:
        // The title is cut to 128 pixels but the key is the full name, so two long names may look
        // alike and still be separate groups.
        return QFontMetrics(QGuiApplication::font()).elidedText(key->author, Qt::ElideRight, 128);
    case ByType:
        return commentTypeName(key->kind);
    }
    return {};
}

QVariant CommentModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const CommentTreeItem* node = itemOf(index);
    const QSharedPointer<ovd::AnnotData> record = node->annotData();
    if (!record)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // Type 1 is a comment or a reply, type 0 a group, whose title is worked out from its key
        // at each call.
        return node->type() == 1 ? node->displayText() : groupTitle(node);
    case ItemTypeRole:
        return node->type();
    case PageIndexRole:
        return record->pageIndex;
    case ModifyTimeRole:
        return record->modificationDate;
    case AuthorRole:
        return record->author;
    case AnnotTypeRole:
        return record->kind;
    case ColorRole:
        return record->color;
    case TypeStringRole:
        return commentTypeName(record->kind);
    case ChildCountRole:
        return node->childCount();
    case CreateTimeRole:
        return record->creationDate;
    case HasContentsRole:
        return !record->contents.isEmpty();
    case EditingRole:
        return node->flag();
    default:
        return {};
    }
}

bool CommentModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    CommentTreeItem* node = itemOf(index);
    if (role == EditingRole) {
        node->setFlag(value.toBool());
        return true;
    }
    // A group's title is derived from its key, so text for a group row is refused with false.
    if ((role == Qt::DisplayRole || role == Qt::EditRole) && node->type() == 1) {
        node->setContents(value.toString());
        emit commentChange(index);
        return true;
    }
    return false;
}

bool CommentModel::insertRows(int row, int count, const QModelIndex& parent)
{
    CommentTreeItem* node = itemOf(parent);
    // A row equal to the child count is allowed and appends.
    if (row < 0 || row > node->childCount() || count <= 0)
        return false;
    // Qt wants the last row inclusive: row 2 with count 3 announces rows 2 to 4.
    beginInsertRows(parent, row, row + count - 1);
    node->insertChildren(row, count);
    endInsertRows();
    return true;
}

// Removes the rows, then a group this has emptied, then lists orphaned replies anew. The three
// steps are separate because Qt's begin and end calls must be paired before the next change
// starts. The group behind `parent` may be freed on return, so the caller must not use that index
// again.
bool CommentModel::removeRows(int row, int count, const QModelIndex& parent)
{
    CommentTreeItem* node = itemOf(parent);
    if (!node || row < 0 || count <= 0 || row + count > node->childCount())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    // A copy of the pointers, since removeChild changes the child list during the loop.
    const QList<CommentTreeItem*> doomed = node->children().mid(row, count);
    QList<CommentTreeItem*> orphans;
    for (CommentTreeItem* child : doomed) {
        node->removeChild(child);
        if (child->type() == 0) {
            // A group row taken out directly takes its comments with it.
            for (CommentTreeItem* comment : child->children())
                dropComment(comment);
            m_groups.removeOne(child);
            delete child;
        } else {
            // The replies stay in the document when the comment they answer goes.
            for (CommentTreeItem* reply : child->children()) {
                if (reply->type() == 1)
                    orphans.append(reply);
            }
            for (CommentTreeItem* reply : std::as_const(orphans))
                child->removeChild(reply);
            // Removes this one pair and leaves the page's other comments. The page is read from
            // the node, so this has to come before the delete.
            m_comments.remove(child->pageIndex(), child);
            delete child;
        }
    }
    endRemoveRows();
    if (node != m_root && node->type() == 0 && node->childCount() == 0) {
        // The row must be read while the group is still listed under the root.
        const int groupRow = node->row();
        beginRemoveRows(QModelIndex(), groupRow, groupRow);
        m_root->removeChild(node);
        m_groups.removeOne(node);
        delete node;
        endRemoveRows();
    }
    if (!orphans.isEmpty()) {
        beginResetModel();
        for (CommentTreeItem* reply : std::as_const(orphans))
            reply->setParentItem(nullptr);
        // The removed comment has left m_comments, so threads now end below it. With 11 answering
        // 10 and 12 answering 11, removing 10 puts 11 into a group and 12 under 11.
        buildGroups(orphans);
        endResetModel();
    }
    return true;
}

// Leaves the comment in its group's child list, so it suits only a group that is deleted right
// after, as in removeRows.
void CommentModel::dropComment(CommentTreeItem* comment)
{
    for (CommentTreeItem* reply : comment->children()) {
        if (reply->type() == 1)
            m_comments.remove(reply->pageIndex(), reply);
    }
    m_comments.remove(comment->pageIndex(), comment);
    // Copied because removeChild edits the list being walked.
    const QList<CommentTreeItem*> replies = comment->children();
    for (CommentTreeItem* reply : replies) {
        if (reply->type() == 1) {
            comment->removeChild(reply);
            delete reply;
        }
    }
    delete comment;
}

// Without this a reply would still hang under its old comment when buildGroups links it again, and
// would be listed twice. The nodes stay registered in m_comments.
void CommentModel::detachReplies()
{
    for (CommentTreeItem* comment : std::as_const(m_comments)) {
        const QList<CommentTreeItem*> children = comment->children();
        for (CommentTreeItem* reply : children) {
            if (reply->type() == 1) {
                comment->removeChild(reply);
                reply->setParentItem(nullptr);
            }
        }
    }
}

Qt::ItemFlags CommentModel::flags(const QModelIndex& index) const
{
    // The flags are worked out at each call, so a comment loses ItemNeverHasChildren once its
    // first reply is in.
    if (!index.isValid())
        return Qt::NoItemFlags;
    const CommentTreeItem* node = itemOf(index);
    if (node->type() == 1) {
        const Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
        // A comment may still get replies; a reply never does.
        return isReply(index) || node->childCount() == 0 ? flags | Qt::ItemNeverHasChildren : flags;
    }
    return QAbstractItemModel::flags(index);
}

bool CommentModel::sameKey(const CommentTreeItem* group, const ovd::AnnotData& record) const
{
    return groupKey(*group->annotData()) == groupKey(record);
}

// Sends no row signals, so callers must be inside a model reset. The new group goes last under the
// root.
CommentTreeItem* CommentModel::makeGroup(const ovd::AnnotData& keySource)
{
    auto* group = new CommentTreeItem(m_root);
    group->setType(0);
    // The pointer is shared with the group, so the writes below fill the group's own record.
    const QSharedPointer<ovd::AnnotData> key = group->annotData();
    switch (m_groupMode) {
    case ByPage:
        key->pageIndex = keySource.pageIndex;
        break;
    case ByDate:
        key->modificationDate = keySource.modificationDate;
        break;
    case ByAuthor:
        key->author = keySource.author;
        break;
    case ByType:
        key->kind = keySource.kind;
        break;
    }
    m_root->appendChild(group);
    m_groups.append(group);
    return group;
}

// Keys are comparable only within one mode: page 3 and kind 3 both give "3". Groups therefore
// cannot outlive a change of mode.
QString CommentModel::groupKey(const ovd::AnnotData& record) const
{
    switch (m_groupMode) {
    case ByPage:
        return QString::number(record.pageIndex);
    case ByDate:
        return record.modificationDate.toString(QString::fromLatin1(kDayFormat));
    case ByAuthor:
        return record.author;
    case ByType:
        return QString::number(record.kind);
    }
    return {};
}

QHash<uint64_t, CommentTreeItem*> CommentModel::commentsByHandle() const
{
    QHash<uint64_t, CommentTreeItem*> byHandle;
    byHandle.reserve(m_comments.size());
    for (CommentTreeItem* comment : m_comments) {
        // Handle 0 marks a record not yet in the engine, and a replyTo of 0 means no parent, so
        // such records must stay out of the lookup.
        if (const QSharedPointer<ovd::AnnotData> record = comment->annotData(); record && record->handle)
            byHandle.insert(record->handle, comment);
    }
    return byHandle;
}

CommentTreeItem* CommentModel::threadHead(const CommentTreeItem* comment,
                                          const QHash<uint64_t, CommentTreeItem*>& byHandle)
{
    // Replies to replies join the thread of the comment that started it, so the tree stays
    // three levels deep. A loop of replies (a damaged file) lists its members on their own.
    QList<const CommentTreeItem*> seen{comment};
    CommentTreeItem* head = nullptr;
    // Climbs from reply to parent and keeps the highest listed one. With 12 answering 11 and 11
    // answering 10, comment 12 gets 10; if 10 is not listed it gets 11. A comment that answers
    // nothing listed gets null.
    for (uint64_t next = comment->annotData()->replyTo; next;) {
        CommentTreeItem* parent = byHandle.value(next);
        if (!parent)
            break;
        // With 5 and 6 answering each other, the climb from 5 reaches 6 and then 5 again, and ends
        // here with null.
        if (seen.contains(parent))
            return nullptr;
        seen.append(parent);
        head = parent;
        next = parent->annotData()->replyTo;
    }
    return head;
}

// Links the nodes from both ends, child list and parent pointer. It must run inside a model reset,
// with the nodes already in m_comments and not in any child list.
void CommentModel::buildGroups(const QList<CommentTreeItem*>& comments)
{
    // Thousands of comments meet hundreds of groups: look the groups up by key.
    QHash<QString, CommentTreeItem*> byKey;
    for (CommentTreeItem* group : std::as_const(m_groups))
        byKey.insert(groupKey(*group->annotData()), group);
    QHash<uint64_t, CommentTreeItem*> byHandle;
    for (CommentTreeItem* comment : comments) {
        const QSharedPointer<ovd::AnnotData> record = comment->annotData();
        if (record->replyTo) {
            // Built at the first reply, so a list without replies does not pay for it.
            if (byHandle.isEmpty())
                byHandle = commentsByHandle();
            if (CommentTreeItem* head = threadHead(comment, byHandle)) {
                head->appendChild(comment);
                comment->setParentItem(head);
                continue;
            }
        }
        const QString key = groupKey(*record);
        CommentTreeItem* group = byKey.value(key);
        if (!group) {
            // Groups appear in the order of the first record that needs them.
            group = makeGroup(*record);
            byKey.insert(key, group);
        }
        group->appendChild(comment);
        comment->setParentItem(group);
    }
}

void CommentModel::addComments(const QList<CommentTreeItem*>& comments)
{
    beginResetModel();
    // The whole batch is registered before grouping, so a reply may stand earlier in the list than
    // the comment it answers.
    for (CommentTreeItem* comment : comments)
        m_comments.insert(comment->pageIndex(), comment);
    buildGroups(comments);
    endResetModel();
}

void CommentModel::clear()
{
    beginResetModel();
    qDeleteAll(m_comments);
    m_comments.clear();
    qDeleteAll(m_groups);
    m_groups.clear();
    delete m_root;
    // itemOf falls back on the root, so an empty model needs one too. The group mode is kept.
    m_root = new CommentTreeItem(nullptr);
    endResetModel();
}

void CommentModel::setGroupMode(int mode)
{
    // Avoids a reset, which would cost the views their selection and open groups.
    if (mode == m_groupMode)
        return;
    beginResetModel();
    // Set before buildGroups, since groupKey and makeGroup read it.
    m_groupMode = mode;
    detachReplies();
    qDeleteAll(m_groups);
    m_groups.clear();
    delete m_root;
    m_root = new CommentTreeItem(nullptr);
    // The values come in ascending page order, so grouping by page yields the groups in page
    // order.
    const QList<CommentTreeItem*> comments = m_comments.values();
    buildGroups(comments);
    endResetModel();
}

QModelIndex CommentModel::findCommentIndex(const QSharedPointer<ovd::AnnotData>& record) const
{
    if (!record)
        return {};
    // Equal keys are adjacent in the map, so only the record's own page is searched.
    for (auto it = m_comments.constFind(record->pageIndex);
         it != m_comments.constEnd() && it.key() == record->pageIndex; ++it) {
        const QSharedPointer<ovd::AnnotData> held = it.value()->annotData();
        // Records not yet in the engine (handle 0) are told apart by identity only.
        if (held == record || (record->handle != 0 && held && held->handle == record->handle))
            return indexOf(it.value());
    }
    return {};
}

QModelIndex CommentModel::groupIndexFor(const QSharedPointer<ovd::AnnotData>& record)
{
    if (!record)
        return {};
    for (CommentTreeItem* group : std::as_const(m_groups)) {
        if (sameKey(group, *record))
            return indexOf(group);
    }
    // makeGroup sends no row signals, hence the reset. Indexes the caller took earlier are invalid
    // afterwards.
    beginResetModel();
    CommentTreeItem* group = makeGroup(*record);
    endResetModel();
    return indexOf(group);
}

QModelIndex CommentModel::threadIndexFor(const QSharedPointer<ovd::AnnotData>& record) const
{
    if (!record || !record->replyTo)
        return {};
    const QHash<uint64_t, CommentTreeItem*> byHandle = commentsByHandle();
    // threadHead climbs from a node, and the record may not have one in the model yet, so a
    // temporary node carries it.
    CommentTreeItem probe(nullptr);
    probe.setAnnotData(record);
    CommentTreeItem* head = threadHead(&probe, byHandle);
    return head && head->annotData() != record ? indexOf(head) : QModelIndex();
}

// Groups sit at the top with an invalid parent and a comment's parent is a group of type 0, so
// both give false.
bool CommentModel::isReply(const QModelIndex& index)
{
    const QModelIndex parent = index.parent();
    return parent.isValid() && parent.data(ItemTypeRole).toInt() == 1;
}

// Announces a single row instead of a reset, so the view keeps its state. A null node or a row
// outside 0 to the child count returns false with nothing changed; otherwise the model registers
// the node and will free it.
bool CommentModel::insertComment(int row, CommentTreeItem* node, const QModelIndex& group)
{
    CommentTreeItem* parent = itemOf(group);
    if (!node || row < 0 || row > parent->childCount())
        return false;
    beginInsertRows(group, row, row);
    const bool inserted = parent->insertChild(row, node);
    m_comments.insert(node->pageIndex(), node);
    endInsertRows();
    return inserted;
}

void CommentModel::adoptReplies(CommentTreeItem* node)
{
    if (!node || node->type() != 1 || !node->annotData())
        return;
    const QHash<uint64_t, CommentTreeItem*> byHandle = commentsByHandle();
    CommentTreeItem* head = threadHead(node, byHandle);
    // A node that answers nothing listed heads its own thread.
    if (!head)
        head = node;
    QList<CommentTreeItem*> strays;
    for (CommentTreeItem* comment : std::as_const(m_comments)) {
        // The cheap tests come first, since threadHead climbs the whole chain. If 10 is put back
        // while 11 is in a group with 12 below it, both lead to 10 and neither is its child, so
        // both are moved.
        if (comment != head && comment->annotData() && comment->annotData()->replyTo && comment->parentItem() != head &&
            threadHead(comment, byHandle) == head)
            strays.append(comment);
    }
    // The map lists a page's latest insertion first; replies are mostly written in the order
    // they were made, which their object numbers follow.
    std::stable_sort(strays.begin(), strays.end(), [](const CommentTreeItem* a, const CommentTreeItem* b) {
        return a->annotData()->handle < b->annotData()->handle;
    });
    for (CommentTreeItem* reply : std::as_const(strays)) {
        CommentTreeItem* from = reply->parentItem();
        const int row = reply->row();
        if (!from || row < 0)
            continue;
        beginRemoveRows(indexOf(from), row, row);
        from->removeChild(reply);
        endRemoveRows();
        // A reply may also come from under another comment, which has type 1 and stays even when
        // it has no children left.
        if (from != m_root && from->type() == 0 && from->childCount() == 0) {
            const int groupRow = from->row();
            beginRemoveRows(QModelIndex(), groupRow, groupRow);
            m_root->removeChild(from);
            m_groups.removeOne(from);
            delete from;
            endRemoveRows();
        }
        const int at = head->childCount();
        // The head's index is taken afresh, because removing a reply listed above it in the same
        // group shifts it up by one row.
        beginInsertRows(indexOf(head), at, at);
        head->appendChild(reply);
        reply->setParentItem(head);
        endInsertRows();
    }
}

// Swaps the record in place: the node keeps its group, its thread and its page key in m_comments.
// A record with another page or another group key has to be removed and inserted instead.
void CommentModel::updateComment(CommentTreeItem* node, const QSharedPointer<ovd::AnnotData>& record)
{
    if (!node)
        return;
    node->setAnnotData(record);
    const QModelIndex index = indexOf(node);
    emit dataChanged(index, index, {Qt::DisplayRole});
}
