/*
 * Shows a list of files under a column header, switches it between rows and cards, and offers a
 * context menu for each file. The header exists from construction, while the list arrives later
 * through setListView, so code that uses the list checks for it first. Width changes pass through
 * one function that keeps the header labels and the list's hidden-column bits in step. Menu
 * entries either emit a signal for the owner to act on, such as delete or star, or act directly,
 * as rename, upload and download do.
 */
#include "mainwindow/BaseFileView.h"

#include "app/CoreHelpers.h"
#include "app/GaDealer.h"
#include "app/GuiUtil.h"
#include "app/ToolUtil.h"
#include "cloud/CloudManager.h"
#include "mainwindow/BaseListDelegate.h"
#include "widgets/MenuStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int Folder = 1;
const QString Images = QStringLiteral(":/homePage/img/homePage/");

// One usage event per switch, however many pages switch together.
void sendModeEvent(bool icon)
{
    // Each mode has its own flag, so three pages switching to cards together send one event, yet a
    // switch back to the list within the same 200 ms is still counted.
    static bool iconSent = false;
    static bool listSent = false;
    bool& sent = icon ? iconSent : listSent;
    if (sent)
        return;
    sent = true;
    // Capturing by reference is sound here because both flags are static and outlive the timer.
    // The reset needs a running event loop; without one the mode would stay muted.
    QTimer::singleShot(200, [&sent] { sent = false; });
    GaDealer::instance()->sendEvent(QStringLiteral("HomePage"),
                                    icon ? QStringLiteral("ThumbnailView") : QStringLiteral("ListView"), {});
}

// Replaces only the first entry of the open context and keeps the rest. An empty list gets a
// placeholder first, so that index 0 exists.
void setOpenSource(const QString& source)
{
    QStringList context = GaDealer::instance()->openContext();
    if (context.isEmpty())
        context.append(QString());
    context[0] = source;
    GaDealer::instance()->setOpenContext(context);
}

} // namespace

BaseFileView::BaseFileView(int pageKind, QWidget* parent) : QWidget(parent), m_pageKind(pageKind)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_header = createHeader();
    m_layout->addWidget(m_header);
}

QWidget* BaseFileView::createHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("headerView"));
    header->setFixedHeight(44);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto label = [header](const QString& text) {
        auto* l = new QLabel(text, header);
        l->setObjectName(QStringLiteral("headerLabel"));
        return l;
    };
    // The name and location titles may be cut; they must not keep a narrow page from hiding
    // its date and size columns.
    auto stretching = [&label](const QString& text) {
        QLabel* l = label(text);
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        return l;
    };
    layout->addSpacing(16);
    layout->addWidget(stretching(tr("Name")));
    layout->addSpacing(84);
    layout->addWidget(stretching(tr("Location")));
    m_dateLabel = label(tr("Opened"));
    m_dateLabel->setFixedWidth(140);
    layout->addWidget(m_dateLabel);
    m_sizeLabel = label(tr("Size"));
    m_sizeLabel->setFixedWidth(120);
    layout->addWidget(m_sizeLabel);
    layout->addSpacing(14);
    return header;
}

void BaseFileView::setListView(QListView* view)
{
    m_listView = view;
    m_layout->addWidget(view);
}

void BaseFileView::setDateHeaderText(const QString& text)
{
    m_dateLabel->setText(text);
}

void BaseFileView::setViewMode(bool icon)
{
    m_header->setVisible(!icon);
    if (m_listView) {
        // Wrapping is not set here: unless set explicitly, QListView takes it from the view mode,
        // so cards wrap into lines and rows do not.
        m_listView->setViewMode(icon ? QListView::IconMode : QListView::ListMode);
        m_listView->setFlow(icon ? QListView::LeftToRight : QListView::TopToBottom);
        m_listView->setSpacing(icon ? 20 : 0);
        // Icon mode lets the view choose these; the file lists keep their own.
        m_listView->setMovement(QListView::Static);
        m_listView->setResizeMode(QListView::Adjust);
    }
    // The page may have been resized while it showed cards.
    if (!icon)
        hideColumnsFor(width());
    sendModeEvent(icon);
}

// Keeps the hidden columns as a bit mask in a dynamic property of the list; an unset property
// reads as 0. With bits 1 and 2, hiding 2 while 1 is hidden stores 3, and showing 1 again stores
// 2. Readers must use the property name exactly as spelled here.
void BaseFileView::setHiddenColumn(int bit, bool hidden)
{
    if (!m_listView)
        return;
    const int bits = m_listView->property("hideCloumn").toInt();
    const int next = hidden ? bits | bit : bits & ~bit;
    if (next != bits) {
        m_listView->setProperty("hideCloumn", next);
        // Changing a dynamic property does not repaint the view by itself. The comparison above
        // spares a repaint on each resize step that crosses no limit.
        m_listView->viewport()->update();
    }
}

void BaseFileView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Cards have no columns, so the work is skipped; setViewMode catches up on the return to rows.
    // Without a list the header labels are still adjusted.
    if (m_listView && m_listView->viewMode() != QListView::ListMode)
        return;
    hideColumnsFor(event->size().width());
}

// Size goes first, then date: at 560 both show, at 500 only the date, at 419 neither. Each limit
// is applied to the header label and the list together, or titles and cells would disagree.
void BaseFileView::hideColumnsFor(int w)
{
    m_dateLabel->setVisible(w > 419);
    setHiddenColumn(BaseListDelegate::DateColumn, w <= 419);
    m_sizeLabel->setVisible(w > 559);
    setHiddenColumn(BaseListDelegate::SizeColumn, w <= 559);
}

// The menu has no parent, so the caller owns it. The actions hold their own copy of info but also
// a plain pointer to this page, so the menu must not outlive the page.
QMenu* BaseFileView::createMenu(const CloudFilePropInfo& info, const QModelIndex& index)
{
    auto* menu = new QMenu;
    menu->setObjectName(QStringLiteral("homePageMenu"));
    auto* style = new MenuStyle;
    // QWidget::setStyle does not take ownership; parenting the style to the menu frees it along
    // with the menu.
    style->setParent(menu);
    menu->setStyle(style);
    menu->setWindowFlag(Qt::NoDropShadowWindowHint);
    menu->setMinimumWidth(136);

    auto add = [menu](const QString& text, const QString& icon, auto&& run) {
        QAction* action = menu->addAction(GuiUtil::icon(Images + icon), text);
        QObject::connect(action, &QAction::triggered, menu, run);
    };
    const bool cloud = !info.fileId.isEmpty();
    auto open = [this, info] {
        // Set before the signal, so that directly connected slots already see the new source.
        setOpenSource(QStringLiteral("FromMoreClick"));
        emit openFile(info);
    };
    auto remove = [this, info] { emit deleteFile(info); };
    auto star = [this, info] { emit starFile(info); };
    auto pin = [this, info] { emit inTopFile(info); };
    auto reveal = [info] {
        GaDealer::instance()->sendEvent(QStringLiteral("HomePage"), QStringLiteral("LocalFileOption"),
                                        QStringLiteral("OpenLocation"));
        ToolUtil::revealInExplorer(info.localPath);
    };
    // The list or its model may change while the menu is open. The QPointer turns null if the view
    // is destroyed, and the persistent index follows its row or becomes invalid once the row is
    // removed, in which case rename does nothing.
    QPointer<QListView> view = m_listView;
    const QPersistentModelIndex row(index);
    auto rename = [view, row] {
        if (view && row.isValid())
            view->edit(row);
    };
    auto unlist = [this, info] { emit removeRecentRecord(info); };
    auto upload = [info] { CloudManager::instance()->chooseUploadDir({info.localPath}); };
    auto download = [this, info] { this->download(info); };

    const QString openText = tr("Open");
    const QString openIcon = QStringLiteral("rightPress_open.svg");
    const QString renameText = tr("Rename");
    const QString renameIcon = QStringLiteral("rightPress_rename.svg");
    const QString deleteText = tr("Delete");
    const QString deleteIcon = QStringLiteral("rightPress_delete.svg");
    const QString starText = info.starred ? tr("Unstar") : tr("Star");
    const QString starIcon = QStringLiteral("rightPress_star.svg");
    const QString downloadText = tr("Download");
    const QString downloadIcon = QStringLiteral("download.svg");

    // Folders on this page get only open, rename and delete. On other pages the file id decides:
    // entries with one can be downloaded, those without can be pinned, located on disk or
    // uploaded.
    if (m_pageKind == CloudPage) {
        add(openText, openIcon, open);
        if (info.kind != Folder) {
            add(starText, starIcon, star);
            add(downloadText, downloadIcon, download);
        }
        add(renameText, renameIcon, rename);
        add(deleteText, deleteIcon, remove);
        return menu;
    }
    add(openText, openIcon, open);
    if (!cloud)
        add(info.pinned ? tr("Unpin") : tr("Pin"), QStringLiteral("rightPress_top.svg"), pin);
    add(starText, starIcon, star);
    if (cloud) {
        add(downloadText, downloadIcon, download);
    } else {
        add(tr("Open Directory Location"), QStringLiteral("rightPress_openPath.svg"), reveal);
        add(tr("Upload to My Cloud"), QStringLiteral("cloud.png"), upload);
    }
    add(renameText, renameIcon, rename);
    if (m_pageKind == RecentPage)
        add(tr("Remove from List"), QStringLiteral("rightPress_remove.svg"), unlist);
    add(deleteText, deleteIcon, remove);
    return menu;
}

void BaseFileView::onOptionItem(CloudFilePropInfo cloudFileInfo, QPoint point, QModelIndex index)
{
    if (!m_listView)
        return;
    // exec blocks until the menu closes, and the chosen action runs inside it, so the menu is
    // still alive for its handlers and is freed on return.
    std::unique_ptr<QMenu> menu(createMenu(cloudFileInfo, index));
    menu->exec(m_listView->viewport()->mapToGlobal(point));
}

void BaseFileView::download(const CloudFilePropInfo& info)
{
    const QString folder = selectDirectory(nullptr, {}, QFileDialog::ShowDirsOnly);
    // An empty folder ends here, before the usage event, so only downloads that reach the request
    // are counted.
    if (folder.isEmpty())
        return;
    GaDealer::instance()->sendEvent(QStringLiteral("HomePage"), QStringLiteral("CloudFileOption"),
                                    QStringLiteral("Download"));
    CloudManager::instance()->requestFileUrl(info, folder);
}
