/*
 * Draws each hit's text through a text document with the keyword marked, and tells the view how
 * high each row is. Heights come from a plain text layout and are kept per hit, so a repeated
 * question at the same width costs one hash lookup. The kept heights are keyed by the hit's
 * address and are dropped when the model removes rows or resets.
 */
#include "pages/SearchTreeDelegate.h"

#include "pages/SearchResultData.h"
#include "pages/SearchResultItem.h"
#include "pages/SearchResultModel.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QTextLayout>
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

// The width comes from the whole view rather than the row's rectangle, which is used only when the
// option names no widget.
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
    // Only the model the view has at this moment is watched, so it must be set on the view before
    // this delegate is made, or removed hits would leave their heights behind.
    watchModel(view->model());
}

void SearchTreeDelegate::forgetHeights() { m_heights.clear(); }

int SearchTreeDelegate::textHeight(const QString& text, const QFont& font, int width)
{
    // What QTextDocument::size() gives for plain text at this width (default margin, wrapping at
    // word boundaries or anywhere), without building a document for it.
    constexpr qreal DocumentMargin = 4;
    // A document makes a paragraph of each line; one layout needs forced breaks instead.
    QString lines = text;
    // The pair is replaced first; otherwise the two single replacements below would turn one line
    // end into two breaks.
    lines.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    lines.replace(QLatin1Char('\r'), QChar::LineSeparator);
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(lines, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The margin is taken from both sides, so a width of 300 leaves 292 for the text. It is
        // added above and below as well: three lines of 15 give 45 + 8 = 53.
        line.setLineWidth(width - 2 * DocumentMargin);
        height += line.height();
    }
    layout.endLayout();
    return int(height + 2 * DocumentMargin);
}

QSize SearchTreeDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = widgetWidth(option);
    const auto* item = static_cast<const SearchResultItem*>(index.internalPointer());
    // A row without a hit has no key for the cache, so its text is laid out at each call.
    if (!item || !item->hit())
        return QSize(width - RightMargin, textHeight(index.data(Qt::DisplayRole).toString(), QGuiApplication::font(), width));
    return QSize(width - RightMargin, heightOf(item->hit(), width));
}

int SearchTreeDelegate::heightOf(const SearchResultData* hit, int width) const
{
    // The lookup inserts (0, 0) for an unknown hit, and a height of 0 counts as not laid out yet.
    // One width is kept per hit: an entry (300, 53) answers at 300, while a question at 280 lays
    // the text out again and replaces it.
    QPair<int, int>& cached = m_heights[hit];
    if (cached.first != width || cached.second <= 0)
        cached = {width, textHeight(hit->contextText, QGuiApplication::font(), width)};
    return cached.second;
}

void SearchTreeDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Filled before the text is drawn, so the selection colour lies under the text and the yellow
    // marks.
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
    // One edit block joins the format changes, so the document lays itself out once for them and
    // not after each match.
    cursor.beginEditBlock();
    QTextCharFormat format = cursor.charFormat();
    format.setBackground(Qt::yellow);
    QTextCursor found(document);
    while (true) {
        // The search goes on behind the match that the cursor has selected, and a null cursor
        // means there are no more. Marking changes the format but not the text, so positions stay
        // valid.
        found = document->find(keyword, found, findFlags);
        if (found.isNull())
            break;
        found.mergeCharFormat(format);
        if (found.atEnd())
            break;
    }
    cursor.endEditBlock();
}
