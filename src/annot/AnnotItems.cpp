/*
 * Puts annotations on the page as graphics items: boxes with eight drag handles, stickers that
 * keep their aspect ratio, dashed frames over marked text, the note bubble and the hover tip. A
 * drag changes only the item's position and size; the release writes the new rectangle to the
 * record and pushes one resize command through the annotation mode. A record that still has handle
 * 0 leads to a create command when it is set on a markup item, or on a sticker item with a picture
 * file. Without a view, controller or mode the lookups give null and the pushes do nothing.
 */
#include "annot/AnnotItems.h"

#include "annot/AnnotModeManager.h"
#include "app/SignalCenter.h"
#include "dunmoor/RenderUtil.h"
#include "engine/DocBusinessController.h"
#include "view/DocumentView.h"
#include "view/DocumentViewInput.h"
#include "view/PageItem.h"
#include "widgets/Compositor.h"

#include <QDebug>
#include <QFrame>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleOptionGraphicsItem>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Null when the page is null or has no view or controller, so callers test the result before each
// use.
DocBusinessController* controllerOf(const PageItem* page)
{
    DocumentView* view = page ? page->view() : nullptr;
    return view ? view->controller().data() : nullptr;
}

int penWidthFor(double zoom)
{
    // Keeps a line near one screen pixel. The result is truncated: zoom 0.5 gives 2, zoom 1 gives
    // 1, and zoom 2 gives 0, which Qt draws as a cosmetic pen one pixel wide at any scale.
    return zoom > 0 ? int(1.0 / zoom) : 0;
}

} // namespace

// ---- AnnotBase ---------------------------------------------------------------------------------

AnnotBase::AnnotBase(PageItem* pageItem) : m_pageItem(pageItem)
{
    // The cast leaves the mode null if the manager for comments is of another type.
    if (DocBusinessController* controller = controllerOf(pageItem))
        m_mode = controller->modes().modeManager(ModeType::Comment).dynamicCast<AnnotModeManager>();
}

AnnotBase::~AnnotBase() = default;

QSharedPointer<QUndoStack> AnnotBase::undoStack() const
{
    DocBusinessController* controller = controllerOf(m_pageItem);
    return controller ? controller->undoStack() : QSharedPointer<QUndoStack>();
}

void AnnotBase::pushCreate()
{
    if (const auto mode = annotMode())
        mode->pushCreateCommand(annotData());
}

void AnnotBase::pushResize(bool popup)
{
    if (const auto mode = annotMode())
        mode->pushResizeCommand(annotData(), popup ? 1 : 0);
}

void AnnotBase::pushContentsChange()
{
    // 0x20 marks the contents as the text that changed, as opposed to author or subject.
    if (const auto mode = annotMode())
        mode->pushAnnotWordCommand(annotData(), 0x20);
}

// ---- AnnotBoxItem ------------------------------------------------------------------------------

AnnotBoxItem::AnnotBoxItem(PageItem* parent)
    : QGraphicsTextItem(parent), AnnotBase(parent), m_margin(3 * RenderUtil::winDpiScale()),
      m_dpi(RenderUtil::winDpiScale()), m_halfMargin(m_margin / 2)
{
    setTextInteractionFlags(Qt::NoTextInteraction);
    // ItemUsesExtendedStyleOption makes Qt fill in the exact exposedRect, which paint tests.
    setFlags(flags() | ItemIsSelectable | ItemIsFocusable | ItemUsesExtendedStyleOption);
    setFocus(Qt::MouseFocusReason);
    setAcceptHoverEvents(true);
    document()->setDocumentMargin(6);
    connect(document(), &QTextDocument::contentsChanged, this, &AnnotBoxItem::OnTextChanged);
    if (DocBusinessController* controller = controllerOf(parent); controller && controller->signalCenter())
        connect(controller->signalCenter().data(), &SignalCenter::scaleChanged, this, &AnnotBoxItem::OnScaleChanged);
}

AnnotBoxItem::~AnnotBoxItem() = default;

QRectF AnnotBoxItem::boundingRect() const
{
    // The outer size, margin included, in place of the text item's own rectangle; the handles lie
    // in that margin and would be clipped or miss the mouse without it.
    return QRectF(QPointF(0, 0), m_itemSize);
}

QPainterPath AnnotBoxItem::shape() const
{
    QPainterPath path;
    path.addRect(boundingRect());
    return path;
}

double AnnotBoxItem::zoom() const
{
    DocumentView* view = m_pageItem ? m_pageItem->view() : nullptr;
    return view ? view->scale() : 1.0;
}

void AnnotBoxItem::OnScaleChanged()
{
    // The handle centres lie on a rectangle half a margin inside the outer edge. The array order
    // is the one mousePressEvent and hoverMoveEvent rely on: 0 to 3 are the corners top-left,
    // top-right, bottom-left, bottom-right, then top, left, right, bottom.
    const double left = m_halfMargin;
    const double top = m_halfMargin;
    const double right = m_itemSize.width() - m_halfMargin;
    const double bottom = m_itemSize.height() - m_halfMargin;
    // Divided by the zoom so the handles keep a radius of 5 pixels on screen: at zoom 2 it is 2.5
    // item units.
    const double r = 5 / zoom();
    const QPointF centres[8] = {{left, top},      {right, top},       {left, bottom},      {right, bottom},
                                {right / 2, top}, {left, bottom / 2}, {right, bottom / 2}, {right / 2, bottom}};
    for (int i = 0; i < 8; ++i)
        m_handles[i] = QRectF(centres[i].x() - r, centres[i].y() - r, 2 * r, 2 * r);
    update();
}

void AnnotBoxItem::OnTextChanged()
{
    const QSizeF size = document()->size();
    // The box grows with its text but does not shrink when text is removed, so a height the user
    // dragged larger stays.
    if (size.height() > m_contentSize.height())
        setContentSize(size.width(), size.height());
}

void AnnotBoxItem::setContentTopLeft(const QPointF& point)
{
    // Callers speak of the content, while pos() is the outer corner: content at (100, 50) with a
    // margin of 3 puts the item at (97, 47).
    setPos(point - QPointF(m_margin, m_margin));
    contentGeometryChanged(contentTopLeft(), m_contentSize);
}

void AnnotBoxItem::setContentSize(double width, double height)
{
    // An unchanged size ends here, which also spares the geometry hook a call that carries no
    // news.
    if (qFuzzyCompare(width, m_contentSize.width()) && qFuzzyCompare(height, m_contentSize.height()))
        return;
    // Has to come before m_itemSize changes, since boundingRect reads it and the scene index needs
    // the old rectangle.
    prepareGeometryChange();
    m_contentSize = QSizeF(width, height);
    // Content of 100 by 40 with a margin of 3 makes an item of 106 by 46.
    m_itemSize = QSizeF(width + 2 * m_margin, height + 2 * m_margin);
    const QRect outer = boundingRect().toRect();
    const QRect inner = boundingRect().adjusted(m_margin, m_margin, -m_margin, -m_margin).toRect();
    // The ring between the outer and the content rectangle, where hovering shows the move cursor.
    m_frameBand = QRegion(outer).subtracted(QRegion(inner));
    // The handle positions depend on m_itemSize, so they are recomputed after it is set.
    OnScaleChanged();
    contentGeometryChanged(contentTopLeft(), m_contentSize);
}

void AnnotBoxItem::setItemSize(const QSizeF& size)
{
    // The drag code works in outer sizes; this takes the two margins off again, the inverse of the
    // sum in setContentSize.
    setContentSize(size.width() - 2 * m_margin, size.height() - 2 * m_margin);
}

// Empty here: mouseMoveEvent calls it on the proposed size and position before they are clamped to
// the page.
void AnnotBoxItem::limitSize(QSizeF&, QPointF&) {}

void AnnotBoxItem::contentGeometryChanged(const QPointF&, const QSizeF&) {}

bool AnnotBoxItem::clampToPage(const QSizeF& delta, QSizeF& size, QPointF& position)
{
    if (!m_pageItem)
        return false;
    const double pageWidth = m_pageItem->pageWidth();
    const double pageHeight = m_pageItem->pageHeight();
    const float epsilon = 1e-6F;
    bool changed = false;
    // Handle 0 means the whole box is being moved: the position is pinned to the page edge and the
    // size is left as it is. The other handles may change the size as well.
    if (m_dragHandle == 0) {
        if (position.x() < epsilon) {
            position.setX(0);
            changed = true;
        } else if (size.width() + position.x() > pageWidth - epsilon) {
            // On a page 600 wide, a box of 100 moved to x 530 is put back to x 500.
            position.setX(pageWidth - size.width());
            changed = true;
        }
        if (position.y() < epsilon) {
            position.setY(0);
            changed = true;
        } else if (size.height() + position.y() > pageHeight - epsilon) {
            position.setY(pageHeight - size.height());
            changed = true;
        }
        return changed;
    }
    if (position.x() < epsilon) {
        size.setWidth(size.width() - delta.width() + pos().x());
        position.setX(0);
        changed = true;
    } else if (size.width() + position.x() > pageWidth - epsilon) {
        // The left edge stays and the width is cut to what is left of the page: at x 500 on a page
        // 600 wide it becomes 100.
        size.setWidth(pageWidth - position.x());
        changed = true;
    }
    if (position.y() < epsilon) {
        size.setHeight(size.height() - delta.height() + pos().y());
        position.setY(0);
        changed = true;
    } else if (size.height() + position.y() > pageHeight - epsilon) {
        size.setHeight(pageHeight - position.y());
        changed = true;
    }
    return changed;
}

void AnnotBoxItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    // Any one of the three states is enough to show the frame and the handles.
    const bool marked = option->state & (QStyle::State_HasFocus | QStyle::State_FocusAtBorder | QStyle::State_Selected);
    if (!option->exposedRect.isEmpty() && marked) {
        painter->save();
        const QColor frame(QStringLiteral("#889BFF"));
        painter->setPen(QPen(frame, penWidthFor(zoom()), Qt::DashLine));
        painter->setBrush(Qt::transparent);
        const int inset = int(m_margin);
        painter->drawRect(QRectF(option->rect).adjusted(inset, inset, -inset, -inset));
        painter->setPen(QPen(Qt::white, zoom() > 0 ? int(2 / zoom()) : 0, Qt::SolidLine));
        painter->setBrush(frame);
        for (const QRectF& handle : m_handles)
            painter->drawEllipse(handle);
        painter->restore();
    }
    QStyleOptionGraphicsItem plain(*option);
    // The text item would draw its own dashed outline for a selected or focused state, so it gets
    // a copy of the option without them.
    plain.state &= ~(QStyle::State_Selected | QStyle::State_FocusAtBorder | QStyle::State_HasFocus);
    QGraphicsTextItem::paint(painter, &plain, widget);
}

void AnnotBoxItem::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    // Accepting without calling the base class keeps the text item's standard menu from opening
    // and the event from reaching the items below.
    event->accept();
}

void AnnotBoxItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    const QPointF p = event->pos();
    Qt::CursorShape shape = Qt::ArrowCursor;
    // The handles are tested before the frame band because they lie on it; the other way round the
    // move cursor would hide the resize ones.
    if (m_handles[0].contains(p) || m_handles[3].contains(p))
        shape = Qt::SizeFDiagCursor;
    else if (m_handles[1].contains(p) || m_handles[2].contains(p))
        shape = Qt::SizeBDiagCursor;
    else if (m_handles[4].contains(p) || m_handles[7].contains(p))
        shape = Qt::SizeVerCursor;
    else if (m_handles[5].contains(p) || m_handles[6].contains(p))
        shape = Qt::SizeHorCursor;
    else if (m_frameBand.contains(p.toPoint()))
        shape = Qt::SizeAllCursor;
    setCursor(shape);
    QGraphicsTextItem::hoverMoveEvent(event);
}

void AnnotBoxItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Stored as the array index plus one, so 0 is free to mean that no handle was hit. On a very
    // small box handles can overlap, and the first match, a corner, wins.
    m_dragHandle = 0;
    for (int i = 0; i < 8; ++i) {
        if (m_handles[i].contains(event->pos())) {
            m_dragHandle = i + 1;
            break;
        }
    }
    // With a handle held the item must not be movable, or the base class would shift the box while
    // it is resized.
    setFlag(ItemIsMovable, m_dragHandle == 0);
    QGraphicsTextItem::mousePressEvent(event);
}

void AnnotBoxItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    const double w = m_itemSize.width();
    const double h = m_itemSize.height();
    if (m_dragHandle == 0) {
        // The base class moves the item first; the position it reached is then corrected if it
        // left the page.
        QGraphicsTextItem::mouseMoveEvent(event);
        QPointF position = pos();
        QSizeF size(w, h);
        if (clampToPage(QSizeF(0, 0), size, position)) {
            setPos(position);
            setItemSize(QSizeF(w, h));
        }
        return;
    }
    // p is relative to the item, so for a right or bottom handle it is the new width or height
    // itself; q is the same point in page coordinates and becomes the new left or top edge.
    // Example: a box at x 50 and 100 wide, handle 1 dragged to p.x 10, becomes 90 wide at x 60,
    // and its right edge stays at 150.
    const QPointF p = event->pos();
    const QPointF q = mapToParent(p);
    QSizeF size(w, h);
    QPointF position = pos();
    QSizeF delta(std::abs(p.x()), std::abs(p.y()));
    switch (m_dragHandle) {
    case 1:
        size = QSizeF(w - p.x(), h - p.y());
        position = q;
        break;
    case 2:
        size = QSizeF(p.x(), h - p.y());
        position.setY(q.y());
        break;
    case 3:
        size = QSizeF(w - p.x(), p.y());
        position.setX(q.x());
        break;
    case 4:
        size = QSizeF(p.x(), p.y());
        break;
    // The middle handles change one dimension; the other part of delta is set to 0 so clampToPage
    // subtracts nothing there.
    case 5:
        size = QSizeF(w, h - p.y());
        position.setY(q.y());
        delta.setWidth(0);
        break;
    case 6:
        size = QSizeF(w - p.x(), h);
        position.setX(q.x());
        delta.setHeight(0);
        break;
    case 7:
        size = QSizeF(p.x(), h);
        delta.setHeight(0);
        break;
    // Handle 8, the bottom one, the only value left.
    default:
        size = QSizeF(w, p.y());
        delta.setWidth(0);
        break;
    }
    limitSize(size, position);
    clampToPage(delta, size, position);
    // Set after the clamping, because clampToPage still reads pos() as the position before this
    // step.
    setPos(position);
    setItemSize(size);
}

void AnnotBoxItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    finishDrag(event);
}

// Shared by the base item and the sticker: ends the drag, passes the release on to the view's
// input and records a changed rectangle as one undo step.
void AnnotBoxItem::finishDrag(QGraphicsSceneMouseEvent* event)
{
    QGraphicsTextItem::mouseReleaseEvent(event);
    event->accept();
    if (m_pageItem && m_pageItem->view()) {
        // The view's input works in viewport coordinates, so the release is rebuilt with the
        // mapped point instead of being passed on as it is.
        const QPoint point = m_pageItem->mapToView(this, event->pos());
        QMouseEvent release(QEvent::MouseButtonRelease, point, m_pageItem->view()->viewport()->mapToGlobal(point),
                            event->button(), event->buttons(), event->modifiers());
        m_pageItem->view()->input()->itemMouseReleaseEvent(this, false, m_pageItem, &release);
    }
    // A right click changes no geometry, so it leaves no undo step.
    if (event->button() == Qt::RightButton)
        return;
    const QSharedPointer<ovd::AnnotData> record = annotData();
    // A click without a drag leaves the content rectangle equal to the record's and pushes
    // nothing.
    if (!record || (record->rect.size() == contentSize() && record->rect.topLeft() == contentTopLeft())) {
        update();
        return;
    }
    // Written before the push, because pushResize hands over only the record and no geometry of
    // its own.
    record->rect = QRectF(contentTopLeft(), contentSize());
    pushResize(false);
    update();
}

// ---- StickerItem -------------------------------------------------------------------------------

StickerItem::StickerItem(PageItem* parent) : AnnotBoxItem(parent)
{
    if (DocBusinessController* controller = controllerOf(parent); controller && controller->signalCenter()) {
        connect(controller->signalCenter().data(), &SignalCenter::focusOut, this, [this] {
            if (isSelected()) {
                // Hiding takes the keyboard focus from the item, so the handler called below finds
                // hasFocus() false and also clears the selection.
                hide();
                QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
                focusOutEvent(&out);
            }
        });
    }
}

StickerItem::~StickerItem() = default;

QSharedPointer<ovd::AnnotData> StickerItem::annotData()
{
    // Refreshed on each request, since the page may have moved in the document after the record
    // was set.
    if (m_record && m_pageItem)
        m_record->pageIndex = m_pageItem->pageIndex();
    return m_record;
}

void StickerItem::setAnnotData(QSharedPointer<ovd::AnnotData> record)
{
    // A null record fails this cast too and ends in the same warning, with the held record
    // unchanged.
    auto sticker = record.dynamicCast<ovd::StickerData>();
    if (!sticker) {
        qWarning() << "Sticker Annot type is error!";
        return;
    }
    // Setting the same engine annotation twice is ignored. Handle 0 does not count as equal, as it
    // means the annotation is not in the engine yet.
    if (m_record && m_record->handle && m_record->handle == sticker->handle) {
        qDebug() << "Sticker data is already";
        return;
    }
    m_record = sticker;
    // Connected once per item; a second connection would run onCommentAdd twice for one
    // announcement.
    if (!m_commentAdd) {
        if (DocBusinessController* controller = controllerOf(m_pageItem); controller && controller->signalCenter())
            m_commentAdd =
                connect(controller->signalCenter().data(), &SignalCenter::commentAdd, this, &StickerItem::onCommentAdd);
    }
    // Without a picture file, or with a handle already given, the rectangle in the record is final
    // and is only shown.
    if (m_record->imageFile.isEmpty() || m_record->handle != 0) {
        apply();
        return;
    }
    // A new sticker takes its height from the picture before it reaches the engine.
    const QPixmap picture(m_record->imageFile);
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) {
        qWarning().noquote() << "Sticker picture cannot be read:" << m_record->imageFile;
        if (const auto mode = annotMode())
            emit mode->stickerRefused(tr("The sticker picture cannot be read: %1").arg(m_record->imageFile));
        // Dropped so that the hidden item does not offer a refused record through annotData() any
        // more.
        m_record.reset();
        hide();
        return;
    }
    // A picture of 400 by 300 gives an aspect of 1.33, so a record 200 wide gets the height 150.
    // The size check above rules out a division by zero.
    m_aspect = float(picture.width()) / float(picture.height());
    m_record->rect.setHeight(m_record->rect.width() / m_aspect);
    setContentSize(m_record->rect.size());
    setContentTopLeft(m_record->rect.topLeft());
    setOpacity(m_record->drawOpacity);
    // Last, because the create command is given the record, which must have its final height by
    // then.
    pushCreate();
}

void StickerItem::apply()
{
    // Needs a record: both callers make sure m_record is set. A rectangle without height gives the
    // neutral aspect 1 instead of a division by zero.
    setContentSize(m_record->rect.size());
    m_aspect = m_record->rect.height() > 0 ? float(m_record->rect.width() / m_record->rect.height()) : 1.0F;
    setContentTopLeft(m_record->rect.topLeft());
    setOpacity(m_record->drawOpacity);
}

void StickerItem::onCommentAdd(const QSharedPointer<ovd::AnnotData>& record)
{
    // The signal reaches every sticker item connected to it, so the handle picks the one it
    // concerns. That item swaps its record for the announced one and takes over its rectangle and
    // opacity.
    if (!m_record || !record || record->handle != m_record->handle)
        return;
    if (auto sticker = record.dynamicCast<ovd::StickerData>()) {
        m_record = sticker;
        apply();
    }
}

void StickerItem::focusOutEvent(QFocusEvent* event)
{
    // A focus event that leaves the item focused hides nothing.
    if (!hasFocus()) {
        hide();
        setSelected(false);
    }
    AnnotBoxItem::focusOutEvent(event);
}

void StickerItem::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete) {
        if (const auto mode = annotMode())
            mode->deleteAnnot(m_record);
        event->accept();
        return;
    }
    // Other keys are left to the parent item; the text item's own editing does not see them.
    event->ignore();
}

void StickerItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // Asked once per press; while the prompt is answered this press moves nothing.
    DocBusinessController* controller = controllerOf(m_pageItem);
    m_mayEdit = controller && controller->permissions().permissionGranted(PermissionOperation::Comment, this);
    // The base call runs without permission as well, so the sticker can still be selected;
    // mouseMoveEvent is what holds back the drag.
    AnnotBoxItem::mousePressEvent(event);
}

void StickerItem::applySizeRule(QSizeF& size, QPointF& position)
{
    const float minWidth = kMinWidth;
    // The smallest height follows from the smallest width by the aspect: at aspect 2 it is half of
    // kMinWidth.
    const float minHeight = m_aspect > 0 ? kMinWidth / m_aspect : kMinWidth;
    if (size.width() < minWidth) {
        // Below the minimum the item stays where it is; for corner handles 1 to 3 mouseMoveEvent
        // computes the position afresh afterwards.
        position = pos();
        size.setWidth(minWidth);
    }
    if (size.height() < minHeight) {
        position = pos();
        size.setHeight(minHeight);
    }
    if (m_aspect <= 0)
        return;
    // Decides which side leads. If the width still fits the present height, only the height was
    // dragged and the width follows; otherwise the height follows. Example with an item of 100 by
    // 50 at aspect 2: a request for 100 by 60 becomes 120 by 60, and 120 by 50 becomes 120 by 60
    // as well.
    if (qFuzzyCompare(size.width(), m_itemSize.height() * m_aspect))
        size.setWidth(m_aspect * size.height());
    else
        size.setHeight(size.width() / m_aspect);
}

void StickerItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    // Accepted before the permission test, so a refused drag does not pass to the items below.
    event->accept();
    if (!m_mayEdit)
        return;
    if (m_dragHandle == 0) {
        AnnotBoxItem::mouseMoveEvent(event);
        return;
    }
    const double w = m_itemSize.width();
    const double h = m_itemSize.height();
    const QPointF p = event->pos();
    const QPointF q = mapToParent(p);
    const QPointF origin = pos();
    QSizeF size(w, h);
    QPointF position = origin;
    switch (m_dragHandle) {
    case 5: // top-middle: the width follows about the vertical centre line
        // Example for an item of 100 by 50 at aspect 2: dragging the top down by 10 makes it 40
        // high and so 80 wide; x moves by 10 * 100 / (2 * 50) = 10, half of the 20 lost, and the
        // centre line stays.
        size.setHeight(h - p.y());
        position = QPointF(origin.x() + p.y() * w / (2 * h), q.y());
        break;
    case 6:
        size.setWidth(w - p.x());
        position = QPointF(q.x(), origin.y() + p.x() * h / (2 * w));
        break;
    case 7:
        // The same about the horizontal centre line: 100 by 50 dragged to a width of 120 becomes
        // 60 high, and y moves up by 20 * 50 / 200 = 5.
        size.setWidth(p.x());
        position.setY(origin.y() - (p.x() - w) * h / (2 * w));
        break;
    case 8:
        size.setHeight(p.y());
        position.setX(origin.x() - (p.y() - h) * w / (2 * h));
        break;
    case 1: // corners keep the opposite corner fixed
        size = QSizeF(w - p.x(), h - p.y());
        break;
    case 2:
        size = QSizeF(p.x(), h - p.y());
        break;
    case 3:
        size = QSizeF(w - p.x(), p.y());
        break;
    default:
        size = QSizeF(p.x(), p.y());
        break;
    }
    if (m_dragHandle >= 5) {
        // A middle handle leads its own dimension.
        if (m_dragHandle == 5 || m_dragHandle == 8)
            size.setWidth(size.height() * m_aspect);
        else
            size.setHeight(size.width() / m_aspect);
    }
    applySizeRule(size, position);
    if (m_dragHandle <= 4) {
        // Computed from the final size, since applySizeRule may have changed it. An item at (10,
        // 10) of 100 by 50 has its far corner at (110, 60); shrunk to 80 by 40 with handle 1 it
        // goes to (30, 20). Handle 4 needs no correction, as its fixed corner is the origin.
        const QPointF bottomRight = origin + QPointF(w, h);
        if (m_dragHandle == 1)
            position = bottomRight - QPointF(size.width(), size.height());
        else if (m_dragHandle == 2)
            position = QPointF(origin.x(), bottomRight.y() - size.height());
        else if (m_dragHandle == 3)
            position = QPointF(bottomRight.x() - size.width(), origin.y());
    }
    setPos(position);
    setItemSize(size);
}

void StickerItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    finishDrag(event);
}

// ---- AnnotCharsItem ----------------------------------------------------------------------------

AnnotCharsItem::AnnotCharsItem(PageItem* parent, bool hoverOnly)
    : QGraphicsObject(parent), AnnotBase(parent), m_hoverOnly(hoverOnly), m_view(parent ? parent->view() : nullptr)
{
    // A click beside the markup never reaches this item, so it listens on the viewport to learn of
    // it.
    if (m_view && m_view->viewport())
        m_view->viewport()->installEventFilter(this);
    if (DocBusinessController* controller = controllerOf(parent); controller && controller->signalCenter())
        connect(controller->signalCenter().data(), &SignalCenter::focusOut, this, [this] {
            m_framesShown = false;
            update();
        });
    setFlag(ItemIsFocusable);
    // A hover frame leaves the focus where it is, so pointing at text does not take the keyboard
    // from another item.
    if (!hoverOnly)
        setFocus(Qt::OtherFocusReason);
}

AnnotCharsItem::~AnnotCharsItem() = default;

QSharedPointer<ovd::AnnotData> AnnotCharsItem::annotData()
{
    return m_record;
}

void AnnotCharsItem::setAnnotData(QSharedPointer<ovd::AnnotData> record)
{
    auto chars = record.dynamicCast<ovd::AnnotCharsData>();
    if (!chars) {
        qWarning() << "AnnotCharsItem Annot type is error!";
        return;
    }
    // Set before the push, which fetches the record through annotData().
    m_record = chars;
    if (chars->handle == 0)
        pushCreate();
    // The frame is the item's own: the record keeps the markup's rectangle as it is.
    prepareGeometryChange();
    // Six units of room on each side: a markup at (20, 30) of 100 by 12 gives an item at (14, 24)
    // of 112 by 24.
    m_bounds = chars->rect.adjusted(-6, -6, 6, 6);
    m_rects = chars->charRects;
    setPos(m_bounds.topLeft());
    update();
}

QRectF AnnotCharsItem::boundingRect() const
{
    return QRectF(0, 0, int(m_bounds.width()), int(m_bounds.height()));
}

void AnnotCharsItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (!m_framesShown || !m_record)
        return;
    // The record keeps its quads in page coordinates while painting needs them relative to the
    // item, so they are mapped anew on each paint.
    m_rects.clear();
    for (const QRectF& rect : std::as_const(m_record->charRects))
        m_rects.append(mapRectFromParent(rect));
    if (m_rects.isEmpty())
        return;
    const double zoom = m_view ? m_view->scale() : 1.0;
    painter->setPen(QPen(QColor(143, 143, 128, 255), penWidthFor(zoom), Qt::DashLine));
    painter->setBrush(Qt::NoBrush);
    for (const QRectF& rect : std::as_const(m_rects))
        painter->drawRect(rect);
}

bool AnnotCharsItem::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && m_view && scene()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A right click leaves the item visible wherever it lands.
        if (mouse->button() != Qt::RightButton) {
            bool inside = false;
            for (const QRectF& rect : std::as_const(m_rects)) {
                // Compared in viewport coordinates, so scrolling and zoom are already accounted
                // for.
                const QRect onView = m_view->mapFromScene(mapRectToScene(rect)).boundingRect();
                if (onView.contains(mouse->position().toPoint()))
                    inside = true;
            }
            if (!inside)
                hide();
        }
    }
    // The event is only watched; the viewport still gets it unless the base class says otherwise.
    return QGraphicsObject::eventFilter(watched, event);
}

void AnnotCharsItem::keyPressEvent(QKeyEvent* event)
{
    if (m_hoverOnly) {
        QGraphicsObject::keyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Delete) {
        if (const auto mode = annotMode()) {
            mode->deleteAnnot(m_record);
            // The mode must not go on pointing at the item of a deleted annotation, nor offer its
            // tool bar.
            mode->setSelectedAnnotItem(nullptr);
            mode->hideFloatBar();
        }
    }
    // Other keys are accepted too and do not travel on to the parent item.
    event->accept();
}

// ---- AnnotBubbleItem ---------------------------------------------------------------------------

AnnotBubbleItem::AnnotBubbleItem(PageItem*, QGraphicsItem* parent) : QGraphicsObject(parent) {}

void AnnotBubbleItem::setColor(const QColor& colour)
{
    m_color = colour;
    update();
}

QRectF AnnotBubbleItem::boundingRect() const
{
    return QRectF(0, 0, 12, 12);
}

void AnnotBubbleItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Qt angles run counter-clockwise from three o'clock. The first arc goes from (2, 9) to (3,
    // 10) and, with the line to (4, 9), forms the small tail below the body; the other three round
    // its remaining corners with a radius of 1.
    QPainterPath body;
    body.moveTo(2, 3);
    body.lineTo(2, 9);
    body.arcTo(QRectF(2, 8, 2, 2), 180, 90);
    body.lineTo(4, 9);
    body.lineTo(9, 9);
    body.arcTo(QRectF(8, 7, 2, 2), 270, 90);
    body.lineTo(10, 3);
    body.arcTo(QRectF(8, 2, 2, 2), 0, 90);
    body.lineTo(3, 2);
    body.arcTo(QRectF(2, 2, 2, 2), 90, 90);
    body.closeSubpath();
    painter->setPen(Qt::NoPen);
    painter->fillPath(body, m_color);
    painter->restore();
    painter->save();
    painter->setPen(Qt::NoPen);
    // Two short bars in translucent dark, so they show as text lines on whatever colour the bubble
    // has.
    painter->setBrush(QColor(22, 24, 28, 66));
    painter->drawRoundedRect(QRectF(4, 4, 4, 1), 0.5, 0.5);
    painter->drawRoundedRect(QRectF(4, 6, 2, 1), 0.5, 0.5);
    painter->restore();
}

// ---- hover tip ---------------------------------------------------------------------------------

namespace {

constexpr int kTipTextWidth = 224;
constexpr int kTipLines = 5;
constexpr int kTipLineHeight = 18;

// Five lines of the fixed line height inside the edit's margins and frame: the 82 px the tip was
// first given showed four and a half, and the "..." of a cut comment never.
int tipTextHeight(const QTextEdit* edit)
{
    // Five lines of 18 make 90; with margins of 2 and 2 and a frame width of 1 the edit is 96
    // high.
    const QMargins margins = edit->contentsMargins();
    return kTipLines * kTipLineHeight + margins.top() + margins.bottom() + 2 * edit->frameWidth();
}

} // namespace

AutoResizeTextEdit::AutoResizeTextEdit(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    // Breaks a long word or link inside when it does not fit, as there is no scroll bar to reach
    // the rest.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setContentsMargins(2, 2, 2, 2);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

AnnotItemHoverWidget::AnnotItemHoverWidget(QWidget* parent) : QLabel(parent)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    Compositor::setTranslucentBackground(this);
    m_mainFrame = new QFrame(this);
    m_mainFrame->setObjectName(QStringLiteral("hoverWidgetMainFrame"));
    m_frame = new QFrame(m_mainFrame);
    m_frame->setObjectName(QStringLiteral("hoverWidgetFrame"));
    // The text width of 224 plus the left margin of 12 leaves 12 free on the right of the 248.
    m_frame->setFixedSize(248, 104);
    m_textEdit = new AutoResizeTextEdit(m_frame);
    m_textEdit->setObjectName(QStringLiteral("hoverWidgetTextEdit"));
    m_textEdit->setFixedSize(kTipTextWidth, tipTextHeight(m_textEdit));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_mainFrame);
    layout->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto* mainLayout = new QVBoxLayout(m_mainFrame);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->addWidget(m_frame);
    mainLayout->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto* frameLayout = new QVBoxLayout(m_frame);
    frameLayout->setContentsMargins(12, 2, 0, 0);
    frameLayout->addWidget(m_textEdit);
    adjustSize();
}

void AnnotItemHoverWidget::setText(const QString& text)
{
    QTextDocument* document = m_textEdit->document();
    document->setDefaultFont(font());
    document->setPlainText(text);
    document->setDocumentMargin(0);
    // Wrapping depends on this width, so it is set before the height is measured.
    document->setTextWidth(kTipTextWidth);
    QTextCursor all(document);
    all.select(QTextCursor::Document);
    QTextBlockFormat format;
    // With a fixed height per displayed line the document height tells the line count: anything
    // over 90 is more than five lines.
    format.setLineHeight(kTipLineHeight, QTextBlockFormat::FixedHeight);
    all.mergeBlockFormat(format);
    // The edit shows five whole lines; a longer comment is cut to them, "..." ending the fifth.
    m_textEdit->setFixedHeight(tipTextHeight(m_textEdit));
    if (int(document->size().height()) > kTipLines * kTipLineHeight) {
        m_textEdit->setPlainText(text);
        m_textEdit->document()->setTextWidth(kTipTextWidth);
        QTextCursor cursor(m_textEdit->document());
        cursor.movePosition(QTextCursor::Start);
        // Five displayed lines: the fifth is read to decide where the "..." goes.
        QTextCursor line = m_textEdit->textCursor();
        line.movePosition(QTextCursor::Start);
        m_textEdit->setTextCursor(line);
        // Four steps down from the first displayed line reach the fifth; wrapped lines count, not
        // paragraphs.
        for (int i = 0; i < 4; ++i)
            m_textEdit->moveCursor(QTextCursor::Down);
        QTextCursor fifth = m_textEdit->textCursor();
        fifth.movePosition(QTextCursor::StartOfLine);
        fifth.movePosition(QTextCursor::EndOfLine, QTextCursor::KeepAnchor);
        // The document position is used as an index into the text: if the fifth line ends at 180,
        // the first 180 characters are kept.
        const int end = fifth.position();
        QString shown = text.left(end);
        // Makes room for the three dots, so 180 characters become 177 plus "..." and the line does
        // not wrap again. A line of fewer than three characters has the room already.
        if (fifth.selectedText().size() >= 3)
            shown.chop(3);
        document = m_textEdit->document();
        document->setPlainText(shown + QStringLiteral("..."));
        QTextCursor again(document);
        again.select(QTextCursor::Document);
        // Replacing the text builds new blocks, so the fixed line height is applied to them again.
        again.mergeBlockFormat(format);
    }
    QTextCursor start(m_textEdit->document());
    start.movePosition(QTextCursor::Start);
    // The steps down may have scrolled the edit; putting the cursor at the start shows the first
    // line again.
    m_textEdit->setTextCursor(start);
}

QString AnnotItemHoverWidget::shownText() const
{
    // Returns the text as displayed, so a cut comment comes back shortened and with its "...".
    return m_textEdit->toPlainText();
}

void AnnotItemHoverWidget::setColor(const QColor& colour)
{
    // Only the hue is taken from the colour; its own alpha is replaced by 25 of 255, a light tint
    // that keeps the text readable.
    m_frame->setStyleSheet(QStringLiteral("background-color: rgba(%1,%2,%3, 25);")
                               .arg(colour.red())
                               .arg(colour.green())
                               .arg(colour.blue()));
    // Transparent, so the tint of the frame behind shows through the text area.
    m_textEdit->setStyleSheet(QStringLiteral("background-color: rgba(255,255,255,0);"));
    // The sheet may give the edit another frame.
    m_textEdit->setFixedHeight(tipTextHeight(m_textEdit));
}
