/*
 * Answers accessibility queries by going from the page item to its view and from there to the
 * page's text, the caret and the current mode, so little is stored here. Only the link children
 * are kept, as ids in Qt's accessibility cache, and they are rebuilt when the page's text object
 * changes. Offsets given to and taken from a reader count characters of that text; selections are
 * translated to and from engine positions on the way to the mode. Rectangles leave in screen
 * coordinates through toScreen.
 */
#include "view/PageAccessible.h"

#include "view/DocumentView.h"
#include "view/DocumentViewCaret.h"
#include "view/DocumentViewText.h"
#include "view/PDFModeBase.h"
#include "view/PageItem.h"
#include "view/PageLinkAccessible.h"

#include <QCoreApplication>
#include <QWidget>

PageAccessible::PageAccessible(PageItem* item) : QAccessibleObject(item) {}

PageAccessible::~PageAccessible()
{
    // The links sit in Qt's cache, not in this object, so they would outlive it if they were not
    // deleted here.
    dropLinks();
}

PageItem* PageAccessible::item() const
{
    // The constructor takes nothing but a PageItem, so the static cast holds. QAccessibleObject
    // tracks its object weakly, so this is null once the item is destroyed.
    return static_cast<PageItem*>(object());
}

DocumentView* PageAccessible::view() const
{
    PageItem* page = item();
    return page ? page->view() : nullptr;
}

bool PageAccessible::isValid() const
{
    return QAccessibleObject::isValid() && view();
}

QWindow* PageAccessible::window() const
{
    DocumentView* v = view();
    return v && v->window() ? v->window()->windowHandle() : nullptr;
}

QAccessibleInterface* PageAccessible::parent() const
{
    DocumentView* v = view();
    return v ? QAccessible::queryAccessibleInterface(v) : nullptr;
}

PageTextPtr PageAccessible::pageText() const
{
    DocumentView* v = view();
    // A non-null view implies a non-null item, since view() goes through item(); other methods
    // rely on this too.
    return v ? v->text()->text(item()->pageIndex()) : PageTextPtr();
}

void PageAccessible::dropLinks() const
{
    for (QAccessible::Id id : std::as_const(m_links))
        QAccessible::deleteAccessibleInterface(id);
    m_links.clear();
}

void PageAccessible::syncLinks() const
{
    const PageTextPtr text = pageText();
    // Compares the text objects, not their contents: the same object means the links still fit.
    // While no text is read both are null and nothing is done.
    if (text == m_linksOf)
        return;
    dropLinks();
    // Set before the null check, so that a page whose text goes away loses its links once and then
    // counts as up to date.
    m_linksOf = text;
    if (!text)
        return;
    for (const PageTextLink& link : text->links) {
        // A negative start means the link has no range in the text and gets no words. A range from
        // 4 to 9 gives the five characters 4 to 8.
        const QString words = link.start >= 0 ? text->text.mid(link.start, link.end - link.start) : QString();
        // Registering hands the interface to Qt's cache, which owns it from then on; the id is
        // what finds and deletes it later.
        m_links.append(QAccessible::registerAccessibleInterface(new PageLinkAccessible(item(), link, words)));
    }
}

QAccessibleInterface* PageAccessible::child(int index) const
{
    syncLinks();
    return index >= 0 && index < m_links.size() ? QAccessible::accessibleInterface(m_links.at(index)) : nullptr;
}

int PageAccessible::childCount() const
{
    syncLinks();
    return int(m_links.size());
}

int PageAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    syncLinks();
    for (int i = 0; i < m_links.size(); ++i) {
        if (QAccessible::accessibleInterface(m_links.at(i)) == child)
            return i;
    }
    return -1;
}

QAccessibleInterface* PageAccessible::childAt(int x, int y) const
{
    // childCount() and child() bring the links up to date themselves. Where links overlap, the
    // first in the list wins.
    for (int i = 0; i < childCount(); ++i) {
        QAccessibleInterface* link = child(i);
        if (link && link->rect().contains(x, y))
            return link;
    }
    return nullptr;
}

QString PageAccessible::text(QAccessible::Text type) const
{
    if (type != QAccessible::Name || !item())
        return {};
    // Named without asking for the text: a reader may ask every page's name.
    const QString number = QString::number(item()->pageIndex() + 1);
    DocumentView* v = view();
    const QString label = v ? v->text()->label(item()->pageIndex()) : QString();
    // Index 4 with the label "v" reads "Page 5, v"; with no label, or the label "5", it reads
    // "Page 5", so the number is not spoken twice.
    if (label.isEmpty() || label == number)
        return QCoreApplication::translate("DocumentView", "Page %1").arg(number);
    return QCoreApplication::translate("DocumentView", "Page %1, %2").arg(number, label);
}

QRect PageAccessible::toScreen(const QRectF& itemRect) const
{
    DocumentView* v = view();
    if (!v)
        return {};
    // The mapped area is a polygon, so its bounding rectangle is taken. Adding the viewport's
    // global origin then turns viewport into screen coordinates.
    const QRect inViewport = v->mapFromScene(item()->mapToScene(itemRect)).boundingRect();
    return inViewport.translated(v->viewport()->mapToGlobal(QPoint(0, 0)));
}

QRect PageAccessible::rect() const
{
    return item() ? toScreen(item()->boundingRect()) : QRect();
}

QAccessible::Role PageAccessible::role() const
{
    // Qt's roles have no page; a paragraph is the text object screen readers read by lines.
    return QAccessible::Paragraph;
}

QAccessible::State PageAccessible::state() const
{
    QAccessible::State state;
    DocumentView* v = view();
    if (!v)
        return state;
    PageItem* page = item();
    state.invisible = !page->isVisible();
    state.offscreen = state.invisible || !page->sceneBoundingRect().intersects(v->visibleSceneRect());
    state.focusable = true;
    // Focus belongs to the view's widget, so a page counts as focused only while the caret is on
    // it as well.
    state.focused = v->caret()->isOn() && v->caret()->page() == page->pageIndex() && v->hasFocus();
    state.readOnly = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

void* PageAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The cast matters: with two base classes the text interface may lie at another address than
    // this, and a void pointer cannot correct that later.
    return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface*>(this) : nullptr;
}

bool PageAccessible::selectedOffsets(int& start, int& end) const
{
    DocumentView* v = view();
    PDFModeBase* mode = v ? v->currentModeObject() : nullptr;
    const PageTextPtr text = v ? v->text()->readText(item()->pageIndex()) : PageTextPtr();
    int page = -1, anchor = 0, caret = 0;
    // A selection on another page does not count for this one.
    if (!mode || !text || !mode->selectedRange(page, anchor, caret) || page != item()->pageIndex())
        return false;
    // The ends come as fixed and moving, in either order: anchor 12 and caret 5 are taken as 5 and
    // 12. A range that is empty after translation counts as no selection.
    start = text->fromEngine(std::min(anchor, caret));
    end = text->fromEngine(std::max(anchor, caret));
    return start < end;
}

void PageAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    int start = 0, end = 0;
    // There is at most one selection, index 0; other indexes answer 0 and 0.
    if (selectionIndex != 0 || !selectedOffsets(start, end))
        start = end = 0;
    *startOffset = start;
    *endOffset = end;
}

int PageAccessible::selectionCount() const
{
    int start = 0, end = 0;
    return selectedOffsets(start, end) ? 1 : 0;
}

void PageAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void PageAccessible::removeSelection(int selectionIndex)
{
    DocumentView* v = view();
    if (selectionIndex == 0 && v && v->currentModeObject() && selectionCount() > 0)
        v->currentModeObject()->clearTextSelection();
}

void PageAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    DocumentView* v = view();
    const PageTextPtr text = v ? v->text()->readText(item()->pageIndex()) : PageTextPtr();
    if (selectionIndex != 0 || !text || !v->currentModeObject())
        return;
    // The offsets are not sorted: the start becomes the fixed end and the end the moving one, so a
    // backward selection keeps its direction.
    v->currentModeObject()->selectCaretRange(item()->pageIndex(), text->toEngine(startOffset),
                                             text->toEngine(endOffset));
}

int PageAccessible::cursorPosition() const
{
    DocumentView* v = view();
    // 0 is also the answer when the caret is off or on another page.
    return v && v->caret()->isOn() && v->caret()->page() == item()->pageIndex() ? v->caret()->offset() : 0;
}

void PageAccessible::setCursorPosition(int position)
{
    if (DocumentView* v = view())
        v->caret()->moveTo(item()->pageIndex(), position);
}

QString PageAccessible::text(int startOffset, int endOffset) const
{
    const PageTextPtr page = pageText();
    if (!page)
        return {};
    // The end is settled first because it is the upper bound of the clamp below. With 10
    // characters, 4 and -1 give the last six, while 8 and 5 give an empty string, as the start is
    // pulled back to 5.
    if (endOffset < 0 || endOffset > page->size())
        endOffset = page->size();
    startOffset = std::clamp(startOffset, 0, endOffset);
    return page->text.mid(startOffset, endOffset - startOffset);
}

int PageAccessible::characterCount() const
{
    const PageTextPtr page = pageText();
    return page ? page->size() : 0;
}

QRect PageAccessible::characterRect(int offset) const
{
    const PageTextPtr page = pageText();
    // The range check must come before the box lookup. A character with an empty box has no place
    // on screen.
    if (!page || offset < 0 || offset >= page->size() || page->boxes.at(offset).isEmpty())
        return {};
    return toScreen(page->boxes.at(offset));
}

int PageAccessible::offsetAtPoint(const QPoint& point) const
{
    DocumentView* v = view();
    const PageTextPtr page = pageText();
    if (!v || !page)
        return -1;
    // The way of toScreen backwards: screen, viewport, scene, item.
    const QPointF at = item()->mapFromScene(v->mapToScene(v->viewport()->mapFromGlobal(point)));
    for (int i = 0; i < page->size(); ++i) {
        if (page->boxes.at(i).contains(at))
            return i;
    }
    return -1;
}

void PageAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    DocumentView* v = view();
    const PageTextPtr page = pageText();
    if (!v || !page)
        return;
    QRectF area;
    // Indexes beyond the text are cut off, and the end is exclusive. The area starts as a null
    // rectangle, which a union ignores, so the page's origin is not drawn in.
    for (int i = std::max(0, startIndex); i < std::min(endIndex, page->size()); ++i)
        area |= page->boxes.at(i);
    if (!area.isEmpty())
        v->ensureVisible(item()->mapRectToScene(area));
}

QString PageAccessible::attributes(int, int* startOffset, int* endOffset) const
{
    // The page's text has no attributes: one run over all of it.
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}
