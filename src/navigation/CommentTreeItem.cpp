/*
 * Keeps one node of the comment tree: a list of children, a plain pointer back to the parent, and
 * a shared annotation record that the accessors read and write. A change made through a setter is
 * seen by every other holder of the same record. With a null record the getters return neutral
 * values and the setters do nothing. The child list and the parent pointer are separate, so
 * linking a node takes both a list call and setParentItem().
 */
#include "navigation/CommentTreeItem.h"

#include "engine/AnnotData.h"
#include "navigation/CommentModel.h"

CommentTreeItem::CommentTreeItem(CommentTreeItem* parent)
    : m_record(QSharedPointer<ovd::AnnotData>::create()), m_parent(parent)
{
}

CommentTreeItem::CommentTreeItem(CommentTreeItem* parent, const QSharedPointer<ovd::AnnotData>& record)
    : m_record(record), m_parent(parent)
{
}

CommentTreeItem::~CommentTreeItem()
{
    // Groups and the root only list nodes the model owns; so does a comment for its replies.
    // Rows inserted under a comment (type 0) are its own.
    if (m_type == 1) {
        // The type of each child is read here, so the children must still be alive when their
        // comment is destroyed.
        for (CommentTreeItem* child : std::as_const(m_children)) {
            if (child->type() != 1)
                delete child;
        }
    }
}

bool CommentTreeItem::appendChild(CommentTreeItem* child)
{
    m_children.append(child);
    return true;
}

bool CommentTreeItem::insertChild(int position, CommentTreeItem* child)
{
    // A position equal to the size is valid and appends.
    if (position < 0 || position > m_children.size())
        return false;
    m_children.insert(position, child);
    return true;
}

bool CommentTreeItem::insertChildren(int position, int count)
{
    if (position < 0 || position > m_children.size())
        return false;
    // The new nodes are of type 0 with a default record each and this node as parent. A count of 0
    // inserts nothing and still succeeds.
    for (int i = 0; i < count; ++i)
        m_children.insert(position, new CommentTreeItem(this));
    return true;
}

bool CommentTreeItem::removeChild(CommentTreeItem* child)
{
    // The child keeps its parent pointer, so its row() is -1 until it is listed again.
    return m_children.removeOne(child);
}

CommentTreeItem* CommentTreeItem::child(int index) const
{
    return index >= 0 && index < m_children.size() ? m_children.at(index) : nullptr;
}

int CommentTreeItem::row() const
{
    // A linear search, so the cost grows with the number of siblings.
    return m_parent ? int(m_parent->m_children.indexOf(const_cast<CommentTreeItem*>(this))) : 0;
}

QString CommentTreeItem::author() const
{
    return m_record ? m_record->author : QString();
}

QColor CommentTreeItem::color() const
{
    return m_record ? m_record->color : QColor();
}

QRectF CommentTreeItem::rect() const
{
    return m_record ? m_record->rect : QRectF();
}

int CommentTreeItem::annotType() const
{
    return m_record ? m_record->kind : 0;
}

QDateTime CommentTreeItem::createTime() const
{
    return m_record ? m_record->creationDate : QDateTime();
}

QDateTime CommentTreeItem::modifyTime() const
{
    return m_record ? m_record->modificationDate : QDateTime();
}

int CommentTreeItem::pageIndex() const
{
    // -1 stands for no page, since 0 is the first one.
    return m_record ? m_record->pageIndex : -1;
}

bool CommentTreeItem::hasContents() const
{
    return m_record && !m_record->contents.isEmpty();
}

void CommentTreeItem::setAuthor(const QString& author)
{
    if (m_record)
        m_record->author = author;
}

void CommentTreeItem::setAnnotType(int kind)
{
    if (m_record)
        m_record->kind = kind;
}

void CommentTreeItem::setModifyTime(const QDateTime& time)
{
    if (m_record)
        m_record->modificationDate = time;
}

void CommentTreeItem::setPageIndex(int pageIndex)
{
    if (m_record)
        m_record->pageIndex = pageIndex;
}

void CommentTreeItem::setContents(const QString& contents)
{
    if (m_record)
        m_record->contents = contents;
}

QString CommentTreeItem::displayText() const
{
    if (!m_record)
        return {};
    if (!m_record->contents.isEmpty())
        return m_record->contents;
    if (!m_record->subject.isEmpty())
        return m_record->subject;
    return commentTypeName(m_record->kind);
}
