/*
 * Decides which rows of the comment tree are shown and in what order. The filter mode picks one of
 * two row tests, and both look at the children first, so a parent stays visible as soon as one
 * descendant passes, even if it would fail by itself. A missing source model or an invalid index
 * rejects the row. Sorting takes the group mode from the source model and the values to compare
 * from its roles.
 */
#include "navigation/CommentSortFilterProxyModel.h"

#include "app/PdfHelpers.h"
#include "navigation/CommentModel.h"

#include <QDateTime>
#include <QRegularExpression>

CommentSortFilterProxyModel::CommentSortFilterProxyModel(QObject* parent) : QSortFilterProxyModel(parent) {}

int CommentSortFilterProxyModel::colorIndex(const QColor& color) const
{
    // With no colour chosen the result is 0, not -1, so acceptsByAttributes() can test for -1
    // alone and still let rows of any colour through.
    if (m_colorFilter.isEmpty())
        return 0;
    for (int i = 0; i < m_colorFilter.size(); ++i) {
        if (colorsSimilar(m_colorFilter.at(i), color, 3))
            return i;
    }
    return -1;
}

bool CommentSortFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (m_filterMode == 1)
        return acceptsBySearchText(sourceRow, sourceParent);
    if (m_filterMode == 0)
        return acceptsByAttributes(sourceRow, sourceParent);
    // A mode other than 0 or 1 hides every row.
    return false;
}

bool CommentSortFilterProxyModel::acceptsByAttributes(int sourceRow, const QModelIndex& sourceParent) const
{
    const QAbstractItemModel* model = sourceModel();
    const QModelIndex index = model ? model->index(sourceRow, 0, sourceParent) : QModelIndex();
    if (!index.isValid())
        return false;
    for (int row = 0; row < model->rowCount(index); ++row) {
        if (acceptsByAttributes(row, index))
            return true;
    }
    const QString type = index.data(CommentModel::TypeStringRole).toString();
    const QColor color = index.data(CommentModel::ColorRole).value<QColor>();
    // A sticker is a picture and may have no colour of its own.
    if (type != QLatin1String("Sticker") && !color.isValid())
        return false;
    // An empty list sets no limit. The author, type and colour tests all have to pass.
    if (!m_authorFilter.isEmpty() && !m_authorFilter.contains(index.data(CommentModel::AuthorRole).toString()))
        return false;
    if (!m_typeFilter.isEmpty() && !m_typeFilter.contains(type))
        return false;
    return colorIndex(color) != -1;
}

bool CommentSortFilterProxyModel::acceptsBySearchText(int sourceRow, const QModelIndex& sourceParent) const
{
    const QAbstractItemModel* model = sourceModel();
    const QModelIndex index = model ? model->index(sourceRow, 0, sourceParent) : QModelIndex();
    if (!index.isValid())
        return false;
    const int children = index.data(CommentModel::ChildCountRole).toInt();
    for (int row = 0; row < children; ++row) {
        if (acceptsBySearchText(row, index))
            return true;
    }
    // An expression that does not compile hides the whole tree, as no child passed above either.
    // An empty pattern matches any text and shows everything.
    const QRegularExpression expression = filterRegularExpression();
    if (!expression.isValid())
        return false;
    if (index.data(Qt::DisplayRole).toString().contains(expression))
        return true;
    if (index.data(CommentModel::AuthorRole).toString().contains(expression))
        return true;
    const QDateTime modified = index.data(CommentModel::ModifyTimeRole).toDateTime();
    // The date is searched as text in this layout, so "2024/03" finds comments changed in March
    // 2024.
    return modified.toString(QStringLiteral("yyyy/MM/dd HH:mm")).contains(expression);
}

bool CommentSortFilterProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const int leftType = left.data(CommentModel::ItemTypeRole).toInt();
    const int rightType = right.data(CommentModel::ItemTypeRole).toInt();
    // "Less" means "after": the tree sorts descending, so groups and comments show ascending.
    if (leftType == 0 && rightType == 0) {
        const auto* model = qobject_cast<const CommentModel*>(sourceModel());
        switch (model ? model->groupMode() : 0) {
        case CommentModel::ByPage:
            // With pages 5 and 2, page 5 counts as less and so comes after page 2 in the
            // descending sort.
            return left.data(CommentModel::PageIndexRole).toInt() > right.data(CommentModel::PageIndexRole).toInt();
        case CommentModel::ByDate:
            return right.data(CommentModel::ModifyTimeRole).toDateTime() <
                   left.data(CommentModel::ModifyTimeRole).toDateTime();
        case CommentModel::ByAuthor:
            return right.data(CommentModel::AuthorRole).toString().toUpper() <
                   left.data(CommentModel::AuthorRole).toString().toUpper();
        case CommentModel::ByType:
            // Groups are ranked by size here: one with 7 children counts as less than one with 2
            // and is shown after it.
            return left.data(CommentModel::ChildCountRole).toInt() > right.data(CommentModel::ChildCountRole).toInt();
        }
        return false;
    }
    if (leftType == 1 && rightType == 1)
        return right.data(CommentModel::CreateTimeRole).toDateTime() <
               left.data(CommentModel::CreateTimeRole).toDateTime();
    // A group and a comment compare as equal in both directions.
    return false;
}
