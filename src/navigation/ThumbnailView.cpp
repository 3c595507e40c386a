/*
 * Shows the pages of a document as a strip of tiles and marks on the current tile the part of the
 * page that is visible in the page view. ThumbnailView supplies the header, the zoom buttons and
 * the slider. ThumbGraphics holds the tiles, follows the page view through the signal hub and the
 * page messages, and sends drags of the frame back through the hub. One frame item serves the
 * whole strip: it is a child of the current tile and has to be detached before that tile is
 * deleted.
 */
#include "navigation/ThumbnailView.h"

#include "app/GaDealer.h"
#include "app/GuiUtil.h"
#include "app/MessageCenter.h"
#include "app/SignalCenter.h"
#include "engine/DocBusinessController.h"
#include "engine/PDFDocument.h"
#include "view/DocumentView.h"
#include "widgets/MenuStyle.h"
#include "widgets/MessageDialog.h"
#include "widgets/ProcessingWithCancel.h"

#include <QContextMenuEvent>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionGraphicsItem>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTilesDelayMs = 50;           // after an open, before the tiles are made

void sendEvent(const QString& category, const QString& action, const QString& label)
{
    GaDealer::instance()->sendEvent(category, action, label);
}

} // namespace

// ---- ThumbnailItem

ThumbnailItem::ThumbnailItem(int pageIndex, PageOprView* view) : PageOprItem(pageIndex, view)
{
    // The image area ends at y 172, which leaves 4 units above the page number starting at 176.
    m_tileRect = QRectF(0, 0, 184, 210);
    m_labelRect = QRectF(0, 176, 184, 22);
    m_imageArea = QRectF(36, 12, 110, 160);
}

// True outside the page image alone, because a press on the image moves the visible frame instead.
bool ThumbnailItem::canStartDragAt(const QPointF& point) const
{
    QRectF image;
    fitImageRect(image);
    return !image.contains(point);
}

void ThumbnailItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* /*widget*/)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(QStringLiteral("#F4F5F7")));
    painter->drawRoundedRect(option->rect, 4, 4);
    const QPixmap image = thumbnailImage();
    // Without an image the tile still shows its background and number.
    if (!image.isNull())
        painter->drawPixmap(m_imageRect, image, QRectF(image.rect()));
    const QString number = QString::number(m_pageIndex + 1);
    const QRectF label = labelRect();
    const double advance = painter->fontMetrics().horizontalAdvance(number);
    // A single digit gets 20 units of padding and longer numbers 12. A digit 7 units wide makes a
    // box of 27, which starts at 78.5 in a label 184 wide.
    const double boxWidth = advance + (number.size() == 1 ? 20 : 12);
    painter->setPen(QColor(32, 32, 32));
    painter->drawText(QRectF((label.width() - boxWidth) / 2, label.top(), boxWidth, label.height()), Qt::AlignCenter,
                      number);
    painter->restore();
}

void ThumbnailItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Called, not connected: a connection per tile costs a long document's open.
    if (auto* graphics = qobject_cast<ThumbGraphics*>(m_view))
        graphics->onItemClick(m_pageIndex);
    PageOprItem::mousePressEvent(event);
}

// ---- VisibleItem

VisibleItem::VisibleItem()
{
    // The frame lies over the tile's image and must not become part of the page selection.
    setFlag(QGraphicsItem::ItemIsSelectable, false);
}

void VisibleItem::setBounds(const QSizeF& size)
{
    // Has to come before m_bounds changes, since boundingRect() returns it and the scene would
    // otherwise keep the old area.
    prepareGeometryChange();
    m_bounds = QRectF(QPointF(0, 0), size);
    setRect(m_bounds);
}

// The rectangle is relative to the top left of the page image, not to the tile.
void VisibleItem::setVisibleRect(const QRectF& rect)
{
    m_visibleRect = rect;
    update();
}

QRectF VisibleItem::boundingRect() const
{
    return m_bounds;
}

// Covers the whole image, so itemAt() finds the frame in its clear middle too; contextMenuEvent()
// allows for that.
QPainterPath VisibleItem::shape() const
{
    QPainterPath path;
    path.addRect(m_bounds);
    return path;
}

void VisibleItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* /*option*/, QWidget* /*widget*/)
{
    if (!parentItem())
        return;
    painter->save();
    // With the frame inside the bounds, the exclusive or leaves the part of the image outside it.
    // For bounds of 110 by 160 and a visible part from y 40 to 100, the shade covers 0 to 40 and
    // 100 to 160.
    const QRegion shade = QRegion(m_bounds.toRect()).xored(QRegion(m_visibleRect.toRect()));
    painter->setClipRegion(shade);
    painter->fillRect(m_bounds, QColor(0, 0, 0, 153));
    // The outline lies partly outside the shaded region and would be cut off with the clip still
    // set.
    painter->setClipping(false);
    painter->setPen(QPen(QColor(0, 173, 111), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(m_visibleRect);
    painter->restore();
}

// ---- ThumbGraphics

ThumbGraphics::ThumbGraphics(const QSharedPointer<DocBusinessController>& controller, QWidget* parent)
    : PageOprView(controller)
{
    // The parent is not used; the view gets one when ThumbnailView adds it to its layout.
    Q_UNUSED(parent)
    setObjectName(QStringLiteral("PdfThumbnailView"));
    m_spacing = 12;
    m_marginLeft = m_marginTop = m_marginRight = m_marginBottom = 12;
    // Keep these ascending: ThumbnailView takes the first and the last as the range of its slider.
    m_zoomLevels = {0.8, 0.9, 1.0, 1.2, 1.6, 2.0};
    // Starts without parent or scene; updateVisibleRect() attaches it to a tile.
    m_visibleItem = new VisibleItem();
    if (m_controller) {
        if (const QSharedPointer<SignalCenter> hub = m_controller->signalCenter()) {
            connect(hub.data(), &SignalCenter::ScrollBarValueChanged, this, &ThumbGraphics::updateVisibleRect);
            connect(hub.data(), &SignalCenter::documentViewSizeChange, this, &ThumbGraphics::updateVisibleRect);
            // A new layout, zoom or full screen may leave the scroll bars where they were; the
            // frame is measured again once the page view has laid itself out. The size notice
            // is thinned out while a window resizes, so its last one is followed up too.
            m_frameTimer.setSingleShot(true);
            m_frameTimer.setInterval(kFrameSettleMs);
            connect(&m_frameTimer, &QTimer::timeout, this, &ThumbGraphics::updateVisibleRect);
            // Each start() restarts the timer, so a burst of notices ends in one measurement after
            // the last of them.
            auto later = [this] { m_frameTimer.start(); };
            connect(hub.data(), &SignalCenter::sigChangeViewType, this, later);
            connect(hub.data(), &SignalCenter::sigChangeFitViewType, this, later);
            connect(hub.data(), &SignalCenter::scaleChanged, this, later);
            connect(hub.data(), &SignalCenter::fullScreen, this, later);
            connect(hub.data(), &SignalCenter::documentViewSizeChange, this, later);
        }
        if (const QSharedPointer<MessageCenter> bus = m_controller->messageCenter())
            bus->registerListener(ovd::AllPageMessages, this);
    }
    // Another tile scale changes the size of the page image, so the frame has to be fitted again.
    connect(this, &PageOprView::scaleChange, this, &ThumbGraphics::updateVisibleRect);
    setAttribute(Qt::WA_StaticContents);
    viewport()->setBackgroundRole(QPalette::Base);
    initMenus();
}

ThumbGraphics::~ThumbGraphics()
{
    // The frame may be in the scene as a tile's child or out of it; either way it goes once.
    if (m_visibleItem && !m_visibleItem->scene())
        delete m_visibleItem;
}

void ThumbGraphics::initMenus()
{
    m_pageMenu = new QMenu(this);
    m_pageMenu->setStyle(new MenuStyle(m_pageMenu));
    m_blankMenu = new QMenu(this);
    m_blankMenu->setStyle(new MenuStyle(m_blankMenu));
    QAction* remove = m_pageMenu->addAction(GuiUtil::icon(QStringLiteral(":/img/PageManage/pageDelete.svg")),
                                            QStringLiteral("Delete"));
    m_pageMenu->addSeparator();
    QAction* left = m_pageMenu->addAction(GuiUtil::icon(QStringLiteral(":/img/PageManage/pageLeftRotate.svg")),
                                          QStringLiteral("Rotate Anticlockwise"));
    QAction* right = m_pageMenu->addAction(GuiUtil::icon(QStringLiteral(":/img/PageManage/pageRightRotate.svg")),
                                           QStringLiteral("Rotate Clockwise"));
    m_pageMenu->addSeparator();
    QAction* print = m_pageMenu->addAction(GuiUtil::icon(QStringLiteral(":/img/PageManage/pageManagePrint.svg")),
                                           QStringLiteral("Print"));
    m_pageMenu->addSeparator();
    // Both menus share the two zoom actions, so contextMenuEvent() enables or disables them in one
    // place.
    m_enlargeAction = new QAction(GuiUtil::icon(QStringLiteral(":/img/PageManage/pageZoomIn.svg")),
                                  QStringLiteral("Enlarge Page Thumbnails"), this);
    m_reduceAction = new QAction(GuiUtil::icon(QStringLiteral(":/img/PageManage/pageZoomOut.svg")),
                                 QStringLiteral("Reduce Page Thumbnails"), this);
    m_pageMenu->addAction(m_enlargeAction);
    m_pageMenu->addAction(m_reduceAction);
    m_blankMenu->addAction(m_enlargeAction);
    m_blankMenu->addAction(m_reduceAction);
    // The false marks the context menu as the origin in the usage event.
    connect(remove, &QAction::triggered, this, [this] { onDeletePages(false); });
    connect(left, &QAction::triggered, this, &ThumbGraphics::rotateSelectedAnticlockwise);
    connect(right, &QAction::triggered, this, &ThumbGraphics::rotateSelectedClockwise);
    connect(print, &QAction::triggered, this, &ThumbGraphics::printSelectedPages);
    connect(m_enlargeAction, &QAction::triggered, this, &ThumbGraphics::slotZoominClicked);
    connect(m_reduceAction, &QAction::triggered, this, &ThumbGraphics::slotZoomoutClicked);
}

void ThumbGraphics::createItemsSoon()
{
    // A tile per page is milliseconds of a long document's open, on the thread that paints its
    // first page; the strip shows them a moment later. Until then the page-list notices are left
    // to the tiles made from the document as it is then.
    m_tilesPending = true;
    QTimer::singleShot(kTilesDelayMs, this, [this] {
        // createItems() clears the flag, so after two calls in quick succession the first shot
        // makes the tiles and the second does nothing.
        if (!m_tilesPending)
            return;
        createItems();
        // The current page was reported while there were no tiles to mark.
        updateVisibleRect();
    });
}

void ThumbGraphics::createItems()
{
    m_tilesPending = false;
    // The frame must not go down with the old tiles.
    if (m_visibleItem->parentItem()) {
        // Clearing the parent alone leaves the frame in the scene as a top-level item.
        // removeItem() takes it out and hands its ownership back to this view.
        m_visibleItem->setParentItem(nullptr);
        scene()->removeItem(m_visibleItem);
    }
    // A graphics item leaves its scene in its destructor, so no removeItem() is needed for the
    // tiles.
    qDeleteAll(m_items);
    m_items.clear();
    const int count = m_controller && m_controller->document() ? m_controller->document()->pageCount() : 0;
    for (int i = 0; i < count; ++i)
        createItem(i);
    setTileScale(m_scale, true);
}

void ThumbGraphics::createItem(int page)
{
    auto* item = new ThumbnailItem(page, this);
    scene()->addItem(item);
    // A page beyond the end is appended: page 12 goes to index 10 in a list of 10. Tiles after the
    // new one keep their old page numbers until renumberItems() runs.
    m_items.insert(std::clamp<qsizetype>(page, 0, m_items.size()), item);
}

void ThumbGraphics::onItemClick(int page)
{
    // A press on the current tile must not jump to the start of the page, as it may begin a drag
    // of the frame.
    if (page == currentPage())
        return;
    // Comes before the jump, because the page change leads back to updateVisibleRect(), which
    // would scroll the strip under the mouse.
    holdAutoCentre();
    if (const QSharedPointer<DocumentView> view = DocumentView::of(m_controller))
        view->motion()->gotoPage(page, false);
}

// Keeps the strip from centring on the current tile while the user is working in it; a timer of
// 100 ms turns the centring on again.
void ThumbGraphics::holdAutoCentre()
{
    m_autoCentre = false;
    QTimer::singleShot(100, this, [this] { m_autoCentre = true; });
}

void ThumbGraphics::updateVisibleRect()
{
    const int c = currentPage();
    // There may be no tiles yet, or the current page may have no tile while pages are being added
    // or removed.
    if (m_items.isEmpty() || c < 0 || c >= m_items.size())
        return;
    PageOprItem* tile = m_items.at(c);
    // The current tile becomes the sole selected one here, even if nothing but the scroll position
    // has changed.
    scene()->clearSelection();
    tile->setSelected(true);
    // Setting the parent also brings the frame into the tile's scene after it was taken out.
    if (m_visibleItem->parentItem() != tile)
        m_visibleItem->setParentItem(tile);
    // The strip follows vertically; horizontally it stays at the middle of the scene.
    if (m_autoCentre)
        centerOn(sceneRect().center().x(), tile->sceneBoundingRect().center().y());
    const QRectF image = tile->imageRect();
    const QSharedPointer<DocumentView> view = DocumentView::of(m_controller);
    const QRectF shown = view ? view->visibleRectOnPage(c, image) : QRectF();
    // With no visible part to show, the frame keeps its last size and place.
    if (shown.width() <= 0 || shown.height() <= 0)
        return;
    // From tile coordinates to those of the frame item: with the image at (36, 12), a visible part
    // at (36, 52) becomes (0, 40), and the item itself is placed at (36, 12).
    m_visibleItem->setVisibleRect(shown.translated(-image.topLeft()));
    m_visibleItem->setBounds(image.size());
    m_visibleItem->setPos(image.topLeft());
}

// Centres the frame on the given scene point, keeps it within the page image and sends the result,
// relative to the image, to the hub. The frame item is not moved here; it follows when the hub
// reports that the page view has scrolled.
void ThumbGraphics::emitMove(const QPointF& scenePos)
{
    PageOprItem* tile = tileAt(currentPage());
    if (!tile)
        return;
    const QRectF t = tile->sceneBoundingRect();
    const QRectF i = tile->imageRect();
    const QRectF imageScene = i.translated(t.topLeft());
    QRectF frame = m_visibleItem->visibleRect().translated(imageScene.topLeft());
    frame.moveCenter(scenePos);
    frame.translate(-t.topLeft());
    // std::clamp() needs an upper bound no smaller than the lower one, so the room to move is held
    // at 0 when the frame is larger than the image.
    const double x = std::clamp(frame.x(), i.left(), i.left() + std::max(i.width() - frame.width(), 0.0));
    // For an image from y 12 to 172 and a frame 60 high, the top can reach 112. With the pointer
    // at y 160 the centred top would be 130, so it becomes 112, or 100 once the image offset is
    // taken off below.
    const double y = std::clamp(frame.y(), i.top(), i.top() + std::max(i.height() - frame.height(), 0.0));
    const QRectF moved(x - (imageScene.left() - t.left()), y - (imageScene.top() - t.top()), frame.width(),
                       frame.height());
    if (const QSharedPointer<SignalCenter> hub = m_controller->signalCenter())
        emit hub->movePos(tile->pageIndex(), imageScene, moved);
}

void ThumbGraphics::mousePressEvent(QMouseEvent* event)
{
    // The base class delivers the press to the tile, which may change the current page, so the
    // current tile is looked up afterwards.
    PageOprView::mousePressEvent(event);
    const QPoint pos = event->position().toPoint();
    if (pos == m_lastPress)
        return;
    m_lastPress = pos;
    PageOprItem* tile = tileAt(currentPage());
    if (!tile)
        return;
    const QPointF p = mapToScene(pos);
    const QRectF imageScene = tile->imageRect().translated(tile->sceneBoundingRect().topLeft());
    if (imageScene.contains(p)) {
        m_visibleDrag = true;
        // Without this the strip could scroll under the pointer as soon as the page view answers
        // the move.
        holdAutoCentre();
        emitMove(p);
    }
}

void ThumbGraphics::mouseMoveEvent(QMouseEvent* event)
{
    if (m_visibleDrag) {
        if (PageOprItem* tile = tileAt(currentPage())) {
            const QPointF p = mapToScene(event->position().toPoint());
            const QRectF imageScene = tile->imageRect().translated(tile->sceneBoundingRect().topLeft());
            // Outside the image the drag stays active but sends nothing until the pointer comes
            // back.
            if (imageScene.contains(p)) {
                holdAutoCentre();
                emitMove(p);
            }
        }
    }
    PageOprView::mouseMoveEvent(event);
}

void ThumbGraphics::mouseReleaseEvent(QMouseEvent* event)
{
    m_visibleDrag = false;
    PageOprView::mouseReleaseEvent(event);
}

void ThumbGraphics::contextMenuEvent(QContextMenuEvent* event)
{
    PageOprView::contextMenuEvent(event);
    m_enlargeAction->setEnabled(!isMaxScale());
    m_reduceAction->setEnabled(!isMinScale());
    QGraphicsItem* item = itemAt(event->pos());
    if (item) {
        // itemAt() returns the topmost item. Over the current page's image that is the frame,
        // which is no tile, so the current tile stands in for it.
        PageOprItem* tile = dynamic_cast<PageOprItem*>(item);
        if (item == m_visibleItem)
            tile = tileAt(currentPage());
        // A right click on an unselected tile selects that tile alone; on a selected one the
        // selection stays, so the menu acts on all its pages.
        if (tile && !tile->isSelected()) {
            scene()->clearSelection();
            tile->setSelected(true);
        }
        m_pageMenu->popup(event->globalPos());
    } else {
        m_blankMenu->exec(event->globalPos());
    }
}

QList<int> ThumbGraphics::selectedThumbnails() const
{
    return selectedPageIndexes();
}

void ThumbGraphics::printSelectedPages()
{
    const QList<int> pages = selectedThumbnails();
    if (!pages.isEmpty())
        m_controller->printRoute().printPages(pages);
}

void ThumbGraphics::rotateSelectedClockwise()
{
    GaDealer::instance()->sendEventList(QStringLiteral("PageOrganization"), QStringLiteral("RotatePage"),
                                        {QStringLiteral("Clockwise"), QStringLiteral("FromRightClick")});
    onRightRotatePages();
}

void ThumbGraphics::rotateSelectedAnticlockwise()
{
    GaDealer::instance()->sendEventList(QStringLiteral("PageOrganization"), QStringLiteral("RotatePage"),
                                        {QStringLiteral("AntiClockwise"), QStringLiteral("FromRightClick")});
    onLeftRotatePages();
}

void ThumbGraphics::onDeletePages(bool isFromOption)
{
    // If the answer is no the call ends here; the function passed along runs the same deletion
    // again with the same origin.
    if (!m_controller->permissions().permissionGranted(PermissionOperation::ManagePages, this,
                                                       [this, isFromOption] { onDeletePages(isFromOption); }))
        return;
    // The pages are fixed before the question, so a later change of selection does not alter what
    // is deleted.
    const QList<int> pages = selectedThumbnails();
    auto* dialog = new MessageDialog;
    // One page has to remain: with all 10 of 10 tiles selected the dialog just refuses and has no
    // cancel button.
    if (pages.size() < m_items.size()) {
        dialog->setContent(tr("Do you want to delete the selected page(s)? If undone, some formatting may not be restored."),
                           MessageDialog::Warn);
        // The answer acts only on a strip that is still there.
        connect(dialog, &BaseModalDialog::finished, this, [this, pages, isFromOption](int code) {
            if (code != MessageDialog::Confirmed)
                return;
            sendEvent(QStringLiteral("PageOrganization"), QStringLiteral("DeletePage"),
                      isFromOption ? QStringLiteral("FromOption") : QStringLiteral("FromRightClick"));
            removePages(pages);
        });
    } else {
        dialog->setContent(tr("Cannot delete all pages."), MessageDialog::Warn);
        dialog->hideCancelButton();
    }
    // open() returns at once, and the answer arrives through the finished signal.
    dialog->open();
}

void ThumbGraphics::slotZoominClicked()
{
    sendEvent(QStringLiteral("NavigationPane"), QStringLiteral("Thumbnail"), QStringLiteral("Enlarge"));
    zoomIn();
}

void ThumbGraphics::slotZoomoutClicked()
{
    sendEvent(QStringLiteral("NavigationPane"), QStringLiteral("Thumbnail"), QStringLiteral("Reduce"));
    zoomOut();
}

void ThumbGraphics::refreshPage(int page, const QPair<int, int>& visible)
{
    refreshThumbnail(page, visible);
    // The frame is fitted from the event loop, after the caller has finished changing the tiles.
    if (page == currentPage())
        QTimer::singleShot(1, this, &ThumbGraphics::updateVisibleRect);
}

// Brings the tiles in line with changes to the document's page list. Cases 1 and 16 add tiles
// after the change; cases 2 and 32 take tiles out before it and refresh the rest after it. The
// other cases renumber or refresh tiles that exist already.
void ThumbGraphics::notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg)
{
    if (!msg || m_tilesPending)
        return;
    const QPair<int, int> visible = visiblePageRange();
    const bool after = msg->status == ovd::NotifyMsg::After;
    switch (quint32(type)) {
    case 1:
    case 16: {
        if (!after)
            break;
        QList<int> pages = msg->pages;
        // Ascending order makes each page number a valid insert position: for pages 2 and 5, the
        // tile for 2 has to be in place before 5 is the right index.
        std::sort(pages.begin(), pages.end());
        scene()->clearSelection();
        for (int page : std::as_const(pages))
            createItem(page);
        renumberItems(0, int(m_items.size()) - 1);
        layoutItems();
        if (!pages.isEmpty()) {
            // Pages from the first new one to the end have shifted, so all of them are refreshed,
            // with the visible range read again after the layout.
            for (int page = pages.first(); page < m_items.size(); ++page)
                refreshPage(page, visiblePageRange());
        }
        break;
    }
    case 2:
    case 32: {
        QList<int> pages = msg->pages;
        std::sort(pages.begin(), pages.end());
        if (!after) {
            // The highest page goes first so that the remaining indexes stay right: removing page
            // 2 before page 5 would leave the tile for 5 at index 4.
            for (auto it = pages.crbegin(); it != pages.crend(); ++it) {
                PageOprItem* tile = tileAt(*it);
                if (!tile)
                    continue;
                // As a child of the tile, the frame would be destroyed with it.
                if (m_visibleItem->parentItem() == tile) {
                    m_visibleItem->setParentItem(nullptr);
                    scene()->removeItem(m_visibleItem);
                }
                // A pointer to the deleted tile must not be left behind.
                if (m_pressedItem == tile)
                    m_pressedItem = nullptr;
                scene()->removeItem(tile);
                m_items.removeAt(*it);
                // The tile lives on until control returns to the event loop, in case one of its
                // own handlers is still running.
                tile->deleteLater();
            }
            renumberItems(0, int(m_items.size()) - 1);
            layoutItems();
        } else {
            scene()->clearSelection();
            if (!pages.isEmpty()) {
                // The list is already shortened; tiles from the first removed position on now
                // stand for other page numbers.
                for (int page = pages.first(); page < m_items.size(); ++page)
                    refreshPage(page, visible);
            }
        }
        break;
    }
    case 4: {
        scene()->clearSelection();
        QList<int> all = msg->pages + msg->targets;
        // minmax_element() returns end iterators for an empty list, and those must not be read.
        if (all.isEmpty())
            break;
        // Pages between the old and new places shift too: for page 2 and target 5, tiles 2 to 5
        // are renumbered and refreshed.
        const auto [lo, hi] = std::minmax_element(all.cbegin(), all.cend());
        renumberItems(*lo, *hi);
        for (int page = *lo; page <= *hi; ++page)
            refreshPage(page, visible);
        break;
    }
    case 8:
        scene()->clearSelection();
        for (int page : std::as_const(msg->pages))
            refreshPage(page, visible);
        break;
    // Unlike case 8, these keep the selection.
    case 256:
    case 512:
    case 1024:
        for (int page : std::as_const(msg->pages))
            refreshPage(page, visible);
        break;
    default:
        break;
    }
}

// ---- ThumbnailView

ThumbnailView::ThumbnailView(const QSharedPointer<DocBusinessController>& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("ThumbnailArea"));
    // Runs before initConnections(), so setting the slider's first value does not reach
    // onSliderValue().
    setupUi();
    initConnections();
}

void ThumbnailView::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    layout->setContentsMargins(20, 16, 20, 0);

    auto* header = new QHBoxLayout();
    auto* label = new QLabel(tr("Thumbnail"), this);
    label->setObjectName(QStringLiteral("label"));
    QFont bold = label->font();
    bold.setWeight(QFont::Bold);
    label->setFont(bold);
    m_hideBtn = new QPushButton(this);
    m_hideBtn->setObjectName(QStringLiteral("hideThumbBtn"));
    m_hideBtn->setFixedSize(16, 16);
    m_hideBtn->setIconSize(QSize(16, 16));
    m_hideBtn->setIcon(GuiUtil::icon(QStringLiteral(":/img/thumbnail/thumbnailClose.png")));
    m_hideBtn->setFlat(true);
    m_hideBtn->setAccessibleName(tr("Close"));
    header->addWidget(label);
    header->addStretch();
    header->addWidget(m_hideBtn);
    layout->addLayout(header);

    auto* zoomRow = new QHBoxLayout();
    zoomRow->setSpacing(12);
    m_zoomOutBtn = new QPushButton(this);
    m_zoomOutBtn->setObjectName(QStringLiteral("zoomOutBtn"));
    m_zoomOutBtn->setFixedSize(20, 20);
    m_zoomOutBtn->setIconSize(QSize(20, 20));
    m_zoomOutBtn->setIcon(GuiUtil::icon(QStringLiteral(":/img/thumbnail/thumbnailZoomout.svg")));
    m_zoomOutBtn->setFlat(true);
    m_zoomOutBtn->setAccessibleName(tr("Smaller Thumbnails"));
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("thumbnailSlider"));
    m_slider->setAccessibleName(tr("Thumbnail Size"));
    m_zoomInBtn = new QPushButton(this);
    m_zoomInBtn->setObjectName(QStringLiteral("zoomInBtn"));
    m_zoomInBtn->setFixedSize(20, 20);
    m_zoomInBtn->setIconSize(QSize(20, 20));
    m_zoomInBtn->setIcon(GuiUtil::icon(QStringLiteral(":/img/thumbnail/thumbnailZoomin.svg")));
    m_zoomInBtn->setFlat(true);
    m_zoomInBtn->setAccessibleName(tr("Larger Thumbnails"));
    zoomRow->addWidget(m_zoomOutBtn);
    zoomRow->addWidget(m_slider);
    zoomRow->addWidget(m_zoomInBtn);
    layout->addLayout(zoomRow);

    m_graphics = new ThumbGraphics(m_controller);
    m_graphics->setObjectName(QStringLiteral("thumbnailView"));
    m_graphics->setFrameShape(QFrame::NoFrame);
    layout->addWidget(m_graphics);

    const QList<double> levels = m_graphics->zoomLevels();
    // The slider counts tenths of the scale: levels from 0.8 to 2.0 give a range of 8 to 20.
    m_slider->setRange(int(levels.first() * 10), int(levels.last() * 10));
    // The small addition keeps a product just below a whole number, such as 11.9999999999, from
    // being cut to 11.
    m_slider->setValue(int(m_graphics->tileScale() * 10 + 1e-9));
}

void ThumbnailView::initConnections()
{
    connect(m_hideBtn, &QPushButton::clicked, this, &ThumbnailView::toHideNaviView);
    connect(m_zoomInBtn, &QPushButton::clicked, m_graphics, &ThumbGraphics::slotZoominClicked);
    connect(m_zoomOutBtn, &QPushButton::clicked, m_graphics, &ThumbGraphics::slotZoomoutClicked);
    connect(m_slider, &QSlider::valueChanged, this, &ThumbnailView::onSliderValue);
    connect(m_graphics, &PageOprView::scaleChange, this, &ThumbnailView::onScaleChange);
    // Reported on release, so one drag counts once however many values it passes.
    connect(m_slider, &QSlider::sliderReleased, this,
            [] { sendEvent(QStringLiteral("NavigationPane"), QStringLiteral("Thumbnail"), QStringLiteral("Drag")); });
    if (m_controller) {
        connect(m_controller.data(), &DocBusinessController::openFileLayoutFinish, this, &ThumbnailView::onOpenFileFinish);
        // The page change is handled through the event loop, after the sender has finished its own
        // work.
        if (const QSharedPointer<SignalCenter> hub = m_controller->signalCenter())
            connect(hub.data(), &SignalCenter::currentPageChanged, this, &ThumbnailView::slotCurrentPageChange,
                    Qt::QueuedConnection);
    }
}

// The slider has finer steps than the zoom levels, so the scale changes when the slider reaches
// the neighbouring level. From 1.2 upwards, values 13 to 15 change nothing and 16 switches to 1.6.
void ThumbnailView::onSliderValue(int value)
{
    const double wanted = value / 10.0;
    const double current = m_graphics->tileScale();
    const bool up = wanted > current && !PageOprView::fuzzyEqual(wanted, current);
    const double next = m_graphics->nextScale(up);
    const bool reached = up ? wanted >= next - 1e-9 : wanted <= next + 1e-9;
    if (!reached || PageOprView::fuzzyEqual(next, current))
        return;
    // Set before the scale changes, so that onScaleChange() leaves the slider where the user is
    // holding it.
    m_sliderFlag = true;
    m_graphics->setTileScale(next, false);
}

void ThumbnailView::onScaleChange(double scale)
{
    if (m_sliderFlag) {
        m_sliderFlag = false;
    } else {
        // Without the blocker, moving the slider to match the scale would call onSliderValue() and
        // might change the scale again.
        const QSignalBlocker blocker(m_slider);
        m_slider->setValue(int(scale * 10 + 1e-9));
    }
    m_zoomInBtn->setEnabled(!m_graphics->isMaxScale());
    m_zoomOutBtn->setEnabled(!m_graphics->isMinScale());
}

void ThumbnailView::slotCurrentPageChange(int /*pageIndex*/)
{
    // The page number is not needed, as updateVisibleRect() asks for the current page itself.
    m_graphics->updateVisibleRect();
}

void ThumbnailView::onOpenFileFinish(DocOpenRspParam param)
{
    // A failed open or a document without pages schedules no tiles.
    if (param.result == 0 && param.document && param.document->pageCount() > 0)
        m_graphics->createItemsSoon();
}

void ThumbGraphics::pageWorkWaiting(bool waiting)
{
    // The function passed along is the cancel action, which calls cancelPageWork().
    showWaitOverlay(m_waitOverlay, waiting, this, [this] { cancelPageWork(); });
}
