#pragma once

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QRectF>
#include <QSharedPointer>
#include <QString>

namespace ovd {
struct AnnotData;
}

// A node of the comment list's tree: the invisible root or a group (type 0), or one comment
// (type 1) sharing its annotation record with the page view's items and undo commands.
class CommentTreeItem final {
public:
    explicit CommentTreeItem(CommentTreeItem* parent = nullptr);
    // A node that carries `record` from the start, without making a default record first.
    CommentTreeItem(CommentTreeItem* parent, const QSharedPointer<ovd::AnnotData>& record);
    ~CommentTreeItem();
    CommentTreeItem(const CommentTreeItem&) = delete;
    CommentTreeItem& operator=(const CommentTreeItem&) = delete;

    // Neither sets the child's parent; the caller does.
    bool appendChild(CommentTreeItem* child);
    bool insertChild(int position, CommentTreeItem* child);
    bool insertChildren(int position, int count);
    // Takes the first occurrence out of the list without destroying it.
    bool removeChild(CommentTreeItem* child);
    CommentTreeItem* child(int index) const;
    int childCount() const { return int(m_children.size()); }
    const QList<CommentTreeItem*>& children() const { return m_children; }
    // Position in the parent's list; 0 without a parent, -1 when the parent does not list it.
    int row() const;

    CommentTreeItem* parentItem() const { return m_parent; }
    void setParentItem(CommentTreeItem* parent) { m_parent = parent; }
    int type() const { return m_type; }
    void setType(int type) { m_type = type; }
    QSharedPointer<ovd::AnnotData> annotData() const { return m_record; }
    void setAnnotData(const QSharedPointer<ovd::AnnotData>& record) { m_record = record; }
    bool flag() const { return m_flag; }
    void setFlag(bool flag) { m_flag = flag; }

    QString author() const;
    QColor color() const;
    QRectF rect() const;
    int annotType() const;
    QDateTime createTime() const;
    QDateTime modifyTime() const;
    int pageIndex() const;
    bool hasContents() const;
    void setAuthor(const QString& author);
    void setAnnotType(int kind);
    void setModifyTime(const QDateTime& time);
    void setPageIndex(int pageIndex);
    void setContents(const QString& contents);

    // Contents, else subject, else the kind's name.
    QString displayText() const;

private:
    QList<CommentTreeItem*> m_children;
    int m_type = 0;
    QSharedPointer<ovd::AnnotData> m_record;
    CommentTreeItem* m_parent = nullptr;
    bool m_flag = false;
};
