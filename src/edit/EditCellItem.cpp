// Text block: construction, geometry, states, painting and the caret tasks.
#include "edit/EditCellItem.h"

#include "app/Framework.h"
#include "app/SignalCenter.h"
#include "edit/CaretTasks.h"
#include "engine/DocBusinessController.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"

#include "ravelith/IEditing.h"
#include "ravelith/IPage.h"

#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QStyleOptionGraphicsItem>
#include <QTextEdit>
#include <QtMath>
#include <QUndoStack>

#include <climits>
#include <utility>

namespace {

const QColor kFrameBlue(QStringLiteral("#2FBDF7"));
const QColor kFrameGrey(QStringLiteral("#C3C5CB"));
const QColor kSelection(QStringLiteral("#B8D6FF"));

QString fromU16(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

// A dashed line of one pixel, three on and three off, along x (or y when `down`), ready to be
// copied: a page full of idle frames is painted on every repaint of the view, and stroking each
// with a dashed pen costs more than the keystroke that asked for the repaint.
const QImage& dashes(const QColor& color, bool down)
{
    // 2046 is 341 periods of 6 pixels, so a second copy laid after the first carries the pattern
    // on without a seam.
    constexpr int kLength = 2046; // whole dash periods
    struct Lines {
        QRgb color;
        QImage along;
        QImage downward;
    };
    // Searched linearly and kept for good, which suits the two colours the idle frame uses, blue
    // under the mouse and grey otherwise.
    static QList<Lines> made;
    for (const Lines& lines : std::as_const(made))
        if (lines.color == color.rgba())
            return down ? lines.downward : lines.along;
    QImage along(kLength, 1, QImage::Format_ARGB32_Premultiplied);
    along.fill(Qt::transparent);
    for (int x = 0; x < kLength; x += 6)
        for (int i = 0; i < 3; ++i)
            along.setPixelColor(x + i, 0, color);
    // The matrix swaps x and y, turning the row of 2046 by 1 into a column of 1 by 2046 that
    // starts with the same dash.
    made.append({color.rgba(), along, along.transformed(QTransform(0, 1, 1, 0, 0, 0))});
    return down ? made.last().downward : made.last().along;
}

// A handle as the pen draws it, white ring around blue, centred on the point between its four
// middle pixels; made once per size in device pixels (`side` across, ring `ring` wide).
const QImage& handleImage(int side, int ring)
{
    struct Made {
        int side;
        int ring;
        QImage image;
    };
    static QList<Made> made;
    for (const Made& m : std::as_const(made))
        if (m.side == side && m.ring == ring)
            return m.image;
    // The circle's outline runs at `ring` from the image's border and the pen reaches half a ring
    // beyond it. With side 10 and ring 2 the image is 14 across, the circle spans 2 to 12 and its
    // white ring 1 to 13, which leaves a pixel free all round.
    const int size = side + 2 * ring;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, ring));
    painter.setBrush(kFrameBlue);
    painter.drawEllipse(QRectF(ring, ring, side, side));
    painter.end();
    made.append({side, ring, image});
    return made.last().image;
}

// The line from `from` of `length` pixels along x (or y), inside `clip`, in device pixels.
void drawDashes(QPainter* painter, const QImage& line, QPoint from, int length, bool down, const QRect& clip)
{
    const int period = down ? line.height() : line.width();
    // Lines longer than the image are laid in pieces: a length of 5000 takes 2046, 2046 and 908
    // pixels.
    for (int done = 0; done < length; done += period) {
        const int part = std::min(period, length - done);
        const QRect target = down ? QRect(from.x(), from.y() + done, 1, part) : QRect(from.x() + done, from.y(), part, 1);
        const QRect shown = target & clip;
        if (shown.isEmpty())
            continue;
        // The source is shifted by what the clip cut off, so the dashes keep their phase and do
        // not start anew at the edge of the page.
        painter->drawImage(shown, line, shown.translated(-target.topLeft()));
    }
}

} // namespace

EditCellItem::EditCellItem(IParagraph* paragraph, PageItem* pageItem, QGraphicsItem* parent)
    : PageTextBlock(parent), m_paragraph(paragraph), m_pageItem(pageItem)
{
    qRegisterMetaType<CaretPosRspParam>();
    qRegisterMetaType<CaretTextPropertyRspParam>();
    // The id, together with the page handle below, is how caret tasks find the paragraph and how
    // onParagraphEdited() knows its own block.
    if (m_paragraph)
        m_paragraphId = m_paragraph->id();
    if (PDFPage* page = pdfPage()) {
        if (IPage* engine = page->loadedEnginePage())
            m_pageHandle = engine->handle();
    }
    hideCaret();
    m_selectionRects.clear();
    m_dragMode = 0;
    setSelected(false);
    deleteInputProxy();

    setFlags(flags() | ItemIsSelectable | ItemIsFocusable | ItemAcceptsInputMethod);
    setAcceptHoverEvents(true);
    m_caretTimer.setInterval(500);

    connect(&m_caretTimer, &QTimer::timeout, this, &EditCellItem::onUpdateCaret);
    connect(this, &EditCellItem::caretMoved, this, &EditCellItem::onCaretMoved);
    connect(this, &EditCellItem::checkContent, this, &EditCellItem::onCheckContent);
    if (const auto hub = signalCenter()) {
        // The zoom sets the margins and handle sizes in item units, so each change of scale needs
        // the whole layout again.
        connect(hub.data(), &SignalCenter::scaleChanged, this, &EditCellItem::onScaleChanged);
        // Commands change the paragraph; the block follows.
        connect(hub.data(), &SignalCenter::paragraphEdited, this, &EditCellItem::onParagraphEdited,
                Qt::DirectConnection);
    }
    connect(this, &EditCellItem::showItem, this, [this](bool show) { setVisible(show); });
    // Starts hidden; a later showItem, from setCellVisible() or onCheckContent(), decides when it
    // appears.
    setVisible(false);
}

EditCellItem::~EditCellItem()
{
    expireLife();
    deleteInputProxy();
}

// A null paragraph clears the pointer but keeps the last id. The block then still recognises edits
// of that paragraph, while its geometry stays put because mappedBounds() fails.
void EditCellItem::setParagraph(IParagraph* paragraph)
{
    m_paragraph = paragraph;
    if (paragraph)
        m_paragraphId = paragraph->id();
}

PDFPage* EditCellItem::pdfPage() const
{
    return m_pageItem ? m_pageItem->pdfPage() : nullptr;
}

QSharedPointer<SignalCenter> EditCellItem::signalCenter() const
{
    return m_pageItem ? m_pageItem->signalCenter() : QSharedPointer<SignalCenter>();
}

QSharedPointer<QUndoStack> EditCellItem::undoStack() const
{
    return m_pageItem ? m_pageItem->undoStack() : QSharedPointer<QUndoStack>();
}

// Falls back to 1 for a missing page item or a scale of zero or less, because the margins and pen
// widths divide by this value.
double EditCellItem::viewZoom() const
{
    const double zoom = m_pageItem ? m_pageItem->viewScale() : 1.0;
    return zoom > 0 ? zoom : 1.0;
}

// Five screen pixels in item units: 5 at zoom 1, 2.5 at zoom 2. The layout, the painting and the
// size of the handles are all built on it.
double EditCellItem::handleMargin() const
{
    return 5.0 / viewZoom();
}

double EditCellItem::rotateZoneHeight() const
{
    return 24.0 / viewZoom();
}

QRectF EditCellItem::boundingRect() const
{
    return QRectF(0, 0, m_width, m_height);
}

// ---- geometry ------------------------------------------------------------------------------------

bool EditCellItem::mappedBounds(PDSDK_FloatQuad& quad) const
{
    PDFPage* page = pdfPage();
    if (!m_paragraph || !page || !m_paragraph->bounds(quad))
        return false;
    // From here on the quad is in the page item's units: point 3 is the top left corner, point 2
    // the top right and point 0 lies on the bottom edge. The callers take width, height and
    // position from these corners.
    page->mapQuad(quad);
    return true;
}

void EditCellItem::setContentSize(double w, double h)
{
    // Must come before the size changes, since the scene still needs the old bounding rectangle to
    // drop the item from its index and repaint the place it leaves.
    prepareGeometryChange();
    // The frame runs one handle margin outside the text and the handles straddle it, so neither
    // covers a letter and a press on the text always reaches the text.
    const double band = 2 * handleMargin();
    // The item is larger than its text by a band on each side and the rotate zone on top. At zoom
    // 1 the band is 10 and the zone 24, so a text of 100 by 20 makes an item of 120 by 64.
    m_width = w + 2 * band;
    m_height = h + 2 * band + rotateZoneHeight();
    layoutHandles();
    setTransformOriginPoint(boundingRect().center());
    update();
}

void EditCellItem::layoutHandles()
{
    m_handleRects.clear();
    m_edgeStrips.clear();
    const double m = handleMargin();
    const double band = 2 * m;
    const double z = rotateZoneHeight();
    // Undoes the sum in setContentSize(): in the item of 120 by 64 at zoom 1 the text starts at
    // (10, 34) and measures 100 by 20 again.
    m_contentRect = boundingRect().adjusted(band, z + band, -band, -band);
    const QRectF c = m_contentRect;
    const QRectF f = frameRect();
    const double knob = 16.0 / viewZoom();
    m_rotateKnobRect = QRectF(c.center().x() - knob / 2, 0, knob, knob);
    // Top, right, bottom, left. The top and bottom strips take the corners and the side strips
    // keep to the text's height, so none overlap. shape() needs that, because a painter path fills
    // by the odd-even rule and would leave out an area covered twice.
    m_edgeStrips = {QRectF(c.left() - band, c.top() - band, c.width() + 2 * band, band),
                    QRectF(c.right(), c.top(), band, c.height()),
                    QRectF(c.left() - band, c.bottom(), c.width() + 2 * band, band),
                    QRectF(c.left() - band, c.top(), band, c.height())};
    // The keys are sums of edge bits: 1 left, 2 top, 4 right, 8 bottom. A corner adds its two
    // edges, so 3 is top left, 6 top right, 9 bottom left and 12 bottom right.
    const QMap<int, QPointF> centres{{1, QPointF(f.left(), c.center().y())},
                                     {2, QPointF(c.center().x(), f.top())},
                                     {4, QPointF(f.right(), c.center().y())},
                                     {8, QPointF(c.center().x(), f.bottom())},
                                     {3, f.topLeft()},
                                     {6, f.topRight()},
                                     {9, f.bottomLeft()},
                                     {12, f.bottomRight()}};
    for (auto it = centres.cbegin(); it != centres.cend(); ++it)
        m_handleRects.insert(it.key(), QRectF(it.value().x() - m, it.value().y() - m, 2 * m, 2 * m));
    // The knob shares the map with the handles, so code that draws the round handles has to skip
    // its key.
    m_handleRects.insert(RotateKnob, m_rotateKnobRect);
}

QPainterPath EditCellItem::shape() const
{
    QPainterPath path;
    path.addRect(m_contentRect);
    // An idle block takes the pointer on its text alone, and the band around it lets events
    // through to what lies beneath. Only an active block can be caught by its frame.
    if (m_blockSelected || m_textEditing) {
        for (const QRectF& strip : m_edgeStrips)
            path.addRect(strip);
    }
    return path;
}

// The argument is ignored, as the zoom is read from the page item. Callers pass 0 when they want
// the size and place read afresh from the paragraph.
void EditCellItem::onScaleChanged(double)
{
    PDSDK_FloatQuad quad;
    if (!mappedBounds(quad))
        return;
    setContentSize(quad.p[2].x - quad.p[3].x, quad.p[0].y - quad.p[3].y);
    // A direct call, so the block has its new position before the selection rectangles below are
    // mapped into item units.
    QMetaObject::invokeMethod(this, "updateUI", Qt::DirectConnection, Q_ARG(PDSDK_FloatQuad, quad));
    if (!m_selectionRects.isEmpty()) {
        updateSelectionRects();
        update();
    }
}

void EditCellItem::updateUI(PDSDK_FloatQuad box)
{
    const TextProperty panel = panelProperty();
    const double h = box.p[0].y - box.p[3].y;
    double grow = 0;
    // A box lower than the panel's font size is raised to that size with its bottom edge kept.
    // With a box 10 high and a size of 14 the text area becomes 14 high and starts 4 above the
    // box.
    if (panel.size > h) {
        setContentSize(box.p[2].x - box.p[3].x, panel.size);
        grow = panel.size - h;
    }
    // Puts the corner of the text area, not that of the item, on the box. It has to follow
    // setContentSize(), which works out m_contentRect; at zoom 1 the item lies 10 to the left of
    // the text and 34 above it.
    setPos(QPointF(box.p[3].x, box.p[3].y - grow) - m_contentRect.topLeft());
    // Taken after the final size and position, so refreshedFrom() can tell later whether another
    // refresh would change anything.
    m_refresh = Refresh{box, panel.size, viewZoom(), pos(), QSizeF(m_width, m_height)};
    if (caretIndex() >= 0)
        emit caretMoved();
}

bool EditCellItem::refreshedFrom(const PDSDK_FloatQuad& box, double panelSize) const
{
    // Compared exactly, since a needless mismatch costs one refresh while a tolerance could leave
    // a block slightly out of place. An item moved or resized by other means since then also
    // counts as stale.
    if (!m_refresh || m_refresh->panelSize != panelSize || m_refresh->zoom != viewZoom() || m_refresh->pos != pos() ||
        m_refresh->size != QSizeF(m_width, m_height))
        return false;
    for (int i = 0; i < 4; ++i) {
        if (m_refresh->box.p[i].x != box.p[i].x || m_refresh->box.p[i].y != box.p[i].y)
            return false;
    }
    return true;
}

QRectF EditCellItem::updateArea() const
{
    // In the parent's units, so that relayout() can unite the areas of different blocks.
    const QRectF base = mapRectToParent(boundingRect());
    // A drag point of (0, 0) stands for no drag, and one equal to the press point means the
    // pointer has not moved yet. Either way only the block itself needs painting.
    if (m_dragMode == 0 || m_dragPos == QPointF(0, 0)
        || (qFuzzyCompare(m_dragPos.x(), m_pressPos.x()) && qFuzzyCompare(m_dragPos.y(), m_pressPos.y())))
        return base;
    if (m_dragMode == RotateKnob) {
        const QList<QPointF> corners = rotatedCorners();
        if (corners.size() < 4)
            return base;
        return base.united(mapRectToParent(QRectF(corners[0], corners[2]).normalized()));
    }
    const QRectF drag(dragRect().topLeft(), boundingRect().size());
    return base.united(mapRectToParent(drag));
}

// The signal reaches the blocks of other paragraphs too, so the page handle and the id together
// pick the one concerned. `area` is a copy here, and what relayout() writes back to it is dropped.
void EditCellItem::onParagraphEdited(quint64 pageHandle, int paragraphId, QRectF area)
{
    if (pageHandle == m_pageHandle && paragraphId == m_paragraphId)
        relayout(area);
}

// On entry `area` is a region to render again along with the block's new one; on return it holds
// the new area alone. The block is refreshed first, so that the others are compared and rendered
// against its final geometry.
void EditCellItem::relayout(QRectF& area)
{
    onScaleChanged(0);
    const QRectF now = updateArea();
    if (m_pageItem) {
        // A paragraph that grew pushes the ones beneath it down: their frames and pixels follow.
        QRectF moved;
        const double panelSize = panelProperty().size;
        for (const auto& other : m_pageItem->cellItems()) {
            EditCellItem* cell = other.data();
            if (!cell || cell == this || !cell->m_paragraph)
                continue;
            // Most blocks of the page stay as they were: their refresh would only repaint them.
            PDSDK_FloatQuad box;
            // A block with a caret is refreshed even when its box is unchanged, because updateUI()
            // then emits caretMoved and the caret's place is asked for again.
            if (cell->caretIndex() < 0 && cell->mappedBounds(box) && cell->refreshedFrom(box, panelSize))
                continue;
            // Both places need rendering: the old one to remove the text that moved away, the new
            // one to show it.
            const QRectF before = cell->updateArea();
            cell->onScaleChanged(0);
            const QRectF after = cell->updateArea();
            if (before != after)
                moved = moved.united(before).united(after);
        }
        if (DocumentView* view = m_pageItem->view())
            view->notices()->requestRenderRect(m_pageItem->pageIndex(), area.united(now).united(moved));
    }
    area = now;
    const int index = propertyIndex();
    if (index >= 0) {
        const TextProperty prop = textPropertyAt(index);
        // An empty property is not sent, so the panel keeps what it shows.
        if (!prop.isEmpty()) {
            if (const auto hub = signalCenter())
                emit hub->textPropertyFromItem(prop);
        }
    }
}

// ---- visibility and states -----------------------------------------------------------------------

void EditCellItem::setCellVisible(bool show)
{
    if (!show) {
        // Reset before hiding, so that a hidden block keeps no running caret timer, input proxy or
        // selection and the view no longer counts it as typing.
        resetEditState();
        emit showItem(false);
        return;
    }
    // A true result means onCheckContent() has already reset and hidden the block.
    if (!m_paragraph || onCheckContent())
        return;
    onScaleChanged(0);
    PDFPage* page = pdfPage();
    IPage* engine = page ? page->loadedEnginePage() : nullptr;
    // Comes after the showItem that onCheckContent() emitted and overrides it: on a page whose
    // engine rotation is not 0 the block stays hidden.
    emit showItem(!(engine && engine->rotation() != 0));
}

// Returns true for a block with nothing to show, after resetting and hiding it. A block with text
// is shown only in edit mode, and hidden when there is no controller to ask for the mode.
bool EditCellItem::onCheckContent()
{
    const bool empty = !m_paragraph || m_paragraph->text(-1, -1).empty();
    if (!empty) {
        DocumentView* view = m_pageItem ? m_pageItem->view() : nullptr;
        const auto controller = view ? view->controller() : QSharedPointer<DocBusinessController>();
        emit showItem(controller && controller->modes().currentModeType() == ModeType::Edit);
        return false;
    }
    resetEditState();
    emit showItem(false);
    return true;
}

void EditCellItem::setCellSelected(bool on)
{
    m_blockSelected = on;
    // Block selection and typing exclude each other, so the input proxy goes as well a few steps
    // below.
    m_textEditing = false;
    connectEditSignals(on);
    deleteInputProxy();
    const auto hub = signalCenter();
    if (on) {
        if (hub) {
            emit hub->editPropViewEnable(true);
            emit hub->editVisibleComponet(VisibleComponetType(1));
        }
        // Clears the other items of the scene first; the other way round it would take away this
        // block's own selection.
        if (scene())
            scene()->clearSelection();
        setSelected(true);
        clearFocus();
        m_anchorIndex = -1;
        m_activeIndex = -1;
        hideCaret();
        m_selectionRects.clear();
        // A block selected as a whole covers its entire text, from 0 to the last index. The emit
        // that follows asks for no caret, because onCaretMoved() turns back while m_blockSelected
        // is set.
        m_anchorIndex = 0;
        m_activeIndex = lastCharIndex();
        emit caretMoved();
    } else {
        if (hub)
            emit hub->editPropViewEnable(false);
        setSelected(false);
    }
    tellViewTyping();
    update();
}

void EditCellItem::setTextEditing(bool on)
{
    connectEditSignals(on);
    const auto hub = signalCenter();
    if (on) {
        if (hub) {
            emit hub->editPropViewEnable(true);
            emit hub->editVisibleComponet(VisibleComponetType(1));
        }
        setSelected(true);
        hideCaret();
        // Shown at once and then toggled by the timer, so the first blink comes 500 ms after
        // editing starts.
        m_caretVisible = true;
        m_caretTimer.start();
        // Editing can be entered again while it is on, as setCaretAtPoint() does at each call with
        // `edit` set; the existing proxy is then kept.
        if (!m_inputProxy)
            createInputProxy();
    } else {
        // Hides a block left without text. The reset that follows clears the caret indices, so a
        // caller that wants them must set them after this method.
        onCheckContent();
        resetEditState();
        if (hub)
            emit hub->editPropViewEnable(false);
    }
    // Set after both branches, since the reset clears the two flags, and before the view is told,
    // which reads m_textEditing.
    m_blockSelected = false;
    m_textEditing = on;
    tellViewTyping();
    update();
}

void EditCellItem::tellViewTyping()
{
    if (DocumentView* view = m_pageItem ? m_pageItem->view() : nullptr)
        view->setTyping(this, m_textEditing);
}

void EditCellItem::resetEditState()
{
    m_pressed = false;
    m_pressPos = QPointF();
    // The null point doubles as the sign for no drag in updateArea() and paint().
    m_dragPos = QPointF();
    m_anchorIndex = -1;
    m_activeIndex = -1;
    m_blockSelected = false;
    m_textEditing = false;
    hideCaret();
    m_selectionRects.clear();
    m_dragMode = 0;
    setSelected(false);
    deleteInputProxy();
    tellViewTyping();
}

// ---- painting ------------------------------------------------------------------------------------

namespace {

// Pixel for pixel only where item units map straight onto the device's pixels.
bool mapsOntoPixels(const QPainter* painter)
{
    // A type up to TxScale rules out rotation and shear, and the positive factors rule out
    // mirroring. With a pixel ratio other than 1, a unit of the painter would not be one device
    // pixel even after resetTransform().
    const QTransform toDevice = painter->transform();
    return toDevice.type() <= QTransform::TxScale && toDevice.m11() > 0 && toDevice.m22() > 0 && painter->device() &&
           painter->device()->devicePixelRatio() == 1;
}

// Each edge of a frame around `rect` on the pixel a line of one pixel there would cover most;
// empty where the frame has no inside.
QRect framePixels(const QTransform& toDevice, const QRectF& rect)
{
    const QRectF frame = toDevice.mapRect(rect);
    const QPoint topLeft(qFloor(frame.left()), qFloor(frame.top()));
    const QPoint bottomRight(qFloor(frame.right()), qFloor(frame.bottom()));
    if (bottomRight.x() <= topLeft.x() || bottomRight.y() <= topLeft.y())
        return {};
    // Both corners are inclusive, so right() and bottom() are the last pixels themselves and the
    // callers add 1 for a length. Edges at 10.3 and 50.7 give pixels 10 and 50, a line of 41.
    return QRect(topLeft, bottomRight);
}

// The device pixels of the page that holds `item` (everywhere when there is none).
QRect pagePixels(const QTransform& toDevice, const QGraphicsItem* item, const QGraphicsItem* pageItem)
{
    if (!pageItem)
        return QRect(QPoint(INT_MIN / 2, INT_MIN / 2), QPoint(INT_MAX / 2, INT_MAX / 2));
    const QRectF page = toDevice.mapRect(item->mapRectFromScene(pageItem->sceneBoundingRect()));
    // A pixel belongs to the page when its centre does. A left edge at 10.4 keeps pixel 10, one at
    // 10.6 starts at 11, and a right edge at 50.4 ends at pixel 49.
    return QRect(QPoint(qCeil(page.left() - 0.5), qCeil(page.top() - 0.5)),
                 QPoint(qCeil(page.right() - 0.5) - 1, qCeil(page.bottom() - 0.5) - 1));
}

} // namespace

// Copies ready-made dashes in place of stroking them. False means that nothing was drawn and
// paint() has to use its pen.
bool EditCellItem::paintIdleFrame(QPainter* painter, const QColor& color, double px)
{
    if (!mapsOntoPixels(painter))
        return false;
    const QTransform toDevice = painter->transform();
    const QRect frame = framePixels(toDevice, m_contentRect.adjusted(-px, -px, px, px));
    if (frame.isNull())
        return false;
    const QRect clip = pagePixels(toDevice, this, m_pageItem);
    const int left = frame.left();
    const int top = frame.top();
    const int right = frame.right();
    const int bottom = frame.bottom();
    painter->save();
    // The frame and the clip are in device pixels already, so the item's transform must not be
    // applied a second time; restore() brings it back.
    painter->resetTransform();
    const QImage& along = dashes(color, false);
    // The call above has made the entry for this colour, so this one only finds it. The list does
    // not grow in between, and the reference `along` stays valid.
    const QImage& downward = dashes(color, true);
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    drawDashes(painter, along, QPoint(left, top), width, false, clip);
    drawDashes(painter, along, QPoint(left, bottom), width, false, clip);
    drawDashes(painter, downward, QPoint(left, top), height, true, clip);
    drawDashes(painter, downward, QPoint(right, top), height, true, clip);
    painter->restore();
    return true;
}

bool EditCellItem::paintActiveFrame(QPainter* painter, double px)
{
    if (!mapsOntoPixels(painter))
        return false;
    const QTransform toDevice = painter->transform();
    // Handles of whole pixels only (5 screen pixels of margin at every zoom: 10 across, ring 2).
    const double m = handleMargin();
    // The painter's scale cancels the zoom inside the margin: at zoom 2 the margin is 2.5 and the
    // side 2 * 2.5 * 2 = 10.
    const double side = 2 * m * toDevice.m11();
    const double ring = 2 * px * toDevice.m11();
    // Refuses a painter whose scale differs from the view's zoom in a way that breaks pixels. A
    // scale of 1.3 at zoom 1 gives a ring of 2.6, and paint() then strokes the frame and handles
    // itself.
    if (std::abs(side - std::round(side)) > 0.01 || std::abs(ring - std::round(ring)) > 0.01 ||
        std::abs(toDevice.m11() - toDevice.m22()) > 1e-9)
        return false;
    const QRect frame = framePixels(toDevice, frameRect());
    if (frame.isNull())
        return false;
    const QRect clip = pagePixels(toDevice, this, m_pageItem);
    const int left = frame.left();
    const int top = frame.top();
    const int right = frame.right();
    const int bottom = frame.bottom();
    painter->save();
    painter->resetTransform();
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    for (const QRect& line : {QRect(left, top, width, 1), QRect(left, bottom, width, 1), QRect(left, top, 1, height),
                              QRect(right, top, 1, height)})
        painter->fillRect(line & clip, kFrameBlue);
    // Low blocks get fewer handles, so that these do not crowd each other. At zoom 1 a text under
    // 10 high has none, from 10 to under 30 the four corners, and from 30 all eight. paint()
    // repeats both limits, and the two must stay equal.
    if (m_contentRect.height() >= 2 * m) {
        const QImage& handle = handleImage(int(std::round(side)), int(std::round(ring)));
        const int half = handle.width() / 2;
        const bool edges = m_contentRect.height() >= 6 * m;
        // The lines were cut to the page by hand; the handles are whole images, so the painter
        // clips them.
        painter->setClipRect(clip);
        for (auto it = m_handleRects.cbegin(); it != m_handleRects.cend(); ++it) {
            const int key = it.key();
            if (key == RotateKnob || (!edges && (key == 1 || key == 2 || key == 4 || key == 8)))
                continue;
            const QPointF centre = toDevice.map(it.value().center());
            // The image is even in width, 14 for side 10 and ring 2, so stepping back 7 puts its
            // middle on the handle's centre.
            painter->drawImage(QPoint(qRound(centre.x()) - half, qRound(centre.y()) - half), handle);
        }
    }
    painter->restore();
    return true;
}

void EditCellItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    const double px = 1.0 / viewZoom();
    const bool active = m_blockSelected || m_textEditing;
    const QColor color = active ? kFrameBlue : ((option->state & QStyle::State_MouseOver) ? kFrameBlue : kFrameGrey);
    // The usual end for an idle block. When the pixel copy is refused, the same frame is stroked
    // with a dashed pen below.
    if (!active && paintIdleFrame(painter, color, px))
        return;
    // The frame and handles of an active block the same way, when its zoom allows.
    const bool drawn = active && paintActiveFrame(painter, px);
    // Still needed when the frame is already drawn, for the drag outline, the selection and the
    // caret of an active block.
    painter->save();
    QPen frame(color, px);
    if (!active)
        frame.setDashPattern({3, 3});
    painter->setPen(frame);
    painter->setBrush(Qt::NoBrush);
    if (m_pageItem)
        painter->setClipRect(mapRectFromScene(m_pageItem->sceneBoundingRect()));
    // An idle frame keeps a pixel off the letters; a selected one stands out where its handles sit.
    if (!drawn)
        painter->drawRect(active ? frameRect() : m_contentRect.adjusted(-px, -px, px, px));
    if (active) {
        const double m = handleMargin();
        if (!drawn && m_contentRect.height() >= 2 * m) {
            painter->setPen(QPen(Qt::white, 2 * px));
            painter->setBrush(kFrameBlue);
            const bool edges = m_contentRect.height() >= 6 * m;
            for (auto it = m_handleRects.cbegin(); it != m_handleRects.cend(); ++it) {
                const int key = it.key();
                if (key == RotateKnob || (!edges && (key == 1 || key == 2 || key == 4 || key == 8)))
                    continue;
                painter->drawEllipse(it.value());
            }
        }
        QPen dashed(kFrameBlue, px);
        dashed.setDashPattern({3, 3});
        painter->setPen(dashed);
        painter->setBrush(Qt::NoBrush);
        if (m_dragMode != 0 && m_dragPos != QPointF(0, 0)) {
            if (m_dragMode == RotateKnob) {
                const QList<QPointF> c = rotatedCorners();
                // The remainder closes the outline by joining the last corner to the first.
                for (int i = 0; i < c.size(); ++i)
                    painter->drawLine(c[i], c[(i + 1) % c.size()]);
            } else {
                painter->drawRect(dragRect());
            }
        }
        // The page's text lies beneath the block. Multiplying tints the paper and leaves dark
        // letters legible, where a plain fill would cover them.
        painter->setCompositionMode(QPainter::CompositionMode_Multiply);
        for (const QRectF& rect : std::as_const(m_selectionRects))
            painter->fillRect(rect, kSelection);
        // Equal ends mean there is no caret line to draw, as after hideCaret() until an answer of
        // the worker arrives.
        if (m_caretVisible && m_caretTop != m_caretBottom)
            painter->fillRect(QRectF(m_caretTop, QSizeF(1.0, m_caretBottom.y() - m_caretTop.y())), QColor(23, 23, 23));
    }
    painter->restore();
}

// ---- caret and selection -------------------------------------------------------------------------

int EditCellItem::lastCharIndex() const
{
    // Gives -1 without a paragraph, the same value that marks an unset index.
    return m_paragraph ? m_paragraph->charCount() - 1 : -1;
}

QPair<int, int> EditCellItem::selectionRange() const
{
    const int a = m_anchorIndex;
    const int b = m_activeIndex;
    // A negative index is unset, and the other one then serves as both ends. Anchor 7 and active 3
    // give (3, 7), anchor 3 and active -1 give (3, 3), and two unset indices give (-1, -1).
    const int lower = (b < 0 || (a >= 0 && a < b)) ? a : b;
    const int higher = (b < 0 || (a >= 0 && a >= b)) ? a : b;
    return {lower, higher};
}

void EditCellItem::selectAll()
{
    m_anchorIndex = 0;
    m_activeIndex = lastCharIndex();
    emit caretMoved();
}

int EditCellItem::charIndexAtItemPoint(const QPointF& pagePoint) const
{
    PDFPage* page = pdfPage();
    if (!m_paragraph || !page)
        return -1;
    // The flag selects the direction: true goes from the page item's units to the engine's page
    // space, false comes back, as requestCaretPos() does with the caret.
    const QPointF p = page->mapPoint(float(pagePoint.x()), float(pagePoint.y()), true);
    return m_paragraph->charIndexAt(float(p.x()), float(p.y()));
}

void EditCellItem::selectToPoint(const QPointF& pagePoint)
{
    const int index = charIndexAtItemPoint(pagePoint);
    if (index < 0)
        return;
    // A selection that starts without an anchor turns editing on first, and this point becomes its
    // fixed end. Later calls move only the active end.
    if (m_anchorIndex < 0) {
        setTextEditing(true);
        m_anchorIndex = index;
    }
    m_activeIndex = index;
    emit caretMoved();
    // The rectangles are read here at once, while the caret follows when the worker answers.
    updateSelectionRects();
    update();
}

void EditCellItem::setCaretAtPoint(const QPointF& pagePoint, bool edit)
{
    // An empty paragraph has one caret position, wherever the point is (a new box the page
    // placed left of the click, to keep it on the page).
    const int index = lastCharIndex() == 0 ? 0 : charIndexAtItemPoint(pagePoint);
    m_anchorIndex = index;
    m_activeIndex = -1;
    setTextEditing(edit);
    if (edit) {
        // Leaving editing cleared the indices; entering keeps them.
        m_anchorIndex = index;
        m_activeIndex = -1;
    }
    emit caretMoved();
    update();
}

void EditCellItem::setSelection(int start, int end)
{
    m_anchorIndex = start;
    m_activeIndex = end;
    emit caretMoved();
    updateSelectionRects();
    update();
    // Queued, so the focus moves only after control is back in the event loop.
    QMetaObject::invokeMethod(this, "focusTextEdit", Qt::QueuedConnection);
}

void EditCellItem::updateSelectionRects()
{
    QList<QRectF> rects;
    PDFPage* page = pdfPage();
    // Both ends must be set. Otherwise the list comes out empty, which also clears what was shown
    // before.
    if (m_paragraph && page && m_anchorIndex >= 0 && m_activeIndex >= 0) {
        const auto [lower, higher] = selectionRange();
        // selectionRect() below takes an index but no range, so the range has to be given here
        // first.
        const int count = m_paragraph->selectionRectCount(lower, higher);
        for (int i = 0; i < count; ++i) {
            PDSDK_FloatQuad quad;
            if (!m_paragraph->selectionRect(i, quad))
                continue;
            page->mapQuad(quad);
            // Point 0 lies below point 3, which makes the height negative; normalized() turns the
            // rectangle upright.
            const QRectF onPage =
                QRectF(quad.p[0].x, quad.p[0].y, quad.p[2].x - quad.p[3].x, quad.p[3].y - quad.p[0].y).normalized();
            rects.append(mapRectFromParent(onPage));
        }
    }
    m_selectionRects = rects;
}

void EditCellItem::repaintCaret()
{
    // The caret's ends can share an x and leave the rectangle without width, so a unit is added on
    // each side to cover the line that paint() fills.
    update(QRectF(m_caretTop, m_caretBottom).normalized().adjusted(-1, -1, 1, 1));
}

void EditCellItem::hideCaret()
{
    if (m_caretTimer.isActive())
        m_caretTimer.stop();
    // Has to run while the old points are still known; once they are cleared, the caret's former
    // place would not be repainted.
    repaintCaret();
    m_caretTop = QPointF();
    m_caretBottom = QPointF();
    m_caretVisible = false;
}

void EditCellItem::onUpdateCaret()
{
    m_caretVisible = !m_caretVisible;
    repaintCaret();
}

void EditCellItem::focusTextEdit()
{
    // The call may arrive queued, when editing has ended or the proxy is gone or hidden, so the
    // state is tested anew.
    if (m_textEditing && m_inputProxy && m_inputProxy->isVisible() && !m_inputProxy->hasFocus())
        m_inputProxy->setFocus(Qt::OtherFocusReason);
}

void EditCellItem::holdCaretQueries(bool hold)
{
    m_caretQueriesHeld = hold;
    // However many moves came during the hold, one query goes out, for the index that holds at
    // release. The exchange clears the mark first, so the next hold starts fresh.
    if (!hold && std::exchange(m_caretQueryHeld, false))
        onCaretMoved();
}

void EditCellItem::onCaretMoved()
{
    if (m_caretQueriesHeld) {
        m_caretQueryHeld = true;
        return;
    }
    if (!m_paragraph || m_blockSelected)
        return;
    const int index = caretIndex();
    if (index < 0)
        return;
    requestCaretPos(index);
    DocumentView* view = m_pageItem ? m_pageItem->view() : nullptr;
    const auto controller = view ? view->controller() : QSharedPointer<DocBusinessController>();
    if (!controller)
        return;
    auto request = QSharedPointer<CaretTextPropertyReqParam>::create();
    request->address = {controller->document(), m_pageHandle, m_paragraphId, propertyIndex()};
    auto* task = new CaretTextPropertyTask(request);
    // Numbers the request so that a late answer can be told from the current one. After two quick
    // moves, answer 1 still reaches the hub but leaves m_panelAnswered false, and only answer 2
    // sets it.
    const quint64 ask = ++m_caretAsk;
    m_panelAnswered = false;
    // The block is the context object, so the connection ends with it and a late answer does not
    // run on a destroyed item.
    connect(task, &CaretTextPropertyTask::finishTask, this, [this, ask](CaretTextPropertyRspParam rsp) {
        if (rsp.property.isEmpty())
            return;
        if (ask == m_caretAsk)
            m_panelAnswered = true;
        if (const auto hub = signalCenter())
            emit hub->textPropertyFromItem(rsp.property);
    });
    // Handed over only after the connection is made, so the answer cannot be missed.
    controller->addTask(AbstractTask::wrap(task));
}

void EditCellItem::requestCaretPos(int index)
{
    DocumentView* view = m_pageItem ? m_pageItem->view() : nullptr;
    const auto controller = view ? view->controller() : QSharedPointer<DocBusinessController>();
    if (!controller)
        return;
    auto request = QSharedPointer<CaretPosReqParam>::create();
    request->address = {controller->document(), m_pageHandle, m_paragraphId, index};
    auto* task = new CaretPosTask(request);
    // The worker answers in page space; the block maps the points here, on its own thread.
    connect(task, &CaretPosTask::finishTask, this, [this](CaretPosRspParam rsp) {
        PDFPage* page = pdfPage();
        // Two null points mean the engine gave no line; the caret then stays where it was and does
        // not jump to the origin.
        if (!page || (rsp.top.isNull() && rsp.bottom.isNull()))
            return;
        // Repaints the old place, and the second call below the new one.
        repaintCaret();
        m_caretTop = mapFromParent(page->mapPoint(float(rsp.top.x()), float(rsp.top.y()), false));
        m_caretBottom = mapFromParent(page->mapPoint(float(rsp.bottom.x()), float(rsp.bottom.y()), false));
        // paint() takes bottom minus top as the caret's height, so the top must have the smaller
        // y.
        if (m_caretTop.y() > m_caretBottom.y())
            std::swap(m_caretTop, m_caretBottom);
        repaintCaret();
        keepCaretInView();
    });
    controller->addTask(AbstractTask::wrap(task));
}

void EditCellItem::keepCaretInView()
{
    DocumentView* view = m_pageItem ? m_pageItem->view() : nullptr;
    if (!m_textEditing || !view || m_caretTop == m_caretBottom)
        return;
    // Typing runs the text on past the view's edge (a new text box near the bottom): the view
    // follows the caret, a little past it, and stays put while the caret is in sight.
    const QRectF caret = mapToScene(QRectF(m_caretTop, m_caretBottom).normalized().adjusted(-1, 0, 1, 0)).boundingRect();
    if (view->mapToScene(view->viewport()->rect()).boundingRect().contains(caret))
        return;
    constexpr int kMargin = 24; // screen pixels
    view->ensureVisible(caret, kMargin, kMargin);
}

// Works from its arguments alone and touches no block, because CaretTextPropertyTask calls it on
// the worker. A null paragraph gives a default property.
TextProperty EditCellItem::textPropertyOf(IParagraph* paragraph, int index)
{
    TextProperty prop;
    if (!paragraph)
        return prop;
    if (IFont* font = paragraph->fontAt(index))
        prop.face = fromU16(font->wideFaceName());
    paragraph->extraAt(index, prop.extra1, prop.extra2);
    prop.size = paragraph->fontSizeAt(index);
    prop.fontColor = paragraph->colorAt(index);
    // 1 is superscript, 2 subscript, 0 neither; superscript wins if the engine reports both.
    prop.script = paragraph->isSuperscriptAt(index) ? 1 : (paragraph->isSubscriptAt(index) ? 2 : 0);
    // Bits that add up: 1 bold, 2 italic, 3 both. The decoration below does the same with
    // underline and strikeout.
    prop.style = (paragraph->isBoldAt(index) ? 1 : 0) | (paragraph->isItalicAt(index) ? 2 : 0);
    prop.decoration = (paragraph->isUnderlineAt(index) ? 1 : 0) | (paragraph->isStrikeoutAt(index) ? 2 : 0);
    prop.alignment = paragraph->alignmentAt(index);
    return prop;
}

TextProperty EditCellItem::panelProperty() const
{
    const auto hub = signalCenter();
    EditPanelAnswers* panel = hub ? hub->editAnswers().panel() : nullptr;
    // Without a hub or a panel a default property is returned, and updateUI() and relayout() then
    // work with its size.
    return panel ? panel->newTextProperty() : TextProperty();
}
