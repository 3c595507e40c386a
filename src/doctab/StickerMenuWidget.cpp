/*
 * Reads the library's "stickers.json" and lays its groups out as one long table, each group a
 * header row followed by rows of thumbnails, with a list of group names beside it. A sticker cell
 * carries its full path under Qt::UserRole; header and empty cells carry nothing there, and this
 * is how the rest of the code tells them apart. A list entry stores its header's row under the
 * same role, for scrolling. Clicks and keys both end in choose, which emits the path.
 */
#include "doctab/StickerMenuWidget.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <QSvgRenderer>
#include <QTableView>
#include <QVBoxLayout>

namespace {

constexpr int kColumns = 3;
constexpr int kHeaderRowHeight = 30;
constexpr int kStickerRowHeight = 80;
constexpr int kIconSide = 64;

const char kSheet[] =
    "#StickerMenuBK { background: #FFFFFF; }"
    "#StickerTabList { background: #F6F7F9; border: none; border-right: 1px solid #E6E8EB; outline: 0;"
    " padding-top: 6px; }"
    "#StickerTabList::item { height: 34px; padding-left: 14px; color: #262B33; border: none; }"
    "#StickerTabList::item:hover { background: #ECEFF4; }"
    "#StickerTabList::item:selected { background: #E1E9F8; color: #1F6FD1; }"
    "#StickerView { background: #FFFFFF; border: none; outline: 0; }"
    "#StickerView::item { border: none; }"
    "#StickerView::item:hover { background: #EEF2F8; }";

// Thumbnails sit in the middle of their cell; the default delegate would put them at the left.
class CentredIconDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Sticker items have an empty text; group headers have one and keep the default layout.
        if (option->text.isEmpty()) {
            option->decorationAlignment = Qt::AlignCenter;
            option->decorationPosition = QStyleOptionViewItem::Top;
            option->displayAlignment = Qt::AlignCenter;
        }
    }
};

// Accepts a single path component only. Names come from the JSON file and are joined into paths,
// so separators, "." and ".." would lead to another folder.
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

// Where an existing path really lies; empty for a path that does not exist.
bool staysInside(const QString& path, const QString& root)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    // The added slash keeps a sibling out: with root "/data/stickers", "/data/stickers2/a.png"
    // does not match. Root must already be canonical. A path that does not exist passes, as it has
    // no real location to compare.
    return real.isEmpty() || real.startsWith(root + QLatin1Char('/'));
}

// Draws at the screen's real pixel size: at a ratio of 1.5 the side is 96 pixels, and setting the
// ratio on the pixmap makes it show as 64 again. An SVG that cannot be read gives a transparent
// square; an unreadable PNG or another file type gives a null pixmap.
QPixmap drawThumbnail(const QString& path)
{
    const qreal ratio = qApp->devicePixelRatio();
    const int side = qRound(kIconSide * ratio);
    QPixmap pixmap;
    if (path.endsWith(QLatin1String("svg"), Qt::CaseInsensitive)) {
        pixmap = QPixmap(side, side);
        pixmap.fill(Qt::transparent);
        QSvgRenderer renderer(path);
        if (renderer.isValid()) {
            QPainter painter(&pixmap);
            renderer.render(&painter);
        }
    } else if (path.endsWith(QLatin1String("png"), Qt::CaseInsensitive)) {
        const QImage image(path);
        if (!image.isNull())
            pixmap = QPixmap::fromImage(image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    if (!pixmap.isNull())
        pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

} // namespace

StickerMenuWidget::StickerMenuWidget(QWidget* parent) : QWidget(parent), m_library(libraryFolder())
{
    setupUi();
    // Comes after setupUi because the groups go straight into the list, model and view made there.
    loadConfig();
}

QString StickerMenuWidget::libraryFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/stickers");
}

// Checks the names as text first, then the folder and the file with links resolved. The result is
// the path as joined, not the resolved one. A missing library has no canonical path and gives an
// empty result.
QString StickerMenuWidget::stickerPath(const QString& library, const QString& group, const QString& file)
{
    if (!isPlainName(group) || !isPlainName(file))
        return {};
    const QString root = QFileInfo(library).canonicalFilePath();
    const QString folder = QStringLiteral("%0/%1").arg(library, group);
    // One arg call with all parts fills the markers in a single pass, so a percent sign in a name
    // is not taken for a marker.
    const QString path = QStringLiteral("%0/%1/%2").arg(library, group, file);
    if (root.isEmpty() || !staysInside(folder, root) || !staysInside(path, root))
        return {};
    return path;
}

void StickerMenuWidget::setupUi()
{
    setObjectName(QStringLiteral("StickerMenuWidget"));
    setFixedSize(412, 438);
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* background = new QWidget(this);
    background->setObjectName(QStringLiteral("StickerMenuBK"));
    background->setAttribute(Qt::WA_StyledBackground);
    outer->addWidget(background);
    auto* row = new QHBoxLayout(background);
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);

    m_groupList = new QListWidget(background);
    m_groupList->setObjectName(QStringLiteral("StickerTabList"));
    m_groupList->setFixedWidth(160);
    // A click on a group leaves the keyboard focus with the pictures.
    m_groupList->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_groupList);

    m_model = new QStandardItemModel(0, kColumns, this);
    m_view = new QTableView(background);
    m_view->setObjectName(QStringLiteral("StickerView"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(new CentredIconDelegate(m_view));
    m_view->horizontalHeader()->hide();
    m_view->verticalHeader()->hide();
    // Rows keep the heights set for them in addGroups and addStickerRows.
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->setShowGrid(false);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setIconSize(QSize(kIconSide, kIconSide));
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The keys too: the arrows go over the pictures, Return or Space takes one.
    m_view->setFocusPolicy(Qt::StrongFocus);
    // Return, Enter and Space must be caught before the table handles them; see eventFilter.
    m_view->installEventFilter(this);
    // The three columns take 240 of the 252 pixels that the group list leaves of the fixed width,
    // so no sideways scrolling is needed.
    for (int column = 0; column < kColumns; ++column)
        m_view->setColumnWidth(column, 80);
    row->addWidget(m_view);
    setStyleSheet(QString::fromLatin1(kSheet));

    connect(m_groupList, &QListWidget::itemClicked, this, &StickerMenuWidget::onGroupClicked);
    connect(m_view, &QTableView::clicked, this, &StickerMenuWidget::choose);
}

void StickerMenuWidget::choose(const QModelIndex& index)
{
    const QString path = index.data(Qt::UserRole).toString();
    // The menu is reused, so the selection is cleared for the next opening. The current cell
    // stays, and showEvent starts from it again.
    m_view->clearSelection();
    emit ToStickerSelected(path);
}

void StickerMenuWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Opened from the keyboard, the menu's keys go to the pictures, the first one current.
    if (!m_view->currentIndex().data(Qt::UserRole).isValid()) {
        // The first row is a group header without a path, so the search goes down column 0 to the
        // first sticker. Column 0 is enough because sticker rows fill from the left.
        for (int row = 0; row < m_model->rowCount(); ++row) {
            if (const QStandardItem* item = m_model->item(row, 0); item && item->data(Qt::UserRole).isValid()) {
                m_view->setCurrentIndex(item->index());
                break;
            }
        }
    }
    m_view->setFocus(Qt::PopupFocusReason);
}

bool StickerMenuWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            const QModelIndex current = m_view->currentIndex();
            if (current.data(Qt::UserRole).isValid())
                choose(current);
            // The key is consumed on a header or empty cell too, where nothing is chosen.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void StickerMenuWidget::loadConfig()
{
    const QString fileName = m_library + QStringLiteral("/stickers.json");
    qInfo() << "load sticker config file:" << fileName;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "Cannot load sticker config file:" << file.errorString();
        return;
    }
    // Text that is not valid JSON, or whose top level is not an array, gives an empty array here,
    // and the picker stays without groups.
    const QJsonArray groups = QJsonDocument::fromJson(file.readAll()).array();
    file.close();
    addGroups(groups);
}

// Each element looks like {"Faces": ["a.png", "b.png"]} or {"Faces": "*"}. Rows are only appended,
// so a header row number stored earlier stays right. With four accepted files in the first group,
// its header is row 0, its pictures fill rows 1 and 2, and the next header is row 3.
void StickerMenuWidget::addGroups(const QJsonArray& groups)
{
    for (const QJsonValue& element : groups) {
        const QJsonObject object = element.toObject();
        if (object.isEmpty())
            continue;
        // One member per group is expected; any further members are ignored.
        const QString name = object.begin().key();
        // The name doubles as the folder name below the library, so it must pass before it is
        // used.
        if (!isPlainName(name)) {
            qWarning() << "sticker group name refused:" << name;
            continue;
        }
        const int header = m_model->rowCount();
        auto* headerItem = new QStandardItem(name);
        // Enabled but not selectable: a click on a header is still reported, and choose then emits
        // an empty path.
        headerItem->setFlags(Qt::ItemIsEnabled);
        QFont font = headerItem->font();
        font.setBold(true);
        headerItem->setFont(font);
        headerItem->setForeground(QColor(0x5A, 0x64, 0x72));
        // The row must exist before its height and span can be set.
        m_model->appendRow(headerItem);
        m_view->setRowHeight(header, kHeaderRowHeight);
        m_view->setSpan(header, 0, 1, kColumns);

        auto* listItem = new QListWidgetItem(name, m_groupList);
        listItem->setData(Qt::UserRole, header);
        addStickerRows(groupFiles(name, object.begin().value()), name, m_model->rowCount());
    }
}

QStringList StickerMenuWidget::groupFiles(const QString& group, const QJsonValue& value) const
{
    QStringList files;
    if (value.isArray()) {
        // Going through a variant turns a number such as 12 into the name "12"; null becomes an
        // empty text, which stickerPath refuses later.
        for (const QJsonValue& file : value.toArray())
            files << file.toVariant().toString();
    } else if (value.isString()) {
        if (value.toString() == QLatin1String("*")) {
            const QDir folder(QStringLiteral("%0/%1").arg(m_library, group));
            // The star takes PNG files only, in whatever order the folder gives them; SVG stickers
            // have to be listed by name. Any other text yields an empty group.
            files = folder.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Unsorted);
        }
    } else {
        qWarning() << "cannot load stickers group:" << group;
    }
    return files;
}

void StickerMenuWidget::addStickerRows(const QStringList& files, const QString& group, int firstRow)
{
    // Counts accepted files only, so a refused one leaves no gap. With firstRow 1, the fifth
    // accepted file has placed 4 and goes to row 1 + 4 / 3 = 2, column 4 % 3 = 1.
    int placed = 0;
    for (const QString& file : files) {
        const QString path = stickerPath(m_library, group, file);
        if (path.isEmpty()) {
            qWarning() << "sticker refused:" << group << file;
            continue;
        }
        const int row = firstRow + placed / kColumns;
        const int column = placed % kColumns;
        ++placed;
        // Grows the model before the height is set, since a height for a row that does not exist
        // is lost.
        if (m_model->rowCount() < row + 1)
            m_model->setRowCount(row + 1);
        m_view->setRowHeight(row, kStickerRowHeight);
        // A picture that could not be drawn still takes its cell and can be chosen; just its icon
        // is empty.
        auto* item = new QStandardItem(QIcon(drawThumbnail(path)), QString());
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setData(path, Qt::UserRole);
        // A picture is named by its file: "smile.svg" reads "Smile" (its tip too).
        QString name = QFileInfo(file).completeBaseName().replace(QLatin1Char('_'), QLatin1Char(' '))
                           .replace(QLatin1Char('-'), QLatin1Char(' '));
        // A file called ".svg" has an empty base name, and there is no first letter to change.
        if (!name.isEmpty())
            name[0] = name.at(0).toUpper();
        item->setData(name, Qt::AccessibleTextRole);
        item->setData(name, Qt::ToolTipRole);
        m_model->setItem(row, column, item);
    }
}

void StickerMenuWidget::onGroupClicked(QListWidgetItem* item)
{
    // The row stored by addGroups, which puts the group's header at the top as far as the table
    // can scroll.
    const int header = item->data(Qt::UserRole).toInt();
    m_view->scrollTo(m_model->index(header, 0), QAbstractItemView::PositionAtTop);
}
