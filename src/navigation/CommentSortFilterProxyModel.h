#pragma once

#include <QColor>
#include <QList>
#include <QSortFilterProxyModel>
#include <QStringList>

// Sorts and filters the comment tree. Filter mode 1 matches the search expression against a
// row's text, author and modification date; mode 0 keeps the kinds, authors and colours chosen
// in the filter pop-up. Names are compared whole and exactly: a name is never a pattern.
class CommentSortFilterProxyModel final : public QSortFilterProxyModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommentSortFilterProxyModel)

public:
    explicit CommentSortFilterProxyModel(QObject* parent = nullptr);

    // Store the value only; setting the filter expression afterwards filters again.
    void setFilterMode(int mode) { m_filterMode = mode; }
    int filterMode() const { return m_filterMode; }
    void setColorFilter(const QList<QColor>& colors) { m_colorFilter = colors; }
    void setAuthorFilter(const QStringList& authors) { m_authorFilter = authors; }
    void setTypeFilter(const QStringList& types) { m_typeFilter = types; }

    // 0 when no colour is chosen; else the first chosen colour within a distance of 3, or -1.
    int colorIndex(const QColor& color) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    bool acceptsByAttributes(int sourceRow, const QModelIndex& sourceParent) const;
    bool acceptsBySearchText(int sourceRow, const QModelIndex& sourceParent) const;

    int m_filterMode = 1;
    QList<QColor> m_colorFilter;
    QStringList m_authorFilter;
    QStringList m_typeFilter;
};
