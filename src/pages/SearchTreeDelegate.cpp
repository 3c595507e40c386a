#include "pages/SearchTreeDelegate.h"

#include "pages/SearchResultModel.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTreeView>

namespace {

constexpr int RightMargin = 10;

bool hasChineseIdeograph(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FA5)
            return true;
    return false;
}

int widgetWidth(const QStyleOptionViewItem& option)
{
    return option.widget ? option.widget->width() : option.rect.width();
}

} // namespace

SearchTreeDelegate::SearchTreeDelegate(QTreeView* view, QObject* parent) : QStyledItemDelegate(parent), m_view(view)
{
    if (!view)
        return;
    auto watchModel = [this](QAbstractItemModel* model) {
        if (!model)
            return;
        connect(model, &QAbstractItemModel::rowsRemoved, this, &SearchTreeDelegate::forgetHeights);
        connect(model, &QAbstractItemModel::modelReset, this, &SearchTreeDelegate::forgetHeights);
    };
    watchModel(view->model());
}

void SearchTreeDelegate::forgetHeights() { m_heights.clear(); }

QSize SearchTreeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = widgetWidth(option);
    if (!index.internalPointer()) {
        QTextDocument document;
        document.setPlainText(index.data(Qt::DisplayRole).toString());
        document.setTextWidth(width);
        return QSize(width - RightMargin, int(document.size().height()));
    }
    QPair<int, int>& cached = m_heights[index.internalPointer()];
    if (cached.first != width || cached.second <= 0) {
        QTextDocument document;
        document.setPlainText(index.data(Qt::DisplayRole).toString());
        document.setTextWidth(width);
        cached = {width, int(document.size().height())};
    }
    return QSize(width - RightMargin, cached.second);
}

void SearchTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, QColor(236, 238, 240, 255));
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.rect.setSize(sizeHint(option, index));

    QTextDocument document;
    document.setPlainText(index.data(Qt::DisplayRole).toString());
    document.setTextWidth(widgetWidth(option) - RightMargin);
    painter->save();
    highlightKeyword(&document, index.data(SearchResultModel::KeywordRole).toString(),
                     index.data(SearchResultModel::FlagsRole).toInt());
    painter->translate(opt.rect.topLeft());
    document.drawContents(painter, QRectF(QPointF(0, 0), document.size().toSize()));
    painter->restore();
}

void SearchTreeDelegate::highlightKeyword(QTextDocument* document, const QString& keyword, int flags)
{
    if (keyword.isEmpty() || !document)
        return;
    QTextDocument::FindFlags findFlags;
    if (flags & SearchResultData::CaseSensitive)
        findFlags |= QTextDocument::FindCaseSensitively;
    // Chinese has no spaces between words, so a whole-word match would never mark anything.
    if ((flags & SearchResultData::WholeWord) && !hasChineseIdeograph(keyword))
        findFlags |= QTextDocument::FindWholeWords;

    QTextCursor cursor(document);
    cursor.beginEditBlock();
    QTextCharFormat format = cursor.charFormat();
    format.setBackground(Qt::yellow);
    QTextCursor found(document);
    while (true) {
        found = document->find(keyword, found, findFlags);
        if (found.isNull())
            break;
        found.mergeCharFormat(format);
        if (found.atEnd())
            break;
    }
    cursor.endEditBlock();
}
