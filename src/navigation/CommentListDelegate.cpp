/*
 * Draws, measures and edits the rows of the comment tree and tracks the mouse over it. Rows have
 * no widgets of their own: the option button is painted, and eventFilter() records the pointer in
 * m_lastPosition and m_optionState for paintComment() to read. The same margins are used in
 * sizeHint(), rowRect(), paintComment(), handlePress() and updateEditorGeometry(), so a change to
 * one has to be carried into the others. Editing runs from createEditor() through
 * commitAndCloseEditor() to setModelData(), which writes to the model.
 */
#include "navigation/CommentListDelegate.h"

#include "app/GaDealer.h"
#include "app/GuiUtil.h"
#include "engine/DocBusinessController.h"
#include "navigation/CommentEditor.h"
#include "navigation/CommentList.h"
#include "navigation/CommentModel.h"
#include "navigation/CommentSortFilterProxyModel.h"
#include "navigation/CommentTreeView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

const QColor kGroupFill(236, 238, 240);
const QColor kSelectedBorder(0, 173, 111);
const QColor kHoverBorder(231, 231, 233);
const QColor kGrey(153, 154, 155);
const QColor kMatch(0, 173, 111);

QFont pixelFont(int pixels, bool kerning = true)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    font.setKerning(kerning);
    return font;
}

// Merges the colour into the existing format, so font settings survive. It covers the whole
// document and must run before colourMatches(), or it would paint over the matches.
void colourAll(QTextDocument& document, const QColor& colour)
{
    QTextCursor cursor(&document);
    cursor.select(QTextCursor::Document);
    QTextCharFormat format;
    format.setForeground(colour);
    cursor.mergeCharFormat(format);
}

bool isViewport(QObject* object)
{
    // CommentList sets this property on the tree's viewport. A null object or one without the
    // property gives false.
    return object && object->property("initName").toString() == QLatin1String("CommentListViewport");
}

// Replies sit under the comment they answer, moved in by this much.
constexpr int kReplyIndent = 20;

int indentOf(const QModelIndex& index)
{
    return CommentModel::isReply(index) ? kReplyIndent : 0;
}

// The row's drawing rectangle: 20 pixels free on both sides (a reply's moved in on the left)
// and an 8-pixel gap below.
QRect rowRect(const QStyleOptionViewItem& option, const QSize& hint, const QModelIndex& index)
{
    // The left edge is a fixed value because the tree's own indentation is 0. In a tree 262 pixels
    // wide a comment starts at 20 and is 222 wide, a reply starts at 40 and is 202 wide, so both
    // end at 242.
    return QRect(20 + indentOf(index), option.rect.top(), hint.width(), hint.height() - 8);
}

// Comments in a group, the replies included.
int commentCount(const QModelIndex& group)
{
    // The index belongs to the proxy, so rows hidden by the filter are not counted. Two comments,
    // one of them with three replies, give (1 + 3) + (1 + 0) = 5.
    const QAbstractItemModel* model = group.model();
    int count = 0;
    for (int row = 0; row < model->rowCount(group); ++row)
        count += 1 + model->rowCount(model->index(row, 0, group));
    return count;
}

} // namespace

// The button has no parent and is not shown; it lends its style to the buttons painted in the
// rows. Without a parent nothing else frees it, so the destructor does.
CommentListDelegate::CommentListDelegate(CommentList* list)
    : QStyledItemDelegate(list), m_list(list), m_optionButton(new QPushButton())
{
    m_optionButton->setObjectName(QStringLiteral("commentOption"));
    m_optionButton->setFixedSize(20, 20);
}

CommentListDelegate::~CommentListDelegate()
{
    delete m_optionButton;
}

QSize CommentListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int viewWidth = option.widget ? option.widget->width() : m_list->treeView()->width();
    const int type = index.data(CommentModel::ItemTypeRole).toInt();
    // Validity needs its own test: an invalid index returns an empty variant, and its toInt() is
    // 0, the same as a group's type.
    if (!index.isValid() || (type != 0 && type != 1))
        return {};
    if (type == 0)
        return QSize(viewWidth - 40, 36);
    const int rowWidth = viewWidth - 40 - indentOf(index);
    QTextDocument document;
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(12);
    document.setDefaultFont(font);
    document.setPlainText(index.data(Qt::DisplayRole).toString());
    document.setTextWidth(rowWidth - 20);
    const int height = int(document.size().height()) + 78;
    const bool editing = index.data(CommentModel::EditingRole).toBool();
    // While being edited a row is at least 198 high, which leaves the editor 198 - 78 = 120 pixels
    // even for a one-line comment.
    return QSize(rowWidth, editing && height < 198 ? 198 : height);
}

void CommentListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant type = index.data(CommentModel::ItemTypeRole);
    if (!type.isValid())
        return;
    if (type.toInt() == 0)
        paintGroup(painter, option, index);
    else if (type.toInt() == 1)
        paintComment(painter, option, index);
}

void CommentListDelegate::paintGroup(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    const QRect r = rowRect(option, sizeHint(option, index), index);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(kGroupFill);
    painter->drawRoundedRect(r, 4, 4);

    const QFont font = pixelFont(12, false);
    const QString title = index.data(Qt::DisplayRole).toString();
    const QFontMetrics metrics(font);
    painter->setFont(font);
    painter->setPen(Qt::black);
    painter->drawText(QRect(r.left() + 10, r.top() + 6, metrics.horizontalAdvance(title) + 5, 20), title,
                      QTextOption());

    const QString count = QString::number(commentCount(index));
    const int countWidth = metrics.boundingRect(count).width() + 2;
    // The right side is laid out from the edge inwards. For a bar from 20 to 241 the arrow starts
    // at 211 and the count ends 2 pixels before it, so a longer number grows to the left.
    const int arrowLeft = r.right() - 30;
    painter->drawText(QRect(arrowLeft - 2 - countWidth, r.top() + 6, countWidth, 20), count, QTextOption());

    const bool expanded = m_list->treeView()->isExpanded(index);
    const QPixmap arrow = GuiUtil::icon(expanded ? QStringLiteral(":/img/comment/dropDown.png")
                                                 : QStringLiteral(":/img/comment/pullUp.png"))
                              .pixmap(20, 20);
    QApplication::style()->drawItemPixmap(painter, QRect(arrowLeft, r.top() + 4, 20, 20), Qt::AlignLeft, arrow);
    painter->restore();
}

void CommentListDelegate::colourMatches(QTextDocument& document) const
{
    const QString search = m_list->searchText();
    if (search.isEmpty())
        return;
    QTextCursor edit(&document);
    // Groups the format changes into one edit, so the document is not laid out again after every
    // match.
    edit.beginEditBlock();
    QTextCharFormat format;
    format.setForeground(kMatch);
    // Each search starts behind the previous match, which moves the loop forward until a null
    // cursor ends it. The search ignores case by default, as the list's search filter does.
    for (QTextCursor found = document.find(search); !found.isNull(); found = document.find(search, found))
        found.mergeCharFormat(format);
    edit.endEditBlock();
}

void CommentListDelegate::drawDocument(QPainter* painter, QTextDocument& document, const QRect& rect) const
{
    painter->save();
    // Set before the origin is moved, because the rectangle is in the painter's original
    // coordinates.
    painter->setClipRect(rect);
    // Text lower than the rectangle is centred: 16 pixels in a height of 20 start 2 further down.
    // Taller text starts at the top and is cut off below.
    const double spare = rect.height() - document.size().height();
    painter->translate(rect.left(), rect.top() + (spare > 0 ? spare / 2 : 0));
    QAbstractTextDocumentLayout::PaintContext context;
    // The layout takes its default text colour from this palette and not from the painter's pen.
    // Parts coloured by colourAll() or colourMatches() keep their own colour.
    context.palette.setColor(QPalette::Text, painter->pen().color());
    document.documentLayout()->draw(painter, context);
    painter->restore();
}

// Paints one card from the same rectangle that handlePress() rebuilds for its hit test. Selection
// is tested before hover, so a selected card keeps its border under the pointer.
void CommentListDelegate::paintComment(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const
{
    const QRect r = rowRect(option, sizeHint(option, index), index);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor border = Qt::white;
    if (option.state & QStyle::State_Selected)
        border = kSelectedBorder;
    else if (option.state & QStyle::State_MouseOver)
        border = kHoverBorder;
    painter->setPen(QPen(border, 1));
    painter->setBrush(Qt::white);
    painter->drawRoundedRect(r, 4, 4);
    painter->setPen(Qt::black);

    // Comment text; grey when it stands in for missing contents.
    QTextDocument text;
    text.setDocumentMargin(0);
    text.setDefaultFont(pixelFont(12, false));
    QTextOption wrap(Qt::AlignLeft | Qt::AlignVCenter);
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text.setDefaultTextOption(wrap);
    text.setPlainText(index.data(Qt::DisplayRole).toString());
    text.setTextWidth(r.width() - 20);
    if (!index.data(CommentModel::HasContentsRole).toBool())
        colourAll(text, kGrey);
    // Runs after the grey, so matches stand out in placeholder text too.
    colourMatches(text);
    drawDocument(painter, text, QRect(r.left() + 10, r.top() + 40, r.width() - 20, r.height() - 78));

    // Option button.
    const QRect optionRect(r.right() - 30, r.top() + 11, 20, 20);
    QStyleOptionButton button;
    button.rect = optionRect;
    button.icon = GuiUtil::icon(QStringLiteral(":/img/comment/commentOption.png"));
    button.iconSize = QSize(20, 20);
    button.state = QStyle::State_Enabled;
    // One shared position and state serve every row: the highlight appears just in the card whose
    // button rectangle contains the pointer.
    if (optionRect.contains(m_lastPosition)) {
        if (m_optionState == 2)
            button.state |= QStyle::State_Sunken;
        else if (m_optionState == 1)
            button.state |= QStyle::State_MouseOver;
    }
    m_optionButton->style()->drawControl(QStyle::CE_PushButton, &button, painter, m_optionButton);

    const QPixmap icon = commentTypeIcon(index.data(CommentModel::AnnotTypeRole).toInt()).pixmap(20, 20);
    QApplication::style()->drawItemPixmap(painter, QRect(r.left() + 10, r.top() + 11, 20, 20), Qt::AlignLeft, icon);

    // Author line.
    const QRect authorRect(r.left() + 31, r.top() + 8, r.width() - 80, 20);
    QTextDocument author;
    author.setDocumentMargin(0);
    author.setDefaultFont(pixelFont(14));
    author.setPlainText(
        QFontMetrics(pixelFont(14))
            .elidedText(index.data(CommentModel::AuthorRole).toString(), Qt::ElideRight, authorRect.width()));
    colourMatches(author);
    drawDocument(painter, author, authorRect);

    // Date line, grey with green matches.
    const QFont dateFont = pixelFont(12, false);
    // The sample includes seconds, while the text shown stops at the minutes, so there is spare
    // width. An invalid time yields an empty string and leaves the line blank.
    const int dateWidth = QFontMetrics(dateFont).horizontalAdvance(QStringLiteral("2023/00/00 00:00:00"));
    QTextDocument date;
    date.setDocumentMargin(0);
    date.setDefaultFont(dateFont);
    date.setPlainText(
        index.data(CommentModel::ModifyTimeRole).toDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm")));
    colourAll(date, kGrey);
    colourMatches(date);
    drawDocument(painter, date, QRect(r.left() + 26, r.bottom() - 30, dateWidth, 20));

    const QColor colour = index.data(CommentModel::ColorRole).value<QColor>();
    // The darker outline keeps pale colours visible on the white card: white itself becomes a
    // light grey of about 212.
    painter->setPen(QPen(colour.darker(120), 1));
    painter->setBrush(colour);
    painter->drawEllipse(QRect(r.left() + 10, r.bottom() - 24, 12, 12));
    painter->restore();
}

bool CommentListDelegate::handlePress(const QPoint& position)
{
    CommentTreeView* tree = m_list->treeView();
    const QModelIndex index = tree->indexAt(position);
    if (!index.isValid() || index.data(CommentModel::ItemTypeRole).toInt() != 1)
        return false;
    const QRect row = tree->visualRect(index);
    const int indent = indentOf(index);
    // Rebuilds the card and button rectangles of rowRect() and paintComment() from the visible
    // row. If they drift apart, the button reacts somewhere other than where it is drawn.
    const QRect hit(20 + indent, row.top(), m_list->width() - 40 - indent, row.height() - 8);
    const QRect option(hit.right() - 30, hit.top() + 11, 20, 20);
    // Set for a press anywhere on a comment row; paintComment() shows the sunken look only if the
    // pointer is inside the button.
    m_optionState = 2;
    if (hit.contains(position) && option.contains(position)) {
        emit signalOptionClicked(index, position);
        tree->viewport()->update();
        return true;
    }
    return false;
}

// Returning true swallows the press, so the tree neither selects the row nor emits pressed; that
// happens just for a hit on the option button. A left press on a group or on empty space returns
// false at once and leaves the work to the tree.
bool CommentListDelegate::eventFilter(QObject* object, QEvent* event)
{
    if (!isViewport(object))
        return QStyledItemDelegate::eventFilter(object, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_lastPosition = mouse->position().toPoint();
            const QModelIndex index = m_list->treeView()->indexAt(m_lastPosition);
            if (!index.isValid() || index.data(CommentModel::ItemTypeRole).toInt() != 1)
                return false;
            if (handlePress(m_lastPosition))
                return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_lastPosition = mouse->position().toPoint();
            m_optionState = 0;
        }
        break;
    }
    case QEvent::Leave:
        // The last position is kept, but with state 0 paintComment() highlights no button.
        m_optionState = 0;
        break;
    case QEvent::HoverMove:
    case QEvent::MouseMove:
        m_lastPosition = static_cast<QSinglePointEvent*>(event)->position().toPoint();
        // A mouse move keeps the pressed state 2, while a hover move or any other state leads to
        // 1. Mouse and hover events share the single-point base class, so one cast serves both.
        m_optionState = m_optionState == 2 && event->type() == QEvent::MouseMove ? 2 : 1;
        break;
    default:
        return QStyledItemDelegate::eventFilter(object, event);
    }
    // Repaints the whole viewport, since the pointer may have left one row's button and entered
    // another's.
    m_list->treeView()->viewport()->update();
    return QStyledItemDelegate::eventFilter(object, event);
}

QWidget* CommentListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    if (!index.isValid())
        return nullptr;
    const QSharedPointer<DocBusinessController> controller = m_list->docController();
    // Refused for now: no editor; the right password starts the edit again.
    const QPointer<QAbstractItemView> view = qobject_cast<QAbstractItemView*>(parent->parentWidget());
    const auto again = [view, item = QPersistentModelIndex(index)] {
        if (view && item.isValid())
            view->edit(item);
    };
    if (controller && !controller->permissions().permissionGranted(PermissionOperation::Comment, this, again))
        return nullptr;
    if (index.data(CommentModel::ItemTypeRole).toInt() != 1)
        return nullptr;
    auto* editor = new CommentEditor(parent);
    editor->setObjectName(QStringLiteral("CommenItemTextEdit"));
    connect(editor, &CommentEditor::editingFinished, this, &CommentListDelegate::commitAndCloseEditor);
    return editor;
}

void CommentListDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                               const QModelIndex& index) const
{
    const bool scrollBar = m_list->treeView()->verticalScrollBar()->isVisible();
    // The editor covers the text area, from 40 below the top down to the date line. The viewport
    // is narrower when the scroll bar shows, so less is taken off on the right: with a bar 12
    // wide, 10 + 12 equals the 22 used without one.
    editor->setGeometry(option.rect.adjusted(25 + indentOf(index), 40, scrollBar ? -10 : -22, -38));
}

void CommentListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* comment = qobject_cast<CommentEditor*>(editor);
        comment && index.data(CommentModel::ItemTypeRole).toInt() == 1)
        comment->setText(index.data(Qt::DisplayRole).toString());
}

void CommentListDelegate::commitAndCloseEditor()
{
    // Null when the slot is called directly instead of by a signal; there is then no editor to
    // commit.
    auto* editor = qobject_cast<CommentEditor*>(sender());
    if (!editor)
        return;
    // Commit once: closing the editor takes its focus, which finishes it again.
    disconnect(editor, &CommentEditor::editingFinished, this, &CommentListDelegate::commitAndCloseEditor);
    // Must come before closeEditor: the view answers this signal by calling setModelData(), which
    // needs the editor still there.
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void CommentListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    GaDealer::instance()->sendEvent(QStringLiteral("NavigationPane"), QStringLiteral("CommentList"),
                                    QStringLiteral("EditComment"), false);
    auto* comment = qobject_cast<CommentEditor*>(editor);
    if (!comment || index.data(CommentModel::ItemTypeRole).toInt() != 1)
        return;
    // Cleared even if the text is unchanged; otherwise the row would keep its minimum height of
    // 198. The relayout at the end applies the smaller size.
    model->setData(index, false, CommentModel::EditingRole);
    const QString text = comment->text();
    // Compared with the displayed text, which is also what setEditorData() loaded. A placeholder
    // left untouched is therefore not written back as the comment's contents.
    if (text != index.data(Qt::DisplayRole).toString()) {
        model->setData(index, text, Qt::EditRole);
        m_list->treeView()->scrollTo(index);
    }
    m_list->treeView()->relayoutRows();
}
