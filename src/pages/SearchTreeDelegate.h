#pragma once

#include <QHash>
#include <QStyledItemDelegate>

class QAbstractItemModel;
class QTextDocument;
class QTreeView;

// Paints a hit's context wrapped to the list's width, every occurrence of the keyword on yellow.
class SearchTreeDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchTreeDelegate)

public:
    SearchTreeDelegate(QTreeView* view, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Marks the keyword in the document: flag 1 matches case, flag 2 whole words, but a keyword
    // holding a Chinese ideograph (U+4E00..U+9FA5) is matched inside words too.
    static void highlightKeyword(QTextDocument* document, const QString& keyword, int flags);
    // The height a plain-text document of this font and width takes, as the row is painted.
    static int textHeight(const QString& text, const QFont& font, int width);

private:
    // Row heights by row item, with the width they were laid out at: a long list asks for every
    // row's height on each layout, and laying out or even hashing the text each time stalled the
    // panel while hits streamed in.
    void forgetHeights();

    QTreeView* m_view;
    mutable QHash<const void*, QPair<int, int>> m_heights; // item -> (width, height)
};
