/*
 * Keeps the crop rectangle of one page while it is drawn, resized or moved, paints it with its
 * handles and size label, and places the floating panel next to it. The drag flags, the handle and
 * the anchors come from outside through the setters; resizeTo and moveTo then change the
 * rectangle, copy it to the other frames in the view's crop list and refresh the panel. The frames
 * share one panel, reached through the crop mode, so a frame that shows, hides or moves it does so
 * for all of them. Rectangles are in page-item units, and toView turns them into view pixels for
 * the panel and the label.
 */
#include "pages/CropPage.h"

#include "dunmoor/RenderUtil.h"
#include "engine/DocBusinessController.h"
#include "pages/CropBtnWidget.h"
#include "pages/CropModeManager.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

QPoint roundedPoint(const QPointF& p)
{
    return {int(std::lround(p.x())), int(std::lround(p.y()))};
}

} // namespace

CropPage::CropPage(PageItem* pageItem, DocumentView* view) : m_pageItem(pageItem), m_view(view)
{
    if (pageItem)
        m_pageRect = pageItem->boundingRect().toRect();
    // Without a view the crop mode stays null too. The panel methods then return early and
    // sizeText falls back to centimetres.
    if (!view)
        return;
    if (const QSharedPointer<DocBusinessController> controller = view->controller())
        m_cropMode = controller->modes().modeManager(ModeType::Crop).objectCast<CropModeManager>();
    // The view's scroll and position signals reach the frames through the crop mode, once its
    // panel exists: a long document makes thousands of frames, almost always none of them active.
}

CropPage::~CropPage() = default;

// Corners are tested before edges, because a point near a corner is also near two edges. With the
// left edge at 100 and the top at 50, the point (105, 55) is 5 away from both and gives 4; tested
// edges first, it would give 0. The distance must be below kTolerance, so a point exactly 8 away
// misses.
int CropPage::hitHandle(const QPointF& p) const
{
    const QRectF& r = m_cropRect;
    const auto near = [](double a, double b) { return std::abs(a - b) < kTolerance; };
    if (near(r.left(), p.x()) && near(r.top(), p.y()))
        return 4;
    if (near(r.right(), p.x()) && near(r.top(), p.y()))
        return 5;
    if (near(r.left(), p.x()) && near(r.bottom(), p.y()))
        return 6;
    if (near(r.right(), p.x()) && near(r.bottom(), p.y()))
        return 7;
    // An edge counts only between its two ends; past them, only the corner tests above can match.
    const bool inRows = r.top() <= p.y() && p.y() <= r.bottom();
    const bool inColumns = r.left() <= p.x() && p.x() <= r.right();
    // Left comes before right and top before bottom, so on a rectangle 8 wide a point midway
    // between the sides takes the left edge.
    if (near(r.left(), p.x()) && inRows)
        return 0;
    if (near(r.right(), p.x()) && inRows)
        return 1;
    if (near(r.top(), p.y()) && inColumns)
        return 2;
    if (near(r.bottom(), p.y()) && inColumns)
        return 3;
    return -1;
}

Qt::CursorShape CropPage::cursorShapeAt(const QPointF& p) const
{
    switch (hitHandle(p)) {
    case 0:
    case 1:
        return Qt::SizeHorCursor;
    case 2:
    case 3:
        return Qt::SizeVerCursor;
    // The falling diagonal joins top-left (4) and bottom-right (7); the rising one joins the other
    // two corners.
    case 4:
    case 7:
        return Qt::SizeFDiagCursor;
    case 5:
    case 6:
        return Qt::SizeBDiagCursor;
    default:
        return Qt::ArrowCursor;
    }
}

// Gives the coordinate an edge may take for the pointer at p: it stays on the page and at least
// kMinSize away from the opposite edge. With the right edge at 200, a pointer at x 195 puts the
// left edge at 192, and one at -5 puts it at 0.
double CropPage::clampEdge(int which, const QPointF& p) const
{
    switch (which) {
    case 0:
        return std::min(std::max(0.0, p.x()), m_cropRect.right() - kMinSize);
    case 1:
        // With the left edge at 100, x 104 gives 108; on a page 595 wide, x 700 gives 595.
        return p.x() < m_cropRect.left() + kMinSize ? m_cropRect.left() + kMinSize : std::min(p.x(), m_pageRect.right());
    case 2:
        return std::min(std::max(0.0, p.y()), m_cropRect.bottom() - kMinSize);
    case 3:
        return p.y() < m_cropRect.top() + kMinSize ? m_cropRect.top() + kMinSize : std::min(p.y(), m_pageRect.bottom());
    default:
        return 0;
    }
}

void CropPage::resizeTo(const QPointF& p)
{
    // All four limits are taken from the rectangle before it changes. Each setter below moves only
    // its own edges, so the opposite side stays where it was.
    const double left = clampEdge(0, p);
    const double right = clampEdge(1, p);
    const double top = clampEdge(2, p);
    const double bottom = clampEdge(3, p);
    switch (m_handle) {
    case 0:
        m_cropRect.setLeft(left);
        break;
    case 1:
        m_cropRect.setRight(right);
        break;
    case 2:
        m_cropRect.setTop(top);
        break;
    case 3:
        m_cropRect.setBottom(bottom);
        break;
    case 4:
        m_cropRect.setTopLeft({left, top});
        break;
    case 5:
        m_cropRect.setTopRight({right, top});
        break;
    case 6:
        m_cropRect.setBottomLeft({left, bottom});
        break;
    case 7:
        m_cropRect.setBottomRight({right, bottom});
        break;
    default:
        // With no handle held nothing changed, so neither the other pages nor the panel are
        // touched.
        return;
    }
    // Clipping lets a smaller page follow the resize with the part that fits on it.
    mirrorToOthers(true);
    updateCropButtons();
}

// Shifts the rectangle by the distance from the last anchor to p and keeps its size. The caller
// sets the anchor at the start of the drag; later calls move it along.
void CropPage::moveTo(const QPointF& p)
{
    const QRectF r = m_cropRect.translated(p - m_moveAnchor);
    QPointF t = r.topLeft();
    if (r.left() < m_pageRect.left())
        t.setX(m_pageRect.left());
    // The width is unchanged by the shift, so a rectangle 200 wide on a page 595 wide stops with
    // its left edge at 395. The lower bound of 0 applies when the rectangle is wider than the
    // page.
    if (r.right() > m_pageRect.right())
        t.setX(std::max(0.0, m_pageRect.right() - r.width()));
    if (r.top() < m_pageRect.top())
        t.setY(m_pageRect.top());
    if (r.bottom() > m_pageRect.bottom())
        t.setY(std::max(0.0, m_pageRect.bottom() - r.height()));
    m_cropRect.moveTopLeft(t);
    // The anchor follows the pointer even when the page edge held the rectangle back, so it moves
    // again as soon as the pointer turns round.
    m_moveAnchor = p;
    // A page the moved rectangle does not fit into keeps its own.
    mirrorToOthers(false);
    updateCropButtons();
}

// A rectangle drawn leftwards or upwards has a negative width or height, and swapping the edges
// makes both positive: left 300 and right 120 become 120 and 300. The old edge is saved first
// because setLeft and setTop overwrite it.
void CropPage::normalize()
{
    if (m_cropRect.right() < m_cropRect.left()) {
        const double left = m_cropRect.left();
        m_cropRect.setLeft(m_cropRect.right());
        m_cropRect.setRight(left);
    }
    if (m_cropRect.bottom() < m_cropRect.top()) {
        const double top = m_cropRect.top();
        m_cropRect.setTop(m_cropRect.bottom());
        m_cropRect.setBottom(top);
    }
    updateCropButtons();
    mirrorToOthers(true);
}

void CropPage::mirrorToOthers(bool clamp)
{
    if (!m_view || !m_pageItem)
        return;
    // The frame's own page is skipped by index. setCropRect neither mirrors further nor touches
    // the panel, so one change cannot echo between frames.
    for (PageItem* item : std::as_const(m_view->pages()->cropPageItems())) {
        if (item && item->pageIndex() != m_pageItem->pageIndex() && item->cropItem()) {
            item->cropItem()->setCropRect(m_cropRect, clamp);
            item->update();
        }
    }
}

void CropPage::syncPageRect()
{
    if (m_pageItem)
        m_pageRect = m_pageItem->boundingRect().toRect();
}

void CropPage::setCropRect(const QRectF& r, bool clamp)
{
    // The limits below need the item's present size, which may differ from the one last stored.
    syncPageRect();
    const QRectF& page = m_pageRect;
    if (clamp) {
        // A rectangle that only touches the page edge counts as outside: one starting at x 595 on
        // a page 595 wide becomes null, and paint then draws nothing.
        if (r.left() >= page.right() || r.right() <= page.left() || r.top() >= page.bottom() || r.bottom() <= page.top()) {
            m_cropRect = QRectF();
            return;
        }
        // On a 400 by 400 page, a rectangle from (300, 350) to (500, 600) is cut to (300, 350) to
        // (400, 400).
        QRectF clipped = r;
        clipped.setLeft(std::max(r.left(), page.left()));
        clipped.setRight(std::min(r.right(), page.right()));
        clipped.setTop(std::max(r.top(), page.top()));
        clipped.setBottom(std::min(r.bottom(), page.bottom()));
        m_cropRect = clipped;
        return;
    }
    if (r.left() < page.left() || r.right() > page.right() || r.top() < page.top() || r.bottom() > page.bottom())
        return;
    m_cropRect = r;
}

void CropPage::setPageRect(const QRectF& r)
{
    if (!r.isNull())
        m_pageRect = r;
    // An active frame without a rectangle starts with the whole page selected.
    if (m_cropRect.isNull() && m_active) {
        m_cropRect = r;
        updateCropButtons();
    }
}

// Without all, only the drag ends; the rectangle and the active state remain. With all, the frame
// also gives these up and its page leaves the view's crop list.
void CropPage::resetCrop(bool all)
{
    m_resizing = m_moving = m_drawing = false;
    m_handle = -1;
    m_moveAnchor = m_drawAnchor = QPointF();
    if (!all)
        return;
    m_active = false;
    m_cropRect = QRectF();
    if (!m_view || !m_pageItem)
        return;
    // A reference, so the removal acts on the view's own list and the page stops receiving
    // mirrored rectangles.
    QList<PageItem*>& list = m_view->pages()->cropPageItems();
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (list.at(i) && list.at(i)->pageIndex() == m_pageItem->pageIndex()) {
            list.removeAt(i);
            break;
        }
    }
}

void CropPage::setActive(bool active)
{
    syncPageRect();
    m_active = active;
    // Only activation refreshes the panel. On an inactive frame updateCropButtons would hide it,
    // even while another frame is using it.
    if (active)
        updateCropButtons();
}

// ---- painting -------------------------------------------------------------------------------------

double CropPage::unitFactor(const QString& unit)
{
    // An inch is 96 item units, so a centimetre is about 37.8 of them and a width of 378 reads as
    // 10.00.
    if (unit == QCoreApplication::translate("CropPage", "cm"))
        return 96 / 2.54;
    if (unit == QCoreApplication::translate("CropPage", "mm"))
        return 96 / 25.4;
    if (unit == QCoreApplication::translate("CropPage", "Point"))
        return RenderUtil::winDpiScale();
    return 96;
}

QString CropPage::sizeText() const
{
    const QString unit = m_cropMode ? m_cropMode->cropUnit() : QStringLiteral("cm");
    const double f = unitFactor(unit);
    int decimals = 2;
    if (unit == QCoreApplication::translate("CropPage", "mm"))
        decimals = 1;
    else if (unit == QCoreApplication::translate("CropPage", "Point"))
        decimals = 0;
    // The width and height can be negative during a drag, until normalize runs, hence the absolute
    // values.
    const QString w = QString::number(std::abs(m_cropRect.width() / f), 'f', decimals);
    const QString h = QString::number(std::abs(m_cropRect.height() / f), 'f', decimals);
    return w + unit + QLatin1Char('*') + h + unit;
}

void CropPage::paint(QPainter* painter)
{
    if (m_cropRect.isNull())
        return;
    painter->save();
    QPainterPath outside;
    outside.addRect(m_pageRect);
    QPainterPath inside;
    inside.addRect(m_cropRect);
    // Subtracting the crop rectangle darkens only the part that would be cut away, with black at
    // about 15 percent.
    painter->fillPath(outside.subtracted(inside), QColor(0, 0, 0, 38));
    if (dragging())
        painter->setPen(QPen(QColor(47, 189, 246, 255), 1.0, Qt::DashLine));
    else
        painter->setPen(QPen(QColor(67, 74, 85, 255), 1, Qt::DashLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(m_cropRect);
    // Frames that merely mirror the active one stop here, with shading and outline but no handles
    // or label.
    if (m_active) {
        const QRectF& r = m_cropRect;
        for (const QPointF& centre : {r.topLeft(), r.bottomLeft(), r.topRight(), r.bottomRight(),
                                      QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()),
                                      QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom())})
            paintHandle(painter, centre);

        const QString text = sizeText();
        QFont font = painter->font();
        font.setPointSize(14);
        painter->setFont(font);
        // The extra 12 units, with the text centred, leave about 6 on each side of it.
        const QRectF b = QRectF(painter->fontMetrics().boundingRect(text)).adjusted(0, 0, 12, 12);
        QPointF at(r.left() + 1, r.top() - 5 - b.height());
        // A label that would leave the top of the view goes inside the rectangle.
        if (toView(at).y() < 0)
            at.setY(r.top() + 5);
        const QRectF label(at, b.size());
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(22, 24, 28, 168));
        painter->drawRoundedRect(label, 2, 2);
        painter->setPen(Qt::white);
        painter->drawText(label, Qt::AlignCenter, text);
    }
    painter->restore();
}

void CropPage::paintHandle(QPainter* painter, const QPointF& centre) const
{
    painter->save();
    if (dragging())
        painter->setPen(QPen(QColor(47, 189, 246, 255), 0.5));
    else
        painter->setPen(QPen(Qt::black, 1));
    // The circle has a radius of 5 while hitHandle reaches almost 8, so a handle can be grabbed
    // slightly outside its drawing. It stays hollow because paint has cleared the brush.
    painter->drawEllipse(centre, 5, 5);
    painter->restore();
}

// ---- the panel ------------------------------------------------------------------------------------

QPoint CropPage::toView(const QPointF& itemPoint) const
{
    if (!m_view || !m_pageItem)
        return itemPoint.toPoint();
    return m_view->mapFromScene(m_pageItem->mapToScene(itemPoint));
}

// Shows the panel beside an active frame at rest and hides it during a drag or when the frame is
// inactive. m_buttonsShown records the outcome for repositionButtons.
void CropPage::updateCropButtons()
{
    if (!m_view || !m_cropMode)
        return;
    CropBtnWidget* panel = m_cropMode->cropButtons();
    if (!m_active) {
        m_buttonsShown = false;
        panel->hide();
        return;
    }
    if (dragging()) {
        panel->hide();
        m_buttonsShown = false;
        return;
    }
    m_buttonsShown = true;
    panel->move(roundedPoint(placeButtons(m_cropRect.topRight() + QPointF(10, 15))));
    panel->raise();
    panel->show();
    panel->setPageItem(m_pageItem);
}

// Returns the panel's top-left corner in view pixels, starting from pt and pushed back where the
// panel would leave the view.
QPointF CropPage::placeButtons(const QPointF& pt) const
{
    if (!m_pageItem || !m_view || !m_cropMode)
        return pt;
    const CropBtnWidget* panel = m_cropMode->cropButtons();
    const int W = m_view->width();
    const int H = m_view->height();
    const int w = panel->width();
    const int h = panel->height();
    QPoint o = toView(pt);
    const QPoint c = toView(m_cropRect.topRight());
    if (o.y() < 0)
        o.setY(0);
    if (h + o.y() > H) {
        const QScrollBar* bar = m_view->horizontalScrollBar();
        const int hs = bar->isVisible() ? bar->height() : 0;
        // In a view 600 high with a panel of 120, a corner at y 500 gives 480. If the panel would
        // fit from the corner itself and only the offset pushes it out, it also stays clear of a
        // visible scroll bar.
        o.setY(h + c.y() > H ? H - h : H - hs - h);
    }
    if (o.x() < 0)
        o.setX(0);
    if (w + o.x() > W) {
        const QScrollBar* bar = m_view->verticalScrollBar();
        const int vs = bar->isVisible() ? bar->width() : 0;
        // In a view 800 wide with a panel of 150, a corner at x 700 puts the panel at 550, left of
        // the corner. A corner beyond the right border leaves the panel against that border, short
        // of the scroll bar.
        o.setX(c.x() < W && w + c.x() > W ? c.x() - w : W - vs - w);
    }
    return o;
}

void CropPage::repositionButtons()
{
    // The m_buttonsShown test keeps scrolling from bringing back a panel that a drag has hidden.
    if (!m_active || !m_buttonsShown || !m_view || !m_pageItem || !m_cropMode)
        return;
    CropBtnWidget* panel = m_cropMode->cropButtons();
    const QPointF q = placeButtons(m_cropRect.topRight() + QPointF(10, 15));
    const QRect v = m_view->mapFromScene(m_pageItem->mapRectToScene(m_cropRect)).boundingRect();
    // The crop rectangle is wholly above or below the view. Only the widget is hidden;
    // m_buttonsShown stays set, so the panel returns once the rectangle scrolls back in.
    if (m_view->height() < v.top() || v.bottom() < 1) {
        panel->setVisible(false);
        return;
    }
    panel->move(roundedPoint(q));
    panel->raise();
    panel->setVisible(true);
}

void CropPage::onUpdateButtonPos()
{
    if (!m_active)
        return;
    // The order matters: this call sets m_buttonsShown and the panel's page, and the next one
    // hides the panel again if the rectangle is scrolled out, which is not checked here.
    updateCropButtons();
    repositionButtons();
}
