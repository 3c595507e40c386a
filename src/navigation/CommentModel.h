#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QMultiMap>
#include <QSharedPointer>

#include <cstdint>

class CommentTreeItem;
namespace ovd {
struct AnnotData;
}

// Translated name and icon of an annotation kind (1..17); empty for any other kind.
QString commentTypeName(int kind);
QIcon commentTypeIcon(int kind);

// The comment list's tree: an invisible root, one group per page, day, author or kind, the
// comments of each group, and under a comment the replies to it (/IRT), a reply to a reply
// included. Owns every node.
class CommentModel final : public QAbstractItemModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommentModel)

public:
    enum Roles {
        ItemTypeRole = 256,
        PageIndexRole,
        ModifyTimeRole,
        AuthorRole,
        AnnotTypeRole,
        ColorRole,
        TypeStringRole,
        ChildCountRole,
        CreateTimeRole,
        HasContentsRole,
        EditingRole,
    };
    enum GroupMode { ByPage = 0, ByDate = 1, ByAuthor = 2, ByType = 3 };

    explicit CommentModel(QObject* parent = nullptr);
    ~CommentModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool insertRows(int row, int count, const QModelIndex& parent = {}) override;
    bool removeRows(int row, int count, const QModelIndex& parent = {}) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Takes the nodes over and groups them in the order given; keeps what the model held.
    void addComments(const QList<CommentTreeItem*>& comments);
    void clear();
    void setGroupMode(int mode);
    int groupMode() const { return m_groupMode; }
    // The comment of the record's annotation on its page (the latest inserted), or invalid.
    QModelIndex findCommentIndex(const QSharedPointer<ovd::AnnotData>& record) const;
    // The group the record belongs to; a missing group is made, which resets the model.
    QModelIndex groupIndexFor(const QSharedPointer<ovd::AnnotData>& record);
    // The listed comment a reply goes under (the head of its thread), or invalid.
    QModelIndex threadIndexFor(const QSharedPointer<ovd::AnnotData>& record) const;
    // True for a comment row that answers another comment.
    static bool isReply(const QModelIndex& index);
    bool insertComment(int row, CommentTreeItem* node, const QModelIndex& group);
    // Moves the listed replies of the thread `node` belongs to under its head: a comment put
    // back (an undone deletion) takes back the replies that were listed on their own meanwhile.
    void adoptReplies(CommentTreeItem* node);
    void updateComment(CommentTreeItem* node, const QSharedPointer<ovd::AnnotData>& record);
    // Page index -> comment; within a page the latest insertion first.
    QMultiMap<int, CommentTreeItem*> commentMap() const { return m_comments; }

    CommentTreeItem* itemOf(const QModelIndex& index) const;

signals:
    void commentChange(const QModelIndex& index);

private:
    void buildGroups(const QList<CommentTreeItem*>& comments);
    QHash<uint64_t, CommentTreeItem*> commentsByHandle() const;
    static CommentTreeItem* threadHead(const CommentTreeItem* comment,
                                       const QHash<uint64_t, CommentTreeItem*>& byHandle);
    // Destroys a comment with its replies, taking them out of the map.
    void dropComment(CommentTreeItem* comment);
    // Takes every reply off its comment, before the nodes are grouped again.
    void detachReplies();
    // The text two records share when they fall into one group in the current mode.
    QString groupKey(const ovd::AnnotData& record) const;
    bool sameKey(const CommentTreeItem* group, const ovd::AnnotData& record) const;
    CommentTreeItem* makeGroup(const ovd::AnnotData& keySource);
    QString groupTitle(const CommentTreeItem* group) const;
    QModelIndex indexOf(CommentTreeItem* node) const;

    QMultiMap<int, CommentTreeItem*> m_comments;
    QList<CommentTreeItem*> m_groups;
    CommentTreeItem* m_root = nullptr;
    int m_groupMode = ByPage;
};
