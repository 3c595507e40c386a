/*
 * Draws the bookmark tree and its rows, and turns a mouse drag into the move of one bookmark.
 * startDrag records the dragged row in m_dragged and runs the drag; the enter, move and drop
 * handlers are called while it runs and go on only if ownDrag agrees. dropTargetAt turns a point
 * into a parent, a row and a marker, showDropTarget keeps that for paintEvent, and dropEvent works
 * it out afresh and hands it to the model. The delegate narrows a row through rowOption and places
 * the icon, title, page number and title editor inside it.
 */
#include "navigation/BookmarkTreeView.h"

#include "app/GaDealer.h"
#include "app/GuiUtil.h"
#include "engine/DocBusinessController.h"
#include "navigation/BookmarkModel.h"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QHeaderView>
#include <QIcon>
#include <QLineEdit>
#include <QMimeData>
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
    // The view paints its own marker: Qt's line and box did not say where a drop goes.
    setDropIndicatorShown(false);
    setTextElideMode(Qt::ElideRight);
    // With no triggers set, a click or a key does not open an editor by itself. Calling
    // edit(index) from code still does, and both the panel and the delegate's retry rely on that.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIndentation(12);
    setHeaderHidden(true);
}

void BookmarkTreeView::mousePressEvent(QMouseEvent* event)
{
    // QTreeView keeps the current row when the press falls on empty space. Clearing it lets
    // BookmarkView::slotAddBtnClicked find no current row and add at the end of the top level.
    if (!indexAt(event->position().toPoint()).isValid() && selectionModel())
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
    QTreeView::mousePressEvent(event);
}

void BookmarkTreeView::resizeEvent(QResizeEvent* event)
{
    // With long titles wrapped, the height from BookmarkItemDelegate::sizeHint depends on the
    // widget's width, so a new width needs a new layout. The delayed call merges several resizes
    // into one layout.
    scheduleDelayedItemsLayout();
    QTreeView::resizeEvent(event);
}

namespace {

// One runner shared by all views in the process. While it is empty startDrag uses QDrag::exec, so
// setting an empty function brings the default back.
BookmarkTreeView::DragRunner& dragRunner()
{
    static BookmarkTreeView::DragRunner runner;
    return runner;
}

// The marker's colour: the program's green, as on the thumbnail frame.
const QColor kMarkerColor(0, 173, 111);

} // namespace

void BookmarkTreeView::setDragRunner(DragRunner runner)
{
    dragRunner() = std::move(runner);
}

// Splits a row into a top edge, a middle and a bottom edge, and maps each to a place in the model.
// Without a model or a running drag the result stays invalid.
BookmarkTreeView::DropTarget BookmarkTreeView::dropTargetAt(const QPoint& viewportPos) const
{
    DropTarget target;
    if (!model() || !m_dragged.isValid())
        return target;
    const QModelIndex under = indexAt(viewportPos);
    const QRect viewportWidth(0, 0, viewport()->width(), 0);
    if (!under.isValid()) {
        // Below the last row: after the last top-level bookmark.
        const int count = model()->rowCount();
        const QModelIndex last = count > 0 ? model()->index(count - 1, 0) : QModelIndex();
        const QRect lastRect = last.isValid() ? visualRect(last) : QRect();
        // target.parent stays invalid, which stands for the top level. With 5 top-level bookmarks
        // the row is 5, one past the last.
        target.row = count;
        target.marker = QRect(lastRect.left(), lastRect.isValid() ? lastRect.bottom() : 0, viewportWidth.width(), 2);
    } else {
        const QRect rect = visualRect(under);
        // A quarter of the row counts as an edge, but at least 3 pixels. A row 28 high at top 0
        // has edge 7 and bottom 27: y from 0 to 6 means before it, 21 to 27 after it, and 7 to 20
        // onto it.
        const int edge = std::max(3, rect.height() / 4);
        const int y = viewportPos.y();
        if (y < rect.top() + edge) {
            target.parent = under.parent();
            target.row = under.row();
            target.marker = QRect(rect.left(), rect.top() - 1, viewportWidth.width() - rect.left(), 2);
        } else if (y > rect.bottom() - edge) {
            // Under an open bookmark the line stands before its first child.
            if (isExpanded(under) && model()->rowCount(under) > 0) {
                // The next thing below an open bookmark is its first child, so a drop in this gap
                // becomes child 0. Using row + 1 under the parent would put it after the whole
                // open subtree, away from the line.
                target.parent = under;
                target.row = 0;
                const QRect child = visualRect(model()->index(0, 0, under));
                target.marker = QRect(child.left(), rect.bottom(), viewportWidth.width() - child.left(), 2);
            } else {
                target.parent = under.parent();
                target.row = under.row() + 1;
                target.marker = QRect(rect.left(), rect.bottom(), viewportWidth.width() - rect.left(), 2);
            }
        } else {
            target.parent = under;
            // Row -1 is Qt's convention for a drop on the parent item itself rather than between
            // its children.
            target.row = -1;
            target.onto = true;
            target.marker = rect.adjusted(0, 0, -1, -1);
        }
    }
    // Never onto the dragged bookmark nor into its own subtree.
    for (QModelIndex up = target.parent; up.isValid(); up = up.parent())
        if (up == m_dragged)
            return {};
    // Reached only when the dragged bookmark is not in the target's chain of parents. A place
    // right beside the dragged bookmark passes this test too.
    target.valid = true;
    return target;
}

// The format alone is not enough: a second bookmark tree would offer the same one. m_dragged is
// valid only in the view whose startDrag is running.
bool BookmarkTreeView::ownDrag(const QMimeData* data) const
{
    return m_dragged.isValid() && data && data->hasFormat(QLatin1String(BookmarkModel::MimeType));
}

void BookmarkTreeView::startDrag(Qt::DropActions /*supportedActions*/)
{
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !model())
        return;
    QMimeData* data = model()->mimeData({current.siblingAtColumn(0)});
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // Must be set before the drag runs: exec returns only when the drag has ended, and the events
    // handled meanwhile test m_dragged. Being persistent, the index follows its row if the model
    // changes during the drag.
    m_dragged = current.siblingAtColumn(0);
    // The model moves the bookmark itself; nothing is removed here after the drop.
    if (dragRunner())
        dragRunner()(drag);
    else
        drag->exec(Qt::MoveAction, Qt::MoveAction);
    drag->deleteLater();
    // From here on ownDrag refuses again. The empty target below removes a marker left by a drag
    // that ended without a drop here.
    m_dragged = QPersistentModelIndex();
    showDropTarget({});
}

void BookmarkTreeView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!ownDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    // The action is a move whatever keys are held, in step with the single action offered by
    // startDrag.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void BookmarkTreeView::dragMoveEvent(QDragMoveEvent* event)
{
    const QPoint at = event->position().toPoint();
    // A foreign drag gets a default target, which is invalid, so the marker goes away and the
    // event is refused by the same path as a forbidden place.
    const DropTarget target = ownDrag(event->mimeData()) ? dropTargetAt(at) : DropTarget{};
    showDropTarget(target);
    if (!target.valid) {
        event->ignore();
        return;
    }
    // Near the edges the tree scrolls, as it does for any drag.
    const int margin = autoScrollMargin();
    // One scroll step for each move event over a valid target. It is done by hand because the base
    // class handler, which starts Qt's own auto-scroll, is not called.
    if (at.y() < margin)
        verticalScrollBar()->setValue(verticalScrollBar()->value() - verticalScrollBar()->singleStep());
    else if (at.y() > viewport()->height() - margin)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + verticalScrollBar()->singleStep());
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void BookmarkTreeView::dragLeaveEvent(QDragLeaveEvent* event)
{
    showDropTarget({});
    event->accept();
}

void BookmarkTreeView::dropEvent(QDropEvent* event)
{
    // Computed again from the drop point: m_dropTarget serves the marker, and may hold an older
    // parent or row that had the same marker.
    const DropTarget target = ownDrag(event->mimeData()) ? dropTargetAt(event->position().toPoint()) : DropTarget{};
    showDropTarget({});
    if (!target.valid) {
        event->ignore();
        return;
    }
    model()->dropMimeData(event->mimeData(), Qt::MoveAction, target.row, 0, target.parent);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void BookmarkTreeView::showDropTarget(const DropTarget& target)
{
    // Move events come in quick succession, so a repaint is asked for only when the marker
    // changes, appears or goes. The parent and row are left out because paintEvent does not use
    // them.
    if (target.valid == m_dropTarget.valid && target.marker == m_dropTarget.marker)
        return;
    m_dropTarget = target;
    viewport()->update();
}

void BookmarkTreeView::paintEvent(QPaintEvent* event)
{
    // The rows are painted first so that the marker lies on top of them.
    QTreeView::paintEvent(event);
    if (!m_dropTarget.valid)
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing, m_dropTarget.onto);
    if (m_dropTarget.onto) {
        painter.setPen(QPen(kMarkerColor, 2));
        painter.setBrush(Qt::NoBrush);
        // A pen 2 pixels wide is centred on its path, so the frame is pulled in by 1 pixel to keep
        // the stroke within the row.
        painter.drawRoundedRect(m_dropTarget.marker.adjusted(1, 1, -1, -1), 4, 4);
    } else {
        painter.fillRect(m_dropTarget.marker, kMarkerColor);
    }
}

BookmarkItemDelegate::BookmarkItemDelegate(const QSharedPointer<DocBusinessController>& controller,
                                           QTreeView* treeView)
    : QStyledItemDelegate(treeView), m_controller(controller), m_treeView(treeView)
{
    // The pixmap is made once, for the ratio at creation: at ratio 2 the 20 by 20 icon is asked
    // for at 40 by 40 device pixels.
    const double ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    m_icon = GuiUtil::icon(QStringLiteral(":/img/bookmark/bookmark.png")).pixmap(QSize(20, 20), ratio);
}

QStyleOptionViewItem BookmarkItemDelegate::rowOption(const QStyleOptionViewItem& option) const
{
    QStyleOptionViewItem copy(option);
    const bool bar = m_treeView && m_treeView->verticalScrollBar()->isVisible();
    // A row 300 wide becomes 292 with the bar shown and 280 without it. The cut adds up if applied
    // twice, so the rectangle methods expect an option that has been through here once.
    copy.rect.setWidth(copy.rect.width() - (bar ? 8 : 20));
    return copy;
}

QRect BookmarkItemDelegate::iconRect(const QStyleOptionViewItem& option, const QModelIndex& /*index*/) const
{
    // The offset of 4 centres the 20 pixel icon in a row of the usual height, 28.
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
    // Starts after the icon and ends before the page number. In a row 280 wide at left 0, with
    // page text 14 wide, the number's rectangle is 16 wide and starts at 259; the title starts at
    // 22, is 236 wide and ends at 257.
    return QRect(option.rect.left() + 20 + 2, option.rect.top(), option.rect.width() - pageWidth - 20 - 8,
                 option.rect.height());
}

void BookmarkItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem row = rowOption(option);
    // Takes the bookmark's font and its metrics from the model. The page number is measured and
    // drawn from them later.
    initStyleOption(&row, index);
    row.rect = rowOption(option).rect;
    QColor background = Qt::white;
    // Selection is tested first, so a selected row keeps its colour under the mouse.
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
    // drawItemText takes the text colour from the palette role, not from the painter's pen, so the
    // colour goes into a copied palette. Without a valid colour the title is black.
    copy.palette.setBrush(QPalette::All, QPalette::Text, color.isValid() ? color : QColor(Qt::black));
    const QRect rect = titleRect(option, index);
    // Measured with the font the painter draws with, or the cut would fall in the wrong place for
    // a bold title. Of a title area 236 wide, 231 is left for the text.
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
    // The family and size follow the bookmark, but bold and italic are dropped, so a styled title
    // does not change the style of its number.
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
    // The row is at least 28 high. In a widget 300 wide the title wraps at 204: if it then needs
    // 40 pixels the row gets 40, if it needs 17 the row stays at 28.
    return QSize(option.rect.width(), std::max(bounds.height(), 28));
}

QWidget* BookmarkItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& /*option*/,
                                            const QModelIndex& index) const
{
    // Refused for now: no editor; the right password starts the edit again.
    const QPointer<QAbstractItemView> view = qobject_cast<QAbstractItemView*>(parent->parentWidget());
    // The answer may come when the view is gone or the rows have moved, so the view is held by a
    // QPointer and the row by a persistent index, and both are checked. view->edit leads back into
    // createEditor, which asks for permission again.
    const auto again = [view, name = QPersistentModelIndex(index)] {
        if (view && name.isValid())
            view->edit(name);
    };
    if (m_controller && !m_controller->permissions().permissionGranted(PermissionOperation::Edit, this, again))
        return nullptr;
    auto* editor = new QLineEdit(parent);
    editor->setObjectName(QStringLiteral("bookmarkLineEdit"));
    return editor;
}

void BookmarkItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        // The title an earlier rename's answer brings in while the user types a new one must not
        // wipe what was typed.
        if (!line->isModified())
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
        // An empty title is not stored. The old one goes back into the editor, so
        // BookmarkView::slotCloseEditor, called after this commit, sees no change and emits
        // nothing.
        line->setText(index.data(Qt::DisplayRole).toString());
        return;
    }
    model->setData(index, line->text(), Qt::DisplayRole);
}

void BookmarkItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                const QModelIndex& index) const
{
    // The same cut and title rectangle as in paint, so the editor covers the title and leaves the
    // icon and page number in view.
    editor->setGeometry(titleRect(rowOption(option), index));
}
