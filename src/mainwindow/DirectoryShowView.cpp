/*
 * Shows the records of one folder and turns mouse input and name edits into signals. The delegate
 * paints rows, filters what is typed into the name editor and emits renameItem instead of writing
 * to the model. The view passes rename, open and menu signals on to its owner and handles the mark
 * itself. That mark is held twice, as m_markedRow and as the record's checked flag, so the two
 * have to change together whenever rows are marked, replaced or removed.
 */
#include "mainwindow/DirectoryShowView.h"

#include "app/GuiUtil.h"
#include "mainwindow/BaseListDelegate.h"

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace {

constexpr int Folder = 1;
constexpr int kTipMs = 3000;
// Characters a name may not hold. The editor strips them while typing, and setModelData checks
// once more before a rename is sent.
const QString kRefused = QStringLiteral("\\/:*\"|?<>");

CloudFilePropInfo recordAt(const QModelIndex& index)
{
    return index.data(Qt::UserRole).value<CloudFilePropInfo>();
}

bool holdsRefused(const QString& text)
{
    for (const QChar c : text) {
        if (kRefused.contains(c))
            return true;
    }
    return false;
}

void showTip(QLineEdit* editor, const QString& text)
{
    // A tip on screen is left to run out, so further keys do not restart it.
    if (QToolTip::isVisible())
        return;
    QToolTip::showText(editor->mapToGlobal(QPoint(-5, 20)), text, editor, QRect(), kTipMs);
}

} // namespace

void DirectoryShowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const CloudFilePropInfo info = recordAt(index);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The opaque fill covers what the base class drew and keeps the corners outside the rounded
    // shape white.
    painter->fillRect(option.rect, QColor("#FFFFFF"));
    bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    // The style state may lack the hover flag, so the real cursor position decides then.
    if (!hovered && m_listView)
        hovered = option.rect.contains(m_listView->viewport()->mapFromGlobal(QCursor::pos()));
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(option.rect), 4, 4);
    painter->fillPath(rounded, QColor(hovered || info.checked ? "#F4F5F7" : "#FFFFFF"));
    const QString icon = info.kind == Folder ? QStringLiteral(":/homePage/img/homePage/folder.svg")
                                             : QStringLiteral(":/homePage/img/homePage/file.svg");
    painter->drawPixmap(QRect(option.rect.left() + 12, option.rect.top() + 8, 32, 32),
                        GuiUtil::dpiPixmap(icon, QSize(32, 32)));
    painter->setPen(option.palette.color(QPalette::Text));
    painter->setFont(option.font);
    // The icon ends at 44, which leaves a gap of 4 before the text and 16 free at the right: in a
    // row 300 wide, the text runs from 48 to 284.
    const QRect textRect(option.rect.left() + 48, option.rect.top(), option.rect.width() - 64, option.rect.height());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      painter->fontMetrics().elidedText(info.fileName, Qt::ElideRight, textRect.width()));
    painter->restore();
}

QSize DirectoryShowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width(), 48};
}

QWidget* DirectoryShowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const
{
    if (!index.data(Qt::UserRole).canConvert<CloudFilePropInfo>())
        return QStyledItemDelegate::createEditor(parent, option, index);
    auto* editor = new QLineEdit(parent);
    editor->setObjectName(QStringLiteral("dirLineEdit"));
    connect(editor, &QLineEdit::textChanged, editor, [editor](const QString& text) { checkEditorText(editor, text); });
    return editor;
}

// Each pass removes all occurrences of the first refused character, and setText runs this check
// again through textChanged until none is left. For "a:b*c:d" the outer pass sets "ab*cd", the
// nested one sets "abcd", and the cursor ends at 1, where the first refused character stood. The
// text shrinks with each pass, so the nesting ends.
void DirectoryShowDelegate::checkEditorText(QLineEdit* editor, const QString& text)
{
    if (text.isEmpty()) {
        showTip(editor, tr("Name can not be empty"));
        return;
    }
    int first = -1;
    for (int i = 0; i < text.size() && first < 0; ++i) {
        if (kRefused.contains(text.at(i)))
            first = i;
    }
    if (first < 0)
        return;
    QString kept = text;
    kept.remove(text.at(first));
    editor->setText(kept);
    editor->setCursorPosition(first);
    showTip(editor, tr("Filename can not contain characters:/ \\ : * ? \" < > |"));
}

void DirectoryShowDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setText(BaseListDelegate::baseName(recordAt(index).fileName));
    else
        QStyledItemDelegate::setEditorData(editor, index);
}

// Leaves the model alone and only asks for a rename; the row changes when its owner reports the
// result. An empty, unchanged or refused name ends the edit without a signal.
void DirectoryShowDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line)
        return;
    const CloudFilePropInfo info = recordAt(index);
    QString name = line->text().trimmed();
    if (name.isEmpty() || name == BaseListDelegate::baseName(info.fileName) || holdsRefused(name))
        return;
    const int dot = info.fileName.lastIndexOf(QLatin1Char('.'));
    // The editor shows the base name, so the ending is put back: "report.pdf" edited to "draft"
    // becomes "draft.pdf". A name without a dot gets nothing added.
    if (dot >= 0)
        name += info.fileName.mid(dot);
    RenameCloudFileStruct rename;
    rename.fileInfo = info;
    rename.newName = name;
    // setModelData is const by its base class, while the signal is not.
    emit const_cast<DirectoryShowDelegate*>(this)->renameItem(rename);
}

void DirectoryShowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                 const QModelIndex&) const
{
    // Starts where the painted text starts; a row 48 high leaves an editor 24 high.
    editor->setGeometry(option.rect.adjusted(48, 12, -12, -12));
}

bool DirectoryShowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                        const QModelIndex& index)
{
    // A left press marks the row and still goes on to the base class. A right press ends here,
    // with its position in viewport coordinates for placing the menu.
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            emit checkChange(index.row());
        } else if (mouse->button() == Qt::RightButton) {
            emit optionItem(recordAt(index), mouse->position().toPoint(), index);
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        // A double-click never opens the editor.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            openRow(index);
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

void DirectoryShowDelegate::openRow(const QModelIndex& index)
{
    const CloudFilePropInfo info = recordAt(index);
    if (info.kind == Folder)
        emit intoSubDir(info);
}

DirectoryShowView::DirectoryShowView(QWidget* parent) : ListViewT(nullptr, parent)
{
    connect(m_delegate, &DirectoryShowDelegate::checkChange, this, &DirectoryShowView::onCheckChange);
    connect(m_delegate, &DirectoryShowDelegate::renameItem, this, &DirectoryShowView::renameItem);
    connect(m_delegate, &DirectoryShowDelegate::intoSubDir, this, &DirectoryShowView::intoSubDir);
    connect(m_delegate, &DirectoryShowDelegate::optionItem, this, &DirectoryShowView::optionItem);
    connect(m_delegate, &DirectoryShowDelegate::refreshItem, this, [this](int row) { m_listModel->updateRow(row); });
    // With the bars hidden, the wheel and scrollToBottom() still scroll the list.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSpacing(4);
}

CloudFilePropInfo DirectoryShowView::markedItem() const
{
    // Without a mark the result is a default record, so callers have to check markedRow() to tell
    // it from a listed one.
    return m_markedRow >= 0 ? m_listModel->item(m_markedRow) : CloudFilePropInfo();
}

// Moves the mark: with row 2 marked, a click on row 5 clears the flag of 2 and sets that of 5.
// Clicking the marked row again leaves it marked, and a row out of range, such as -1, only clears.
void DirectoryShowView::onCheckChange(int row)
{
    if (m_markedRow >= 0 && m_markedRow < m_listModel->rowCount()) {
        CloudFilePropInfo old = m_listModel->item(m_markedRow);
        old.checked = false;
        m_listModel->setItem(m_markedRow, old);
    }
    m_markedRow = -1;
    if (row < 0 || row >= m_listModel->rowCount())
        return;
    m_markedRow = row;
    CloudFilePropInfo marked = m_listModel->item(row);
    marked.checked = true;
    m_listModel->setItem(row, marked);
}

void DirectoryShowView::setRows(const CloudFilePropInfos& rows)
{
    m_markedRow = -1;
    m_listModel->clear();
    CloudFilePropInfos unmarked = rows;
    // A flag that came with the records would paint a mark that m_markedRow does not know of.
    for (CloudFilePropInfo& row : unmarked)
        row.checked = false;
    m_listModel->setItems(unmarked);
}

void DirectoryShowView::removeRecord(const CloudFilePropInfo& info)
{
    const QList<CloudFilePropInfo>& rows = m_listModel->rows();
    for (int i = 0; i < rows.size(); ++i) {
        if (!isSameListRow(rows.at(i), info))
            continue;
        // Set right before the row goes, so that code reacting to the removal finds a valid mark.
        // With row 5 marked, removing 2 moves the mark to 4, removing 5 clears it and removing 7
        // leaves it.
        if (i == m_markedRow)
            m_markedRow = -1;
        else if (i < m_markedRow)
            --m_markedRow;
        m_listModel->removeRow(i);
        // `rows` refers to the model's own list, which has just changed, so the loop must not go
        // on.
        return;
    }
}
