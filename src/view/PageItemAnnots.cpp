// The page item's annotation children: markup and box items, comment bubbles, pop-up notes and
// the note's connector line.
#include "view/PageItem.h"

#include "view/DocumentView.h"
#include "view/PageAnnotParts.h"
#include "view/ViewPartFactories.h"

#include <QGraphicsLineItem>

namespace {

PageAnnotParts* annotParts()
{
    // The slot is read anew on each call, so an installed comment feature is picked up whenever it
    // arrives. The factory keeps ownership; every caller here must allow for null.
    return ViewPartFactories::instance().annotParts.get();
}

} // namespace

void PageItem::createAnnotItem(const QSharedPointer<ovd::AnnotData>& record, ReadModeManager* selectionSource)
{
    if (PageAnnotParts* parts = annotParts())
        parts->createAnnotItem(this, record, selectionSource);
}

void PageItem::removeAnnotItem(const QSharedPointer<ovd::AnnotData>& record)
{
    if (PageAnnotParts* parts = annotParts())
        parts->removeAnnotItem(this, record);
}

void PageItem::fileAnnotItem(quint64 handle, QGraphicsObject* item)
{
    // Replaces the handle's earlier entry without deleting that item, unlike fileBubbleItem.
    m_annotItems.insert(handle, item);
}

QGraphicsObject* PageItem::takeAnnotItem(quint64 handle)
{
    // Only the entry goes; the item itself is not deleted. Null for an unknown handle or an item
    // already destroyed.
    return m_annotItems.take(handle);
}

QGraphicsObject* PageItem::addAnnotBubbleItem(const QSharedPointer<ovd::AnnotData>& record)
{
    PageAnnotParts* parts = annotParts();
    return parts ? parts->addAnnotBubbleItem(this, record) : nullptr;
}

void PageItem::fileBubbleItem(quint64 handle, QGraphicsObject* bubble)
{
    // A plain insert would leave the earlier bubble on the page with no entry to remove it by.
    removeAnnotBubbleItem(handle);
    m_bubbleItems.insert(handle, bubble);
}

void PageItem::removeAnnotBubbleItem(quint64 handle)
{
    if (QGraphicsObject* bubble = m_bubbleItems.take(handle)) {
        // deleteLater acts only once control is back in the event loop, so hiding makes the bubble
        // vanish at once.
        bubble->hide();
        bubble->deleteLater();
    }
}

void PageItem::openNotePopup(const QSharedPointer<ovd::AnnotData>& record)
{
    if (PageAnnotParts* parts = annotParts())
        parts->openNotePopup(this, record);
}

void PageItem::fileNoteWidget(quint64 handle, QWidget* note)
{
    m_noteWidgets.insert(handle, note);
}

QHash<quint64, QWidget*> PageItem::openNoteWidgets() const
{
    QHash<quint64, QWidget*> open;
    for (auto it = m_noteWidgets.cbegin(); it != m_noteWidgets.cend(); ++it) {
        // A destroyed note leaves a null pointer under its key; such entries are skipped.
        if (it.value())
            open.insert(it.key(), it.value());
    }
    return open;
}

void PageItem::removeNoteWidget(QWidget* note)
{
    for (auto it = m_noteWidgets.begin(); it != m_noteWidgets.end(); ++it) {
        if (it.value() == note) {
            // erase invalidates the iterator, hence the immediate return.
            m_noteWidgets.erase(it);
            return;
        }
    }
}

void PageItem::closeNoteWidgets()
{
    // Works on a copy with the member already emptied, so a removeNoteWidget call made while a
    // note closes cannot disturb this loop.
    const auto notes = m_noteWidgets;
    m_noteWidgets.clear();
    PageAnnotParts* parts = annotParts();
    for (const QPointer<QWidget>& note : notes) {
        if (note && parts)
            parts->closeNote(note);
    }
}

void PageItem::showNoteLine(bool show, const QPoint& viewPoint, const QSharedPointer<ovd::AnnotData>& record)
{
    if (PageAnnotParts* parts = annotParts())
        parts->showNoteLine(this, show, viewPoint, record);
}
