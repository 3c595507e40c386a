#include "navigation/BookmarkTreeView.h"

#include "app/GaDealer.h"
#include "app/GuiUtil.h"
#include "engine/DocBusinessController.h"
#include "navigation/BookmarkModel.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTextLayout>

BookmarkTreeView::BookmarkTreeView(const QSharedPointer<DocBusinessController>& /*controller*/, QWidget* parent)
    : QTreeView(parent)
{
    setObjectName(QStringLiteral("BookmarkTreeView"));
    setDragDropMode(QAbstractItemView::InternalMove);
    setDragEnabled(true);
    setTextElideMode(Qt::ElideRight);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIndentation(12);
    setHeaderHidden(true);
}

void BookmarkTreeView::mousePressEvent(QMouseEvent* event)
{
    if (!indexAt(event->position().toPoint()).isValid() && selectionModel())
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
    QTreeView::mousePressEvent(event);
}

void BookmarkTreeView::resizeEvent(QResizeEvent* event)
{
    scheduleDelayedItemsLayout();
    QTreeView::resizeEvent(event);
}

void BookmarkTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    QTreeView::dragMoveEvent(event);
    if (event->source() != this) {
        event->ignore();
        return;
    }
    // Not onto the dragged bookmark nor into its own subtree.
    const QModelIndex target = indexAt(event->position().toPoint());
    for (QModelIndex up = target; up.isValid(); up = up.parent()) {
        if (up == currentIndex()) {
            event->ignore();
            return;
        }
    }
}

BookmarkItemDelegate::BookmarkItemDelegate(const QSharedPointer<DocBusinessController>& controller,
                                           QTreeView* treeView)
    : QStyledItemDelegate(treeView), m_controller(controller), m_treeView(treeView)
{
    const double ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    m_icon = GuiUtil::icon(QStringLiteral(":/img/bookmark/bookmark.png")).pixmap(QSize(20, 20), ratio);
}

QStyleOptionViewItem BookmarkItemDelegate::rowOption(const QStyleOptionViewItem& option) const
{
    QStyleOptionViewItem copy(option);
    const bool bar = m_treeView && m_treeView->verticalScrollBar()->isVisible();
    copy.rect.setWidth(copy.rect.width() - (bar ? 8 : 20));
    return copy;
}

QRect BookmarkItemDelegate::iconRect(const QStyleOptionViewItem& option, const QModelIndex& /*index*/) const
{
    return QRect(option.rect.left(), option.rect.top() + 4, 20, 20);
}

QRect BookmarkItemDelegate::pageNumberRect(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QString text = index.data(BookmarkModel::PageTextRole).toString();
    const int w = option.fontMetrics.boundingRect(text).width();
    return QRect(option.rect.right() - w - 6, option.rect.top(), w + 2, option.rect.height());
}

QRect BookmarkItemDelegate::titleRect(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int pageWidth = pageNumberRect(option, index).width();
    return QRect(option.rect.left() + 20 + 2, option.rect.top(), option.rect.width() - pageWidth - 20 - 8,
                 option.rect.height());
}

void BookmarkItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem row = rowOption(option);
    initStyleOption(&row, index);
    row.rect = rowOption(option).rect;
    QColor background = Qt::white;
    if (option.state & QStyle::State_Selected)
        background = QColor(236, 238, 240);
    else if (option.state & QStyle::State_MouseOver)
        background = QColor(244, 245, 246);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(background);
    painter->drawRoundedRect(row.rect, 4, 4);
    painter->restore();
    drawIcon(painter, row, index);
    drawTitle(painter, row, index);
    drawPageNumber(painter, row, index);
}

void BookmarkItemDelegate::drawIcon(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawItemPixmap(painter, iconRect(option, index), Qt::AlignCenter, m_icon);
}

void BookmarkItemDelegate::drawTitle(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    painter->save();
    QStyleOptionViewItem copy(option);
    const QString text = index.data(Qt::DisplayRole).toString();
    const QVariant fontValue = index.data(Qt::FontRole);
    QFont font = painter->font();
    if (fontValue.isValid() && !fontValue.isNull()) {
        font = fontValue.value<QFont>();
        font.setKerning(false);
        painter->setFont(font);
    }
    const QColor color = index.data(Qt::ForegroundRole).value<QColor>();
    copy.palette.setBrush(QPalette::All, QPalette::Text, color.isValid() ? color : QColor(Qt::black));
    const QRect rect = titleRect(option, index);
    const QString elided = QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width() - 5);
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawItemText(painter, rect, Qt::AlignLeft | Qt::AlignVCenter, copy.palette, true, elided, QPalette::Text);
    painter->restore();
}

void BookmarkItemDelegate::drawPageNumber(QPainter* painter, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const
{
    painter->save();
    QStyleOptionViewItem copy(option);
    copy.palette.setBrush(QPalette::All, QPalette::Text, QColor(Qt::black));
    QFont font = option.font;
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setKerning(false);
    painter->setFont(font);
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawItemText(painter, pageNumberRect(option, index), Qt::AlignLeft | Qt::AlignVCenter, copy.palette, true,
                        index.data(BookmarkModel::PageTextRole).toString(), QPalette::Text);
    painter->restore();
}

QSize BookmarkItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!m_wrapLongBookmarks)
        return QSize(-1, 28);
    const int width = (option.widget ? option.widget->width() : option.rect.width()) - 96;
    const QRect bounds = option.fontMetrics.boundingRect(QRect(0, 0, std::max(width, 1), 28), Qt::TextWordWrap,
                                                         index.data(Qt::DisplayRole).toString());
    return QSize(option.rect.width(), std::max(bounds.height(), 28));
}

QWidget* BookmarkItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& /*option*/,
                                            const QModelIndex& index) const
{
    // Refused for now: no editor; the right password starts the edit again.
    const QPointer<QAbstractItemView> view = qobject_cast<QAbstractItemView*>(parent->parentWidget());
    const auto again = [view, name = QPersistentModelIndex(index)] {
        if (view && name.isValid())
            view->edit(name);
    };
    if (m_controller && !m_controller->permissionGranted(4, this, again))
        return nullptr;
    auto* editor = new QLineEdit(parent);
    editor->setObjectName(QStringLiteral("bookmarkLineEdit"));
    return editor;
}

void BookmarkItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        line->setText(index.data(Qt::EditRole).toString());
        line->setFont(index.data(Qt::FontRole).value<QFont>());
    }
}

void BookmarkItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    GaDealer::instance()->sendEvent(QStringLiteral("NavigationPane"), QStringLiteral("Bookmark"),
                                    QStringLiteral("RenameBookmark"));
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line)
        return;
    if (line->text().isEmpty()) {
        line->setText(index.data(Qt::DisplayRole).toString());
        return;
    }
    model->setData(index, line->text(), Qt::DisplayRole);
}

void BookmarkItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                const QModelIndex& index) const
{
    editor->setGeometry(titleRect(rowOption(option), index));
}
