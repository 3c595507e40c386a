/*
 * Implements the tree nodes' identity, ownership and child lists. A node deletes its children and
 * releases its engine bookmark, but adding or taking out a child leaves that child's parent
 * pointer unchanged.
 */
#include "navigation/BookmarkData.h"

#include "app/Framework.h"
#include "engine/EngineLock.h"

#include "ravelith/IDocument.h"

#include <QDebug>
#include <QMutexLocker>

#include <atomic>

BookmarkData::Id BookmarkData::nextId()
{
    // Nodes of a loaded outline are made on the task worker.
    static std::atomic<Id> next{1};
    // Counting starts at 1, which leaves 0 free to mean no node.
    return next.fetch_add(1);
}

BookmarkData::BookmarkData(BookmarkData* parent) : m_parent(parent) {}

BookmarkData::BookmarkData(BookmarkInfo& data, BookmarkData* parent) : m_data(data), m_parent(parent)
{
    // Leaves this node as the only holder that releases the handle.
    data.tsBookmark = nullptr;
}

BookmarkData::~BookmarkData()
{
    // Children go first, before the engine lock is taken for this node's own release.
    qDeleteAll(m_children);
    if (m_data.tsBookmark) {
        qDebug() << "~BookmarkData" << m_data.title;
        EngineLock lock;
        m_data.tsBookmark->release();
    }
}

int BookmarkData::row() const
{
    return m_parent ? int(m_parent->m_children.indexOf(const_cast<BookmarkData*>(this))) : 0;
}

bool BookmarkData::insertChild(int row, BookmarkData* child)
{
    if (row < 0 || row > m_children.size())
        return false;
    m_children.insert(row, child);
    return true;
}

bool BookmarkData::insertChildren(int row, int count)
{
    // An out-of-range row is clamped: row 5 in a list of two appends.
    for (int i = 0; i < count; ++i)
        m_children.insert(std::clamp<qsizetype>(row, 0, m_children.size()), new BookmarkData(this));
    return true;
}

bool BookmarkData::removeChild(BookmarkData* child)
{
    m_children.removeOne(child);
    return true;
}

BookmarkData* BookmarkData::takeChild(int row)
{
    return row >= 0 && row < m_children.size() ? m_children.takeAt(row) : nullptr;
}
