/*
 * Turns keys and target positions into a text caret's place on a page and keeps the selection, the
 * screen and assistive technology in line with it. A key becomes a Step in stepFor, apply works
 * out the page and offset the Step leads to, and place stores them before the helpers that read
 * them run. Offsets are UTF-16 positions in a PageText; toEngine and fromEngine convert them where
 * the mode's selection is set or read. A step that finds no text is kept in m_pending, and
 * onTextReady takes it up once the caret's page is read.
 */
#include "view/DocumentViewCaret.h"

#include "app/Announcer.h"
#include "engine/DocBusinessController.h"
#include "view/DocumentView.h"
#include "view/DocumentViewMotion.h"
#include "view/DocumentViewText.h"
#include "view/PDFModeBase.h"
#include "view/PageItem.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <cmath>

namespace {

// Viewport pixels kept free around the caret when showCaret scrolls it into view.
constexpr int kCaretMargin = 40;

// False outside the text as well, so the line helpers can ask about either end without a check of
// their own.
bool isBreak(const PageText& text, int at)
{
    return at >= 0 && at < text.size() && text.text.at(at) == QLatin1Char('\n');
}

// Walks back until the character before the offset is a break. In "ab\ncd" offset 4 gives 3, and
// offset 2, on the break itself, still belongs to the first line and gives 0.
int lineStart(const PageText& text, int at)
{
    while (at > 0 && !isBreak(text, at - 1))
        --at;
    return at;
}

// Gives the offset of the line's break, or the text's size on the last line: in "ab\ncd" offset 0
// gives 2 and offset 3 gives 5.
int lineEnd(const PageText& text, int at)
{
    while (at < text.size() && !isBreak(text, at))
        ++at;
    return at;
}

// Steps over a surrogate pair as one character, so the caret cannot stop between its halves.
// Nothing is checked at the ends: the caller must have a character in the wanted direction, which
// apply makes sure of first.
int charStep(const PageText& text, int at, bool forward)
{
    const QString& s = text.text;
    if (forward)
        return at + (at + 1 < s.size() && s.at(at).isHighSurrogate() && s.at(at + 1).isLowSurrogate() ? 2 : 1);
    return at - (at >= 2 && s.at(at - 1).isLowSurrogate() && s.at(at - 2).isHighSurrogate() ? 2 : 1);
}

// The end of the next word or the start of the previous one; -1 when there is none on the page.
int wordStep(const PageText& text, int at, bool forward)
{
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text.text);
    words.setPosition(at);
    // Boundaries also fall around spaces, so the reason picks the right ones: in "one two" a step
    // forward from 3 passes 4, where a word starts, and stops at 7, while a step back from 7 stops
    // at 4.
    const auto wanted = forward ? QTextBoundaryFinder::EndOfItem : QTextBoundaryFinder::StartOfItem;
    for (qsizetype next = forward ? words.toNextBoundary() : words.toPreviousBoundary(); next >= 0;
         next = forward ? words.toNextBoundary() : words.toPreviousBoundary()) {
        if (words.boundaryReasons() & wanted)
            return int(next);
    }
    return -1;
}

// Where a caret position stands along its line, in page-item units.
double caretX(const PageText& text, int at)
{
    // The left edge of the character after the caret counts first. At the end of the text, or
    // before a character with an empty box, the right edge of the character before stands in, and
    // 0 when neither has a box.
    if (at < text.size() && !text.boxes.at(at).isEmpty())
        return text.boxes.at(at).left();
    if (at > 0 && at - 1 < text.size() && !text.boxes.at(at - 1).isEmpty())
        return text.boxes.at(at - 1).right();
    return 0;
}

// Tries the offsets from start, which must be a line's first, to the line's end inclusive, so the
// caret can also land behind the last character. With edges at 10, 20 and 30 an x of 22 picks the
// one at 20; on a tie the earlier offset stays.
int nearestOnLine(const PageText& text, int start, double x)
{
    const int end = lineEnd(text, start);
    int best = start;
    // A negative distance means that nothing was measured yet, so the first offset is taken
    // whatever its distance.
    double bestDistance = -1;
    for (int at = start; at <= end; ++at) {
        const double distance = std::abs(caretX(text, at) - x);
        if (bestDistance < 0 || distance < bestDistance) {
            best = at;
            bestDistance = distance;
        }
    }
    return best;
}

// Null without an item for the page or while no assistive technology is active; callers then skip
// their event.
QAccessibleInterface* pageInterface(DocumentView& view, int page)
{
    PageItem* item = view.pageItemAt(page);
    return item && QAccessible::isActive() ? QAccessible::queryAccessibleInterface(item) : nullptr;
}

} // namespace

DocumentViewCaret::DocumentViewCaret(DocumentView& view) : m_view(view)
{
    // The view's text object must exist before the caret is built, since it is the sender here.
    connect(view.text(), &DocumentViewText::textReady, this, &DocumentViewCaret::onTextReady);
}

DocumentViewCaret::~DocumentViewCaret() = default;

void DocumentViewCaret::setOn(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    // A key kept from before the switch and an old fixed end must not act on the new caret.
    m_pending = {};
    m_anchor = -1;
    Announcer::announce(on ? tr("Caret navigation on") : tr("Caret navigation off"), &m_view);
    if (!on) {
        // The page and offset stay as they were; the repaint takes the drawn caret away.
        m_waitingToStart = false;
        m_view.viewport()->update();
        emit caretToggled(false);
        return;
    }
    // Held at 0 because the view may report a negative current page.
    m_page = std::max(0, m_view.currentPage());
    m_offset = 0;
    int page = 0, anchor = 0, caret = 0;
    PDFModeBase* mode = m_view.currentModeObject();
    // The mode fills in all three values, in engine offsets, and its page goes before the current
    // one. They are converted below, which needs the page's text.
    const bool selected = mode && mode->selectedRange(page, anchor, caret);
    if (selected)
        m_page = page;
    const PageTextPtr text = m_view.text()->text(m_page);
    // Without the text the caret is on but not shown yet: onTextReady sees this flag and does the
    // showing and the focus event that are skipped below.
    m_waitingToStart = !text;
    if (text && selected) {
        m_offset = text->fromEngine(caret);
        m_anchor = text->fromEngine(anchor);
    }
    emit caretToggled(true);
    if (text) {
        showCaret();
        tellPageFocus();
    }
}

void DocumentViewCaret::onTextReady(int page)
{
    if (!m_on || page != m_page)
        return;
    // The flag is cleared as it is read, so a later text signal for the same page does not show
    // the caret and tell the focus again.
    if (std::exchange(m_waitingToStart, false)) {
        showCaret();
        tellPageFocus();
    }
    if (m_pending.active) {
        // Taken out of m_pending before it runs, so one key press is not replayed by the next
        // signal.
        const Pending pending = std::exchange(m_pending, {});
        apply(pending.step, pending.extend);
    }
}

bool DocumentViewCaret::stepFor(const QKeyEvent* event, Step& step, bool& extend) const
{
    // Shift is left out because it only chooses between moving and extending, and the keypad flag
    // because keypad arrows count as arrows. What remains must be nothing or Ctrl alone; Alt+Left,
    // for example, is refused.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    extend = event->modifiers() & Qt::ShiftModifier;
    const bool ctrl = mods == Qt::ControlModifier;
    if (mods != Qt::NoModifier && !ctrl)
        return false;
    switch (event->key()) {
    case Qt::Key_Left:
        step = ctrl ? Step::WordBack : Step::CharBack;
        return true;
    case Qt::Key_Right:
        step = ctrl ? Step::WordForward : Step::CharForward;
        return true;
    case Qt::Key_Up:
        step = Step::LineUp;
        // With Ctrl the step is already set but the key is refused, so step means something only
        // when the result is true.
        return !ctrl;
    case Qt::Key_Down:
        step = Step::LineDown;
        return !ctrl;
    case Qt::Key_Home:
        step = ctrl ? Step::PageStart : Step::LineStart;
        return true;
    case Qt::Key_End:
        step = ctrl ? Step::PageEnd : Step::LineEnd;
        return true;
    default:
        return false;
    }
}

// Only looks and changes nothing, so it can be asked before the key is really delivered. F7 is
// wanted while the caret is off too, since it is what turns it on.
bool DocumentViewCaret::wantsKey(const QKeyEvent* event) const
{
    if (event->key() == Qt::Key_F7 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier)
        return true;
    Step step;
    bool extend = false;
    return m_on && stepFor(event, step, extend);
}

bool DocumentViewCaret::keyPress(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F7 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        setOn(!m_on);
        return true;
    }
    Step step;
    bool extend = false;
    if (!m_on || !stepFor(event, step, extend))
        return false;
    // The key counts as used even when its step has to wait, so it does not go on to scroll the
    // view. Only the latest waiting step is kept.
    if (!apply(step, extend))
        m_pending = {true, step, extend};
    return true;
}

bool DocumentViewCaret::apply(Step step, bool extend)
{
    DocumentViewText* texts = m_view.text();
    const PageTextPtr text = texts->text(m_page);
    if (!text)
        return false;
    const int size = text->size();
    // The stored offset is not trusted to fit the text just fetched; the helpers index by it.
    const int at = std::clamp(m_offset, 0, size);
    const int last = m_view.pageCount() - 1;
    // Another page's text, for a step that goes on to it; null (and asked for) when not read yet.
    auto other = [&](int page) { return page >= 0 && page <= last ? texts->text(page) : PageTextPtr(); };
    const bool back = step == Step::CharBack || step == Step::WordBack;
    // At offset 0, or for a word step with no word start before the caret, there is nowhere left
    // to go on this page. The order of the tests keeps wordStep from being asked at offset 0.
    if (back && (at == 0 || (step == Step::WordBack && wordStep(*text, at, false) < 0))) {
        // Before the page's first word: the end of the page before, unless a selection grows.
        if (extend || m_page == 0) {
            // A selection stays within its page and the first page has none before it, so the
            // caret stops at the start.
            place(m_page, 0, extend);
            return true;
        }
        const PageTextPtr before = other(m_page - 1);
        if (!before)
            return false;
        // Going back needs the other page's size, hence its text: Left at offset 0 of page 3 lands
        // behind the last character of page 2.
        place(m_page - 1, before->size(), false);
        return true;
    }
    switch (step) {
    case Step::CharBack:
        place(m_page, charStep(*text, at, false), extend);
        return true;
    case Step::WordBack:
        place(m_page, wordStep(*text, at, false), extend);
        return true;
    case Step::CharForward:
    case Step::WordForward: {
        // Here -1 stands for no further stop on the page. The caret then goes to offset 0 of the
        // next page, which is valid without that page's text, or to this page's end when extending
        // or on the last page.
        const int next = at >= size ? -1 : step == Step::CharForward ? charStep(*text, at, true) : wordStep(*text, at, true);
        if (next >= 0)
            place(m_page, next, extend);
        else if (!extend && m_page < last)
            place(m_page + 1, 0, false);
        else
            place(m_page, size, extend);
        return true;
    }
    case Step::LineUp:
    case Step::LineDown: {
        const bool down = step == Step::LineDown;
        // Taken afresh from the caret on each step, so crossing a short line moves the column for
        // the lines after it.
        const double x = caretX(*text, at);
        const int start = lineStart(*text, at);
        const int end = lineEnd(*text, at);
        // A line below exists when this one ends at a break, a line above when it does not start
        // at 0. In "ab\ncd", going up from 4, start is 3, offset 2 is the break, and its line
        // starts at 0.
        if (down ? end < size : start > 0) {
            place(m_page, nearestOnLine(*text, down ? end + 1 : lineStart(*text, start - 1), x), extend);
            return true;
        }
        const int page = m_page + (down ? 1 : -1);
        if (extend || page < 0 || page > last) {
            place(m_page, down ? size : 0, extend);
            return true;
        }
        const PageTextPtr next = other(page);
        if (!next)
            return false;
        // Down enters at the next page's first line, up at the previous page's last, at the same x
        // measured on the new page.
        place(page, nearestOnLine(*next, down ? 0 : lineStart(*next, next->size()), x), false);
        return true;
    }
    case Step::LineStart:
        place(m_page, lineStart(*text, at), extend);
        return true;
    case Step::LineEnd:
        place(m_page, lineEnd(*text, at), extend);
        return true;
    case Step::PageStart:
        place(m_page, 0, extend);
        return true;
    case Step::PageEnd:
        place(m_page, size, extend);
        return true;
    }
    return true;
}

void DocumentViewCaret::moveTo(int page, int offset, bool extend)
{
    if (page < 0 || page >= m_view.pageCount())
        return;
    // Turning on may already take the page and offset of the mode's selection. The wait is called
    // off because place below shows the caret.
    if (!m_on) {
        setOn(true);
        m_waitingToStart = false;
    }
    const PageTextPtr text = m_view.text()->text(page);
    // Without the text no offset can be checked, so the caret goes to the page's start. A page
    // change drops extend, as a selection covers one page.
    place(page, text ? std::clamp(offset, 0, text->size()) : 0, extend && page == m_page);
}

void DocumentViewCaret::place(int page, int offset, bool extend)
{
    const int oldPage = m_page;
    const int oldOffset = m_offset;
    const int oldAnchor = m_anchor;
    if (extend && page == m_page) {
        // The first extending step fixes the end where the caret stood; later ones leave it there.
        if (m_anchor < 0)
            m_anchor = m_offset;
    } else {
        m_anchor = -1;
    }
    m_page = page;
    m_offset = offset;
    // The new state must be stored by now: these calls read the members and get the old values to
    // compare with.
    updateSelection(oldAnchor, oldOffset, oldPage);
    showCaret();
    // The new page gets the focus before the cursor event that is sent for it.
    if (page != oldPage)
        tellPageFocus();
    tellCaret(oldAnchor, oldOffset, oldPage);
}

void DocumentViewCaret::updateSelection(int oldAnchor, int oldOffset, int oldPage)
{
    PDFModeBase* mode = m_view.currentModeObject();
    const PageTextPtr text = m_view.text()->readText(m_page);
    if (!mode || !text)
        return;
    // The fixed end goes first and the caret second, so the range may run backwards. A selection
    // is cleared only when the old values show there was one or the page changed, so plain moves
    // leave the mode alone.
    if (m_anchor >= 0 && m_anchor != m_offset)
        mode->selectCaretRange(m_page, text->toEngine(m_anchor), text->toEngine(m_offset));
    else if (oldAnchor >= 0 && (oldAnchor != oldOffset || oldPage != m_page))
        mode->clearTextSelection();
}

QLineF DocumentViewCaret::caretLine() const
{
    const PageItem* item = m_view.pageItemAt(m_page);
    const PageTextPtr text = m_on && item ? m_view.text()->readText(m_page) : PageTextPtr();
    if (!text)
        return {};
    const int at = std::clamp(m_offset, 0, text->size());
    QRectF box;
    bool after = false;
    // The same choice as in caretX, with the box kept for its height.
    if (at < text->size() && !text->boxes.at(at).isEmpty()) {
        box = text->boxes.at(at);
    } else if (at > 0 && !text->boxes.at(at - 1).isEmpty()) {
        box = text->boxes.at(at - 1);
        after = true;
    } else {
        // A page without text: the caret stands at its top left corner.
        box = QRectF(item->boundingRect().topLeft() + QPointF(36, 36), QSizeF(0, 12));
    }
    const double x = after ? box.right() : box.left();
    // Both ends are mapped on their own, so the line turns with a rotated page.
    return QLineF(item->mapToScene(QPointF(x, box.top())), item->mapToScene(QPointF(x, box.bottom())));
}

void DocumentViewCaret::paint(QPainter* painter) const
{
    const QLineF line = caretLine();
    if (line.isNull())
        return;
    painter->save();
    QPen pen(Qt::black);
    // A cosmetic pen stays two pixels wide at any zoom.
    pen.setCosmetic(true);
    pen.setWidth(2);
    painter->setPen(pen);
    painter->drawLine(line);
    painter->restore();
}

void DocumentViewCaret::showCaret()
{
    const QLineF line = caretLine();
    PageItem* item = m_view.pageItemAt(m_page);
    if (!item)
        return;
    if (!item->isVisible() || m_view.currentPage() != m_page) {
        const QPair<int, int> shown = m_view.visiblePageRange();
        // A page that is visible but not the current one is left where it is, so the view does not
        // jump.
        if (m_page < shown.first || m_page > shown.second)
            m_view.motion()->gotoPage(m_page);
    }
    // The line has no width, so it is widened by one unit on either side, and normalized because
    // on a rotated page its ends may come in reverse order.
    if (!line.isNull())
        m_view.ensureVisible(QRectF(line.p1(), line.p2()).normalized().adjusted(-1, 0, 1, 0), kCaretMargin, kCaretMargin);
    m_view.viewport()->update();
}

void DocumentViewCaret::tellPageFocus() const
{
    // Without the view's focus the event would claim it from the widget that has it.
    if (QAccessibleInterface* page = pageInterface(m_view, m_page); page && m_view.hasFocus()) {
        QAccessibleEvent focus(page, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

void DocumentViewCaret::tellCaret(int oldAnchor, int oldOffset, int oldPage) const
{
    QAccessibleInterface* page = pageInterface(m_view, m_page);
    if (!page)
        return;
    QAccessibleTextCursorEvent moved(page, m_offset);
    QAccessible::updateAccessibility(&moved);
    const bool hadSelection = oldAnchor >= 0 && oldAnchor != oldOffset && oldPage == m_page;
    const bool hasSelection = m_anchor >= 0 && m_anchor != m_offset;
    if (hadSelection || hasSelection) {
        // When a selection has just ended both ends are the caret, which tells that it is empty.
        // Otherwise the ends are put in order: a fixed end of 5 and a caret at 2 give 2 to 5.
        QAccessibleTextSelectionEvent selection(page, hasSelection ? std::min(m_anchor, m_offset) : m_offset,
                                                hasSelection ? std::max(m_anchor, m_offset) : m_offset);
        QAccessible::updateAccessibility(&selection);
    }
}
