#pragma once

#include <QHash>
#include <QStyledItemDelegate>

class QAbstractItemModel;
class QTextDocument;
class QTreeView;
struct SearchResultData;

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

    // A hit's row height at a width, laid out (textHeight) before the row goes into the list, so
    // that the list's layout finds it ready: a batch of a thousand rows laid out at once held
    // the panel for 45 ms.
    void setHeight(const SearchResultData* hit, int width, int height) { m_heights[hit] = {width, height}; }
    // For a hit that will not go into the list: its address may come again with another text.
    void forget(const SearchResultData* hit) { m_heights.remove(hit); }

private:
    // Row heights by hit, with the width they were laid out at: a long list asks for every row's
    // height on each layout, and laying out or even hashing the text each time stalled the panel
    // while hits streamed in.
    void forgetHeights();
    int heightOf(const SearchResultData* hit, int width) const;

    QTreeView* m_view;
    mutable QHash<const SearchResultData*, QPair<int, int>> m_heights; // hit -> (width, height)
};
