/*
 * Shows one image of a page for editing, with its frame, eight resize handles, rotate handle and
 * floating menu. A press picks an operation code from the handle it hits. Moves and the release
 * then send that code to the page item as preview and commit events, which previewEditEvent and
 * applyEditEvent carry out here. Current, pressed and previous corners are in the parent's
 * coordinates, preview corners in the item's own. setItemRect pushes a rectangle into the engine,
 * fitToObject reads one back, and both go through placeRect. An event is fully handled before
 * sendEvent returns and the item may be gone by then, so a QPointer guards the menu calls that
 * follow.
 */
#include "edit/EditImageItem.h"

#include "app/CoreHelpers.h"
#include "app/DocumentInfo.h"
#include "app/Framework.h"
#include "app/GaDealer.h"
#include "app/GuiUtil.h"
#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/ToolUtil.h"
#include "app/appConfig.h"
#include "dunmoor/RenderUtil.h"
#include "edit/EditImageEvent.h"
#include "edit/EditImageProgress.h"
#include "edit/ImageTasks.h"
#include "engine/DocBusinessController.h"
#include "engine/EngineLock.h"
#include "engine/PageMapping.h"
#include "view/DocumentView.h"
#include "view/DocumentViewInput.h"
#include "view/PageItem.h"
#include "widgets/DialogMgr.h"
#include "widgets/IconSizeProxyStyle.h"

#include "ravelith/IEditing.h"
#include "ravelith/IPage.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QPointingDevice>

#include <algorithm>
#include <cmath>

namespace {

const QColor kBlue(47, 189, 247);
const QString kIcons = QStringLiteral(":/img/DocumentManager/EditMode/");

// A pen of width w / zoom: its integer part, 0 (one cosmetic pixel) once the zoom exceeds w.
QPen zoomPen(const QColor& colour, double width, double zoom, Qt::PenStyle style = Qt::SolidLine)
{
    QPen pen(colour);
    // At zoom 0.5 a width of 1.2 becomes int(2.4) = 2 units, which is one pixel on screen; at zoom
    // 2 it becomes int(0.6) = 0. A zoom of zero or less counts as 1, so the division is defined.
    pen.setWidth(int(width / (zoom > 0 ? zoom : 1)));
    pen.setStyle(style);
    return pen;
}

} // namespace

// ---- rotate handle --------------------------------------------------------------------------------

EditRotateItem::EditRotateItem(QGraphicsItem* parent)
    : QGraphicsObject(parent), m_owner(dynamic_cast<EditImageItem*>(parent))
{
    // The image creates this handle in its own constructor body, where the cast of the parent
    // already finds an EditImageItem. With a parent of another kind m_owner is null, hence the
    // tests in the handlers.
    setFlags(ItemIsSelectable | ItemIsFocusable | ItemAcceptsInputMethod);
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptHoverEvents(true);
    setZValue(2000);
    m_icon =
        QPixmap(kIcons + QStringLiteral("rotate.png")).scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Stays hidden until the image is checked in edit mode, or becomes rotatable while active.
    hide();
}

QRectF EditRotateItem::boundingRect() const
{
    return QRectF(0, 0, m_width, m_height);
}

void EditRotateItem::setSize(double width, double height)
{
    // Has to come before the size changes, because the scene still needs the old bounding
    // rectangle to clear and re-index the item.
    prepareGeometryChange();
    m_width = width;
    m_height = height;
}

// Both points are in this handle's coordinates. The dashed line from the image centre to the
// pointer is drawn from now on, until the release or setRotating(false) ends it.
void EditRotateItem::setCentreAndPoint(const QPointF& centre, const QPointF& point)
{
    m_centre = centre;
    m_point = point;
    m_rotating = true;
    update();
}

void EditRotateItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const double z = m_owner ? m_owner->pageItem() ? m_owner->pageItem()->viewScale() : 1 : 1;
    // Keeps the circle and the dashed line inside the page when the image lies close to its edge.
    if (m_owner && m_owner->pageItem())
        painter->setClipRect(mapRectFromItem(m_owner->pageItem(), m_owner->pageItem()->boundingRect()));
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(zoomPen(kBlue, 1.2, z));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(boundingRect());
    if (m_rotating) {
        painter->setPen(zoomPen(kBlue, 1.2, z, Qt::DashLine));
        painter->drawLine(m_centre, m_point);
    }
    // The icon keeps its 16 screen pixels at any zoom.
    const QTransform t = painter->worldTransform();
    painter->save();
    // Undoes the scale but keeps the translation: at m11 = 2 the painter is scaled by 0.5, so the
    // offset of 2 and the icon both come out in screen pixels. A zero factor is replaced by 1 to
    // avoid dividing by it.
    painter->scale(1 / (t.m11() ? t.m11() : 1), 1 / (t.m22() ? t.m22() : 1));
    painter->drawPixmap(QPointF(2, 2), m_icon);
    painter->restore();
}

void EditRotateItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    setCursor(QCursor(m_icon, m_icon.width() / 2, m_icon.height() / 2));
    QGraphicsObject::hoverEnterEvent(event);
}

void EditRotateItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    unsetCursor();
    QGraphicsObject::hoverLeaveEvent(event);
}

void EditRotateItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    QGraphicsObject::mousePressEvent(event);
    if (m_owner) {
        m_owner->setActiveFlag(true);
        // The keyboard focus goes to the image rather than the handle, so that the Delete key
        // reaches the image's key handler.
        m_owner->setFocus(Qt::OtherFocusReason);
    }
    // Clears the angle of the last gesture; a release without any move then commits 0 degrees.
    m_angle = 0.f;
}

// Measures the angle at the image centre between the handle and the pointer, both taken in the
// image's coordinates. Each preview carries this whole angle, not the step since the previous
// move.
void EditRotateItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!m_owner)
        return;
    const QPointF o = m_owner->boundingRect().center();
    const QPointF h = pos() + boundingRect().center();
    const QPointF m = mapToItem(m_owner, event->pos());
    const QPointF a = h - o, b = m - o;
    const float la = float(std::hypot(a.x(), a.y())), lb = float(std::hypot(b.x(), b.y()));
    // A pointer exactly on the centre has no direction, and the division below would fail.
    if (la < 1e-6f || lb < 1e-6f)
        return;
    // Rounding can push the quotient slightly past 1 or -1, where acos returns NaN.
    const double cosine = std::clamp((a.x() * b.x() + a.y() * b.y()) / (double(la) * lb), -1.0, 1.0);
    m_angle = float(std::acos(cosine) * 180 / 3.1415926);
    // acos gives 0 to 180 without a side, so the side of the centre decides the sign. With the
    // handle straight above the centre, a pointer straight to the right gives acos(0) = 90 and
    // becomes -90, a clockwise turn; a pointer to the left keeps +90.
    if (m.x() > o.x())
        m_angle = -m_angle;
    m_owner->update();
    // Stays in handle coordinates, the system in which paint draws the dashed line.
    m_point = event->pos();
    m_owner->sendToPage(EditImageEvent::Rotate, EditImageEvent::Preview, m_angle, {}, m_point);
}

void EditRotateItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsObject::mouseReleaseEvent(event);
    m_rotating = false;
    if (!m_owner)
        return;
    PageItem* page = m_owner->pageItem();
    // The commit below runs to its end inside the page item and may remove the image; the guard
    // tells whether its menu can still be shown.
    const QPointer<EditImageItem> owner(m_owner);
    m_owner->sendToPage(EditImageEvent::Rotate, EditImageEvent::Commit, m_angle);
    // With several images selected no menu opens, since its entries act on a single image.
    if (owner && page && page->checkedImageItems().size() <= 1)
        owner->showMenu();
    update();
}

// ---- floating menu --------------------------------------------------------------------------------

EditMenuItem::EditMenuItem(EditImageItem* owner, QGraphicsItem* parent) : QGraphicsObject(parent), m_owner(owner)
{
    // ItemIgnoresTransformations makes one unit here one screen pixel, so the cells, icons and
    // text below keep their size at any zoom.
    setFlags(ItemIsSelectable | ItemIsFocusable | ItemAcceptsInputMethod | ItemIgnoresTransformations);
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptHoverEvents(true);
    setZValue(3000);
    // The order of this table is the order of the rows from top to bottom.
    const std::array<std::pair<e_EditSubType, const char*>, 6> entries{{{RotateLeft, "rotateLeft.png"},
                                                                        {RotateRight, "rotateRight.png"},
                                                                        {Replace, "imageReplace.png"},
                                                                        {Extract, "extract.png"},
                                                                        {SendBackward, "sendBackward.png"},
                                                                        {BringForward, "bringForward.png"}}};
    // The texts are the system's own, spelling included.
    const QMap<e_EditSubType, QString> texts{{RotateLeft, QStringLiteral("Rotate Left")},
                                             {RotateRight, QStringLiteral("Rotate Right")},
                                             {Replace, QStringLiteral("Repalce")},
                                             {Extract, QStringLiteral("Extract")},
                                             {SendBackward, QStringLiteral("Send Backwardt")},
                                             {BringForward, QStringLiteral("Bring Forward")}};
    int i = 0;
    for (const auto& [type, file] : entries) {
        const QPixmap icon =
            QPixmap(kIcons + QLatin1String(file)).scaled(20, 20, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_entries.insert(type, {type, texts.value(type), icon});
        // Rows start every 32 pixels and are 28 high, which leaves a gap of 4: the six cells begin
        // at 0, 32, 64, 96, 128 and 160.
        m_cells.insert(type, QRectF(8, 32 * i, 28, 28));
        ++i;
    }
    const int n = int(m_entries.size());
    // Six entries give 5 * 4 + 6 * 28 = 188, exactly the bottom of the last cell at 160 + 28.
    m_height = (n - 1) * 4 + n * 28;
    hide();
}

QRectF EditMenuItem::boundingRect() const
{
    // Wide enough for the hover label beside the column.
    return QRectF(0, 0, m_width + 160, m_height);
}

// Returns the subtype of the cell under the point, or -1 for the gaps between cells and for the
// label area beside them. Callers treat -1 as no entry, so the subtypes have to be zero or more.
int EditMenuItem::entryAt(const QPointF& point) const
{
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it)
        if (it.value().contains(point))
            return it.key();
    return -1;
}

void EditMenuItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing);
    QFont font = painter->font();
    font.setPixelSize(13);
    painter->setFont(font);
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
        const QRectF cell = it.value();
        QColor fill = Qt::white;
        // Pressed is tested first, so a cell that is both pressed and hovered shows the pressed
        // colour.
        if (it.key() == m_pressed)
            fill = QColor(236, 238, 240);
        else if (it.key() == m_hovered)
            fill = QColor(244, 245, 247);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(cell, 4, 4);
        QPen border(QColor(219, 220, 224));
        border.setCosmetic(true);
        painter->setPen(border);
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(cell, 4, 4);
        // Centres the 20 pixel icon in the 28 pixel cell: 4 pixels from the top, and 8 + 4 = 12
        // from the left.
        painter->drawPixmap(QPointF(12, cell.top() + 4), m_entries.value(it.key()).icon);
        if (it.key() == m_hovered) {
            const QString text = m_entries.value(it.key()).text;
            // The label starts 8 pixels right of the cell, whose right edge is at 36, and adds 24
            // to the text width, 12 on each side. It has to fit into the extra width that
            // boundingRect reserves, as the scene repaints no further.
            const QRectF label(cell.left() + 36, cell.top(), QFontMetricsF(font).horizontalAdvance(text) + 24,
                               cell.height());
            painter->setBrush(Qt::white);
            painter->drawRoundedRect(label, 4, 4);
            painter->setPen(QColor(22, 24, 28, 244));
            painter->drawText(label, Qt::AlignCenter, text);
        }
    }
}

void EditMenuItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    m_hovered = entryAt(event->pos());
    update();
}

void EditMenuItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    m_hovered = -1;
    update();
    QGraphicsObject::hoverLeaveEvent(event);
}

// The action starts on the press, not on the release. It runs inside the signal, before this
// handler returns.
void EditMenuItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsObject::mousePressEvent(event);
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // Forgetting the hovered entry first removes its label while the action runs.
    m_hovered = m_pressed = -1;
    const int entry = entryAt(event->pos());
    if (entry >= 0) {
        m_pressed = entry;
        update();
        // The action may run a modal dialog, during which the image and this menu can go.
        const QPointer<EditMenuItem> self(this);
        emit signal_MenuSub(static_cast<e_EditSubType>(entry));
        if (!self)
            return;
    }
    update();
}

void EditMenuItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsObject::mouseReleaseEvent(event);
    // The pressed colour goes even when the button is released over another cell or a gap.
    m_pressed = -1;
    update();
}

// ---- image item -----------------------------------------------------------------------------------

EditImageItem::EditImageItem(IPageObject* object, bool owned, PageItem* pageItem, QGraphicsItem* parent)
    : PageImageItem(parent), m_object(object), m_ownsObject(owned && object), m_pageItem(pageItem),
      m_dpiScale(RenderUtil::winDpiScale())
{
    setFlags(ItemIsSelectable | ItemIsFocusable | ItemAcceptsInputMethod);
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    setAcceptHoverEvents(true);
    // Puts the image below siblings that keep the default z value of 0.
    setZValue(-1);
    if (m_object) {
        EngineLock lock;
        // This reference belongs to the item until setPageObject replaces it or the destructor
        // releases it.
        m_image = m_object->image();
        PDSDK_FloatBox box{};
        if (m_object->box(box)) {
            // Gives a first size from the engine's box, whichever of its edges is the larger. The
            // position stays at the origin until placeRect sets it.
            m_width = std::abs(box.right - box.left) * m_dpiScale;
            m_height = std::abs(box.top - box.bottom) * m_dpiScale;
            m_bottomRight = QPointF(m_width, m_height);
        }
    }
    if (m_pageItem)
        if (const auto hub = m_pageItem->signalCenter())
            connect(hub.data(), &SignalCenter::scaleChanged, this, &EditImageItem::slotChangeScale);
    // The handle is a child and is destroyed with the item. The menu is put into the scene on its
    // own and needs the cleanup in the destructor.
    m_rotate = new EditRotateItem(this);
    createMenuItem();
    connect(&m_revealTimer, &QTimer::timeout, this, [this] { revealStep(m_revealPath); });
    // Computes the handles, border and rotate zone for the first size, as no scale change has come
    // yet.
    slotChangeScale();
}

EditImageItem::~EditImageItem()
{
    if (m_menu) {
        m_menu->hide();
        // removeItem takes the menu back from the scene, which would otherwise delete it as well
        // when it is destroyed.
        if (QGraphicsScene* s = m_menu->scene())
            s->removeItem(m_menu);
        // Later: the menu may be inside its own press handler.
        m_menu->deleteLater();
    }
    if (m_image || m_ownsObject) {
        EngineLock lock;
        // An owned object holds the engine page, and so the document's model, until released.
        // The object first: the image may hold the last reference to what a copy lives in.
        if (m_ownsObject)
            m_object->release();
        if (m_image)
            m_image->release();
    }
}

void EditImageItem::createMenuItem()
{
    if (m_menu)
        return;
    m_menu = new EditMenuItem(this);
    connect(m_menu.data(), &EditMenuItem::signal_MenuSub, this, &EditImageItem::onMenu);
    // The constructor calls this before the image itself need be in a scene, so the page item's
    // scene is asked first. Without any scene the menu waits until showMenu can add it.
    QGraphicsScene* scene = m_pageItem ? m_pageItem->scene() : this->scene();
    if (scene)
        scene->addItem(m_menu);
    m_menu->setZValue(3000);
    m_menu->hide();
}

// Also serves to move a visible menu, since it computes the position afresh on each call. It does
// nothing while the menu is disabled or the image is hidden.
void EditImageItem::showMenu()
{
    if (!m_menu)
        createMenuItem();
    if (m_menuEnabled && m_menu && isVisible()) {
        if (!m_menu->scene() && scene())
            scene()->addItem(m_menu);
        QPointF at = mapToScene(boundingRect().topRight());
        // Beside the image's top-right corner, moved back inside the view at its edges.
        if (QGraphicsView* view = m_pageItem ? m_pageItem->view() : nullptr) {
            const QRectF visible = view->viewport()->rect();
            const QSizeF column = m_menu->columnSize();
            const QTransform toView = view->viewportTransform();
            const QPointF p = toView.map(at);
            // The clamp works in viewport pixels because the menu does not scale. With a viewport
            // 800 wide and a column 44 wide, a corner at x = 790 moves to 756. If the viewport is
            // smaller than the column, the left and top edges win.
            const QPointF inside(std::max(visible.left(), std::min(p.x(), visible.right() - column.width())),
                                 std::max(visible.top(), std::min(p.y(), visible.bottom() - column.height())));
            // A corner that is already inside keeps its exact scene position instead of passing
            // through the inverse transform.
            if (inside != p)
                at = toView.inverted().map(inside);
        }
        m_menu->setPos(at);
        m_menu->show();
    }
}

QRectF EditImageItem::boundingRect() const
{
    return QRectF(0, 0, m_width, m_height);
}

// Returns a positive number in every case, so that callers can divide by it without a test.
double EditImageItem::zoom() const
{
    const double z = m_pageItem ? m_pageItem->viewScale() : 1.0;
    return z > 0 ? z : 1.0;
}

// Rebuilds everything that depends on the size or the zoom. placeRect calls it too, so handles and
// hit zones follow each new rectangle.
void EditImageItem::slotChangeScale()
{
    const double z = zoom();
    const QRectF r = boundingRect();
    // Half the side of a handle: 2.25 units at zoom 2, so that a handle covers 9 screen pixels at
    // any zoom.
    const double a = 4.5 / z;
    // The order of these points is shared. The cursor table in hoverMoveEvent and the code table
    // in mousePressEvent use the same index, so a change here has to be made in all three.
    const std::array<QPointF, 8> points{r.topLeft(),
                                        r.topRight(),
                                        r.bottomLeft(),
                                        r.bottomRight(),
                                        QPointF(r.right() / 2, r.top()),
                                        QPointF(r.left(), r.bottom() / 2),
                                        QPointF(r.right(), r.bottom() / 2),
                                        QPointF(r.right() / 2, r.bottom())};
    for (size_t i = 0; i < points.size(); ++i)
        m_handles[i] = QRectF(points[i] - QPointF(a, a), QSizeF(2 * a, 2 * a));
    // At zoom 1 the zone is 20 units wide and spans 36 to 16 units above the top edge. The stem
    // then runs from the top handle, 4.5 above the edge, to the zone's bottom at 16.
    m_rotateZone = QRectF(r.right() / 2 - 10 / z, r.top() - 36 / z, 20 / z, 20 / z);
    m_stem = QLineF(QPointF(r.right() / 2, r.top() - a), QPointF(r.right() / 2, m_rotateZone.bottom()));
    // A frame reaching 2 units to each side of the edge, used for hit tests under the pointer.
    // QRegion works in whole numbers, hence the rounding.
    const QRect outer = r.adjusted(-2, -2, 2, 2).toRect();
    const QRect inner = r.adjusted(2, 2, -2, -2).toRect();
    m_border = QRegion(outer).subtracted(QRegion(inner));
    if (m_rotate) {
        m_rotate->setSize(m_rotateZone.width(), m_rotateZone.height());
        m_rotate->setPos(m_rotateZone.topLeft());
        m_rotate->update();
    }
    if (m_menu) {
        // The menu is not a child of the image, so it does not follow by itself.
        m_menu->setPos(mapToScene(r.topRight()));
        m_menu->update();
    }
    update();
}

void EditImageItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // Nothing is drawn outside the page, even when the image reaches over its edge.
    if (m_pageItem)
        painter->setClipRect(mapRectFromItem(m_pageItem, m_pageItem->boundingRect()));
    const double z = zoom();
    const QRectF r = boundingRect();
    if (m_hover) {
        painter->setPen(zoomPen(kBlue, 1, z, Qt::DashLine));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(r);
    }
    // Outside edit mode a checked image is covered by a translucent fill and shows no handles.
    if (!m_editable && m_checked) {
        painter->setPen(zoomPen(Qt::white, 1, z));
        painter->setBrush(QColor(47, 189, 247, 160));
        painter->drawRect(r);
    }
    if (m_active) {
        painter->setPen(zoomPen(kBlue, 1, z));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(r);
        // The solid frame stays at the current place while the dashed one shows where the gesture
        // would put the image.
        if (m_previewing) {
            painter->setPen(zoomPen(kBlue, 1, z, Qt::DashLine));
            painter->drawRect(QRectF(m_previewTopLeft, m_previewBottomRight).normalized());
        }
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(zoomPen(Qt::white, 1, z));
        painter->setBrush(kBlue);
        for (const QRectF& h : m_handles)
            painter->drawEllipse(h);
        // The stem is part of the image's painting, so it has to vanish together with the handle
        // it leads to.
        if (m_rotatable && m_rotate && m_rotate->isVisible()) {
            painter->setPen(zoomPen(kBlue, 1, z));
            painter->drawLine(m_stem);
        }
    }
}

void EditImageItem::setPageObject(IPageObject* object, bool owned)
{
    // A null object leaves the present one and its image in place.
    if (!object)
        return;
    EngineLock lock;
    // When the same object comes again it must not be released, because the item goes on using it.
    // Only ownership is then updated.
    if (m_ownsObject && m_object != object)
        m_object->release();
    m_object = object;
    m_ownsObject = owned;
    if (m_image)
        m_image->release();
    // For an object of another kind m_image stays null, and setItemRect then moves the item
    // without writing to the engine.
    m_image = object->kind() == 3 ? object->image() : nullptr;
    // The new object takes over the item's key, which setObjectIndex keeps equal in both.
    object->setKey(m_key);
}

void EditImageItem::setObjectIndex(int key)
{
    m_key = key;
    if (m_object) {
        EngineLock lock;
        m_object->setKey(key);
    }
}

// Takes an area in the page item's coordinates and asks for it with 4 units more on each side.
// Without a page item or view nothing is requested.
void EditImageItem::requestRender(const QRectF& area) const
{
    if (m_pageItem && m_pageItem->view())
        m_pageItem->view()->notices()->requestRenderRect(m_pageItem->pageIndex(), area.adjusted(-4, -4, 4, 4));
}

void EditImageItem::setItemRect(const QPointF& topLeft, const QPointF& bottomRight)
{
    // Read before placeRect changes the geometry; afterwards the old area could no longer be
    // found.
    const QRectF before = mapRectToParent(boundingRect());
    placeRect(topLeft, bottomRight);
    if (m_object && m_image && m_pageItem && m_pageItem->enginePage()) {
        EngineLock lock;
        const QRectF mapped = mapRectToParent(boundingRect());
        const std::array<float, 4> pdf = viewRectToPdf(m_pageItem->enginePage(), mapped, m_pageItem->boundingRect());
        m_image->setRect(pdf[0], pdf[1], pdf[2], pdf[3]);
        // Both areas are needed: the old one to remove the picture from where it was, the new one
        // to show it where it is.
        requestRender(before);
        requestRender(mapped);
    }
    update();
}

// The reverse of setItemRect: the item takes its place from the engine object and writes nothing
// back. Without an object, a page or a box the item stays as it is.
void EditImageItem::fitToObject()
{
    PDSDK_FloatBox box{};
    IPage* page = m_pageItem ? m_pageItem->enginePage() : nullptr;
    if (!m_object || !page)
        return;
    {
        EngineLock lock;
        if (!m_object->box(box))
            return;
    }
    const QRectF r = pdfRectToView(page, {box.left, box.bottom, box.right, box.top}, m_pageItem->boundingRect());
    placeRect(r.topLeft(), r.bottomRight());
    update();
}

void EditImageItem::placeRect(const QPointF& topLeft, const QPointF& bottomRight)
{
    // Must precede the new size, for the same reason as in the rotate handle.
    prepareGeometryChange();
    m_topLeft = topLeft;
    m_bottomRight = bottomRight;
    // The preview starts out as the whole image in the item's own coordinates, with the top-left
    // corner at 0, 0.
    m_previewTopLeft = QPointF(0, 0);
    m_previewBottomRight = bottomRight - topLeft;
    // A gesture starts from where the image is now, also when no press came first (the ribbon).
    m_pressTopLeft = topLeft;
    m_pressBottomRight = bottomRight;
    // The absolute value keeps the size positive if the corners arrive in swapped order.
    m_width = std::abs(bottomRight.x() - topLeft.x());
    m_height = std::abs(bottomRight.y() - topLeft.y());
    setPos(topLeft);
    // Comes last, because the handles are computed from the new size and the menu's place from the
    // new position.
    slotChangeScale();
}

void EditImageItem::rotateBy(float degrees)
{
    if (m_object && m_pageItem && m_pageItem->enginePage()) {
        // setItemRect takes the lock again below when there is an engine image, so this path
        // relies on EngineLock being nestable within one thread.
        EngineLock lock;
        m_prevTopLeft = m_topLeft;
        m_prevBottomRight = m_bottomRight;
        // The engine gets whole degrees, cut towards zero: 44.9 turns by 44 and -0.7 by 0. m_angle
        // keeps the full value.
        m_object->rotate(float(int(degrees)));
        PDSDK_FloatBox box{};
        // After a turn the object's box differs, so the item takes its rectangle from the engine
        // instead of computing it.
        if (m_object->box(box)) {
            const QRectF r = pdfRectToView(m_pageItem->enginePage(), {box.left, box.bottom, box.right, box.top},
                                           m_pageItem->boundingRect());
            const QRectF before = mapRectToParent(boundingRect());
            setItemRect(r.topLeft(), r.bottomRight());
            // setItemRect requests a render only when there is an engine image; this call covers
            // the old area without one too.
            requestRender(before);
        }
    }
    m_angle = degrees;
}

void EditImageItem::setEditable(bool editable)
{
    m_editable = editable;
    if (!editable) {
        // Leaving edit mode drops all three display states at once, and the handle and menu go
        // with them.
        m_checked = m_active = m_hover = false;
        if (m_rotate)
            m_rotate->hide();
        if (m_menu)
            m_menu->hide();
    } else {
        setVisible(true);
    }
    // Places the item at its unchanged rectangle, which resets the preview and press corners and
    // rebuilds the handles.
    setItemRect(m_topLeft, m_bottomRight);
}

// Checked and active differ: the frame and handles need edit mode as well, while a checked image
// outside edit mode gets the fill drawn in paint.
void EditImageItem::setChecked(bool checked)
{
    m_checked = checked;
    // Keeps Qt's own selection state in step with the checked flag.
    setSelected(checked);
    if (m_editable && checked) {
        m_active = true;
        if (m_rotate && m_rotatable)
            m_rotate->show();
        if (m_menuEnabled)
            showMenu();
    } else {
        m_active = false;
        if (m_rotate)
            m_rotate->hide();
        if (m_menu)
            m_menu->hide();
    }
    update();
}

void EditImageItem::setRotatable(bool rotatable)
{
    m_rotatable = rotatable;
    if (m_rotate && !rotatable)
        m_rotate->hide();
    else if (m_rotate && m_active)
        m_rotate->show();
    update();
}

// Disabling hides the menu at once. Enabling leaves it hidden until the next call of showMenu.
void EditImageItem::setMenuEnabled(bool enabled)
{
    m_menuEnabled = enabled;
    if (!enabled && m_menu)
        m_menu->hide();
}

void EditImageItem::hideItem()
{
    setVisible(false);
    // Hiding the image hides its children but not the menu, which stands in the scene by itself.
    if (m_menu)
        m_menu->hide();
}

void EditImageItem::sendToPage(int code, int phase, float angle, const QPointF& offset, const QPointF& point)
{
    if (!m_pageItem)
        return;
    // The event lives on this stack frame. That works because sendEvent returns after the page
    // item has handled it, and it means a receiver must not keep the pointer.
    EditImageEvent event(code);
    event.phase = phase;
    event.angle = angle;
    event.offset = offset;
    event.point = point;
    event.item = this;
    QCoreApplication::sendEvent(m_pageItem, &event);
}

// Codes other than the two for stacking order are dropped.
void EditImageItem::sendOrderEvent(int code)
{
    if (code == EditImageEvent::BringForward || code == EditImageEvent::SendBackward)
        sendToPage(code, EditImageEvent::Commit);
}

void EditImageItem::onMenu(e_EditSubType type)
{
    // Replacing and extracting run dialogs and a commit may remove the image, so the item is
    // tested before the menu is shown again.
    const QPointer<EditImageItem> self(this);
    switch (type) {
    case RotateLeft:
        // Positive angles turn counter-clockwise, the same sign that the rotate handle produces.
        sendToPage(EditImageEvent::Rotate, EditImageEvent::Commit, 90.f);
        break;
    case RotateRight:
        sendToPage(EditImageEvent::Rotate, EditImageEvent::Commit, -90.f);
        break;
    case Replace:
        replaceImage();
        break;
    case Extract:
        extractImage();
        break;
    case SendBackward:
        sendOrderEvent(EditImageEvent::SendBackward);
        break;
    case BringForward:
        sendOrderEvent(EditImageEvent::BringForward);
        break;
    default:
        break;
    }
    if (self)
        self->showMenu();
}

// ---- gestures --------------------------------------------------------------------------------------

void EditImageItem::previewEditEvent(int key, EditImageEvent* event)
{
    // An event meant for another image, or for one that is not checked, changes nothing.
    if (!m_checked || key != m_key || !event)
        return;
    if (m_menu)
        m_menu->hide();
    m_previewing = true;
    m_offset = event->offset;
    const int code = event->code;
    // Codes from Move to FlipVertical go on; replacing, ordering, aligning and distributing have
    // no preview and end a running one.
    if (code < EditImageEvent::Move || code > EditImageEvent::FlipVertical) {
        m_previewing = false;
        return;
    }
    double dx = m_offset.x(), dy = m_offset.y();
    // Resizing starts from the corners at the press, because the offset is the whole movement
    // since then. Using the last preview would add the movement again on each step.
    const QPointF tl = m_pressTopLeft, br = m_pressBottomRight;
    const double w = m_width > 0 ? m_width : 1, h = m_height;
    QPointF p, q;
    switch (code) {
    case EditImageEvent::Move: {
        const QPointF topLeft = pos() + m_offset;
        // The preview is kept in item coordinates for paint; applyEditEvent maps it back to the
        // parent.
        m_previewTopLeft = mapFromParent(topLeft);
        m_previewBottomRight = mapFromParent(topLeft + QPointF(m_width, m_height));
        update();
        return;
    }
    case EditImageEvent::ResizeTopLeft:
        // Corners keep the proportions, so the horizontal movement alone counts and the vertical
        // one is replaced. For an image of 200 by 100 and dx = 20, dy becomes 10 and the result is
        // 180 by 90.
        dy = dx * h / w;
        p = tl + QPointF(dx, dy);
        q = br;
        break;
    case EditImageEvent::ResizeTopRight:
        // The sign is reversed because pulling this corner to the right must raise the top edge:
        // 200 by 100 with dx = 20 gives dy = -10 and a size of 220 by 110.
        dy = -dx * h / w;
        p = QPointF(tl.x(), tl.y() + dy);
        q = QPointF(br.x() + dx, br.y());
        break;
    case EditImageEvent::ResizeBottomLeft:
        dy = -dx * h / w;
        p = QPointF(tl.x() + dx, tl.y());
        q = QPointF(br.x(), br.y() + dy);
        break;
    case EditImageEvent::ResizeBottomRight:
        dy = dx * h / w;
        p = tl;
        q = br + QPointF(dx, dy);
        break;
    // A side handle moves a single edge, so the other part of the offset is ignored and the
    // proportions may change.
    case EditImageEvent::ResizeTop:
        p = QPointF(tl.x(), tl.y() + dy);
        q = br;
        break;
    case EditImageEvent::ResizeLeft:
        p = QPointF(tl.x() + dx, tl.y());
        q = br;
        break;
    case EditImageEvent::ResizeRight:
        p = tl;
        q = QPointF(br.x() + dx, br.y());
        break;
    case EditImageEvent::ResizeBottom:
        p = tl;
        q = QPointF(br.x(), br.y() + dy);
        break;
    case EditImageEvent::Rotate:
        // A rotation shows no dashed rectangle; the rotate handle draws a line from the centre to
        // the pointer instead.
        m_previewing = false;
        if (m_rotate)
            m_rotate->setCentreAndPoint(mapToItem(m_rotate, boundingRect().center()), event->point);
        return;
    default:
        update();
        return;
    }
    // Dragging a side past the opposite one mirrors the rectangle instead of inverting it.
    m_previewTopLeft = mapFromParent(QPointF(std::min(p.x(), q.x()), std::min(p.y(), q.y())));
    // With the left edge at 0 pulled to 120 past a right edge at 100, the minimum and maximum give
    // 100 to 120, so the top-left corner stays the smaller one.
    m_previewBottomRight = mapFromParent(QPointF(std::max(p.x(), q.x()), std::max(p.y(), q.y())));
    update();
}

// Makes a finished operation permanent. A move or resize takes over the last preview rectangle, so
// previewEditEvent has to have run with the final offset before this.
void EditImageItem::applyEditEvent(EditImageEvent* event)
{
    if (!event)
        return;
    const int code = event->code;
    // Codes without a branch below, such as the flips, end up placed at the rectangle they already
    // have.
    QPointF topLeft = m_topLeft, bottomRight = m_bottomRight;
    if (code == EditImageEvent::Move) {
        topLeft = mapToParent(m_previewTopLeft);
        bottomRight = mapToParent(m_previewBottomRight);
        // Recovers the place before the move: a corner now at 15, 10 after an offset of 5, 0 came
        // from 10, 10.
        m_prevTopLeft = topLeft - m_offset;
        m_prevBottomRight = bottomRight - m_offset;
    } else if (code >= EditImageEvent::ResizeTopLeft && code <= EditImageEvent::ResizeBottom) {
        topLeft = mapToParent(m_previewTopLeft);
        bottomRight = mapToParent(m_previewBottomRight);
        m_prevTopLeft = m_pressTopLeft;
        m_prevBottomRight = m_pressBottomRight;
    } else if (code == EditImageEvent::Rotate) {
        if (m_object) {
            rotateBy(event->angle);
            // rotateBy has already placed the item and saved the previous corners, so the new ones
            // have to be read again here.
            topLeft = m_topLeft;
            bottomRight = m_bottomRight;
        }
        m_angle = event->angle;
        if (m_rotate)
            m_rotate->setRotating(false);
    } else if (code >= EditImageEvent::AlignFirst && code <= EditImageEvent::AlignLast) {
        m_prevTopLeft = m_topLeft;
        m_prevBottomRight = m_bottomRight;
    }
    // Cleared before setItemRect so that the repaint it causes no longer draws the dashed
    // rectangle.
    m_previewing = false;
    m_pressTopLeft = topLeft;
    m_pressBottomRight = bottomRight;
    setItemRect(topLeft, bottomRight);
}

void EditImageItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    if (!m_editable) {
        event->ignore();
        return;
    }
    m_previewTopLeft = QPointF(0, 0);
    m_previewBottomRight = m_bottomRight - m_topLeft;
    // An active image has its solid frame already and gets no hover outline.
    if (!m_active)
        m_hover = true;
    setCursor(Qt::SizeAllCursor);
    update();
}

void EditImageItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    if (!m_editable) {
        event->ignore();
        return;
    }
    m_hover = false;
    setCursor(Qt::ArrowCursor);
    update();
}

void EditImageItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    if (!m_editable || !m_active) {
        event->ignore();
        return;
    }
    const QPointF p = event->pos();
    // One cursor for each handle, in the order set by slotChangeScale: four corners, then top,
    // left, right and bottom.
    static const std::array<Qt::CursorShape, 8> shapes{Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::SizeBDiagCursor,
                                                       Qt::SizeFDiagCursor, Qt::SizeVerCursor,   Qt::SizeHorCursor,
                                                       Qt::SizeHorCursor,   Qt::SizeVerCursor};
    Qt::CursorShape shape = Qt::ArrowCursor;
    bool onHandle = false;
    // The first hit wins. On a very small image, where handles overlap, a corner therefore goes
    // before a side.
    for (size_t i = 0; i < m_handles.size(); ++i)
        if (m_handles[i].contains(p)) {
            shape = shapes[i];
            onHandle = true;
            break;
        }
    if (!onHandle && m_border.contains(p.toPoint()))
        shape = Qt::SizeAllCursor;
    // Away from the handles, the arrow remains in the strip between the border zone, which ends 2
    // units inside the edge, and this inner area, which starts at 10.
    if (boundingRect().adjusted(10, 10, -10, -10).contains(p))
        shape = Qt::SizeAllCursor;
    setCursor(shape);
}

void EditImageItem::keyPressEvent(QKeyEvent* event)
{
    if (!m_editable)
        return;
    // Delete: the page's first selected image asks to delete them all.
    if (event->key() == Qt::Key_Delete && m_checked && m_pageItem) {
        const auto selected = m_pageItem->checkedImageItems();
        if (!selected.isEmpty()) {
            // A single image makes the request for the whole selection, so the page item gets one
            // delete event instead of one for each image.
            selected.first()->requestDelete();
            event->accept();
            return;
        }
    }
    QGraphicsObject::keyPressEvent(event);
}

void EditImageItem::keyReleaseEvent(QKeyEvent* event)
{
    QGraphicsObject::keyReleaseEvent(event);
}

void EditImageItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (!m_editable) {
        DocumentView* view = m_pageItem ? m_pageItem->view() : nullptr;
        // In reading mode the press is passed on to what lies beneath; in the other modes it ends
        // here. Neither starts a gesture.
        if (view && view->currentModeNumber() == ModeType::Read)
            event->ignore();
        else
            event->accept();
        return;
    }
    QGraphicsObject::mousePressEvent(event);
    // The item has to accept the press to receive the moves and the release that follow.
    event->accept();
    // Set at once because previewEditEvent ignores an unchecked image.
    m_checked = true;
    DocumentView* view = m_pageItem ? m_pageItem->view() : nullptr;
    if (view) {
        const QPoint viewportPos = m_pageItem->mapToView(this, event->pos());
        // The view's input handler takes a widget mouse event, so the scene event is rebuilt in
        // viewport coordinates with the same buttons and modifiers.
        QMouseEvent mapped(QEvent::MouseButtonPress, viewportPos, view->viewport()->mapToGlobal(viewportPos),
                           event->button(), event->buttons(), event->modifiers(),
                           QPointingDevice::primaryPointingDevice());
        view->input()->itemMousePressEvent(this, false, m_pageItem, &mapped);
    }
    if (m_pageItem) {
        // Ctrl adds the image to the page's selection; a plain press selects it alone unless it
        // is one of several selected images, which then move together.
        const auto selected = m_pageItem->checkedImageItems();
        if (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier)
            m_pageItem->checkEditImageItem(m_key);
        else if (!(selected.size() > 1 && selected.contains(m_key)))
            m_pageItem->selectOnlyImage(m_key);
    }
    m_hover = false;
    // Moving is the default; a hit on one of the handles below replaces it. The code then stays
    // fixed until the next press.
    m_code = EditImageEvent::Move;
    // Same order as the handle rectangles, so the index of the hit gives the code.
    static const std::array<int, 8> codes{EditImageEvent::ResizeTopLeft,    EditImageEvent::ResizeTopRight,
                                          EditImageEvent::ResizeBottomLeft, EditImageEvent::ResizeBottomRight,
                                          EditImageEvent::ResizeTop,        EditImageEvent::ResizeLeft,
                                          EditImageEvent::ResizeRight,      EditImageEvent::ResizeBottom};
    for (size_t i = 0; i < m_handles.size(); ++i)
        if (m_handles[i].contains(event->pos())) {
            m_code = codes[i];
            break;
        }
    // Scene coordinates are used so that the offset does not depend on where the item itself is.
    m_pressPos = event->scenePos();
    // The start rectangle is taken from the item's actual position and size, and all corner pairs
    // are set to it before the first move.
    m_topLeft = pos();
    m_bottomRight = m_topLeft + QPointF(m_width, m_height);
    m_previewTopLeft = QPointF(0, 0);
    m_previewBottomRight = QPointF(m_width, m_height);
    m_pressTopLeft = m_topLeft;
    m_pressBottomRight = m_bottomRight;
    m_offset = QPointF();
}

void EditImageItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (!m_editable) {
        event->ignore();
        return;
    }
    // The whole way from the press, not the step since the last move.
    m_offset = event->scenePos() - m_pressPos;
    sendToPage(m_code, EditImageEvent::Preview, 0.f, m_offset);
    update();
}

void EditImageItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (!m_editable) {
        event->ignore();
        return;
    }
    const QPointF moved = event->scenePos() - m_pressPos;
    // A plain click moves nothing and sends no commit.
    if (std::abs(float(moved.x())) < 1e-6f && std::abs(float(moved.y())) < 1e-6f)
        return;
    const QPointer<EditImageItem> self(this);
    PageItem* page = m_pageItem;
    // Sends the offset of the last move event, the one the shown preview was computed from.
    sendToPage(m_code, EditImageEvent::Commit, 0.f, m_offset);
    if (self && page && page->checkedImageItems().size() <= 1)
        self->showMenu();
}

// ---- context menu ----------------------------------------------------------------------------------

void EditImageItem::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    QGraphicsObject::contextMenuEvent(event);
    // An image that is not selected leaves the request to the items below it.
    if (!m_checked) {
        event->ignore();
        return;
    }
    auto menu = QSharedPointer<QMenu>::create();
    menu->setObjectName(QStringLiteral("editImageMenu"));
    menu->setMinimumWidth(136);
    static QPointer<IconSizeProxyStyle> style;
    // One style object serves all these menus and is created again if it has been destroyed in the
    // meantime.
    if (!style)
        style = new IconSizeProxyStyle(menu->style(), 20);
    menu->setStyle(style);
    // exec runs its own event loop, during which the image can be deleted; the actions test this
    // pointer first.
    const QPointer<EditImageItem> self(this);
    auto icon = [](const QString& name) { return GuiUtil::icon(kIcons + name); };
    // Outside edit mode there is a short menu with extract, replace and delete.
    if (!m_editable) {
        event->accept();
        menu->addAction(icon(QStringLiteral("extract.png")), tr("Extract"), this, [self] {
            if (self)
                self->extractImage();
        });
        menu->addAction(icon(QStringLiteral("imageReplace.png")), tr("Replace"), this, [self] {
            if (self)
                self->replaceImage();
        });
        menu->addSeparator();
        menu->addAction(GuiUtil::icon(QStringLiteral(":/img/common/delete.svg")), tr("Delete"), this, [self] {
            if (self)
                self->requestDelete();
        });
        menu->exec(event->screenPos());
        if (self)
            self->update();
        return;
    }
    event->accept();
    SignalCenter* hub = m_pageItem && m_pageItem->signalCenter() ? m_pageItem->signalCenter().data() : nullptr;
    if (EditPanelAnswers* panel = hub ? hub->editAnswers().panel() : nullptr) {
        // While the panel shows text and images together no menu opens, but the event still counts
        // as handled.
        if (panel->shownComponent() == VisibleTextAndImage)
            return;
    }
    // Without a page item the image counts as the one selected, which leaves the entries for a
    // single image enabled.
    const int selected = m_pageItem ? int(m_pageItem->checkedImageItems().size()) : 1;
    menu->addAction(GuiUtil::icon(QStringLiteral(":/img/common/delete.svg")), tr("Delete"), this, [self] {
        if (self)
            self->requestDelete();
    });
    menu->addAction(GuiUtil::icon(QStringLiteral(":/img/common/selectAll.svg")), tr("Select all"), this, [self] {
        if (!self || !self->m_pageItem)
            return;
        for (int key : self->m_pageItem->editImageItems().keys())
            self->m_pageItem->checkEditImageItem(key);
    });
    menu->addSeparator();
    // Rotating, aligning and distributing go through the signal centre, as they can concern the
    // whole selection. Extracting, replacing and ordering act on this image directly.
    menu->addAction(icon(QStringLiteral("rotateLeft.png")), tr("Rotate Left"), this, [hub] {
        if (hub)
            emit hub->signalRotateLeft();
    });
    menu->addAction(icon(QStringLiteral("rotateRight.png")), tr("Rotate Right"), this, [hub] {
        if (hub)
            emit hub->signalRotateRight();
    });
    QAction* extract = menu->addAction(icon(QStringLiteral("extract.png")), tr("Extract"), this, [self] {
        if (self)
            self->extractImage();
    });
    QAction* replace = menu->addAction(icon(QStringLiteral("imageReplace.png")), tr("Replace"), this, [self] {
        if (self)
            self->replaceImage();
    });
    menu->addSeparator();
    QMenu* align = menu->addMenu(icon(QStringLiteral("imageAlignment.png")), QStringLiteral("Alignment"));
    align->setObjectName(QStringLiteral("editImageMenu"));
    align->setMinimumWidth(136);
    align->setStyle(style);
    // The rows stand in menu order, and the number is what the signal carries. It does not follow
    // the row order: the last row sends 6.
    const std::array<std::tuple<const char*, const char*, int>, 9> aligns{
        {{"Align Left", "objLeftAlign.png", 0},
         {"Align Right", "objRightAlign.png", 1},
         {"Align Top", "objTopAlign.png", 2},
         {"Align Bottom", "objBottomAlign.png", 3},
         {"Align Horizontal Center", "objHCenterAlign.png", 4},
         {"Align Vertical Center", "objVCenterAlign.png", 5},
         {"Center Page Horizontally", "objPageHAlign.png", 7},
         {"Center Page Vertically", "objPageVAlign.png", 8},
         {"Center Page", "objPageCenterAlign.png", 6}}};
    for (const auto& [text, file, type] : aligns) {
        QAction* a = align->addAction(icon(QLatin1String(file)), tr(text), this, [hub, type = type] {
            if (hub)
                emit hub->signalImageAlign(type);
        });
        // Types 0 to 5 align images with one another and need at least two. Types 6 to 8 centre on
        // the page, so they stay enabled for a single image.
        a->setEnabled(type >= 6 || selected > 1);
    }
    QMenu* distribute = menu->addMenu(icon(QStringLiteral("imageDistribute.png")), QStringLiteral("Distribute"));
    distribute->setObjectName(QStringLiteral("editImageMenu"));
    distribute->setMinimumWidth(136);
    distribute->setStyle(style);
    distribute->addAction(icon(QStringLiteral("averageHSpace.png")), tr("Horizontally"), this, [hub] {
        if (hub)
            emit hub->signalImageDistribute(0);
    });
    distribute->addAction(icon(QStringLiteral("averageVSpace.png")), tr("Vertically"), this, [hub] {
        if (hub)
            emit hub->signalImageDistribute(1);
    });
    // Even spacing needs an image between two outer ones, hence three or more.
    distribute->setEnabled(selected >= 3);
    menu->addSeparator();
    QAction* forward = menu->addAction(icon(QStringLiteral("bringForward.png")), tr("Bring Forward"), this, [self] {
        if (self)
            self->sendOrderEvent(EditImageEvent::BringForward);
    });
    QAction* backward = menu->addAction(icon(QStringLiteral("sendBackward.png")), tr("Send Backward"), this, [self] {
        if (self)
            self->sendOrderEvent(EditImageEvent::SendBackward);
    });
    // These four handle one image at a time and are disabled for a larger selection.
    for (QAction* a : {extract, replace, forward, backward})
        a->setEnabled(selected <= 1);
    menu->exec(event->screenPos());
    if (self)
        self->update();
}

// ---- extract, replace, delete ---------------------------------------------------------------------

QString EditImageItem::proposedExtractName(const QString& documentPath, int pageIndex)
{
    // For "/docs/report.v2.pdf" and page index 0 the result is "report.v2_page1_image": only the
    // last suffix is cut and the page number starts at 1. A path without a slash gives index -1,
    // so the whole string is kept.
    QString name = documentPath.mid(documentPath.lastIndexOf('/') + 1);
    const qsizetype dot = name.lastIndexOf('.');
    if (dot >= 0)
        name.truncate(dot);
    return name + QStringLiteral("_page") + QString::number(pageIndex + 1) + QStringLiteral("_image");
}

QString EditImageItem::proposedExtractFolder(const QString& lastSaveDir, const QString& documentPath)
{
    // Without a last save folder the dialog started in "/".
    if (!lastSaveDir.isEmpty() && QFileInfo(lastSaveDir).isDir())
        return lastSaveDir;
    // The last folder is used only while it still exists. Otherwise an absolute document path
    // gives its own folder, and an empty or relative one leads to the home folder.
    const QFileInfo document(documentPath);
    return document.isAbsolute() ? document.absolutePath() : QDir::homePath();
}

// The permission check receives a callback that starts this method again, so nothing may be
// changed before it succeeds.
void EditImageItem::extractImage()
{
    DocumentView* view = m_pageItem ? m_pageItem->view() : nullptr;
    DocBusinessController* controller = view ? view->controller().data() : nullptr;
    if (!controller ||
        !controller->permissions().permissionGranted(PermissionOperation::Edit, this, [this] { extractImage(); }))
        return;
    // The dialogs belong to the main window that shows this page.
    QWidget* window = Framework::instance()->activeMainWindow() ? view->window() : nullptr;
    if (!window || !m_object)
        return;
    const QString lastSaveDir = PDFClientConfig::instance()->preferences
                                    ? PDFClientConfig::instance()->preferences->saveParam().LastSaveDir
                                    : QString();
    const QString document = controller->documentInfo().path();
    const QString proposed =
        proposedExtractFolder(lastSaveDir, document) + '/' + proposedExtractName(document, m_pageItem->pageIndex());
    // The dialog may run while page messages clear the page's items: only a live item goes on.
    const QPointer<EditImageItem> self(this);
    QString path = selectSaveFile(window, tr("Save"), tr("PNG Files (*.png);;JPG Files (*.jpg)"), proposed);
    if (path.isEmpty() || !self || !self->m_object)
        return;
    // The Linux dialog does not add the filter's suffix.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".png");
    int result = 0;
    {
        // Taken after the dialog has closed, so that the engine is not locked while the user
        // chooses a name.
        EngineLock lock;
        // A reference of its own, released right after saving; m_image is not touched.
        IImageObject* image = m_object->image();
        if (image) {
            result = image->saveToFile(path.toUtf8().constData());
            image->release();
        }
    }
    const QString shown = QDir::toNativeSeparators(path);
    // Only a return value of 1 counts as saved. An object without an image leaves 0 and is
    // reported as a failure too.
    if (result != 1) {
        Framework::instance()->showTip(tr("The image could not be saved to %1.").arg(shown));
        return;
    }
    Framework::instance()->showTip(tr("The image was saved to %1.").arg(shown));
    // Starts a fresh round of checks for this path, even if an earlier round was still running.
    m_revealCount = 0;
    m_revealPath = path;
    m_revealTimer.start(200);
}

void EditImageItem::revealStep(const QString& path)
{
    if (QFileInfo::exists(path)) {
        ToolUtil::revealInExplorer(path);
        m_revealTimer.stop();
        return;
    }
    // The counter rises on eleven ticks and the twelfth gives up, so at 200 ms each a file that
    // does not appear is awaited for about 2.4 seconds.
    if (m_revealCount > 10) {
        m_revealTimer.stop();
        return;
    }
    ++m_revealCount;
}

void EditImageItem::replaceImage()
{
    DocumentView* view = m_pageItem ? m_pageItem->view() : nullptr;
    // Held as a shared pointer because the controller is still needed after the dialog loop below,
    // during which the view may let go of it.
    const QSharedPointer<DocBusinessController> controller = view ? view->controller() : nullptr;
    if (!controller ||
        !controller->permissions().permissionGranted(PermissionOperation::Edit, this, [this] { replaceImage(); }))
        return;
    QWidget* window = Framework::instance()->activeMainWindow() ? view->window() : nullptr;
    if (!window)
        return;
    const QPointer<EditImageItem> self(this);
    const QString source = selectOpenFile(window, tr("Replace Image"), AddImageTask::fileFilter());
    if (source.isEmpty() || !self)
        return;
    auto progress = QSharedPointer<EditImageProgress>::create(nullptr);
    progress->start();
    progress->setDialogId(QStringLiteral("ReplaceImageDialog"));
    auto request = QSharedPointer<AddImageRequestParam>::create();
    request->path = source;
    auto* task = new AddImageTask(request);
    // A picture prepared after Cancel is removed by the delivery itself.
    const QSharedPointer<ImagePreparation> preparation = ImagePreparation::watch(task);
    // Connected before the task is handed over, so its finish cannot be missed.
    const QMetaObject::Connection done =
        connect(task, &AddImageTask::finishTask, this, [preparation, progress](const AddImageResponseParam&) {
            // Once the dialog has ended, a late result must not mark the work as finished or close
            // anything.
            if (preparation->ended())
                return;
            preparation->finished = true;
            progress->setValue(100);
            DialogMgr::close(QStringLiteral("ReplaceImageDialog"), 256);
        });
    const TaskId id = controller->addTask(AbstractTask::wrap(task));
    // Blocks here in an event loop until the finished task closes the dialog or the user cancels.
    const int result = DialogMgr::exec(progress, DialogMgr::BtnCancel);
    const QString converted = preparation->end();
    // Covers three cases: the image has gone, the user cancelled, or the dialog closed before the
    // task finished. Each one stops the task and removes the picture made so far.
    if (!self || result == DialogMgr::BtnCancel || !preparation->finished) {
        disconnect(done);
        controller->cancelTask(id, false);
        AddImageTask::removePrepared(converted);
        return;
    }
    // The task can finish without a picture, and the object or page may have gone during the
    // dialog; the document is then left as it was.
    if (converted.isEmpty() || !m_object || !m_pageItem) {
        AddImageTask::removePrepared(converted);
        return;
    }
    EditImageEvent event(EditImageEvent::Replace);
    event.phase = EditImageEvent::Commit;
    event.imagePath = converted;
    event.item = this;
    // The page item reads the file during this call, so the file may be removed only after it
    // returns.
    QCoreApplication::sendEvent(m_pageItem, &event);
    // The converted picture is in the document now; its temporary file goes.
    AddImageTask::removePrepared(converted);
}

void EditImageItem::requestDelete()
{
    DocumentView* view = m_pageItem ? m_pageItem->view() : nullptr;
    DocBusinessController* controller = view ? view->controller().data() : nullptr;
    if (!controller ||
        !controller->permissions().permissionGranted(PermissionOperation::Edit, this, [this] { requestDelete(); }))
        return;
    // The delay lets the key or menu handler that asked for this return before the page item
    // deletes the image. With this item as context, the call is dropped if the image is destroyed
    // first.
    QTimer::singleShot(100, this, [this] {
        // The page item is tested again because it may have gone during those 100 ms.
        if (!m_pageItem)
            return;
        EditImageEvent event(EditImageEvent::None);
        // The code None says nothing about the operation here; the phase is what marks the event
        // as a delete.
        event.phase = EditImageEvent::Delete;
        event.item = this;
        QCoreApplication::sendEvent(m_pageItem, &event);
    });
}
