/*
 * Turns mouse events on file list rows into signals and edits file names in place, working from
 * the CloudFilePropInfo record under Qt::UserRole. editorEvent keeps hover and pressed flags that
 * belong to the delegate, not to a row, and painting reads them to pick icon images. Clicks are
 * tested against the rectangles that painting uses, so a change in listRects or iconRects moves
 * picture and click area together. A rename runs through createEditor, setEditorData and
 * setModelData, which emits renameItem instead of writing to the model. Until setListView has run,
 * the delegate assumes list mode and shows no row tips.
 */
#include "mainwindow/BaseListDelegate.h"

#include "mainwindow/CoverLoader.h"

#include "app/GaDealer.h"
#include "app/GuiUtil.h"
#include "app/ToolUtil.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QToolTip>

namespace {

// The value of CloudFilePropInfo::kind that marks a folder. The painting code has its own copy of
// this constant, and the two must stay equal.
constexpr int Folder = 1;
constexpr int TipMs = 3000;

// Used both while typing and again before a rename is sent. The set must match the characters
// listed in forbiddenCharactersTip, or the user is told the wrong reason.
const QRegularExpression& forbiddenCharacters()
{
    static const QRegularExpression re(QStringLiteral("[\\\\/:*\"|?<>]"));
    return re;
}

// Must stay the font that painting sets up: onPointerMove measures with it to learn whether a
// drawn text was shortened, and with another size tips would appear for the wrong names.
QFont listFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(12);
    return font;
}

// The extension of the last path component, from its last "." on; empty without one.
QString plainExtension(const QString& fileName)
{
    // Without a separator both searches give -1, so mid(0) keeps the whole name. "a.b/readme" is
    // cut to "readme" and has no extension, though the full string contains a dot.
    const QString plain = fileName.mid(qMax(fileName.lastIndexOf('/'), fileName.lastIndexOf('\\')) + 1);
    const int dot = plain.lastIndexOf('.');
    return dot < 0 ? QString() : plain.mid(dot);
}

} // namespace

BaseListDelegate::BaseListDelegate(bool showCreated, QObject* parent)
    : QStyledItemDelegate(parent), m_showCreated(showCreated)
{
    // The order must follow the StatePixmap enum, since the loop index is the enum value. Each
    // icon takes three entries, normal, hover and pressed, and statePixmap reaches the later two
    // by adding 1 or 2.
    static const char* const names[StatePixmapCount] = {
        "star_true.png", "star_true-hover.png", "star_true-pressed.png",
        "top.png",       "top-hover.png",       "top-pressed.png",
        "star_false.png", "star_false-hover.png", "star_false-pressed.png",
        "listOption.png", "listOption_hover.png", "listOption_pressed.png"};
    for (int i = 0; i < StatePixmapCount; ++i)
        m_pixmaps[i] = QPixmap(QStringLiteral(":/homePage/img/homePage/") + QLatin1String(names[i]));
}

// The view must not be null. The view and its viewport are the context objects of the connections,
// so these end when the widgets are destroyed. closeEditor switches back on the mouse tracking
// that createEditor switched off.
void BaseListDelegate::setListView(QListView* view)
{
    m_listView = view;
    connect(this, &QAbstractItemDelegate::closeEditor, view, [view] { view->setMouseTracking(true); });
    connect(CoverLoader::instance(), &CoverLoader::coverReady, view->viewport(), [view] { view->viewport()->update(); });
}

bool BaseListDelegate::iconMode() const
{
    return m_listView && m_listView->viewMode() == QListView::IconMode;
}

// The property name is a plain string key, so its spelling has to match the code that sets it. An
// unset property converts to 0, which shows both columns; 3 hides both.
int BaseListDelegate::hiddenColumns() const
{
    return m_listView ? m_listView->property("hideCloumn").toInt() : 0;
}

// Asks for the real cursor position, so it can be true for a row whose style option carries no
// State_MouseOver.
bool BaseListDelegate::cursorInside(const QRect& rect) const
{
    return m_listView && rect.contains(m_listView->viewport()->mapFromGlobal(QCursor::pos()));
}

// The fixed card size fits the offsets in iconRects, and the row height of 64 fits those in
// listRects, where a 32 pixel icon starts at 16 and so sits in the middle.
QSize BaseListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    if (iconMode())
        return {196, 220};
    return {option.rect.width(), 64};
}

BaseListDelegate::ListRects BaseListDelegate::listRects(const QRect& r, int hiddenColumns)
{
    const int sizeWidth = (hiddenColumns & SizeColumn) ? 0 : 120;
    const int dateWidth = (hiddenColumns & DateColumn) ? 0 : 140;
    // Name and location share equally what the fixed parts leave. A row 1000 wide with all columns
    // gives (1000 - 202 - 140 - 120) / 2 = 269 each; with both columns hidden it is 399. A hidden
    // column keeps a rectangle of zero width, which contains no point.
    const int w = (r.width() - 202 - dateWidth - sizeWidth) / 2;
    const int x = r.x();
    const int y = r.y();
    const int h = r.height();
    ListRects rects;
    rects.mainIcon = QRect(x + 12, y + 16, 32, 32);
    rects.cover = QRect(x + 17, y + 16, 22, 32);
    rects.name = QRect(x + 50, y, w, h);
    // QRect::right() is the last pixel inside, x + width - 1. With a name width of 269 the name
    // ends at x + 318, the pin starts at x + 326 and the star at x + 357, leaving room before the
    // location icon at x + 415.
    rects.pin = QRect(rects.name.right() + 8, y + 22, 20, 20);
    rects.star = QRect(rects.pin.right() + 12, y + 22, 20, 20);
    rects.locationIcon = QRect(x + w + 146, y + 22, 20, 20);
    rects.location = QRect(x + w + 170, y, w, h);
    rects.date = QRect(r.right() - dateWidth - sizeWidth, y, dateWidth, h);
    rects.size = QRect(r.right() - sizeWidth, y, sizeWidth, h);
    rects.option = QRect(r.right() - 32, y + 24, 20, 20);
    return rects;
}

BaseListDelegate::IconRects BaseListDelegate::iconRects(const QRect& r)
{
    IconRects rects;
    rects.pin = QRect(r.x() + 8, r.y() + 8, 20, 20);
    rects.star = QRect(rects.pin.right() + 4, r.y() + 8, 20, 20);
    rects.option = QRect(r.right() - 24, r.y() + 8, 20, 20);
    // On a card of 196 by 220 the thumbnail starts at 54, 18 and ends at row 145, which puts the
    // name at 157 and the date at 188. updateEditorGeometry computes the name's top separately, so
    // a change here has to be made there too.
    rects.thumbnail = QRect(r.x() + (r.width() - 88) / 2, r.y() + (r.height() - 184) / 2, 88, 128);
    rects.name = QRect(r.x() + 16, rects.thumbnail.bottom() + 12, 160, 20);
    rects.date = QRect(r.x() + 16, rects.name.bottom() + 12, 160, 20);
    return rects;
}

BaseListDelegate::IconHits BaseListDelegate::hitRects(const QRect& row) const
{
    if (iconMode()) {
        const IconRects rects = iconRects(row);
        return {rects.pin, rects.star, rects.option};
    }
    const ListRects rects = listRects(row, hiddenColumns());
    return {rects.pin, rects.star, rects.option};
}

// An empty fileId means a local file, shown with its absolute folder. For cloud files a trailing
// slash is dropped first, so "docs/2024/" becomes "My Cloud/docs/2024", and an empty folder
// becomes just "My Cloud".
QString BaseListDelegate::locationText(const CloudFilePropInfo& info)
{
    if (info.fileId.isEmpty())
        return QFileInfo(info.localPath).absolutePath();
    if (info.kind == Folder)
        return {};
    QString dir = info.fileDir;
    if (dir.endsWith('/'))
        dir.chop(1);
    if (dir.contains('/')) {
        // The service's root of a user is "<id>/<id>/": that is the cloud's top folder.
        const QStringList parts = dir.split('/');
        // Comparing the first two parts alone would also match a user's folder "a/a"; the length
        // and the hyphen limit the match to long ids.
        if (parts.size() >= 2 && parts.at(0) == parts.at(1) && parts.at(0).size() > 32 && parts.at(0).contains('-'))
            dir.clear();
    }
    return dir.isEmpty() ? tr("My Cloud") : tr("My Cloud") + '/' + dir;
}

// Cuts at the last dot only, so "a.tar.gz" gives "a.tar".
QString BaseListDelegate::baseName(const QString& fileName)
{
    const int dot = fileName.lastIndexOf('.');
    return dot < 0 ? fileName : fileName.left(dot);
}

QString BaseListDelegate::forbiddenCharactersTip()
{
    return tr("Filename can not contain characters:/ \\ : * ? \" < > |");
}

QString BaseListDelegate::dateText(const CloudFilePropInfo& info) const
{
    return ToolUtil::relativeTimeText(m_showCreated ? info.createdTime : info.openedTime);
}

void BaseListDelegate::openRow(const QModelIndex& index)
{
    const QVariant data = index.data(Qt::UserRole);
    if (data.metaType() != QMetaType::fromType<CloudFilePropInfo>())
        return;
    const CloudFilePropInfo info = data.value<CloudFilePropInfo>();
    if (info.kind == Folder) {
        emit intoSubDir(info);
        return;
    }
    // The context is stored before openFile is emitted, so a directly connected slot already finds
    // the new source in it. An empty list first gets one entry, because context[0] needs an
    // element to write to. Entering a folder leaves the context untouched.
    QStringList context = GaDealer::instance()->openContext();
    if (context.isEmpty())
        context.append(QString());
    context[0] = QStringLiteral("FromListClick");
    GaDealer::instance()->setOpenContext(context);
    emit openFile(info);
}

bool BaseListDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    const QVariant data = index.data(Qt::UserRole);
    if (data.metaType() != QMetaType::fromType<CloudFilePropInfo>())
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const CloudFilePropInfo info = data.value<CloudFilePropInfo>();
    const bool folder = info.kind == Folder;
    const IconHits hits = hitRects(option.rect);
    // A signal below may run a menu or a dialog that changes the rows.
    const QPersistentModelIndex row(index);

    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint pos = mouse->position().toPoint();
        // The menu opens on the press for the right button but on the release for the option icon.
        // Returning here keeps the right press from the base class.
        if (mouse->button() == Qt::RightButton) {
            emit optionItem(info, pos, index);
            return true;
        }
        if (mouse->button() == Qt::LeftButton) {
            // Folder rows draw no pin or star, so only their option icon can be pressed. For files
            // the chain sets at most one flag per press.
            if (folder)
                m_optionPressed = hits.option.contains(pos);
            else if (hits.star.contains(pos))
                m_starPressed = true;
            else if (hits.option.contains(pos))
                m_optionPressed = true;
            else if (hits.pin.contains(pos))
                m_pinPressed = true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        // The action fires on release, and only if the flag survived: onPointerMove clears it once
        // the pointer leaves the icon. The flag is reset before the signal, since a menu run by
        // the slot can deliver further events to this delegate.
        if (m_optionPressed) {
            m_optionPressed = false;
            emit optionItem(info, pos, index);
        }
        if (!folder && m_pinPressed) {
            m_pinPressed = false;
            emit topItem(info);
        }
        if (!folder && m_starPressed) {
            m_starPressed = false;
            emit starItem(info);
        }
        break;
    }
    case QEvent::MouseButtonDblClick:
        // Handled with any button, so a double click never opens the rename editor.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            openRow(index);
        return true;
    case QEvent::MouseMove:
        onPointerMove(static_cast<QMouseEvent*>(event)->position().toPoint(), option.rect, info);
        break;
    case QEvent::HoverMove:
        onPointerMove(static_cast<QHoverEvent*>(event)->position().toPoint(), option.rect, info);
        break;
    default:
        break;
    }
    // If a slot removed the row, the event ends here, so neither refreshItem nor the base class is
    // given a dead index. Otherwise the persistent index is used, as it follows a row that has
    // moved.
    if (!row.isValid())
        return true;
    emit refreshItem(row.row());
    return QStyledItemDelegate::editorEvent(event, model, option, row);
}

void BaseListDelegate::onPointerMove(const QPoint& pos, const QRect& row, const CloudFilePropInfo& info)
{
    const IconHits hits = hitRects(row);
    auto track = [&pos](const QRect& rect, bool& hovered, bool& pressed) {
        hovered = rect.contains(pos);
        if (!hovered)
            pressed = false; // a release elsewhere triggers nothing
    };
    track(hits.option, m_optionHovered, m_optionPressed);
    // Folders show neither pin and star nor a date, so the rest applies to files only.
    if (info.kind == Folder)
        return;
    track(hits.pin, m_pinHovered, m_pinPressed);
    track(hits.star, m_starHovered, m_starPressed);

    const QFont font = listFont();
    QRect nameRect;
    // Stays null in icon mode, which has no location column; a null rectangle contains no point,
    // so that branch is never taken there.
    QRect locationRect;
    QRect dateRect;
    if (iconMode()) {
        const IconRects rects = iconRects(row);
        nameRect = rects.name;
        dateRect = rects.date;
    } else {
        const ListRects rects = listRects(row, hiddenColumns());
        nameRect = rects.name;
        locationRect = rects.location;
        dateRect = rects.date;
    }
    if (nameRect.contains(pos)) {
        // A name gets a tip only when it is drawn shortened, which shows as a difference between
        // the elided and the full text.
        if (GuiUtil::elidedText(info.fileName, font, nameRect.width(), Qt::ElideMiddle) != info.fileName)
            showTip(nameRect, info.fileName);
    } else if (locationRect.contains(pos)) {
        const QString location = locationText(info);
        if (GuiUtil::elidedText(location, font, locationRect.width(), Qt::ElideMiddle) != location)
            showTip(locationRect, location);
    } else if (dateRect.contains(pos)) {
        // Has to pick the same field as dateText, so that the tip gives the exact time behind the
        // relative one in the row.
        const QDateTime time = m_showCreated ? info.createdTime : info.openedTime;
        showTip(dateRect, time.toString(QStringLiteral("yyyy/MM/dd HH:mm")));
    }
}

// The rectangle is in viewport coordinates and is mapped to the screen; the tip starts at its left
// edge, halfway down.
void BaseListDelegate::showTip(const QRect& rect, const QString& text) const
{
    if (!m_listView)
        return;
    QWidget* viewport = m_listView->viewport();
    QToolTip::showText(viewport->mapToGlobal(QPoint(rect.left(), rect.center().y())), text, viewport, {}, TipMs);
}

QWidget* BaseListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const
{
    if (index.data(Qt::UserRole).metaType() != QMetaType::fromType<CloudFilePropInfo>())
        return QStyledItemDelegate::createEditor(parent, option, index);
    // Hover repaints and tooltips would fight with the editor.
    if (m_listView)
        m_listView->setMouseTracking(false);
    auto* editor = new QLineEdit(parent);
    editor->setFixedHeight(28);
    editor->setObjectName(QStringLiteral("dirLineEdit"));
    connect(editor, &QLineEdit::textChanged, this, &BaseListDelegate::onEditorTextChanged);
    if (m_listView) {
        QListView* view = m_listView;
        // Covers an editor that is destroyed without closeEditor being emitted; otherwise the list
        // would stay without hover tracking.
        connect(editor, &QObject::destroyed, view, [view] { view->setMouseTracking(true); });
    }
    return editor;
}

void BaseListDelegate::onEditorTextChanged(const QString& text)
{
    // sender() is only set when a signal runs this slot, so a direct call does nothing.
    auto* editor = qobject_cast<QLineEdit*>(sender());
    if (!editor)
        return;
    const QPoint tipAt = editor->mapToGlobal(QPoint(-5, 20));
    if (text.isEmpty()) {
        if (!QToolTip::isVisible())
            QToolTip::showText(tipAt, tr("Name can not be empty"), editor, {}, TipMs);
        return;
    }
    const QRegularExpressionMatch match = forbiddenCharacters().match(text);
    if (!match.hasMatch())
        return;
    // Removes every occurrence of the first forbidden character found. setText emits textChanged
    // again, so other kinds are removed by nested calls: "a:b?c" becomes "ab?c", then "abc". Each
    // pass shortens the text, so this ends, and the outermost call sets the cursor last, at 1,
    // where the first match stood.
    QString cleaned = text;
    cleaned.remove(match.captured(0));
    editor->setText(cleaned);
    editor->setCursorPosition(match.capturedStart(0));
    if (!QToolTip::isVisible())
        QToolTip::showText(tipAt, forbiddenCharactersTip(), editor, {}, TipMs);
}

void BaseListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    const QVariant data = index.data(Qt::UserRole);
    if (!line || data.metaType() != QMetaType::fromType<CloudFilePropInfo>()) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    // The extension is left out of the editor, and setModelData appends it again.
    line->setText(baseName(data.value<CloudFilePropInfo>().fileName));
}

void BaseListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    const QVariant data = index.data(Qt::UserRole);
    if (!line || data.metaType() != QMetaType::fromType<CloudFilePropInfo>()) {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    // An empty, unchanged or still forbidden name is dropped without a message. For "report.docx"
    // an entry of " summary " is trimmed and sent as "summary.docx".
    const CloudFilePropInfo info = data.value<CloudFilePropInfo>();
    QString name = line->text().trimmed();
    if (name.isEmpty() || name == baseName(info.fileName) || name.contains(forbiddenCharacters()))
        return;
    // The extension is taken from the last path component only, so a name from the service
    // that holds a folder can never put one into the new name.
    name += plainExtension(info.fileName);
    // Checked after the extension is added, because the sum matters: for a file called "foo." the
    // extension is ".", so an entry of "." would become "..", the parent folder.
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return;
    // The delegate interface makes this method const while signals are not, hence the cast.
    emit const_cast<BaseListDelegate*>(this)->renameItem({info, name});
}

void BaseListDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const
{
    if (index.data(Qt::UserRole).metaType() != QMetaType::fromType<CloudFilePropInfo>()) {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        return;
    }
    const QRect& r = option.rect;
    if (iconMode()) {
        // The top matches the name in iconRects: on a card 220 high, bottom() is 219 and 219 - 62
        // = 157. The fixed height of 28 from createEditor overrides the 20 given here.
        editor->setGeometry(r.x() + 16, r.bottom() - 62, 166, 20);
        return;
    }
    QRect rect = listRects(r, hiddenColumns()).name;
    // In a row 64 high the editor of 28 starts at (64 - 28) / 2 = 18, which centres it. The
    // rectangle itself ends up 22 high, and the editor's fixed height again decides.
    rect.setTop(rect.top() + (r.height() - editor->height()) / 2);
    rect.setRight(rect.right() - 2);
    rect.setBottom(rect.bottom() - 24);
    editor->setGeometry(rect);
}
