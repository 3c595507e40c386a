// The page items' annotation children: markup and box items, comment bubbles, pop-up notes and
// the note's connector line.
#include "annot/AnnotPageParts.h"

#include "annot/AnnotItems.h"
#include "annot/AnnotModeManager.h"
#include "annot/AnnotNoteWidget.h"
#include "annot/TextBoxItem.h"
#include "app/GaDealer.h"
#include "engine/DocBusinessController.h"
#include "engine/EngineLock.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"
#include "widgets/WindowWidthShadow.h"

#include <QCursor>
#include <QGraphicsLineItem>
#include <QMutexLocker>
#include <QPen>

#include <algorithm>

namespace {

// The markup's rectangle: the union of its quads. Kept out of the record, which holds the
// engine's rectangle.
QRectF markupBounds(const ovd::AnnotCharsData& record)
{
    // Starts null, so the first quad is taken as it is and later ones widen it. Quads (10, 10,
    // 50x12) and (10, 24, 30x12) give (10, 10, 50x26). An empty list gives a null rectangle.
    QRectF bounds;
    for (const QRectF& rect : record.charRects)
        bounds = bounds.isNull() ? rect.normalized() : bounds.united(rect.normalized());
    return bounds;
}

} // namespace

// Three cases share this entry: markup already in the engine gets an item, new markup is built
// from the text selection page by page, and kinds 5 and 6 get a box item. Other kinds do nothing.
// A null `selectionSource` means the comment mode's own selection is used.
void AnnotPageParts::createAnnotItem(PageItem* page, const QSharedPointer<ovd::AnnotData>& record,
                                     ReadModeManager* selectionSource)
{
    if (!record || !page->view())
        return;
    DocumentView* view = page->view();
    const auto controller = view->controller();
    auto mode =
        controller ? controller->modes().modeManager(ModeType::Comment).dynamicCast<AnnotModeManager>() : nullptr;
    if (!mode)
        return;
    const int kind = record->kind;
    if (kind >= 1 && kind <= 4) {
        auto chars = record.dynamicCast<ovd::AnnotCharsData>();
        if (!chars)
            return;
        ReadModeManager* source = selectionSource ? selectionSource : mode.data();
        // A handle means the engine already has this markup, so the selection is not consulted and
        // the record's quads are used as they are.
        if (chars->handle) {
            mode->setSelectedAnnotData(record);
            auto* item = new AnnotCharsItem(page, false);
            item->setAnnotData(record);
            mode->setSelectedAnnotItem(item);
            const QRectF onScreen = view->mapFromScene(page->mapRectToScene(markupBounds(*chars))).boundingRect();
            // The bar opens only when the mouse is over the new markup. The data and item are
            // selected first, so the bar opens with the selection in place.
            if (onScreen.contains(view->viewport()->mapFromGlobal(QCursor::pos())))
                mode->showAnnotFloatBar();
            record->pageIndex = page->pageIndex();
            return;
        }
        const QHash<int, QList<QRectF>> selection = source->selectedCharRects();
        QList<int> pages = selection.keys();
        // QHash gives its keys in no fixed order. Sorting makes the records follow the page order,
        // which lastOfGroup below depends on.
        std::sort(pages.begin(), pages.end());
        QSharedPointer<ovd::AnnotCharsData> current = chars;
        for (int i = 0; i < pages.size(); ++i) {
            const int index = pages.at(i);
            const QList<QRectF> rects = selection.value(index);
            if (rects.isEmpty() || !current)
                continue;
            PageItem* target = view->pageItemAt(index);
            if (!target)
                continue;
            // The page-specific fields have to be filled before setAnnotData hands the record to
            // the item.
            current->charRects = rects;
            current->pageIndex = index;
            current->page = controller->enginePage(index);
            current->rect = markupBounds(*current);
            // For a selection over pages 3, 4 and 5, only the record of page 5 is marked as the
            // last.
            current->lastOfGroup = i + 1 == pages.size();
            auto* item = new AnnotCharsItem(target, false);
            item->setAnnotData(current);
            mode->setSelectedAnnotData(current);
            mode->setSelectedAnnotItem(item);
            // Every further page gets a record of its own, with the same kind and style.
            auto next = mode->createDefaultAnnotData(kind).dynamicCast<ovd::AnnotCharsData>();
            // createDefaultAnnotData arms the record it returns. The second call arms another one,
            // so the record about to be used for the next page is not also the armed template.
            // When no record comes back, the remaining pages are skipped.
            if (next) {
                next->color = current->color;
                next->opacity = current->opacity;
                next->lineWidth = current->lineWidth;
                mode->createDefaultAnnotData(kind);
            }
            current = next;
        }
        // The selection has become the markup: left painted, it would look like a blue highlight
        // over it (and stay after an undo).
        if (!pages.isEmpty())
            source->clearSelectedPages();
        return;
    }
    if (kind == 5 || kind == 6) {
        // Held inside the page.
        const double pw = page->pageWidth();
        const double ph = page->pageHeight();
        QRectF rect = record->rect;
        QPointF topLeft = rect.topLeft();
        // On a page 600 wide, a box 40 wide at x = 580 would end at 620, so its left edge moves to
        // 559, one unit clear of the page edge. The height is handled the same way.
        if (rect.left() + rect.width() > pw)
            topLeft.setX(pw - rect.width() - 1);
        if (rect.top() + rect.height() > ph)
            topLeft.setY(ph - rect.height() - 1);
        record->rect.moveTopLeft(topLeft);
        QGraphicsObject* existing = record->handle ? page->annotItem(record->handle) : nullptr;
        // An item already on the page for this handle is reused, which avoids a second item for
        // one annotation. The cast gives null when there is none, and a new item is made.
        if (auto* base = dynamic_cast<AnnotBase*>(existing)) {
            base->setAnnotData(record);
            existing->show();
            existing->setFocus(Qt::MouseFocusReason);
            existing->setSelected(true);
        } else {
            AnnotBoxItem* item = nullptr;
            if (kind == 6) {
                GaDealer::instance()->sendEvent(QStringLiteral("Comment"), QStringLiteral("Sticky"), QString());
                item = new StickerItem(page);
            } else {
                GaDealer::instance()->sendEvent(QStringLiteral("Comment"), QStringLiteral("AddTextBox"), QString());
                item = new TextBoxItem(page);
            }
            item->setAnnotData(record);
            // The handle is read back only after setAnnotData, because a missing one is how the
            // item reports that the annotation was not created.
            const auto held = item->annotData();
            if (!held || !held->handle) {
                // Refused (unreadable picture, no permission): nothing is left on the page.
                item->deleteLater();
            } else {
                // Filed under its handle, so later lookups and removeAnnotItem can find it.
                page->fileAnnotItem(held->handle, item);
                item->setSelected(true);
                mode->setSelectedAnnotItem(item);
            }
        }
        controller->modes().resetMode();
        mode->setSelectedAnnotData(record);
        // Kind 0 has no template, so this call disarms: each arming places one box.
        mode->createDefaultAnnotData(0);
    }
}

void AnnotPageParts::removeAnnotItem(PageItem* page, const QSharedPointer<ovd::AnnotData>& record)
{
    if (!record)
        return;
    if (QGraphicsObject* item = page->takeAnnotItem(record->handle)) {
        // deleteLater waits for the event loop, so the item is hidden now to vanish at once. The
        // delay also protects an item whose own event handler led here.
        item->hide();
        item->deleteLater();
    }
}

QGraphicsObject* AnnotPageParts::addAnnotBubbleItem(PageItem* page, const QSharedPointer<ovd::AnnotData>& record)
{
    // An annotation without text gets no bubble, and the caller receives null.
    if (!record || record->contents.isEmpty())
        return nullptr;
    auto* bubble = new AnnotBubbleItem(page, page);
    bubble->setColor(record->kind == 6 ? QColor(255, 233, 40, 255) : record->color);
    QPointF at = record->rect.topLeft() - QPointF(0, 12);
    if (record->kind >= 1 && record->kind <= 4) {
        const auto chars = record.dynamicCast<ovd::AnnotCharsData>();
        // Markup uses its first quad, as the corner of the whole area can lie away from the text's
        // start. If the first line starts at x = 200 and the second at x = 50, the bubble sits at
        // 200, 12 units above the line.
        if (chars && !chars->charRects.isEmpty())
            at = chars->charRects.first().topLeft() - QPointF(0, 12);
    }
    bubble->setPos(at);
    page->fileBubbleItem(record->handle, bubble);
    return bubble;
}

void AnnotPageParts::openNotePopup(PageItem* page, const QSharedPointer<ovd::AnnotData>& record)
{
    if (!record || !record->handle || record->kind == 0 || record->kind == 5 || !page->view())
        return;
    // An annotation has at most one open note: a second request brings the existing one to the
    // front.
    if (AnnotNoteWidget* open = page->noteWidgets().value(record->handle)) {
        open->takeKeyboard();
        return;
    }
    auto* note = new AnnotNoteWidget(page, page->view());
    note->setAnnotData(record);
    page->fileNoteWidget(record->handle, note);
    // Comes last, since takeKeyboard does nothing until setAnnotData has placed and shown the
    // note.
    note->takeKeyboard();
}

void AnnotPageParts::closeNote(QWidget* note)
{
    auto* popup = qobject_cast<AnnotNoteWidget*>(note);
    // Deleting the host takes the note with it. The note's destructor then records the closed
    // state and removes it from the page.
    if (popup && popup->host())
        popup->host()->deleteLater();
}

void AnnotPageParts::showNoteLine(PageItem* page, bool show, const QPoint& viewPoint,
                                  const QSharedPointer<ovd::AnnotData>& record)
{
    QGraphicsLineItem* line = page->noteLine();
    // Visibility is set first, so hiding works even without a record or a view.
    line->setVisible(show);
    if (!show || !record || !page->view())
        return;
    QSharedPointer<ovd::AnnotData> fresh;
    {
        EngineLock locker;
        // The record held by the note may lag behind the engine, so colour and rectangle are read
        // afresh. The lock is released before drawing, and the given record is used if the engine
        // returns nothing.
        fresh = annotDataFromEngine(record->handle, page->enginePage(), page->boundingRect(), page->pageIndex());
    }
    const QSharedPointer<ovd::AnnotData> shown = fresh ? fresh : record;
    line->setPen(QPen(shown->color, 2));
    // The start is mapped from the view into page coordinates to match the annotation's rectangle,
    // whose centre is the other end.
    const QPointF from = page->mapFromScene(page->view()->mapToScene(viewPoint));
    line->setLine(QLineF(from, shown->rect.center()));
}
