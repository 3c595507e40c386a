#pragma once

#include "pages/SearchResultData.h"

#include <QAbstractItemModel>

#include <memory>

class SearchResultItem;

// The search hits as a flat one-column list, in the order they arrived.
class SearchResultModel final : public QAbstractItemModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchResultModel)

public:
    enum Role {
        PageIndexRole = 257,
        KeywordRole = 258,
        FileNameRole = 259,
        ContextTextRole = 260,
        RectsRole = 261,
        FlagsRole = 262,
        FirstCharRole = 263,
        CharCountRole = 264,
    };

    explicit SearchResultModel(QObject* parent = nullptr);
    ~SearchResultModel() override;

    // Appends one row; a null hit is ignored.
    void addResult(QSharedPointer<SearchResultData> data);
    // One insertion for many hits: the list lays out all its rows again after each insertion.
    void addResults(const QList<QSharedPointer<SearchResultData>>& hits);
    void clear();

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    SearchResultItem* itemOf(const QModelIndex& index) const;

    std::unique_ptr<SearchResultItem> m_root;
};
