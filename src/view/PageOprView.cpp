/*
 * Shows a document's pages as a grid of tiles and turns mouse, wheel and drag input into
 * selections, zooming and page commands. m_items is kept in page order, a tile's place in the list
 * being its page index, and the layout, the visible range and the drop position count on that. A
 * page drag runs from the press through startPageDrag and updateDropMarker on moves to
 * finishPageDrag on release. Moving, removing and rotating pages all end in pushPageCommand, which
 * puts the change on the controller's undo stack.
 */
#include "view/PageOprView.h"

#include "app/SignalCenter.h"
#include "engine/DocBusinessController.h"
#include "engine/PDFDocument.h"
#include "view/DocumentView.h"
#include "view/PageCommands.h"
#include "view/PageOprItem.h"

#include "dunmoor/RenderManager.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QScrollBar>
#include <QStyle>
#include <QDropEvent>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QUndoStack>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The suffix decides, in upper or lower case, not the contents; folders, missing files and remote
// URLs give false.
bool isPdfFile(const QUrl& url)
{
    if (!url.isLocalFile())
        return false;
    const QFileInfo info(url.toLocalFile());
    return info.isFile() && info.suffix().toLower() == QLatin1String("pdf");
}

} // namespace

PageOprView::PageOprView(const QSharedPointer<DocBusinessController>& controller)
    : QGraphicsView(static_cast<QWidget*>(nullptr)), m_controller(controller)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    horizontalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    auto* scene = new QGraphicsScene(this);
    scene->setBackgroundBrush(QColor(QStringLiteral("#FFFFFF")));
    // Each layout moves every tile, so no search index is kept that would have to follow;
    // visiblePageRange does its own search.
    scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    setScene(scene);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_MouseTracking);
    // layoutItems sets the position itself after a resize, so Qt's anchors must not shift the view
    // as well.
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    // The drop marker lies in the gaps between tiles, outside their bounds, and a full repaint
    // leaves no trace of its last place.
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    // DontClipPainter is gone from Qt 6; it had stopped having an effect long before.
    installEventFilter(this);
}

PageOprView::~PageOprView() = default;

void PageOprView::layoutItems()
{
    if (m_items.isEmpty())
        return;
    QRectF visible = mapToScene(viewport()->rect()).boundingRect();
    // With the bar down the side, the view reckons its room with the style's scroll-bar extent,
    // which the program's style sheet makes wider than the bar it draws: tiles laid out to the
    // viewport's width got a bar across that scrolled two pixels.
    if (verticalScrollBar()->isVisible()) {
        const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        const double room = (maximumViewportSize().width() - extent) / transform().m11();
        visible.setWidth(std::min(visible.width(), room));
    }
    // The first tile stands for all: the grid assumes tiles of one size.
    const QRectF first = m_items.first()->tileRect();
    const double w = first.width();
    const double h = first.height();
    const double s = m_spacing;
    const int count = int(m_items.size());
    // A row needs columns * (w + s) plus the margins less one spacing. With 500 visible, margins
    // and spacing of 10 and tiles 110 wide, 490 / 120 gives 4 columns.
    const int fit = int((visible.width() - (m_marginLeft + m_marginRight - s)) / (w + s));
    int columns = std::min(count, fit);
    if (columns < 2)
        columns = 1;
    m_columns = columns;
    // Half of the room left over goes before the first column: in the same example (490 - 480) / 2
    // = 5, so the row starts at 15.
    const double x0 =
        m_marginLeft + std::max(0.0, (visible.width() - (m_marginLeft + m_marginRight - s) - (w + s) * columns) / 2);
    for (int i = 0; i < count; ++i)
        m_items[i]->setPos(x0 + (w + s) * (i % columns), m_marginTop + (h + s) * (i / columns));
    // Rounds up, so 9 tiles in 4 columns make 3 rows.
    const int rows = (count + columns - 1) / columns;
    // Never smaller than the visible area, or Qt would centre a short grid in the viewport instead
    // of starting it at the top.
    scene()->setSceneRect(0, 0,
                          std::max(w * columns + (columns - 1) * s + m_marginLeft + m_marginRight, visible.width()),
                          std::max(h * rows + (rows - 1) * s + m_marginTop + m_marginBottom, visible.height()));
    // Centres the grid sideways only; the height shown in the middle of the viewport is kept.
    const double centreY = mapToScene(viewport()->rect().center()).y();
    centerOn(sceneRect().center().x(), centreY);
}

// Null for an index outside the list, such as the -1 that currentPage gives without a view.
PageOprItem* PageOprView::tileAt(int page) const
{
    return page >= 0 && page < m_items.size() ? m_items.at(page) : nullptr;
}

// Both ends are included and cut to the list, so a range may reach past either end.
void PageOprView::renumberItems(int first, int last)
{
    for (int i = std::max(0, first); i <= last && i < m_items.size(); ++i)
        m_items[i]->setPageIndex(i);
}

// Qt returns selected items in no particular order, so the list is not sorted by page.
QList<int> PageOprView::selectedPageIndexes() const
{
    QList<int> pages;
    const QList<QGraphicsItem*> selected = scene()->selectedItems();
    for (QGraphicsItem* item : selected) {
        if (auto* tile = dynamic_cast<PageOprItem*>(item))
            pages.append(tile->pageIndex());
    }
    return pages;
}

// A relative comparison: two values count as equal when they differ by no more than about one part
// in 10^12 of the smaller. Zero therefore matches only zero.
bool PageOprView::fuzzyEqual(double a, double b)
{
    return std::min(std::abs(a), std::abs(b)) >= std::abs(a - b) * 1e12;
}

// An unchanged scale returns early, without layout or signal; force runs the whole sequence
// anyway. The layout comes before scaleChange, so listeners find the tiles already in their new
// places.
void PageOprView::setTileScale(double scale, bool force)
{
    if (!force && fuzzyEqual(scale, m_scale))
        return;
    m_scale = scale;
    for (PageOprItem* item : std::as_const(m_items))
        item->updateGeometry();
    layoutItems();
    emit scaleChange(scale);
    // One step is one tile height; updateDropMarker scrolls by the same step near the viewport's
    // edge.
    if (!m_items.isEmpty())
        verticalScrollBar()->setSingleStep(int(m_items.first()->tileRect().height()));
}

// Expects m_zoomLevels in ascending order. At scale 1.2 between levels 1 and 1.5, up gives 1.5 and
// down gives 1; past either end it returns m_scale, which setTileScale takes as no change. The
// fuzzy test keeps rounding noise from giving back the level already in use.
double PageOprView::nextScale(bool up) const
{
    if (m_zoomLevels.isEmpty())
        return m_scale;
    if (up && m_scale < m_zoomLevels.last()) {
        for (double level : m_zoomLevels) {
            if (level > m_scale && !fuzzyEqual(level, m_scale))
                return level;
        }
    } else if (!up && m_scale > m_zoomLevels.first()) {
        for (auto it = m_zoomLevels.crbegin(); it != m_zoomLevels.crend(); ++it) {
            if (*it < m_scale && !fuzzyEqual(*it, m_scale))
                return *it;
        }
    }
    return m_scale;
}

bool PageOprView::isMaxScale() const
{
    return !m_zoomLevels.isEmpty() && fuzzyEqual(m_scale, m_zoomLevels.last());
}

bool PageOprView::isMinScale() const
{
    return !m_zoomLevels.isEmpty() && fuzzyEqual(m_scale, m_zoomLevels.first());
}

void PageOprView::zoomIn()
{
    setTileScale(nextScale(true), false);
}

void PageOprView::zoomOut()
{
    setTileScale(nextScale(false), false);
}

// Both ends are inclusive. When no tile is in sight, first is -1 while last is still the final
// index, so a caller has to test first.
QPair<int, int> PageOprView::visiblePageRange() const
{
    const QRectF visible = mapToScene(viewport()->rect()).boundingRect();
    // The tiles lie in rows in page order: those ending above the view are passed in a binary
    // search, so a long document's strip does not measure every tile at each notice.
    const auto begin = m_items.cbegin();
    // Needs the row order that layoutItems gives, or the tiles would not split cleanly into passed
    // ones and the rest.
    const auto start = std::partition_point(begin, m_items.cend(), [&](const PageOprItem* item) {
        return item->sceneBoundingRect().bottom() <= visible.top();
    });
    int first = -1;
    int last = int(m_items.size()) - 1;
    for (int i = int(start - begin); i < m_items.size(); ++i) {
        const QRectF tile = m_items.at(i)->sceneBoundingRect();
        const bool seen = tile.intersects(visible);
        if (first < 0) {
            if (seen)
                first = i;
            else if (tile.top() >= visible.bottom())
                break;
        } else if (!seen) {
            // The first unseen tile after a seen one ends the range: with rows of 4 and only the
            // second row in sight, the search starts at 4 and stops at 8, giving 4 to 7.
            last = std::max(first, i - 1);
            break;
        }
    }
    return {first, last};
}

int PageOprView::currentPage() const
{
    const QSharedPointer<DocumentView> view = m_controller ? DocumentView::of(m_controller) : nullptr;
    return view ? view->currentPage() : -1;
}

// The cached image goes even for a page out of sight, so that it is asked for anew when it is next
// needed; only a tile within the given range is repainted now.
void PageOprView::refreshThumbnail(int page, const QPair<int, int>& visible)
{
    if (!isVisible())
        return;
    if (const QSharedPointer<RenderManager> manager =
            m_controller ? m_controller->renderRoute().renderManager() : nullptr)
        manager->clearThumbnailCache(page);
    if (page >= visible.first && page <= visible.second) {
        if (PageOprItem* tile = tileAt(page))
            tile->update();
    }
}

// target is a place among the pages that remain once the moved ones are taken out, as
// finishPageDrag works it out. The callback holds its own copy of the list and does not depend on
// the caller's.
void PageOprView::movePages(int target, const QList<int>& pages)
{
    if (pages.isEmpty()) {
        qWarning("movePages empty");
        return;
    }
    runWhenPagesRead(
        pages, [this, target, pages] { pushPageCommand(new PageMoveCommand(m_controller.data(), target, pages)); });
}

void PageOprView::removePages(const QList<int>& pages)
{
    if (pages.isEmpty()) {
        qWarning("removePages empty");
        return;
    }
    runWhenPagesRead(pages, [this, pages] { pushPageCommand(new PageRemoveCommand(m_controller.data(), pages)); });
}

void PageOprView::rotatePages(const QList<int>& pages, int direction)
{
    if (pages.isEmpty()) {
        qWarning("rotatePages empty");
        return;
    }
    runWhenPagesRead(pages, [this, pages, direction] {
        pushPageCommand(new PageRotateCommand(m_controller.data(), pages, direction));
    });
}

void PageOprView::rotatePagesChecked(const QList<int>& pages, int direction)
{
    // When the answer is false nothing rotates here; the lambda handed over holds the same pages
    // and direction, so the request can still be carried out from there.
    if (m_controller->permissions().permissionGranted(PermissionOperation::ManagePages, this,
                                                      [this, pages, direction] { rotatePages(pages, direction); }))
        rotatePages(pages, direction);
}

void PageOprView::onRightRotatePages()
{
    rotatePagesChecked(pagesToRotate(), 2);
}

void PageOprView::onLeftRotatePages()
{
    rotatePagesChecked(pagesToRotate(), 1);
}

// Takes ownership of the command. A structure command that is not valid is deleted and never
// reaches the stack; for the others push() runs redo(), so the pages change during this call.
void PageOprView::pushPageCommand(QUndoCommand* command)
{
    if (auto* structure = dynamic_cast<PageStructureCommand*>(command); structure && !structure->isValid()) {
        qWarning("page command not applied: its pages could not be saved");
        delete command;
        return;
    }
    m_controller->undoStack()->push(command);
}

bool PageOprView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::Leave)
        viewport()->setCursor(Qt::ArrowCursor);
    return QGraphicsView::eventFilter(watched, event);
}

void PageOprView::mousePressEvent(QMouseEvent* event)
{
    const QList<QGraphicsItem*> selected = scene()->selectedItems();
    int anchor = -1;
    bool skipDefault = false;
    if ((event->modifiers() & Qt::ShiftModifier) && !selected.isEmpty()) {
        // The anchor is the tile pressed last, read here because m_pressedItem is overwritten
        // further down. Qt's own press handling is skipped then, as it would reduce the selection
        // to the one tile.
        if (auto* tile = dynamic_cast<PageOprItem*>(m_pressedItem); tile && m_items.contains(tile)) {
            anchor = tile->pageIndex();
            skipDefault = true;
        }
    }
    QGraphicsItem* item = itemAt(event->position().toPoint());
    if (item) {
        m_pressOnTile = true;
        m_pressPos = mapToScene(event->position().toPoint());
        m_pressedItem = item;
        auto* tile = dynamic_cast<PageOprItem*>(item);
        // With the anchor at 5 and a press on 2, tiles 2 to 5 are added to the selection. The tile
        // pressed now becomes the anchor of the next Shift press.
        if (event->button() == Qt::LeftButton && anchor >= 0 && tile) {
            const int from = std::min(anchor, tile->pageIndex());
            const int to = std::max(anchor, tile->pageIndex());
            for (int i = from; i <= to; ++i) {
                if (PageOprItem* inRange = tileAt(i))
                    inRange->setSelected(true);
            }
        }
        if (event->button() == Qt::RightButton) {
            m_rubberBand = false;
            m_pressOnTile = false;
            // Qt's default handling would drop the selection, so a right click on one of several
            // selected tiles keeps them all.
            if (item->isSelected())
                skipDefault = true;
        }
    } else if (event->button() == Qt::LeftButton) {
        m_rubberBand = true;
        // Both corners start at the press, in scene coordinates, so the band keeps its place among
        // the tiles if the view scrolls.
        m_bandStart = m_bandEnd = mapToScene(event->position().toPoint());
    }
    if (!skipDefault)
        QGraphicsView::mousePressEvent(event);
}

void PageOprView::mouseMoveEvent(QMouseEvent* event)
{
    QGraphicsView::mouseMoveEvent(event);
    const QPointF scenePos = mapToScene(event->position().toPoint());
    if (m_rubberBand) {
        m_bandEnd = scenePos;
        QPainterPath path;
        path.addRect(QRectF(m_bandStart, m_bandEnd).normalized());
        // Each move replaces the selection with the tiles the band touches now, so those it draws
        // back from are released. The rectangle is normalized because the band may run up or left.
        scene()->setSelectionArea(path, Qt::ReplaceSelection, Qt::IntersectsItemShape, viewportTransform());
        viewport()->update();
    }
    if (!m_dragging && m_pressOnTile) {
        const QPointF delta = scenePos - m_pressPos;
        // The way is measured as across plus down, in scene units: with a drag distance of 10, a
        // move of 12 and 9 starts the drag, while 12 and 8 does not.
        if (std::abs(delta.x()) + std::abs(delta.y()) > 2 * QApplication::startDragDistance()) {
            auto* tile = dynamic_cast<PageOprItem*>(m_pressedItem);
            if (tile && m_items.contains(tile) && tile->canStartDragAt(tile->mapFromScene(m_pressPos)) &&
                startPageDrag(scenePos)) {
                m_dragging = true;
                event->accept();
            } else {
                // A refused drag is not tried again until the next press; otherwise each further
                // move would repeat the attempt and its permission check.
                m_pressOnTile = false;
            }
        }
    }
    if (!m_dragging)
        return;
    updateDropMarker(event->position().toPoint());
    event->accept();
    viewport()->update();
}

void PageOprView::mouseReleaseEvent(QMouseEvent* event)
{
    QGraphicsView::mouseReleaseEvent(event);
    m_rubberBand = false;
    m_pressOnTile = false;
    if (m_dragging) {
        m_dragging = false;
        finishPageDrag();
    }
    viewport()->update();
}

void PageOprView::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // Each wheel event moves one zoom level, whatever the size of its delta.
        setTileScale(nextScale(event->angleDelta().y() > 0), false);
        event->accept();
        return;
    }
    QScrollBar* horizontal = horizontalScrollBar();
    // Without a visible bar across, Shift changes nothing here and the event goes on to the base
    // class.
    if ((event->modifiers() & Qt::ShiftModifier) && horizontal->isVisible()) {
        horizontal->setValue(
            std::clamp(horizontal->value() - event->angleDelta().y(), horizontal->minimum(), horizontal->maximum()));
        event->accept();
        return;
    }
    QGraphicsView::wheelEvent(event);
}

void PageOprView::enterEvent(QEnterEvent* event)
{
    QGraphicsView::enterEvent(event);
    horizontalScrollBar()->setEnabled(true);
    verticalScrollBar()->setEnabled(true);
}

void PageOprView::leaveEvent(QEvent* event)
{
    QGraphicsView::leaveEvent(event);
    horizontalScrollBar()->setEnabled(false);
    verticalScrollBar()->setEnabled(false);
}

void PageOprView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    if (m_controller && m_controller->document())
        layoutItems();
}

void PageOprView::dragMoveEvent(QDragMoveEvent* event)
{
    QGraphicsView::dragMoveEvent(event);
    const QList<QUrl> urls = event->mimeData()->urls();
    // Has to follow the base class, whose scene may ignore the event and would otherwise have the
    // last word. One PDF among the files is enough; dropEvent passes over the rest.
    if (std::any_of(urls.cbegin(), urls.cend(), isPdfFile))
        event->acceptProposedAction();
}

void PageOprView::dropEvent(QDropEvent* event)
{
    const QSharedPointer<SignalCenter> hub = m_controller ? m_controller->signalCenter() : nullptr;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (hub && isPdfFile(url))
            emit hub->openFileInTab(url.toLocalFile(), QVariant(0));
    }
    QGraphicsView::dropEvent(event);
}

void PageOprView::drawForeground(QPainter* painter, const QRectF& rect)
{
    QGraphicsView::drawForeground(painter, rect);
    // The marker is kept in scene coordinates, the same ones this painter draws in, so it needs no
    // mapping.
    if (!m_dragging || m_marker.isEmpty())
        return;
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 173, 111));
    painter->drawRect(m_marker);
    painter->restore();
}

bool PageOprView::startPageDrag(const QPointF& scenePos)
{
    const QList<int> pages = selectedPageIndexes();
    if (pages.isEmpty())
        return false;
    Q_UNUSED(scenePos)
    // The tile pressed on: the pointer may already have left it when the drag starts.
    PageOprItem* tile = nullptr;
    // itemAt can return a child of a tile, so the walk goes up through the parents until it meets
    // the tile itself.
    for (QGraphicsItem* item = itemAt(mapFromScene(m_pressPos)); item && !tile; item = item->parentItem())
        tile = dynamic_cast<PageOprItem*>(item);
    // Refused for now, the drag does not start; the right password lets the next one.
    if (!tile || !m_controller->permissions().permissionGranted(PermissionOperation::ManagePages, this))
        return false;
    const QPoint pressPoint = tile->mapFromScene(m_pressPos).toPoint();
    QStringList text;
    for (int page : pages)
        text.append(QString::number(page));
    // Page indexes are kept as text such as "3,5", which finishPageDrag splits again. They are
    // fixed here, so a later change of selection does not alter what is dropped.
    m_draggedPages = text.join(QLatin1Char(',')).toLatin1();
    m_dropIndex = 0;
    m_marker = QRectF();
    m_markerShown = false;
    const QPixmap image = dragPixmap(tile, pressPoint, int(pages.size()));
    viewport()->setCursor(QCursor(image, image.width() / 2, image.height() / 2));
    return true;
}

QPixmap PageOprView::dragPixmap(PageOprItem* item, const QPoint& pressPoint, int count) const
{
    QPixmap image(152, 204);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 173, 111, 51));
    painter.drawRoundedRect(image.rect(), 4, 4);

    // The sheet is 128 by 180 inside the border of 12. Two pages draw a second sheet and shrink
    // the image's room to 122 by 174; three or more draw a third and leave 118 by 170.
    const QRect inner = image.rect().adjusted(12, 12, -12, -12);
    painter.setPen(QColor(QStringLiteral("#E7E7E9")));
    painter.setBrush(Qt::white);
    QRect target = inner;
    painter.drawRect(inner);
    if (count == 2) {
        painter.drawRect(inner.adjusted(0, 0, -4, -4));
        target = inner.adjusted(0, 0, -6, -6);
    } else if (count >= 3) {
        painter.drawRect(inner.adjusted(0, 0, -4, -4));
        painter.drawRect(inner.adjusted(0, 0, -8, -8));
        target = inner.adjusted(0, 0, -10, -10);
    }
    const QPixmap thumbnail = item ? item->thumbnailImage() : QPixmap();
    // With no thumbnail at hand the sheet stays white, and the drag goes on.
    if (!thumbnail.isNull()) {
        const QPixmap scaled = thumbnail.scaled(target.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const int dx = std::max(0, (target.width() - scaled.width()) / 2);
        const int dy = std::max(0, (target.height() - scaled.height()) / 2);
        painter.drawPixmap(target.topLeft() + QPoint(dx, dy), scaled);
    }
    painter.drawPixmap(QRect(pressPoint, QSize(20, 20)), QPixmap(QStringLiteral(":/img/common/sizeAllCursor.png")));

    QFont font = painter.font();
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    painter.setFont(font);
    const QString number = QString::number(count);
    const int advance = QFontMetrics(font).horizontalAdvance(number);
    // The padding is 12 for one digit and 8 for more, so a digit 7 wide gives a badge 19 wide.
    const QRect badge(8, 8, advance + (number.size() == 1 ? 12 : 8), 20);
    QPainterPath path;
    path.addRoundedRect(badge, 4, 4);
    painter.fillPath(path, QColor(QStringLiteral("#F7532F")));
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, number);
    return image;
}

void PageOprView::updateDropMarker(const QPoint& viewPos)
{
    PageOprItem* tile = nullptr;
    for (QGraphicsItem* item = itemAt(viewPos); item && !tile; item = item->parentItem())
        tile = dynamic_cast<PageOprItem*>(item);
    // Over a gap or empty space the last marker and drop index stay as they are, so a release
    // there still drops at the place shown.
    if (!tile || !m_items.contains(tile))
        return;
    const QPointF pointer = mapToScene(viewPos);
    const QRectF r = tile->sceneBoundingRect();
    const int page = tile->pageIndex();
    const double t = m_markerThickness;
    const double s = m_spacing;
    // In a single column the upper or lower half of the tile decides; in a grid, or with only one
    // tile, the left or right half. The drop index is the page the dragged ones go before, so it
    // can equal the page count.
    if (m_columns == 1 && m_items.size() > 1) {
        if (pointer.y() > r.center().y()) {
            m_dropIndex = page + 1;
            // Centres the marker in the gap. With a spacing of 10 and a thickness of 2, a tile
            // ending at 100 puts it at 104; the next tile starts at 110 and its upper half gives
            // 110 - 6 = 104 too.
            m_marker = QRectF(r.left(), r.bottom() + (s - t) / 2, r.width(), t);
        } else {
            m_dropIndex = page;
            m_marker = QRectF(r.left(), r.top() - (t + s) / 2, r.width(), t);
        }
    } else if (pointer.x() > r.center().x()) {
        m_dropIndex = page + 1;
        m_marker = QRectF(r.right() + (s - t) / 2, r.top(), t, r.height());
    } else {
        m_dropIndex = page;
        m_marker = QRectF(r.left() - (t + s) / 2, r.top(), t, r.height());
    }
    m_markerShown = true;

    QScrollBar* bar = verticalScrollBar();
    if (bar->minimum() < bar->maximum()) {
        const QRect area = viewport()->rect();
        // Within 100 pixels of the edge each mouse move scrolls one step: in a viewport 600 high,
        // down when the pointer is below 500 and up when it is above 100.
        if (bar->value() < bar->maximum() && area.y() + area.height() < viewPos.y() + 100)
            bar->setValue(bar->value() + bar->singleStep());
        if (bar->value() > bar->minimum() && viewPos.y() - 100 < area.y())
            bar->setValue(bar->value() - bar->singleStep());
    }
}

void PageOprView::finishPageDrag()
{
    viewport()->setCursor(Qt::ArrowCursor);
    // Read before the drag state is reset. It is false when the pointer never came over a tile,
    // and the pages then stay where they are.
    const bool dropped = m_markerShown;
    m_markerShown = false;
    m_marker = QRectF();
    if (!dropped)
        return;
    QList<int> pages;
    for (const QByteArray& piece : m_draggedPages.split(','))
        pages.append(piece.toInt());
    // Dragged pages ahead of the drop place leave it when they are taken out, so they are
    // subtracted: pages 1 and 2 dropped before page 5 give 5 - 2 = 3, the place of page 5 among
    // those left.
    const int before = int(std::count_if(pages.cbegin(), pages.cend(), [this](int p) { return p < m_dropIndex; }));
    movePages(m_dropIndex - before, pages);
}
