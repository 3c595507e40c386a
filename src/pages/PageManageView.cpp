/*
 * Runs the page grid: it builds a tile per page, tracks which are selected, and turns menu, key
 * and hover-bar actions into page operations. The operations go out through the base class, the
 * controller or a task; the grid itself follows when document messages reach notify, which
 * inserts, removes, renumbers and refreshes tiles. m_items holds the tiles by page index and
 * m_selectionOrder the selected ones in the order they were selected, so code that drops a tile
 * must update both. A rebuild requested while the view is hidden only sets m_stale, and
 * ensureItems does the work once tiles are needed.
 */
#include "pages/PageManageView.h"

#include "app/GaDealer.h"
#include "app/GuiUtil.h"
#include "app/MessageCenter.h"
#include "app/SignalCenter.h"
#include "app/ToolUtil.h"
#include "engine/DocBusinessController.h"
#include "engine/DocExtractTask.h"
#include "engine/PDFDocument.h"
#include "pages/PageFloatWidget.h"
#include "pages/PageManageItem.h"
#include "widgets/MenuStyle.h"
#include "widgets/MessageDialog.h"
#include "widgets/ProcessingWithCancel.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QShowEvent>

#include <algorithm>
#include <functional>

namespace {

void sendEvent(const QString& action, const QString& label)
{
    // Without a dealer instance the event is dropped; the action that sent it goes on.
    if (const auto dealer = GaDealer::instance())
        dealer->sendEvent(QStringLiteral("PageOrganization"), action, label, false);
}

void sendEventList(const QString& action, const QStringList& labels)
{
    if (const auto dealer = GaDealer::instance())
        dealer->sendEventList(QStringLiteral("PageOrganization"), action, labels, false);
}

} // namespace

PageManageView::PageManageView(const QSharedPointer<DocBusinessController>& controller, QWidget* parent)
    : PageOprView(controller)
{
    // The base constructor takes only the controller, so the parent is set afterwards.
    if (parent)
        setParent(parent);
    setObjectName(QStringLiteral("PageManageView"));
    // The zoom steps, as factors of the tile's size at scale 1: a tile 152 wide is about 122 wide
    // at 0.8 and 1216 at 8.0.
    m_zoomLevels = {0.8, 1.0, 2.0, 4.0, 6.0, 8.0};
    m_floatWidget = new PageFloatWidget(this);
    m_floatWidget->hide();
    connect(m_floatWidget, &PageFloatWidget::leftRotate, this, [this](int page) { rotateHovered(page, 1); });
    connect(m_floatWidget, &PageFloatWidget::rightRotate, this, [this](int page) { rotateHovered(page, 2); });
    connect(m_floatWidget, &PageFloatWidget::deltePage, this, [this](int page) {
        // The same lambda is run here when the permission is granted and handed to the check as
        // its callback, so both ways delete the page the bar stood over at the click, even if the
        // bar has moved on since.
        const auto remove = [this, page] { deletePages({page}, QStringLiteral("FromRightClick")); };
        if (m_controller->permissions().permissionGranted(PermissionOperation::ManagePages, this, remove))
            remove();
    });
    createMenus();
    if (const QSharedPointer<SignalCenter> hub = m_controller ? m_controller->signalCenter() : nullptr) {
        connect(hub.data(), &SignalCenter::pageExtract, this, [this] {
            sendEvent(QStringLiteral("Extract"), QStringLiteral("FromOption"));
            onPageExtract();
        });
    }
    // A new scale moves and resizes the tiles, so the bar would no longer stand over its page.
    connect(this, &PageOprView::scaleChange, m_floatWidget, &QWidget::hide);
    if (m_controller) {
        if (const QSharedPointer<MessageCenter> bus = m_controller->messageCenter())
            bus->registerListener(ovd::AllPageMessages, this);
    }
}

// The scene, a child, would otherwise delete the tiles after this view's members are gone and
// have them report their selection to it.
PageManageView::~PageManageView()
{
    for (PageOprItem* tile : std::as_const(m_items))
        disconnect(tile, nullptr, this, nullptr);
    m_selectionOrder.clear();
}

void PageManageView::createMenus()
{
    m_tileMenu = new QMenu(this);
    m_tileMenu->setStyle(new MenuStyle(m_tileMenu));
    m_blankMenu = new QMenu(this);
    m_blankMenu->setStyle(new MenuStyle(m_blankMenu));
    const auto icon = [](const char* name) {
        return GuiUtil::icon(QStringLiteral(":/img/PageManage/") + QLatin1String(name));
    };
    QAction* extract = m_tileMenu->addAction(icon("pageExtract.svg"), QStringLiteral("Extract"));
    extract->setObjectName(QStringLiteral("extractAction"));
    QAction* crop = m_tileMenu->addAction(icon("pageManageCrop.svg"), QStringLiteral("Crop"));
    m_tileMenu->addSeparator();
    QAction* remove = m_tileMenu->addAction(icon("pageDelete.svg"), QStringLiteral("Delete"));
    m_tileMenu->addSeparator();
    QAction* left = m_tileMenu->addAction(icon("pageLeftRotate.svg"), QStringLiteral("Rotate Anticlockwise"));
    QAction* right = m_tileMenu->addAction(icon("pageRightRotate.svg"), QStringLiteral("Rotate Clockwise"));
    m_tileMenu->addSeparator();
    QAction* print = m_tileMenu->addAction(icon("pageManagePrint.svg"), QStringLiteral("Print"));
    m_tileMenu->addSeparator();
    // The two zoom actions belong to the view and are shared by both menus, so enabling or
    // disabling one takes effect in both.
    m_enlargeAction = new QAction(icon("pageZoomIn.svg"), QStringLiteral("Enlarge Page Thumbnails"), this);
    m_reduceAction = new QAction(icon("pageZoomOut.svg"), QStringLiteral("Reduce Page Thumbnails"), this);
    m_tileMenu->addAction(m_enlargeAction);
    m_tileMenu->addAction(m_reduceAction);
    m_blankMenu->addAction(m_enlargeAction);
    m_blankMenu->addAction(m_reduceAction);

    connect(extract, &QAction::triggered, this, [this] {
        sendEvent(QStringLiteral("Extract"), QStringLiteral("FromRightClick"));
        onPageExtract();
    });
    connect(crop, &QAction::triggered, this, &PageManageView::cropFromMenu);
    connect(remove, &QAction::triggered, this, [this] { onDeletePages(false); });
    connect(left, &QAction::triggered, this, [this] { rotateFromMenu(1); });
    connect(right, &QAction::triggered, this, [this] { rotateFromMenu(2); });
    connect(print, &QAction::triggered, this, &PageManageView::printSelectedPages);
    connect(m_enlargeAction, &QAction::triggered, this, &PageManageView::slotZoominClicked);
    connect(m_reduceAction, &QAction::triggered, this, &PageManageView::slotZoomoutClicked);
}

void PageManageView::createItems()
{
    // Cleared before the work starts: the signal emitted at the end may lead a receiver to ask for
    // tiles, and ensureItems would then start a second rebuild inside this one.
    m_stale = false;
    m_selectionOrder.clear();
    // Tiles must be cut off from the view before they are deleted, so that none of them can report
    // a selection change while the lists are being emptied.
    for (PageOprItem* tile : std::as_const(m_items))
        disconnect(tile, nullptr, this, nullptr);
    // This pointer may refer to one of the tiles about to be deleted.
    m_pressedItem = nullptr;
    qDeleteAll(m_items);
    m_items.clear();
    // With no controller or no document the count is 0 and the grid ends up empty.
    const int count = m_controller && m_controller->document() ? m_controller->document()->pageCount() : 0;
    for (int i = 0; i < count; ++i)
        addTile(i);
    // Brings the new tiles to the zoom the grid already had.
    setTileScale(m_scale, true);
    emit itemSelectChange(0);
}

void PageManageView::requestRebuild()
{
    // Several requests made while the view is hidden cost one rebuild, done by showEvent or by the
    // first call that needs the tiles.
    m_stale = true;
    if (isVisible())
        createItems();
}

void PageManageView::ensureItems() const
{
    // Const getters call this too, so the late build has to cast the const away; to callers the
    // result looks as if the tiles had been there from the start.
    if (m_stale)
        const_cast<PageManageView*>(this)->createItems();
}

void PageManageView::showEvent(QShowEvent* event)
{
    PageOprView::showEvent(event);
    ensureItems();
}

PageManageItem* PageManageView::addTile(int pageIndex)
{
    auto* tile = new PageManageItem(pageIndex, this);
    // Both connections are made before the tile is returned, so a caller can select it at once and
    // have it counted in m_selectionOrder.
    connect(tile, &PageManageItem::itemDoubleClick, this, &PageManageView::onItemDoubleClicked);
    connect(tile, &PageManageItem::itemSelectChange, this, [this, tile] { onTileSelectChange(tile); });
    scene()->addItem(tile);
    // The position in m_items is the page index. An index past the end is clamped to an append:
    // with 5 tiles, 9 becomes 5. Tiles behind the new one keep their old numbers until the caller
    // renumbers them.
    m_items.insert(std::clamp<qsizetype>(pageIndex, 0, m_items.size()), tile);
    return tile;
}

void PageManageView::removeTile(int pageIndex)
{
    // An index without a tile is ignored. Removing a tile shifts the later ones down by one, so a
    // caller with several indexes must go from the highest to the lowest and renumber afterwards.
    PageOprItem* tile = tileAt(pageIndex);
    if (!tile)
        return;
    // From here on the tile can't report to the view, so its entry in m_selectionOrder has to be
    // taken out by hand.
    disconnect(tile, nullptr, this, nullptr);
    m_selectionOrder.removeAll(static_cast<PageManageItem*>(tile));
    if (m_pressedItem == tile)
        m_pressedItem = nullptr;
    // The tile leaves the scene and the list at once, but its memory is freed only when control
    // returns to the event loop, so an event handler of the tile that is still running can finish.
    scene()->removeItem(tile);
    m_items.removeAt(pageIndex);
    tile->deleteLater();
}

void PageManageView::onTileSelectChange(PageManageItem* tile)
{
    if (tile->isSelected()) {
        // Keeps a tile from being listed twice, which would make the emitted count too high.
        if (!m_selectionOrder.contains(tile))
            m_selectionOrder.append(tile);
    } else {
        m_selectionOrder.removeAll(tile);
    }
    emit itemSelectChange(int(m_selectionOrder.size()));
}

QList<PageManageItem*> PageManageView::selectedPageItems() const
{
    ensureItems();
    return m_selectionOrder;
}

QList<PageManageItem*> PageManageView::pageItems() const
{
    ensureItems();
    QList<PageManageItem*> tiles;
    tiles.reserve(m_items.size());
    // The cast relies on addTile being the place where tiles enter m_items, and it creates only
    // PageManageItem objects.
    for (PageOprItem* tile : m_items)
        tiles.append(static_cast<PageManageItem*>(tile));
    return tiles;
}

void PageManageView::clearTileSelection()
{
    // Each tile deselected here reports through onTileSelectChange, so listeners may see the count
    // fall step by step. The final 0 is emitted even if nothing was selected.
    scene()->clearSelection();
    m_selectionOrder.clear();
    emit itemSelectChange(0);
}

void PageManageView::onPageSelectFinished(QList<int> pageIndexes)
{
    ensureItems();
    // The given pages replace the old selection. They are selected in list order, which therefore
    // becomes the selection order, and indexes without a tile are skipped.
    clearTileSelection();
    for (int index : std::as_const(pageIndexes)) {
        if (PageOprItem* tile = tileAt(index)) {
            tile->setSelected(true);
            tile->update();
        }
    }
}

void PageManageView::onItemDoubleClicked(int index)
{
    m_floatWidget->hide();
    emit sigViewChange(index);
}

void PageManageView::slotZoominClicked()
{
    zoomIn();
}

void PageManageView::slotZoomoutClicked()
{
    zoomOut();
}

// ---- deleting, rotating, printing, cropping -----------------------------------------------------

void PageManageView::onDeletePages(bool isFromOption)
{
    // The callback repeats the whole call, so the selection is read when it runs and not when
    // permission was first asked for.
    if (!m_controller->permissions().permissionGranted(PermissionOperation::ManagePages, this,
                                                       [this, isFromOption] { onDeletePages(isFromOption); }))
        return;
    deletePages(selectedPageIndexes(), isFromOption ? QStringLiteral("FromOption") : QStringLiteral("FromRightClick"));
}

void PageManageView::deletePages(const QList<int>& pages, const QString& label)
{
    auto* dialog = new MessageDialog;
    // At least one page must remain: deleting 2 of 3 pages asks for confirmation, while 3 of 3
    // only gets a notice without a Cancel button.
    if (pages.size() < m_items.size()) {
        dialog->setContent(tr("Do you want to delete the selected page(s)? If undone, some formatting may not be restored."),
                           MessageDialog::Warn);
        // The answer acts only on a view that is still there.
        connect(dialog, &BaseModalDialog::finished, this, [this, pages, label](int code) {
            if (code != MessageDialog::Confirmed)
                return;
            sendEvent(QStringLiteral("DeletePage"), label);
            removePages(pages);
        });
    } else {
        dialog->setContent(tr("Cannot delete all pages."), MessageDialog::Warn);
        dialog->hideCancelButton();
    }
    // open() returns at once, which is why the handler above holds its own copies of the page list
    // and the label.
    dialog->open();
}

void PageManageView::rotateFromMenu(int direction)
{
    // Direction 1 is anticlockwise and 2 clockwise, the same values the hover bar's handlers pass.
    sendEventList(QStringLiteral("RotatePage"),
                  {direction == 1 ? QStringLiteral("AntiClockwise") : QStringLiteral("Clockwise"),
                   QStringLiteral("FromRightClick")});
    rotatePagesChecked(selectedPageIndexes(), direction);
}

// The bar turns the page it stands over, whatever else is selected.
void PageManageView::rotateHovered(int pageIndex, int direction)
{
    rotatePagesChecked({pageIndex}, direction);
}

void PageManageView::printSelectedPages()
{
    // The pages go out in the order they were selected, not by number: selecting page 5 and then
    // page 2 gives the indexes 4, 1.
    QList<int> pages;
    for (const PageManageItem* tile : selectedPageItems())
        pages.append(tile->pageIndex());
    m_controller->printRoute().printPages(pages);
}

void PageManageView::cropFromMenu()
{
    sendEvent(QStringLiteral("CropPage"), QStringLiteral("FromRightClick"));
    // The bar is a window of its own and would otherwise stay above the grid when cropping begins.
    m_floatWidget->hide();
    emit sigBeginCrop(false);
    emit sigBeginCrop(true);
}

// ---- extraction -------------------------------------------------------------------------------

void PageManageView::onPageExtract()
{
    if (!m_controller->permissions().permissionGranted(PermissionOperation::ExtractPages, this,
                                                       [this] { onPageExtract(); }))
        return;
    ensureItems();
    // The dialog is created on first use and kept, so these connections are made once; making them
    // on each call would run the slots several times. They work both ways: the grid reports its
    // selection count to the dialog, and the dialog's page choice becomes the grid's selection.
    if (!m_extractDialog) {
        m_extractDialog = QSharedPointer<PageExtractWidget>::create(m_controller);
        connect(this, &PageManageView::itemSelectChange, m_extractDialog.data(), &PageExtractWidget::onItemSelectChange);
        connect(m_extractDialog.data(), &PageExtractWidget::pageSelectFinished, this,
                &PageManageView::onPageSelectFinished);
        // Queued: the extraction starts once the dialog has closed.
        connect(m_extractDialog.data(), &PageExtractWidget::extractPages, this, &PageManageView::onExtractPages,
                Qt::QueuedConnection);
    }
    // The preset must come before exec(), which doesn't return until the dialog is closed.
    m_extractDialog->setSelectedPages(selectedPageIndexes());
    m_extractDialog->exec();
}

void PageManageView::onExtractPages(PageExtractParam param)
{
    // The grid's current selection decides which pages are extracted; a list that came with the
    // options is overwritten.
    param.pageIndexes = selectedPageIndexes();
    if (param.separateFiles) {
        param.folder = QFileDialog::getExistingDirectory(this, tr("Select Floder"), QString(), QFileDialog::ShowDirsOnly);
        // An empty path means the folder choice was cancelled, and the extraction is dropped
        // without a message.
        if (param.folder.isEmpty())
            return;
    }
    startExtraction(param);
}

void PageManageView::startExtraction(const PageExtractParam& param)
{
    auto request = QSharedPointer<DocExtractReqParam>::create();
    request->document = m_controller->documentToken();
    request->pageIndexes = param.pageIndexes;
    request->separateFiles = param.separateFiles;
    request->deleteAfter = param.deleteAfter;
    request->folder = param.folder;
    auto* task = new DocExtractTask(request);
    // Connected before the task is handed over, so that its result can't arrive unheard.
    connect(task, &DocExtractTask::finishTask, this, &PageManageView::onExtractFinished);
    m_controller->addTask(AbstractTask::wrap(task));
}

// Only a written file counts: a failed write keeps the pages and says so.
void PageManageView::onExtractFinished(DocExtractRspParam param)
{
    if (param.outputPath.isEmpty() || !QFileInfo::exists(param.outputPath)) {
        MessageDialog::tell(tr("Failed to extract the pages."), MessageDialog::Error);
        return;
    }
    sendEvent(QStringLiteral("Extract"), QStringLiteral("Success"));
    // The view may have gone stale while the task ran, and the comparison below needs the current
    // number of tiles.
    ensureItems();
    if (param.deleteAfter) {
        // The pages are deleted only if at least one is left over. Otherwise a warning appears,
        // and the extracted file is still shown or opened below.
        if (param.pageIndexes.size() < m_items.size()) {
            removePages(param.pageIndexes);
        } else {
            MessageDialog::tell(tr("Cannot delete all pages."), MessageDialog::Warn);
        }
    }
    if (param.separateFiles)
        ToolUtil::revealInExplorer(param.outputPath);
    else
        m_controller->openInNewTab(param.outputPath, TabStateBit::ExtractedPages);
}

// ---- input ------------------------------------------------------------------------------------

void PageManageView::mousePressEvent(QMouseEvent* event)
{
    // Ctrl and Shift clicks build up a selection, and the bar, which acts on a single page, would
    // be in the way.
    if (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))
        m_floatWidget->hide();
    PageOprView::mousePressEvent(event);
}

void PageManageView::mouseReleaseEvent(QMouseEvent* event)
{
    PageOprView::mouseReleaseEvent(event);
}

void PageManageView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    auto* tile = dynamic_cast<PageManageItem*>(itemAt(pos));
    if (tile && !(event->modifiers() & Qt::ControlModifier) && !m_dragging) {
        // The bar's top left corner goes 100 left of and 6 above the tile's top right corner. The
        // bar is 108 wide with a frame inset by 12 and 10, so the visible frame ends 4 short of
        // the tile's right edge and starts 4 below its top.
        const QPoint corner = mapFromScene(tile->mapToScene(tile->boundingRect().topRight())) - QPoint(100, 6);
        const QRectF visible = mapToScene(viewport()->rect()).boundingRect();
        // The bar is placed only if that corner lies inside the viewport, so a tile scrolled
        // partly out at the top doesn't bring it up outside the grid.
        if (visible.contains(mapToScene(corner))) {
            m_floatWidget->setPageIndex(tile->pageIndex());
            // The bar is a top-level window, so its position must be in screen coordinates.
            m_floatWidget->move(viewport()->mapToGlobal(corner));
            m_floatWidget->show();
        }
    }
    // Leaving the tiles for blank space, or starting a drag, takes the bar away.
    if (m_floatWidget->isVisible() && (!tile || m_dragging))
        m_floatWidget->hide();
    PageOprView::mouseMoveEvent(event);
}

void PageManageView::wheelEvent(QWheelEvent* event)
{
    m_floatWidget->hide();
    PageOprView::wheelEvent(event);
}

void PageManageView::keyPressEvent(QKeyEvent* event)
{
    PageOprView::keyPressEvent(event);
    // Delete without a selection does nothing, so no confirmation appears for an empty list.
    if (event->key() == Qt::Key_Delete && !selectedPageIndexes().isEmpty())
        onDeletePages(false);
}

void PageManageView::resizeEvent(QResizeEvent* event)
{
    m_floatWidget->hide();
    PageOprView::resizeEvent(event);
}

void PageManageView::hideEvent(QHideEvent* event)
{
    m_floatWidget->hide();
    PageOprView::hideEvent(event);
}

void PageManageView::contextMenuEvent(QContextMenuEvent* event)
{
    m_floatWidget->hide();
    PageOprView::contextMenuEvent(event);
    // Updated just before a menu opens, since the scale may have changed since the last time.
    m_enlargeAction->setEnabled(!isMaxScale());
    m_reduceAction->setEnabled(!isMinScale());
    if (QGraphicsItem* item = itemAt(event->pos())) {
        // A click on a tile outside the selection starts a new one, unless Ctrl adds to it.
        if (!item->isSelected() && !(event->modifiers() & Qt::ControlModifier))
            clearTileSelection();
        // Selected before the menu opens, because its actions work on the selection. A right click
        // on one of three selected tiles keeps all three; on a fourth tile it leaves only that
        // one, or all four with Ctrl.
        item->setSelected(true);
        m_tileMenu->popup(event->globalPos());
    } else {
        m_blankMenu->exec(event->globalPos());
    }
}

void PageManageView::drawForeground(QPainter* painter, const QRectF& rect)
{
    PageOprView::drawForeground(painter, rect);
    // The band is drawn over the tiles, and only while one is being dragged. An alpha of 51 out of
    // 255 fills it at 20 percent, so the tiles stay visible through it.
    if (!m_rubberBand)
        return;
    painter->save();
    painter->setPen(QPen(QColor(100, 100, 100), 1, Qt::SolidLine));
    painter->setBrush(QColor(0, 173, 111, 51));
    painter->drawRect(QRectF(m_bandStart, m_bandEnd));
    painter->restore();
}

// ---- document messages --------------------------------------------------------------------------

void PageManageView::refreshRange(int first, const QPair<int, int>& visible)
{
    // Runs to the last tile because inserting or removing a page shifts all pages after it.
    for (int page = first; page < m_items.size(); ++page)
        refreshThumbnail(page, visible);
}

void PageManageView::notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg)
{
    // Tiles still to be made read the document as it is by then.
    if (!msg || m_stale)
        return;
    const QPair<int, int> visible = visiblePageRange();
    const bool after = msg->status == ovd::NotifyMsg::After;
    // A copy, so sorting it below doesn't reorder the message that other listeners may read.
    QList<int> pages = msg->pages;
    // The first two groups change the number of tiles and lay the grid out again; the remaining
    // ones keep the tiles in place and renumber, reselect or refresh them.
    switch (quint32(type)) {
    case 1:
    case 16:
        if (!after || pages.isEmpty())
            break;
        // Ascending order puts each new tile straight at its final index. For pages 2 and 4, the
        // tile at 2 is already in when 4 is inserted, so 4 needs no correction.
        std::sort(pages.begin(), pages.end());
        clearTileSelection();
        for (int page : std::as_const(pages))
            addTile(page)->setSelected(true);
        renumberItems(0, int(m_items.size()) - 1);
        layoutItems();
        // The visible range is asked for again here, because the new layout may have moved other
        // tiles into view since it was read above.
        refreshRange(pages.first(), visiblePageRange());
        break;
    case 2:
    case 32:
        if (!after) {
            // Descending order keeps the remaining indexes valid: for pages 1 and 3, removing 3
            // first leaves tile 1 where it was, whereas removing 1 first would turn 3 into 2.
            std::sort(pages.begin(), pages.end(), std::greater<int>());
            for (int page : std::as_const(pages))
                removeTile(page);
            renumberItems(0, int(m_items.size()) - 1);
            layoutItems();
        } else {
            clearTileSelection();
            // Pages from the lowest removed index on now have other content. After removing 1 and
            // 3, the refresh starts at 1.
            if (!pages.isEmpty())
                refreshRange(*std::min_element(pages.cbegin(), pages.cend()), visible);
        }
        break;
    case 4: {
        clearTileSelection();
        // Sources and targets together give the span affected. With page 1 as source and 4 as
        // target, tiles 1 to 4 are renumbered and refreshed, and tile 4 becomes the selection.
        const QList<int> all = pages + msg->targets;
        if (all.isEmpty())
            break;
        const auto [lo, hi] = std::minmax_element(all.cbegin(), all.cend());
        const int first = *lo;
        const int last = *hi;
        renumberItems(first, last);
        for (int page = first; page <= last; ++page) {
            if (msg->targets.contains(page)) {
                if (PageOprItem* tile = tileAt(page))
                    tile->setSelected(true);
            }
            refreshThumbnail(page, visible);
        }
        break;
    }
    case 8:
        clearTileSelection();
        for (int page : std::as_const(pages)) {
            if (PageOprItem* tile = tileAt(page))
                tile->setSelected(true);
            refreshThumbnail(page, visible);
        }
        break;
    case 256:
    case 512:
    case 1024:
        // These messages leave the selection and the numbering alone.
        for (int page : std::as_const(pages))
            refreshThumbnail(page, visible);
        break;
    default:
        break;
    }
}

void PageManageView::pageWorkWaiting(bool waiting)
{
    // The overlay's cancel callback leads to cancelPageWork, so the user can stop the work being
    // waited for.
    showWaitOverlay(m_waitOverlay, waiting, this, [this] { cancelPageWork(); });
}
