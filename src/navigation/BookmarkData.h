#pragma once

#include "ravelith/RavelithTypes.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QMetaType>
#include <QString>

class IBookmark;

Q_DECLARE_METATYPE(PDSDK_Dest)

// What a bookmark node shows, and the engine bookmark behind it (owned; null for the root and
// for a node whose creation has not finished).
struct BookmarkInfo {
    QString title;
    QFont font;
    QColor color;
    PDSDK_Dest dest;
    IBookmark* tsBookmark = nullptr;
};

// A node of the bookmark tree; owns its children and its engine bookmark.
class BookmarkData {
public:
    // Names a node for as long as it lives, unique in the process; undo commands keep these.
    using Id = quint64;

    explicit BookmarkData(BookmarkData* parent = nullptr);
    // Takes the engine bookmark over from `data`, whose pointer is cleared.
    BookmarkData(BookmarkInfo& data, BookmarkData* parent);
    ~BookmarkData();
    Q_DISABLE_COPY_MOVE(BookmarkData)

    const BookmarkInfo& getData() const { return m_data; }
    Id id() const { return m_id; }

    void appendChild(BookmarkData* child) { m_children.append(child); }
    BookmarkData* child(int row) const { return row >= 0 && row < m_children.size() ? m_children.at(row) : nullptr; }
    int childCount() const { return int(m_children.size()); }
    QList<BookmarkData*> children() const { return m_children; }
    // Index among the parent's children; 0 without parent, -1 when the parent does not list it.
    int row() const;
    BookmarkData* parentItem() const { return m_parent; }
    void setParent(BookmarkData* parent) { m_parent = parent; }
    bool insertChild(int row, BookmarkData* child);
    bool insertChildren(int row, int count);
    // Takes the child out without deleting it.
    bool removeChild(BookmarkData* child);
    BookmarkData* takeChild(int row);

    QString title() const { return m_data.title; }
    void setTitle(const QString& title) { m_data.title = title; }
    QFont font() const { return m_data.font; }
    void setFont(const QFont& font) { m_data.font = font; }
    QColor color() const { return m_data.color; }
    void setColor(const QColor& color) { m_data.color = color; }
    PDSDK_Dest dest() const { return m_data.dest; }
    void setDest(const PDSDK_Dest& dest) { m_data.dest = dest; }
    int pageIndex() const { return m_data.dest.page; }
    void clearPage() { m_data.dest.page = -1; }
    IBookmark* bookmark() const { return m_data.tsBookmark; }
    void setBookmark(IBookmark* bookmark) { m_data.tsBookmark = bookmark; }

private:
    static Id nextId();

    QList<BookmarkData*> m_children;
    BookmarkInfo m_data;
    BookmarkData* m_parent = nullptr;
    const Id m_id = nextId();
};

namespace bookmarkcolor {
// The engine keeps colours as 0x00BBGGRR.
inline QColor fromEngine(quint32 bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}
inline quint32 toEngine(const QColor& color)
{
    return quint32(color.red()) | (quint32(color.green()) << 8) | (quint32(color.blue()) << 16);
}
} // namespace bookmarkcolor
