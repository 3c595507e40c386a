#pragma once

#include "pages/SearchResultData.h"

#include <QList>
#include <QSharedPointer>

// One node of the search result tree: the root (no hit) or one hit under it.
class SearchResultItem final {
    Q_DISABLE_COPY_MOVE(SearchResultItem)

public:
    explicit SearchResultItem(SearchResultItem* parent = nullptr) : m_parent(parent) {}
    ~SearchResultItem() { qDeleteAll(m_children); }

    SearchResultItem* child(int row) const { return row >= 0 && row < m_children.size() ? m_children.at(row) : nullptr; }
    int childCount() const { return int(m_children.size()); }
    // Takes ownership.
    void insertChild(int position, SearchResultItem* child) { m_children.insert(position, child); }
    QSharedPointer<SearchResultData> data() const { return m_data; }
    const SearchResultData* hit() const { return m_data.data(); }
    void setData(const QSharedPointer<SearchResultData>& data) { m_data = data; }
    SearchResultItem* parent() const { return m_parent; }
    void setParent(SearchResultItem* parent) { m_parent = parent; }
    // Position among its parent's children: 0 without a parent, -1 when it is not among them.
    int row() const { return m_parent ? int(m_parent->m_children.indexOf(const_cast<SearchResultItem*>(this))) : 0; }

private:
    QList<SearchResultItem*> m_children;
    QSharedPointer<SearchResultData> m_data;
    SearchResultItem* m_parent = nullptr;
};
