#include "view/PageItem.h"

#include "app/StartupPhase.h"
#include "dunmoor/RenderManager.h"
#include "dunmoor/RenderUtil.h"
#include "engine/DocBusinessController.h"
#include "engine/PDFPage.h"
#include "view/DocumentView.h"
#include "view/EditModeManager.h"
#include "view/PageCropFrame.h"
#include "view/ViewPartFactories.h"

#include <QGraphicsLineItem>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QStyleOptionGraphicsItem>

#include <cmath>
#include <utility>

namespace {

constexpr double kHitMargin = 5.0;      // screen pixels around the page that still hit it
constexpr double kLetterWidth = 612.0;  // points
constexpr double kLetterHeight = 792.0; // points
const QColor kFrameColour(0xDB, 0xDC, 0xE0);

} // namespace

PageItem::PageItem(int pageIndex, DocumentView* view) : m_view(view), m_pageIndex(pageIndex)
{
    setFlag(QGraphicsItem::ItemIsSelectable, false);
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption, true);
    setAcceptHoverEvents(true);
    // A long document makes thousands of pages before the first paint: the crop frame, the note
    // line, the placement preview and the connection that repaints the page when its image comes
    // are made on first use.
}

PageCropFrame* PageItem::cropFrame() const
{
    const auto& make = ViewPartFactories::instance().cropFrame;
    if (!m_cropPage && make)
        m_cropPage = make(const_cast<PageItem*>(this), m_view.data());
    return m_cropPage;
}

PageItem::~PageItem()
{
    // A render callback still under way must find the item gone, not half destroyed.
    expireLife();
    m_imageItems.clear();
    m_checkedImageItems.clear();
    m_cellItems.clear();
    m_addedCellItems.clear();
    delete m_cropPage;
    closeNoteWidgets();
}

QSizeF PageItem::pageSize() const
{
    return sizeOf(pdfPage());
}

QSizeF PageItem::sizeOf(const PDFPage* page)
{
    if (page && page->viewWidth() > 0 && page->viewHeight() > 0)
        return QSizeF(page->viewWidth(), page->viewHeight());
    return QSizeF(kLetterWidth, kLetterHeight) * RenderUtil::winDpiScale();
}

QGraphicsLineItem* PageItem::noteLine()
{
    if (!m_noteLine) {
        m_noteLine = new QGraphicsLineItem(this);
        m_noteLine->hide();
    }
    return m_noteLine;
}

QRectF PageItem::boundingRect() const
{
    return QRectF(QPointF(0, 0), pageSize());
}

QPainterPath PageItem::shape() const
{
    const double margin = kHitMargin / viewScale();
    QPainterPath path;
    path.addRect(boundingRect().adjusted(-margin, -margin, margin, margin));
    return path;
}

QRectF PageItem::visibleRect() const
{
    if (!m_view)
        return {};
    const QRectF visible = mapFromScene(m_view->visibleSceneRect()).boundingRect() & boundingRect();
    return visible.isValid() ? visible : QRectF();
}

void PageItem::setPageIndex(int index)
{
    m_pageIndex = index;
    if (PDFPage* page = pdfPage())
        page->setPageIndex(index);
}

PDFPage* PageItem::pdfPage() const
{
    // Asked for every item's bounds on every paint of the view.
    const DocumentView* view = m_view.data();
    const DocBusinessController* controller = view ? view->controllerData() : nullptr;
    return controller ? controller->page(m_pageIndex) : nullptr;
}

IPage* PageItem::enginePage() const
{
    const PDFPage* page = pdfPage();
    return page ? page->enginePage() : nullptr;
}

double PageItem::viewScale() const
{
    const double zoom = m_view ? m_view->scale() : 1.0;
    return zoom > 0 ? zoom : 1.0;
}

QSharedPointer<SignalCenter> PageItem::signalCenter() const
{
    return m_view ? m_view->signalCenter() : QSharedPointer<SignalCenter>();
}

QSharedPointer<QUndoStack> PageItem::undoStack() const
{
    const auto controller = m_view ? m_view->controller() : QSharedPointer<DocBusinessController>();
    return controller ? controller->undoStack() : QSharedPointer<QUndoStack>();
}

// ---- painting ----------------------------------------------------------------------------------

namespace {

// A page the engine could not draw (or gave up on) says so instead of staying blank.
void paintRenderFailed(QPainter* painter, const QRectF& page, double viewScale)
{
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0xF3, 0xF3, 0xF3));
    painter->drawRect(page);
    QFont font = painter->font();
    font.setPointSizeF(std::max(1.0, 11.0 / std::max(viewScale, 0.01)));
    painter->setFont(font);
    painter->setPen(QColor(0x80, 0x80, 0x80));
    painter->drawText(page, Qt::AlignCenter | Qt::TextWordWrap, QObject::tr("This page could not be displayed."));
    painter->restore();
}

} // namespace

// The frame and the white paper are flat rectangles: where the page is drawn unrotated they are
// filled in whole device pixels without antialiasing (plain memory fills), and an image at its own
// size is copied pixel for pixel. Through the zoom with antialiasing they would take the path
// rasterizer and a filtered scaling, most of a page's paint.
void PageItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    if (option->exposedRect.isEmpty())
        return;
    painter->save();
    const PageImage image = m_view ? pageImage(option->exposedRect) : PageImage{};
    if (!paintInPixels(painter, option->exposedRect, image)) {
        const int w = int(1 / viewScale());
        painter->setPen(QPen(kFrameColour, w));
        painter->setBrush(Qt::white);
        painter->drawRect(option->rect.adjusted(-w, -w, w, w));
        if (!image.pixmap.isNull())
            painter->drawPixmap(image.target, image.pixmap, QRectF(image.source));
    }
    if (!image.pixmap.isNull())
        StartupPhase::pagePainted();
    if (image.failed)
        paintRenderFailed(painter, boundingRect(), viewScale());
    paintModeOverlays(painter, option->rect);
    painter->setCompositionMode(QPainter::CompositionMode_Multiply);
    paintRubberBand(painter);
    painter->restore();
}

bool PageItem::switchToPixels(QPainter* painter, QTransform& toPixels)
{
    const QTransform toDevice = painter->deviceTransform();
    if (toDevice.type() > QTransform::TxScale || !painter->device())
        return false;
    const QTransform world = painter->worldTransform();
    const qreal ratio = painter->device()->devicePixelRatio();
    painter->setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    // What is left is the widget's offset in its window: whole pixels, or no pixel-exact drawing.
    const QTransform offset = painter->deviceTransform();
    if (offset.type() > QTransform::TxTranslate || offset.dx() != std::round(offset.dx()) ||
        offset.dy() != std::round(offset.dy())) {
        painter->setWorldTransform(world);
        return false;
    }
    toPixels = toDevice * QTransform::fromTranslate(-offset.dx(), -offset.dy());
    return true;
}

bool PageItem::paintInPixels(QPainter* painter, const QRectF& exposed, const PageImage& image)
{
    const QTransform world = painter->worldTransform();
    QTransform toPixels;
    if (!switchToPixels(painter, toPixels))
        return false;
    const bool antialiased = painter->testRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::Antialiasing, false);
    // Left and top rounded, the size as the render rounds it, so that the image fits the paper.
    const QRectF mapped = toPixels.mapRect(boundingRect());
    const QRect paper(QPoint(qRound(mapped.left()), qRound(mapped.top())),
                      RenderUtil::calcImageRect(QRectF(QPointF(0, 0), mapped.size()), 1.0).size());
    painter->fillRect(QRect(paper.left() - 1, paper.top() - 1, paper.width() + 2, 1), kFrameColour);
    painter->fillRect(QRect(paper.left() - 1, paper.bottom() + 1, paper.width() + 2, 1), kFrameColour);
    painter->fillRect(QRect(paper.left() - 1, paper.top(), 1, paper.height()), kFrameColour);
    painter->fillRect(QRect(paper.right() + 1, paper.top(), 1, paper.height()), kFrameColour);
    const QRect dirty = toPixels.mapRect(exposed).toAlignedRect() & paper;
    QRect copied;
    QRectF scaled;
    if (!image.pixmap.isNull()) {
        scaled = toPixels.mapRect(image.target);
        if (std::abs(scaled.width() - image.source.width()) < 0.5 && std::abs(scaled.height() - image.source.height()) < 0.5)
            copied = QRect(QPoint(qRound(scaled.left()), qRound(scaled.top())), image.source.size());
    }
    // Paper only where no image covers it: the fill under a whole page is a second pass over memory.
    for (const QRect& rect : QRegion(dirty).subtracted(copied))
        painter->fillRect(rect, Qt::white);
    if (!copied.isEmpty())
        painter->drawPixmap(copied.topLeft(), image.pixmap, image.source);
    else if (!image.pixmap.isNull())
        painter->drawPixmap(scaled, image.pixmap, QRectF(image.source));
    painter->setRenderHint(QPainter::Antialiasing, antialiased);
    painter->setWorldTransform(world);
    return true;
}

PageItem::PageImage PageItem::pageImage(const QRectF& exposed)
{
    // A page not fetched yet is fetched by its render task, off this thread.
    PageImage image;
    const auto manager = m_view->renderManager();
    const PDFPage* page = pdfPage();
    if (!manager || !page || page->isEngineMissing())
        return image;
    const QRectF area = (mapFromScene(m_view->visibleSceneRect()).boundingRect() | exposed) & boundingRect();
    const PageImageParam param = makeImageParam(area);
    image.pixmap = manager->getReaderImage(param, &image.source);
    image.target = param.rect;
    image.failed = image.pixmap.isNull() && manager->readerImageFailed(param);
    return image;
}

void PageItem::paintModeOverlays(QPainter* painter, const QRect& pageRect)
{
    if (!m_view)
        return;
    PDFModeBase* crop = m_view->modeObject(ModeType::Crop);
    PDFModeBase* search = m_view->modeObject(ModeType::Search);
    for (PDFModeBase* mode : {crop, search}) {
        if (mode)
            mode->paintPageOverlay(painter, this, pageRect);
    }
    PDFModeBase* current = m_view->currentModeObject();
    if (current && current != crop && current != search)
        current->paintPageOverlay(painter, this, pageRect);
}

void PageItem::paintRubberBand(QPainter* painter)
{
    if (!m_pressed || m_dragPoint == QPointF(0, 0) || !m_view ||
        m_view->currentOperateType() != int(EditOperate::Edit) || m_view->currentModeNumber() != ModeType::Edit)
        return;
    painter->setPen(QPen(QColor(100, 100, 100, 255), 1 / viewScale(), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(QColor(0, 173, 111, 51));
    painter->drawRect(QRectF(m_pressPoint, m_dragPoint));
}

void PageItem::requestImage()
{
    const auto manager = m_view ? m_view->renderManager() : QSharedPointer<RenderManager>();
    const PDFPage* page = pdfPage();
    if (!manager || !page || page->isEngineMissing())
        return;
    const QRectF area = mapFromScene(m_view->visibleSceneRect()).boundingRect() & boundingRect();
    if (area.isEmpty())
        return;
    // The paint that follows joins this request, or finds the image already there.
    QRect source;
    manager->getReaderImage(makeImageParam(area), &source);
}

PageImageParam PageItem::makeImageParam(const QRectF& area)
{
    const double s = viewScale() * RenderUtil::winDpiScale();
    PageImageParam param;
    param.pageSize = pageSize();
    param.rect = RenderUtil::round(area, param.pageSize, s);
    param.scale = s;
    param.pageIndex = m_pageIndex;
    const PDFPage* page = pdfPage();
    param.page = page ? page->loadedEnginePage() : nullptr;
    param.requestRender = true;
    if (!std::exchange(m_uiUpdateConnected, true))
        connect(this, &PageItem::toUIUpdate, this, &PageItem::repaintImage);
    // The manager may call back on its own thread: only the queued signal touches the item.
    param.callback = [life = life(), item = this] {
        if (const auto alive = life.toStrongRef())
            emit item->toUIUpdate();
    };
    return param;
}

void PageItem::repaintImage(const QRectF& area)
{
    // Asking the viewport itself puts the image into a repaint already pending, where an item
    // update would add a second repaint after the scene's own pass over its dirty items.
    if (!m_view || !isVisible() || !sceneBoundingRect().intersects(m_view->visibleSceneRect()))
        return;
    if (area.isNull()) {
        m_view->viewport()->update();
        return;
    }
    // An edit's area: the rest of the page on screen is unchanged, and a keystroke's repaint of
    // the whole viewport costs more than the area's render. A pixel around it for the rounding.
    m_view->viewport()->update(m_view->mapFromScene(mapToScene(area)).boundingRect().adjusted(-2, -2, 2, 2));
}

void PageItem::updateEditArea(const QRectF& area)
{
    const auto manager = m_view ? m_view->renderManager() : QSharedPointer<RenderManager>();
    if (!manager || !enginePage())
        return;
    PageImageParam param = makeImageParam(area);
    param.editArea = 1;
    param.callback = [life = life(), item = this, changed = param.rect] {
        if (const auto alive = life.toStrongRef())
            emit item->toUIUpdate(changed);
    };
    manager->updateEditArea(param);
}

void PageItem::resizePage(double width, double height)
{
    PDFPage* page = pdfPage();
    if (!page || (qFuzzyCompare(width, page->viewWidth()) && qFuzzyCompare(height, page->viewHeight())))
        return;
    prepareGeometryChange();
    page->setViewSize(width, height);
    setTransformOriginPoint(boundingRect().center());
    clearEditImageItems();
    if (auto* edit = qobject_cast<EditModeManager*>(m_view ? m_view->modeObject(ModeType::Edit) : nullptr))
        emit edit->signalAnalyseImage(m_pageIndex);
}

void PageItem::takeReadSize(const QSizeF& size)
{
    PDFPage* page = pdfPage();
    if (!page)
        return;
    prepareGeometryChange();
    page->setViewSize(size.width(), size.height());
    setTransformOriginPoint(boundingRect().center());
}

// ---- crop hand-offs ------------------------------------------------------------------------------

void PageItem::setCropState(int state)
{
    if (PageCropFrame* frame = cropFrame())
        frame->setActive(state);
    update();
}

void PageItem::resetCropItem()
{
    if (PageCropFrame* frame = cropFrame())
        frame->resetCrop(true);
    setCursor(Qt::ArrowCursor);
}

PageCropInfo PageItem::cropInfo() const
{
    const PDFPage* page = pdfPage();
    PageCropInfo info;
    info.pageIndex = m_pageIndex;
    info.pageSize = page ? QSizeF(page->viewWidth(), page->viewHeight()) : QSizeF();
    const PageCropFrame* frame = cropFrame();
    info.cropRect = frame ? frame->cropRect() : QRectF();
    return info;
}

void PageItem::restoreCropInfo(const PageCropInfo& info)
{
    setPageIndex(info.pageIndex);
    resizePage(info.pageSize.width(), info.pageSize.height());
    if (PageCropFrame* frame = cropFrame())
        frame->setRect(info.cropRect);
}

QVariant PageItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    return AbstractPageItem::itemChange(change, value);
}
