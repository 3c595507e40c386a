/*
 * Undo and redo for image edits on a page: geometry, rotation, flipping, stacking, deletion,
 * replacement and adding. Commands work from image keys plus stored rectangles, angles or cloned
 * page objects, and look up the live item through the page item when they run. Move, rotate and
 * add record a change already made, while the others apply theirs in the constructor. Edits run
 * under an EngineLock and then ask the view to repaint the areas touched. Once the page item dies
 * or its image generation changes, lookups give null and undo and redo do nothing.
 */
#include "edit/EditImageCommands.h"

#include "app/Framework.h"
#include "edit/EditImageEvent.h"
#include "edit/EditImageItem.h"
#include "engine/EngineLock.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"

#include "ravelith/IEditing.h"
#include "ravelith/IPage.h"

#include <QDebug>
#include <QMutexLocker>

#include <algorithm>
#include <limits>

namespace {

// An explicitly given page item wins. Otherwise the first image in ascending key order that has a
// page item supplies it, which is how commands built with a null page find theirs. With neither,
// the result is null and the command stays inert.
PageItem* pageOf(PageItem* given, const edit_image::ImageMap& images)
{
    if (given)
        return given;
    for (const auto& item : images)
        if (item && item->pageItem())
            return item->pageItem();
    return nullptr;
}

} // namespace

namespace edit_image {

ImageCommand::ImageCommand(PageItem* pageItem, const ImageMap& images, QUndoCommand* parent)
    : UndoCommand(false, parent), m_pageItem(pageOf(pageItem, images)), m_keys(images.keys())
{
    // The life token and generation are captured together here, because livePage() later compares
    // the page against exactly this snapshot. The keys are copied as they stand, so a key whose
    // image was null is still in the list and has to be filtered by liveItem().
    if (m_pageItem) {
        m_pageLife = m_pageItem->life();
        m_generation = m_pageItem->imageGeneration();
    }
}

ImageCommand::~ImageCommand() = default;

PageItem* ImageCommand::livePage() const
{
    // The order of the tests matters: the life token must prove that the page item still exists
    // before imageGeneration() is called through the raw pointer.
    if (!m_pageItem || !m_pageLife.toStrongRef() || m_pageItem->imageGeneration() != m_generation)
        return nullptr;
    return m_pageItem;
}

EditImageItem* ImageCommand::liveItem(int key) const
{
    // The returned pointer carries no ownership, so fetch it again after anything that removes or
    // recreates items instead of keeping it between undo and redo.
    PageItem* page = livePage();
    return page ? page->editImageItem(key).data() : nullptr;
}

void ImageCommand::renderRect(const QRectF& rect) const
{
    PageItem* page = livePage();
    // The rectangle is in page item coordinates and grows by 4 on each side, so (10,10)-(50,30) is
    // requested as (6,6)-(54,34). A page without a view has nothing to repaint, and the edit
    // itself still stands.
    if (page && page->view())
        page->view()->notices()->requestRenderRect(page->pageIndex(), rect.adjusted(-4, -4, 4, 4));
}

void ImageCommand::renderArea(EditImageItem* item) const
{
    // Null is accepted so that callers can pass the result of liveItem() straight in. The item's
    // own bounds are mapped to its parent, the coordinates renderRect() expects.
    if (item)
        renderRect(item->mapRectToParent(item->boundingRect()));
}

// ---- move and resize ---------------------------------------------------------------------------

MoveUndoCommand::MoveUndoCommand(const ImageMap& images, QUndoCommand* parent) : ImageCommand(nullptr, images, parent)
{
    for (auto it = images.cbegin(); it != images.cend(); ++it) {
        if (!it.value())
            continue;
        const auto [tl, br] = it.value()->corners();
        const auto [ptl, pbr] = it.value()->previousCorners();
        // Stored order is new top left, new bottom right, old top left, old bottom right.
        // AlignUndoCommand stores old before new, so the indices of the two classes are not
        // interchangeable.
        m_rects.insert(it.key(), {tl, br, ptl, pbr});
    }
}

void MoveUndoCommand::onRedo()
{
    EngineLock lock;
    for (auto it = m_rects.cbegin(); it != m_rects.cend(); ++it)
        if (EditImageItem* item = liveItem(it.key())) {
            item->setItemRect(it.value().at(0), it.value().at(1));
            // This repaints the rectangle the image has just left. The corners may be in either
            // order, and normalized() turns a negative width or height into a positive one.
            renderRect(QRectF(it.value().at(2), it.value().at(3)).normalized());
        }
}

void MoveUndoCommand::onUndo()
{
    EngineLock lock;
    for (auto it = m_rects.cbegin(); it != m_rects.cend(); ++it)
        if (EditImageItem* item = liveItem(it.key())) {
            item->setItemRect(it.value().at(2), it.value().at(3));
            renderRect(QRectF(it.value().at(0), it.value().at(1)).normalized());
        }
}

// ---- align and distribute ------------------------------------------------------------------------

RectMap AlignUndoCommand::alignRects(const ImageMap& images, int code, const QRectF& pageRect)
{
    RectMap out;
    // An unknown code yields an empty map, which makes apply() do nothing.
    if (code < EditImageEvent::AlignFirst || code > EditImageEvent::AlignLast)
        return out;
    float minL = std::numeric_limits<float>::max(), minT = std::numeric_limits<float>::max();
    // The search for a maximum starts at lowest(), not min(): for floats min() is the smallest
    // positive value and would beat negative coordinates.
    float maxR = std::numeric_limits<float>::lowest(), maxB = std::numeric_limits<float>::lowest();
    float sumV = 0.f, sumH = 0.f;
    int n = 0;
    for (const auto& item : images) {
        if (!item)
            continue;
        const auto [tl, br] = item->corners();
        minL = std::min(minL, float(tl.x()));
        minT = std::min(minT, float(tl.y()));
        maxR = std::max(maxR, float(br.x()));
        maxB = std::max(maxB, float(br.y()));
        sumV += float(tl.y() + item->itemHeight() / 2);
        sumH += float(tl.x() + item->itemWidth() / 2);
        ++n;
    }
    // Without this return, a selection of only null images would divide by zero in the means
    // below.
    if (n == 0)
        return out;
    // These are plain averages of the image centres, not weighted by size and not the middle of
    // the common bounds: centres at 10, 20 and 60 give 30.
    const float meanV = sumV / float(n), meanH = sumH / float(n);
    const QPointF centre = pageRect.center();
    for (auto it = images.cbegin(); it != images.cend(); ++it) {
        const auto& item = it.value();
        if (!item)
            continue;
        const auto [tl, br] = item->corners();
        const double w = item->itemWidth(), h = item->itemHeight();
        QPointF ntl = tl, nbr = br;
        switch (code) {
        case 1016: {
            // Both edges move by the same amount, so the width is kept. With minL 10, an image
            // spanning 30 to 50 has s = 20 and ends up spanning 10 to 30.
            const float s = float(tl.x()) - minL;
            ntl.setX(minL);
            nbr.setX(br.x() - s);
            break;
        }
        case 1017: {
            // Here s is zero or negative, so subtracting it moves the left edge to the right: with
            // maxR 100, an image from 20 to 40 has s = -60 and lands on 80 to 100.
            const float s = float(br.x()) - maxR;
            nbr.setX(maxR);
            ntl.setX(tl.x() - s);
            break;
        }
        case 1018: {
            const float s = float(tl.y()) - minT;
            ntl.setY(minT);
            nbr.setY(br.y() - s);
            break;
        }
        case 1019: {
            const float s = float(br.y()) - maxB;
            nbr.setY(maxB);
            ntl.setY(tl.y() - s);
            break;
        }
        case 1020: {
            // The distance of this image's centre from the mean is taken off both edges, so the
            // centre lands on meanV and the height stays.
            const float s = float(tl.y() + h / 2) - meanV;
            ntl.setY(tl.y() - s);
            nbr.setY(br.y() - s);
            break;
        }
        case 1021: {
            const float s = float(tl.x() + w / 2) - meanH;
            ntl.setX(tl.x() - s);
            nbr.setX(br.x() - s);
            break;
        }
        case 1022:
            // Each image is centred on the page by itself, so several images end up stacked on one
            // point. For a page centre of (300,400), a 100 by 50 image gets (250,375)-(350,425).
            ntl = centre - QPointF(w / 2, h / 2);
            nbr = ntl + QPointF(w, h);
            break;
        case 1023:
            ntl = QPointF(centre.x() - w / 2, tl.y());
            nbr = ntl + QPointF(w, h);
            break;
        case 1024:
            ntl = QPointF(tl.x(), centre.y() - h / 2);
            nbr = ntl + QPointF(w, h);
            break;
        }
        // Images that need no shift are recorded too, with equal old and new corners.
        out.insert(it.key(), {tl, br, ntl, nbr});
    }
    return out;
}

RectMap AlignUndoCommand::distributeRects(const ImageMap& images, int code)
{
    RectMap out;
    if (code != EditImageEvent::DistributeHorizontal && code != EditImageEvent::DistributeVertical)
        return out;
    const bool horizontal = code == EditImageEvent::DistributeHorizontal;
    QList<QPair<int, QSharedPointer<EditImageItem>>> sorted;
    for (auto it = images.cbegin(); it != images.cend(); ++it)
        if (it.value())
            sorted.append({it.key(), it.value()});
    // Only the centre along the chosen axis counts, both for sorting and for spacing. Gaps between
    // edges can therefore differ when the images differ in size.
    auto centreOf = [horizontal](const QSharedPointer<EditImageItem>& item) {
        const QPointF tl = item->corners().first;
        return horizontal ? float(tl.x() + item->itemWidth() / 2) : float(tl.y() + item->itemHeight() / 2);
    };
    // Stable: equal centres keep ascending key order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const auto& a, const auto& b) { return centreOf(a.second) < centreOf(b.second); });
    const int n = int(sorted.size());
    // One image has nothing to be spaced against, and n - 1 would be a zero divisor below.
    if (n < 2)
        return out;
    const float c0 = centreOf(sorted.first().second);
    // The outermost centres stay fixed and the rest are spread evenly between them. Centres 10, 20
    // and 60 give a step of 25, so the middle one should sit at 35 and is shifted by 15.
    const float step = (centreOf(sorted.last().second) - c0) / float(n - 1);
    for (int i = 0; i < n; ++i) {
        const auto& item = sorted.at(i).second;
        const auto [tl, br] = item->corners();
        const float s = c0 + float(i) * step - centreOf(item);
        const QPointF shift = horizontal ? QPointF(s, 0) : QPointF(0, s);
        out.insert(sorted.at(i).first, {tl, br, tl + shift, br + shift});
    }
    return out;
}

AlignUndoCommand::AlignUndoCommand(const ImageMap& images, int code, QUndoCommand* parent)
    : AlignUndoCommand(images, code, false, parent)
{
}

AlignUndoCommand::AlignUndoCommand(const ImageMap& images, int code, bool distribute, QUndoCommand* parent)
    : ImageCommand(nullptr, images, parent), m_code(code)
{
    EngineLock lock;
    PageItem* page = livePage();
    // The null page case is harmless for the result: without a page, liveItem() finds nothing and
    // apply() moves no image, whatever rectangles were computed.
    m_rects = distribute ? distributeRects(images, code) : alignRects(images, code, page ? page->boundingRect() : QRectF());
    apply(true);
}

// Takes no lock itself, so the constructor, onRedo() and onUndo() must hold the EngineLock around
// it.
void AlignUndoCommand::apply(bool forward)
{
    for (auto it = m_rects.cbegin(); it != m_rects.cend(); ++it)
        if (EditImageItem* item = liveItem(it.key())) {
            const QList<QPointF>& r = it.value();
            item->setItemRect(r.at(forward ? 2 : 0), r.at(forward ? 3 : 1));
            // The indices are the opposite pair to those set above: the item is already at its
            // target, so the area it came from is what needs repainting.
            renderRect(QRectF(r.at(forward ? 0 : 2), r.at(forward ? 1 : 3)).normalized());
        }
}

void AlignUndoCommand::onRedo()
{
    EngineLock lock;
    apply(true);
}

void AlignUndoCommand::onUndo()
{
    EngineLock lock;
    apply(false);
}

DistributeUndoCommand::DistributeUndoCommand(const ImageMap& images, int code, QUndoCommand* parent)
    : AlignUndoCommand(images, code, true, parent)
{
}

// ---- rotate --------------------------------------------------------------------------------------

RotateUndoCommand::RotateUndoCommand(const ImageMap& images, QUndoCommand* parent)
    : ImageCommand(nullptr, images, parent)
{
    for (auto it = images.cbegin(); it != images.cend(); ++it)
        if (it.value()) {
            // The angles are relative steps, with the undo step first and the redo step second.
            // Because rotateBy() adds to the present angle, undo and redo must strictly alternate
            // or the turns add up.
            const auto [minus, plus] = it.value()->rotationStep();
            m_angles.insert(it.key(), {minus, plus});
        }
}

void RotateUndoCommand::onRedo()
{
    EngineLock lock;
    for (auto it = m_angles.cbegin(); it != m_angles.cend(); ++it)
        if (EditImageItem* item = liveItem(it.key()))
            item->rotateBy(it.value().at(1));
}

void RotateUndoCommand::onUndo()
{
    EngineLock lock;
    for (auto it = m_angles.cbegin(); it != m_angles.cend(); ++it)
        if (EditImageItem* item = liveItem(it.key()))
            item->rotateBy(it.value().at(0));
}

// ---- flip and stacking ---------------------------------------------------------------------------

FlipUndoCommand::FlipUndoCommand(PageItem* pageItem, const ImageMap& images, int direction, QUndoCommand* parent)
    : ImageCommand(pageItem, images, parent), m_direction(direction)
{
    flip();
}

void FlipUndoCommand::flip()
{
    EngineLock lock;
    for (int key : keys()) {
        EditImageItem* item = liveItem(key);
        // The page object is checked before its image is asked for, and a key lacking either is
        // skipped without stopping the others.
        IImageObject* image = item && item->pageObject() ? item->pageObject()->image() : nullptr;
        if (!image)
            continue;
        if (m_direction == 0)
            image->flipHorizontal();
        else
            image->flipVertical();
        // The image obtained from image() above is released on each pass, after its last use.
        image->release();
        renderArea(item);
    }
}

FrontOrBackUndoCommand::FrontOrBackUndoCommand(PageItem* pageItem, const ImageMap& images, int direction,
                                               QUndoCommand* parent)
    : ImageCommand(pageItem, images, parent), m_direction(direction)
{
    // Direction 0 raises and any other value lowers. Redo repeats this choice and undo passes the
    // opposite one.
    restack(m_direction == 0);
}

void FrontOrBackUndoCommand::restack(bool forward)
{
    EngineLock lock;
    PageItem* page = livePage();
    IPage* engine = page ? page->enginePage() : nullptr;
    if (!engine)
        return;
    for (int key : keys()) {
        EditImageItem* item = liveItem(key);
        if (!item || !item->pageObject())
            continue;
        if (forward)
            engine->bringForward(item->pageObject());
        else
            engine->sendBackward(item->pageObject());
        renderArea(item);
    }
}

// ---- delete --------------------------------------------------------------------------------------

DeleteUndoCommand::DeleteUndoCommand(PageItem* pageItem, const ImageMap& images, QUndoCommand* parent)
    : ImageCommand(pageItem, images, parent)
{
    m_copies = remove(keys());
}

// Returns copies of just the images that really left the page. Undo works from that map, so an
// image that could not be cloned or removed is not inserted a second time.
CopyMap DeleteUndoCommand::remove(const QList<int>& keys)
{
    EngineLock lock;
    CopyMap copies;
    PageItem* page = livePage();
    IPage* engine = page ? page->enginePage() : nullptr;
    if (!engine)
        return copies;
    for (int key : keys) {
        EditImageItem* item = liveItem(key);
        IPageObject* object = item ? item->pageObject() : nullptr;
        if (!object)
            continue;
        // The clone has to come before removeObject(), while the object is still on the page, and
        // a failed clone leaves the image in place.
        IPageObject* copy = object->clone();
        if (!copy || !engine->removeObject(object))
            continue;
        copies.insert(key, copy);
        // The repaint needs the item's bounds, so it must precede removeEditImageItem(), after
        // which the pointer must not be used.
        renderArea(item);
        page->removeEditImageItem(key);
    }
    return copies;
}

void DeleteUndoCommand::onRedo()
{
    // Works on the keys of the last deletion, not on keys(), so images that were skipped then stay
    // untouched. The key list is taken before the map is replaced with fresh copies.
    m_copies = remove(m_copies.keys());
}

void DeleteUndoCommand::onUndo()
{
    EngineLock lock;
    PageItem* page = livePage();
    IPage* engine = page ? page->enginePage() : nullptr;
    if (!engine)
        return;
    for (auto it = m_copies.cbegin(); it != m_copies.cend(); ++it) {
        // The engine puts each copy back where it was painted; the position is only a hint.
        if (!engine->insertObject(10, it.value()))
            continue;
        // Reusing the old key is what lets this command's redo, and other commands that hold the
        // key, find the new item. It is looked up again on the next line because the former item
        // is gone.
        page->addEditImageItem(it.value(), it.key());
        renderArea(liveItem(it.key()));
    }
}

// ---- replace -------------------------------------------------------------------------------------

RelpaceUndoCommand::RelpaceUndoCommand(PageItem* pageItem, const ImageMap& images, const QString& path,
                                       QUndoCommand* parent)
    : ImageCommand(pageItem, images, parent)
{
    EngineLock lock;
    qInfo().noquote() << QStringLiteral("Relpace Image Path ") + path;
    PageItem* page = livePage();
    IPage* engine = page ? page->enginePage() : nullptr;
    if (!engine)
        return;
    for (int key : keys()) {
        EditImageItem* item = liveItem(key);
        IPageObject* object = item ? item->pageObject() : nullptr;
        // The old picture is cloned before replaceImage() takes the object, since undo needs it
        // afterwards.
        IPageObject* before = object ? object->clone() : nullptr;
        // utf16() points into the string's own null-terminated data, so path must stay unchanged
        // during the call.
        IPageObject* fresh =
            before ? engine->replaceImage(object, reinterpret_cast<const char16_t*>(path.utf16())) : nullptr;
        if (!fresh) {
            qInfo().noquote() << QStringLiteral("Relpace Image Path ") + path + QStringLiteral(" failed.");
            return;
        }
        qInfo().noquote() << QStringLiteral("Relpace Image Path ") + path + QStringLiteral(" success.");
        // The new object is the item's to release; the copies stay with the engine.
        item->setPageObject(fresh, true);
        IPageObject* after = fresh->clone();
        m_outgoing.insert(key, before);
        m_incoming.insert(key, after);
        // One repaint on each side of fitToObject(): this one covers the old frame, the second
        // covers the new frame, which may be smaller or larger.
        renderArea(item);
        // The new picture keeps its own proportions: the frame follows it.
        item->fitToObject();
        renderArea(item);
    }
}

// Undo and redo call this with the two maps exchanged: undo saves the new picture into m_incoming
// and puts back m_outgoing, and redo does the reverse. The arguments must be different maps,
// because takenAway is cleared before putBack is read.
void RelpaceUndoCommand::swap(CopyMap& takenAway, const CopyMap& putBack)
{
    EngineLock lock;
    PageItem* page = livePage();
    IPage* engine = page ? page->enginePage() : nullptr;
    if (!engine)
        return;
    takenAway.clear();
    for (int key : keys()) {
        EditImageItem* item = liveItem(key);
        if (!item)
            return;
        IPageObject* current = item->pageObject();
        IPageObject* copy = current ? current->clone() : nullptr;
        if (!copy || !engine->removeObject(current))
            continue;
        takenAway.insert(key, copy);
        if (IPageObject* back = putBack.value(key)) {
            engine->insertObject(0, back);
            // The item and its key survive the exchange and only the page object behind them
            // changes, unlike a deletion, where the item is made anew.
            item->setPageObject(back, false);
            renderArea(item);
            item->fitToObject();
            renderArea(item);
        }
    }
}

} // namespace edit_image

// ---- add image ----------------------------------------------------------------------------------

CreateEditImageUndoCommand::CreateEditImageUndoCommand(const QSharedPointer<EditImageItem>& item, QUndoCommand* parent)
    : edit_image::ImageCommand(item ? item->pageItem() : nullptr, {}, parent),
      m_item(item),
      m_key(item ? item->objectIndex() : 0)
{
    // The base class receives an empty image map, so keys() is empty here and the single image is
    // tracked through m_key. A null item also means a null page, which leaves undo and redo
    // without effect.
    EngineLock lock;
    if (item && item->pageObject())
        m_copy = item->pageObject()->clone();
}

void CreateEditImageUndoCommand::onUndo()
{
    EngineLock lock;
    PageItem* page = livePage();
    EditImageItem* item = liveItem(m_key);
    IPage* engine = page ? page->enginePage() : nullptr;
    if (!engine || !item || !item->pageObject())
        return;
    // The clone is taken at undo time, so changes made to the object since it was added come back
    // with redo. m_copy is replaced only after the removal succeeded, which keeps the earlier copy
    // if it fails.
    IPageObject* copy = item->pageObject()->clone();
    if (!copy || !engine->removeObject(item->pageObject()))
        return;
    m_copy = copy;
    // Repaint first, while the item still exists and can report its area.
    renderArea(item);
    item->hideItem();
    page->removeEditImageItem(m_key);
}

void CreateEditImageUndoCommand::onRedo()
{
    EngineLock lock;
    PageItem* page = livePage();
    IPage* engine = page ? page->enginePage() : nullptr;
    if (!engine || !m_copy)
        return;
    if (!engine->insertObject(0, m_copy))
        return;
    // The page returns the key it gave the new item. It must be stored, or the next undo would
    // look for the image under the old key.
    m_key = page->addEditImageItem(m_copy, PageItem::kDefaultImageKey);
    renderArea(liveItem(m_key));
}
