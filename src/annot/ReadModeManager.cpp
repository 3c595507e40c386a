/*
 * Turns pointer and key events into text selection, and shows tips, notes and menus for the
 * annotation under the pointer. A pointer event goes through trackPointer, which finds the page
 * and sends a select request; onSelectFinished takes the answer and updates the hovered
 * annotation, the tip, the cursor and the selection. While an answer is awaited, the newest move
 * waits in a single slot. The arrow keys skip the requests and select straight from the engine's
 * text with an anchor and a caret. Page and text data are read while an EngineLock is held.
 */
#include "annot/ReadModeManager.h"

#include "annot/AnnotItems.h"
#include "annot/AnnotModeManager.h"
#include "annot/AnnotNoteWidget.h"
#include "annot/SelectFloatBar.h"
#include "app/Framework.h"
#include "app/GaDealer.h"
#include "app/MessageCenter.h"
#include "app/SignalCenter.h"
#include "engine/DocBusinessController.h"
#include "engine/EngineLock.h"
#include "engine/PDFDocument.h"
#include "engine/PageMapping.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"

#include "ravelith/ITextPage.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDateTime>
#include <QGraphicsItem>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <mutex>

namespace {

// A select answer that has not come back after this long no longer holds the next request.
constexpr int kInFlightLimitMs = 250;

} // namespace

// With a null controller the object still has its timers, but it sends no select tasks and hears
// of no saved annotations or page messages.
ReadModeManager::ReadModeManager(DocBusinessController* controller, QObject* parent)
    : PDFModeBase(controller, parent)
{
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kInFlightLimitMs);
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setInterval(kPointerRetryMs);
    // The point is read when the timer fires, so a retry uses the newest point stored, not the one
    // that started the wait.
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { trackPointer(m_retryPoint); });
    connect(&m_flushTimer, &QTimer::timeout, this, [this] {
        // The answer never came (the controller drops answers for replaced pages or text
        // pages): the newest position is asked for again, once.
        const bool lost = m_requestInFlight && !m_hasQueued && !m_resent;
        m_requestInFlight = false;
        if (lost) {
            m_resent = true;
            // Hands over m_lastSent itself, which sendSelect recognises by its address. That keeps
            // m_resent set, so a second loss does not lead to another resend.
            sendSelect(m_lastSent);
            return;
        }
        // Reached when a newer move is waiting, which makes asking for the old position needless,
        // or when there is nothing left to resend.
        sendQueuedSelect();
    });
    if (!controller)
        return;
    connect(this, &ReadModeManager::ToAddSelectTask, &controller->text(), &DocTextPages::selectText);
    if (const auto hub = controller->signalCenter())
        connect(hub.data(), &SignalCenter::commentAdd, this, &ReadModeManager::onAnnotSaveFinished);
    if (const auto bus = controller->messageCenter())
        bus->registerListener(ovd::AllPageMessages, this);
}

ReadModeManager::~ReadModeManager() = default;

void ReadModeManager::setOperateType(int operateType)
{
    PDFModeBase::setOperateType(operateType);
    const auto view = documentView();
    if (!view)
        return;
    const auto [first, last] = view->visiblePageRange();
    // The test for i >= 0 ends the loop at once if the range starts below zero.
    for (int i = first; i <= last && i >= 0; ++i) {
        if (PageItem* item = view->pageItemAt(i))
            item->showEditImageItems();
    }
}

// Empties the records but leaves the page items alone. The painted rectangles are removed in
// leaveMode, which needs m_selectedPages to find them.
void ReadModeManager::enterMode()
{
    m_active = true;
    m_selection.clear();
    m_selectedPages.clear();
}

void ReadModeManager::leaveMode()
{
    m_active = false;
    clearSelectionOnPages();
    hideAnnotHoverTip();
    if (const auto hub = signalCenter())
        emit hub->endReadMode();
}

// ---- page messages ---------------------------------------------------------------------------

void ReadModeManager::notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg)
{
    if (!msg)
        return;
    const int pageCount = m_controller && m_controller->document() ? m_controller->document()->pageCount() : 0;
    QList<int> pages = msg->pages;
    // Sorted so that first() and last() are the lowest and highest page in the cases below.
    std::sort(pages.begin(), pages.end());
    // Taken before entries are dropped: compared with the state at the end, it tells whether this
    // message removed the page the keys work on.
    const bool keysHadPage = m_selection.contains(m_keyPage);
    auto dropFrom = [this](int first, int last) {
        for (int i = first; i <= last; ++i)
            m_selection.remove(i);
    };
    switch (int(type)) {
    case 1:
    case 2:
    case 16:
    case 32:
        // The upper end is at least the highest listed page, so that page's entry goes even when
        // the page count is 0 or has shrunk below it.
        if (msg->status == 1 && !pages.isEmpty())
            dropFrom(pages.last(), std::max(pageCount - 1, pages.last()));
        break;
    case 4: {
        QList<int> targets = msg->targets;
        std::sort(targets.begin(), targets.end());
        if (pages.isEmpty() || targets.isEmpty())
            break;
        const int from = std::min(pages.last(), targets.last());
        const int to = std::max(pages.first(), targets.first());
        dropFrom(std::min(from, to), std::max(from, to));
        break;
    }
    case 8:
    case 1024:
        // Here the listed pages alone lose their selection; the entries of other pages stay.
        for (int page : std::as_const(pages))
            m_selection.remove(page);
        break;
    default:
        break;
    }
    // Its characters may have moved with the page: the keys start again from a new selection.
    if (keysHadPage && !m_selection.contains(m_keyPage))
        m_keyPage = -1;
}

// ---- selection requests ------------------------------------------------------------------------

PageItem* ReadModeManager::pageItemAt(int page) const
{
    const auto view = documentView();
    return view ? view->pageItemAt(page) : nullptr;
}

bool ReadModeManager::selectsText() const
{
    if (!m_controller)
        return false;
    // In reading mode the cursor tool decides: the hand pans, the Select cursor selects.
    const ModeType mode = m_controller->modes().currentModeType();
    // Outside reading mode this is true at once. In reading mode it is false just when the
    // operation is Hand and the cursor type is not SelectText.
    return mode != ModeType::Read || m_controller->modes().cursorType() == ReadOperate::SelectText ||
           m_controller->modes().currentOperateType() != int(ReadOperate::Hand);
}

// Collects the pages between two indexes in rising order, whichever way the drag goes: 5 to 3
// gives 3, 4, 5. It stops at the first page that cannot be used, so the result may be shorter than
// asked: with page 5 unparsed and parseTest set, 3 to 5 gives 3 and 4 and still returns true. The
// hashes must come in empty, or the return value means nothing, and the caller holds the engine
// lock.
bool ReadModeManager::buildRange(int from, int to, bool parseTest, QHash<int, IPage*>& pages,
                                 QHash<int, QRectF>& rects) const
{
    if (!m_controller)
        return false;
    for (int i = std::min(from, to); i <= std::max(from, to); ++i) {
        PageItem* item = pageItemAt(i);
        IPage* page = m_controller->enginePage(i);
        if (!item || !page || (parseTest && !page->isParsed()))
            break;
        pages.insert(i, page);
        // Page-item coordinates: the answer's rectangles are painted by the page item itself.
        rects.insert(i, item->boundingRect());
    }
    return !pages.isEmpty();
}

// Serves hovering and dragging alike. With a press on text the request runs from the press page to
// the page nearest the pointer; without one m_pressPage is -1, and it covers the nearest page
// alone.
void ReadModeManager::trackPointer(const QPointF& viewportPoint)
{
    const auto view = documentView();
    if (!view || !m_controller || !m_controller->document())
        return;
    m_pointerPoint = view->mapToScene(viewportPoint.toPoint());
    // The reach is 3000 viewport pixels turned into scene units, so 6000 units at scale 0.5. The
    // lower bound of 0.01 keeps the division from blowing up at a scale of zero.
    const double radius = 3000 / std::max(0.01, view->scale());
    PageItem* nearest = nullptr;
    double best = 0;
    const QRectF around(m_pointerPoint - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius));
    for (QGraphicsItem* item : view->scene()->items(around, Qt::IntersectsItemBoundingRect)) {
        // The scene returns other items in the area as well, such as annotations; the cast leaves
        // the pages.
        auto* page = dynamic_cast<PageItem*>(item);
        if (!page)
            continue;
        // Distance is measured to the page's centre in viewport pixels, so a pointer in the gap
        // between two pages, or beside them, still gets a page.
        const QPointF centre = view->mapFromScene(page->sceneBoundingRect().center());
        const double distance = QLineF(centre, viewportPoint).length();
        if (!nearest || distance < best) {
            nearest = page;
            best = distance;
        }
    }
    if (!nearest)
        return;
    // Set before the lock is tried, so the current page is right even if the request itself has to
    // wait. requestClickSelection relies on it.
    m_currentPage = nearest->pageIndex();
    PendingRequest request;
    EngineLock engine(EngineLock::TryOnly);
    if (!engine.ownsLock()) {
        // A task holds the engine: the pointer keeps what it has and looks again shortly.
        m_retryPoint = viewportPoint;
        m_retryTimer.start();
        return;
    }
    // This call has a newer position than a waiting retry, which would otherwise bring an old
    // point back later.
    m_retryTimer.stop();
    const int from = m_pressPage == -1 ? m_currentPage : m_pressPage;
    if (!buildRange(from, m_currentPage, true, request.pages, request.rects)) {
        // The page is not parsed yet (just shown, or replaced by a save): a pointer that rests
        // there would otherwise never see the text or the comment under it.
        if (m_unparsedRetries++ < kUnparsedRetryLimit) {
            // Each failed look counts, those from real moves too. Once the limit is passed the
            // timer is left alone, so a page that does not get parsed cannot keep it running for
            // good.
            m_retryPoint = viewportPoint;
            m_retryTimer.start();
        }
        return;
    }
    m_unparsedRetries = 0;
    // Released before the signals go out, so that receivers called directly do not run under this
    // lock.
    engine.unlock();
    // Kept for finishPress, which takes them as the committed pages and rectangles on release.
    m_pages = request.pages;
    m_rects = request.rects;
    emit toSynchronizeData(m_pages, m_rects);
    // The two points are in different coordinates: the start in those of the press page's item,
    // the end in those of the nearest page's item.
    request.param.startPoint = m_pressPoint;
    request.param.endPoint = nearest->mapFromScene(m_pointerPoint);
    request.param.startPage = m_pressPage;
    request.param.endPage = m_currentPage;
    request.flag = 0;
    // With moves at 0, 10 and 20 ms and no answer yet, the first is sent, the second waits and the
    // third takes its place. After 250 ms an unanswered request no longer holds others back.
    if (m_requestInFlight && m_inFlightSince.elapsed() < kInFlightLimitMs) {
        // The newest move replaces the one waiting: the queue never fills up.
        m_queued = request;
        m_hasQueued = true;
        return;
    }
    sendSelect(request);
}

void ReadModeManager::sendSelect(const PendingRequest& request)
{
    // Compares addresses, not contents: the flush timer's resend passes m_lastSent itself. Any
    // other request is a new one, which is remembered and may be resent once.
    if (&request != &m_lastSent) {
        m_lastSent = request;
        m_resent = false;
    }
    // The state and the timer are set before the signal, because a direct receiver could answer
    // during the emit. onSelectFinished would then clear them first, and setting them afterwards
    // would leave a request marked as open.
    m_requestInFlight = true;
    m_inFlightSince.start();
    m_flushTimer.start();
    ++m_requestCount;
    emit ToAddSelectTask(request.pages, request.rects, request.param, request.flag);
}

void ReadModeManager::sendQueuedSelect()
{
    if (!m_hasQueued)
        return;
    // Cleared before sending, so the waiting request goes out once.
    m_hasQueued = false;
    sendSelect(m_queued);
}

// Sends the request of a double-click (flag 2) or triple-click (flag 1). Unlike trackPointer it
// waits for the engine, accepts unparsed pages and does not hold back for a request still open. It
// uses the current page that trackPointer found earlier in the same press.
void ReadModeManager::requestClickSelection(QMouseEvent* event, int flag)
{
    const auto view = documentView();
    PageItem* end = pageItemAt(m_currentPage);
    if (!view || !end)
        return;
    PendingRequest request;
    {
        // The lock covers just the gathering of the pages and is gone before the request is sent.
        EngineLock locker;
        const int from = m_pressPage == -1 ? m_currentPage : m_pressPage;
        if (!buildRange(from, m_currentPage, false, request.pages, request.rects))
            return;
    }
    request.param.startPoint = m_pressPoint;
    request.param.endPoint = end->mapFromScene(view->mapToScene(event->position().toPoint()));
    request.param.startPage = m_pressPage;
    request.param.endPage = m_currentPage;
    // A flag other than 0 in the answer marks it as a click's answer, which onSelectFinished
    // accepts even after the button is up.
    request.param.flags = flag == 2 ? 2 : 1;
    request.flag = flag;
    // Click selections are never dropped for a newer move.
    m_hasQueued = false;
    sendSelect(request);
}

// ---- answers -------------------------------------------------------------------------------------

void ReadModeManager::onSynchronizeData(QHash<int, IPage*> pageHash, QHash<int, QRectF> itemViewHash)
{
    m_pages = pageHash;
    m_rects = itemViewHash;
}

// Builds a fresh record from the engine at each call, so it shows the annotation as it is now. The
// handle and its page belong together and are both set in onSelectFinished. The result is null
// when nothing is hovered or the page has no item.
QSharedPointer<ovd::AnnotData> ReadModeManager::hoveredAnnotData() const
{
    PageItem* item = pageItemAt(m_hoveredPage);
    if (!m_hoveredAnnot || !item || !m_controller)
        return {};
    EngineLock locker;
    return annotDataFromEngine(m_hoveredAnnot, m_controller->enginePage(m_hoveredPage), item->boundingRect(),
                               m_hoveredPage);
}

// Takes the answer in a fixed order: free the request slot, settle the hovered annotation and its
// tip, then the cursor and the selection. The waiting request goes out last, with or without a
// view, so a new round starts after this answer is used up.
void ReadModeManager::onSelectFinished(DocSelectRspParam param)
{
    // Slot and timer come first, so the timeout cannot take an answered request for a lost one and
    // send it again.
    m_requestInFlight = false;
    m_flushTimer.stop();
    const auto view = documentView();
    if (!view) {
        sendQueuedSelect();
        return;
    }
    // A value below zero is treated as no character under the pointer, by the cursor choice below
    // and by the next press.
    m_charUnderPointer = param.endChar;
    m_hoveredPage = param.selection.endPage;
    PageItem* hovered = pageItemAt(m_hoveredPage);
    auto* comment = qobject_cast<AnnotModeManager*>(view->modeObject(ModeType::Comment));
    const bool barVisible = comment && (comment->isFloatBarVisible() || comment->isContextMenuVisible());

    uint64_t annotHandle = 0;
    if (param.hoveredAnnot) {
        // Held just long enough to read the handle; the rest compares plain numbers.
        EngineLock locker;
        annotHandle = param.hoveredAnnot->handle();
    }
    const bool noteOpen = hovered && annotHandle && hovered->noteWidgets().contains(annotHandle);
    if (annotHandle) {
        // A tip hidden by a press, a mode change, the pointer leaving the page, an open note or
        // the annotation bar is read again and shown once the pointer rests on the annotation
        // with neither in the way: its comment may have changed meanwhile.
        const bool sameAnnot = annotHandle == m_hoveredAnnot && !m_hoverTipStale;
        // Must come after the comparison above, which needs the old handle, and before
        // hoveredAnnotData below, which reads the new one.
        m_hoveredAnnot = annotHandle;
        // Placed 20 pixels below the cursor, so the tip does not sit under the pointer.
        const QPoint tipAt = QCursor::pos() + QPoint(0, 20);
        if (noteOpen || barVisible) {
            hideAnnotHoverTip();
        } else if (m_hoverTip && sameAnnot) {
            // Moving along the same annotation shifts the tip and reads nothing from the engine.
            m_hoverTip->move(tipAt);
        } else if (const auto record = hoveredAnnotData()) {
            m_hoverTipStale = false;
            if (!m_hoverTip)
                m_hoverTip = QSharedPointer<AnnotItemHoverWidget>::create(view.data());
            m_hoverTip->setText(record->contents);
            // A sticker's tip gets a fixed yellow; other kinds lend it their own colour.
            m_hoverTip->setColor(record->kind == 6 ? QColor(255, 233, 40) : record->color);
            if (record->contents.trimmed().isEmpty()) {
                // The tip for a blank comment stays in memory though hidden. Further moves over
                // this annotation then take the short branch above and do not read the record
                // again.
                m_hoverTip->hide();
            } else {
                m_hoverTip->move(tipAt);
                m_hoverTip->show();
            }
        }
    } else {
        // Off annotations the tip is destroyed, not just hidden, so the next annotation begins
        // with a new one.
        m_hoveredAnnot = 0;
        hideAnnotHoverTip();
        m_hoverTip.reset();
        m_hoverTipStale = false;
    }

    const ModeType mode = m_controller ? m_controller->modes().currentModeType() : ModeType::Read;
    // With the hand tool in reading mode, cursor and selection are left alone from here on, while
    // the tip above still works.
    if (selectsText()) {
        QWidget* viewport = view->viewport();
        const auto armed = comment ? comment->armedAnnotData().dynamicCast<ovd::StickerData>() : nullptr;
        if (mode == ModeType::Comment && armed && !armed->imageFile.isEmpty()) {
            const QPixmap picture =
                QPixmap(armed->imageFile).scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // A file that cannot be loaded gives a null pixmap, and the plain arrow is used for
            // it.
            viewport->setCursor(picture.isNull() ? QCursor(Qt::ArrowCursor) : QCursor(picture));
        } else if (m_charUnderPointer >= 0 && !annotHandle) {
            // Reached when no annotation lies under the pointer: over one, the text below it does
            // not bring the I-beam.
            viewport->setCursor(Qt::IBeamCursor);
            m_overText = true;
        } else if (!m_pressed) {
            // Skipped while the button is down, so the I-beam stays when a drag crosses blank
            // space.
            viewport->setCursor(Qt::ArrowCursor);
            m_overText = false;
            if (hovered)
                hovered->clearImageSelection();
            if (noteOpen) {
                if (auto* note = hovered->noteWidgets().value(annotHandle))
                    note->showNoteLine(true);
            } else if (hovered) {
                hovered->showNoteLine(false, QPoint(), {});
            }
        }
        // A double- or triple-click's answer usually comes after the release: it still counts.
        const bool clickAnswer = param.selection.flags != 0;
        // A start page of -1 comes from mere hovering and selects nothing. A drag's answer that
        // arrives after the release has flags of 0 and is ignored as well.
        if (param.selection.startPage != -1 && (m_pressed || clickAnswer)) {
            if (param.pages.size() < m_selectedPages.size()) {
                int dropped = m_selectedPages.last();
                for (int i = 0; i < m_selectedPages.size() && i < param.pages.size(); ++i) {
                    if (m_selectedPages.at(i) != param.pages.at(i)) {
                        dropped = m_selectedPages.at(i);
                        break;
                    }
                }
                if (PageItem* item = pageItemAt(dropped)) {
                    item->clearSelectionRects();
                    item->update();
                }
            }
            for (int page : std::as_const(param.pages)) {
                if (PageItem* item = pageItemAt(page)) {
                    // A page without an entry in rects gets an empty list here, which removes its
                    // old rectangles.
                    item->setSelectionRects(param.rects.value(page));
                    item->update();
                }
            }
            m_selectedPages = param.pages;
            m_selection.clear();
            for (auto it = param.rects.cbegin(); it != param.rects.cend(); ++it)
                m_selection.insert(it.key(), it.value());
            // Kept so that selectedText can return the engine's own text for these pages instead
            // of reading it again from the rectangles.
            m_selectedText = param.text;
            // A selection on one page goes on from its ends with the keys.
            m_keyPage = -1;
            if (param.pages.size() == 1 && param.startChar >= 0 && param.endChar >= 0) {
                // Anchor and caret are positions between characters, while the answer names
                // characters. A drag from character 4 to 9 gives anchor 4 and caret 10; from 9
                // back to 4 it gives anchor 10 and caret 4. Both cover characters 4 to 9. With
                // several pages, or without character numbers, m_keyPage stays -1 and the keys do
                // nothing.
                const bool forward = param.startChar <= param.endChar;
                m_keyPage = param.pages.first();
                m_keyAnchor = forward ? param.startChar : param.startChar + 1;
                m_keyCaret = forward ? param.endChar + 1 : param.endChar;
            }
            // The release has already run finishPress with the selection as it was before this
            // answer. The commit and the selection bar therefore have to be done again here.
            if (clickAnswer && !m_pressed) {
                m_committedPages = param.pageHash;
                m_committedRects = param.itemViewHash;
                if (mode == ModeType::Read && !m_selection.isEmpty()) {
                    offerPrimarySelection();
                    view->showSelectedBarAt(QCursor::pos(), selectionInViewport());
                }
            }
        }
    }
    sendQueuedSelect();
}

// Puts a highlight item over the text markup under the pointer. It acts when the annotation
// differs from that of the last call, so moves within one annotation cost little.
void ReadModeManager::onShowCharsHover(DocSelectRspParam param)
{
    static uint64_t lastAnnot = 0;
    uint64_t handle = 0;
    if (param.hoveredAnnot) {
        EngineLock locker;
        handle = param.hoveredAnnot->handle();
    }
    if (handle == lastAnnot)
        return;
    lastAnnot = handle;
    const auto view = documentView();
    auto* comment = view ? qobject_cast<AnnotModeManager*>(view->modeObject(ModeType::Comment)) : nullptr;
    if (comment && comment->isSelectedItemVisible())
        return;
    // The record is read through m_hoveredAnnot, which onSelectFinished sets, and not from this
    // answer's own pointer.
    QSharedPointer<ovd::AnnotData> record = handle ? hoveredAnnotData() : nullptr;
    // Kinds 1 to 4 are the text markups. Text boxes and stickers get no hover item.
    if (record && (record->kind < 1 || record->kind > 4))
        record.reset();
    for (auto it = m_hoverItems.begin(); it != m_hoverItems.end(); ++it) {
        // Hides the items of other pages, or of all pages when there is no record. An entry can be
        // null, because its item was destroyed or could not be made.
        if (it.value() && (!record || it.key() != record->pageIndex))
            it.value()->hide();
    }
    if (!record)
        return;
    // One item is kept per page and used again. The QPointer turns null when the item is
    // destroyed, and a new one is then made.
    QPointer<AnnotCharsItem>& hover = m_hoverItems[record->pageIndex];
    if (!hover) {
        PageItem* page = pageItemAt(record->pageIndex);
        if (!page)
            return;
        hover = new AnnotCharsItem(page, true);
    }
    hover->setAnnotData(record);
    hover->setOpacity(0.7);
    hover->show();
}

void ReadModeManager::onAnnotSaveFinished(QSharedPointer<ovd::AnnotData> annotData)
{
    // Annotations may be saved as a group, and the selection stays until the last one is done.
    // Resetting the flag keeps a second notice with the same record from clearing a newer
    // selection.
    if (annotData && annotData->lastOfGroup) {
        clearSelectionOnPages();
        annotData->lastOfGroup = false;
    }
}

// ---- pointer -------------------------------------------------------------------------------------

bool ReadModeManager::mouseMoveEvent(QMouseEvent* event)
{
    // Follows the pointer during a press alone, whereas pageMouseMoveEvent also tracks without one
    // and so feeds the hover tips.
    if (!m_pressed)
        return false;
    trackPointer(event->position());
    return true;
}

bool ReadModeManager::viewMouseMoveEvent(QMouseEvent* event)
{
    return mouseMoveEvent(event);
}

// Ends the press but, unlike finishPress, commits no pages, shows no selection bar and opens no
// annotation.
bool ReadModeManager::mouseReleaseOutsideEvent(QMouseEvent*)
{
    if (const auto view = documentView())
        view->viewport()->setCursor(Qt::ArrowCursor);
    m_pressPage = -1;
    m_pressed = false;
    return true;
}

bool ReadModeManager::viewMouseReleaseEvent(QMouseEvent* event)
{
    return mouseReleaseOutsideEvent(event);
}

// Goes through both stores because they can differ: notify removes a page from m_selection while
// m_selectedPages still lists it, and its rectangles have to go too. The key selection ends along
// with them.
void ReadModeManager::clearSelectionOnPages()
{
    for (int page : std::as_const(m_selectedPages)) {
        if (PageItem* item = pageItemAt(page)) {
            item->clearSelectionRects();
            item->update();
        }
    }
    for (auto it = m_selection.cbegin(); it != m_selection.cend(); ++it) {
        if (PageItem* item = pageItemAt(it.key())) {
            item->clearSelectionRects();
            item->update();
        }
    }
    m_selection.clear();
    m_selectedPages.clear();
    m_selectedText.clear();
    m_keyPage = -1;
}

void ReadModeManager::clearSelectedPages()
{
    clearSelectionOnPages();
}

bool ReadModeManager::pageMousePressEvent(PageItem*, QMouseEvent* event)
{
    const auto view = documentView();
    if (!view || !m_controller)
        return true;
    // Runs before the press page is set, so the request it sends is a hover look at the new
    // position.
    trackPointer(event->position());
    m_pressed = true;
    clearSelectionOnPages();
    // The character comes from the last answer received. A press with no text under it leaves
    // m_pressPage at -1, and dragging from there selects nothing.
    if (m_charUnderPointer >= 0 && event->button() == Qt::LeftButton) {
        const int page = view->input()->pageIndexUnderCursor();
        PageItem* item = pageItemAt(page);
        if (!item)
            return true;
        m_pressPage = page;
        m_currentPage = page;
        // Stored in the page item's coordinates, so the start of the selection stays on its text
        // when the view scrolls during the drag.
        m_pressPoint = item->mapFromScene(view->mapToScene(event->position().toPoint()));
    }
    // With the hand tool the press ends here and is not counted as a click.
    if (!selectsText()) {
        view->viewport()->setCursor(Qt::ClosedHandCursor);
        return true;
    }
    if (event->button() == Qt::LeftButton && m_controller->modes().currentModeType() == ModeType::Read) {
        // The window system's time of the press, not when it is handled: a busy moment must
        // not split the user's quick clicks apart.
        const qint64 now = qint64(event->timestamp());
        // The gap is measured from the press before, so presses at 0, 200 and 400 ms count as 1, 2
        // and 3 if they hit the same pixel. A time that runs backwards starts a new count.
        if (now - m_lastClickTime >= 0 && now - m_lastClickTime < 350 && event->position().toPoint() == m_lastClickPos && m_clickCount > 0) {
            ++m_clickCount;
            if (m_clickCount == 2) {
                requestClickSelection(event, 2);
            } else {
                requestClickSelection(event, 1);
                // Back to 0 after the third click, so a fourth quick one starts again as a single
                // click.
                m_clickCount = 0;
            }
        } else {
            m_clickCount = 1;
        }
        // pageMouseDoubleClickEvent compares its own time with this one to tell whether the press
        // was already counted.
        m_lastClickTime = now;
    }
    m_lastClickPos = event->position().toPoint();
    return true;
}

bool ReadModeManager::pageMouseMoveEvent(PageItem*, QMouseEvent* event)
{
    trackPointer(event->position());
    return true;
}

bool ReadModeManager::pageMouseDoubleClickEvent(PageItem* item, QMouseEvent* event)
{
    // A widget gets the second press of a double-click as this event alone, so it counts as
    // that press. Where the press did come on its own (same time), it was counted already, and
    // counting it again would turn every double-click into a triple-click.
    if (qint64(event->timestamp()) == m_lastClickTime && m_clickCount > 0)
        return true;
    return pageMousePressEvent(item, event);
}

// Ends a press. A text selection in reading mode goes before an annotation under the pointer: the
// selection bar is shown and the method returns, so a drag that ends on an annotation does not
// open it.
void ReadModeManager::finishPress(QMouseEvent* event)
{
    const auto view = documentView();
    if (view)
        view->viewport()->setCursor(Qt::ArrowCursor);
    m_pressPage = -1;
    m_pressed = false;
    m_committedPages = m_pages;
    // selectedText needs the page rectangles that belong to this selection in order to turn its
    // rectangles back into PDF coordinates.
    m_committedRects = m_rects;
    if (!m_selection.isEmpty() && m_controller && m_controller->modes().currentModeType() == ModeType::Read) {
        offerPrimarySelection();
        if (view)
            view->showSelectedBarAt(QCursor::pos(), selectionInViewport());
        return;
    }
    // Kind 0 matches none of the kinds 1 to 6, so outside reading mode no item is made for them
    // here.
    if (createHoveredAnnotItem(false, 0) && event)
        event->accept();
    hideAnnotHoverTip();
}

bool ReadModeManager::pageMouseReleaseEvent(PageItem*, QMouseEvent* event)
{
    finishPress(event);
    return true;
}

void ReadModeManager::resetPressState()
{
    m_pressPage = -1;
    m_pressed = false;
}

// In reading mode an annotation of any kind passes; in other modes its kind must equal the one
// given. True means that the page was told to create the item.
bool ReadModeManager::createHoveredAnnotItem(bool skip, int kind)
{
    if (skip)
        return false;
    const auto record = hoveredAnnotData();
    if (!record)
        return false;
    if (m_controller && m_controller->modes().currentModeType() != ModeType::Read && record->kind != kind)
        return false;
    PageItem* item = pageItemAt(record->pageIndex);
    if (!item)
        return false;
    item->createAnnotItem(record);
    return true;
}

bool ReadModeManager::isAnnotItem(QGraphicsItem* item) const
{
    // The second cast catches items whose annotation type shows through their QGraphicsObject; for
    // plain items toGraphicsObject gives null, and so does the cast. The item itself must not be
    // null, which both callers test first.
    return dynamic_cast<AnnotBase*>(item) != nullptr || dynamic_cast<AnnotBase*>(item->toGraphicsObject()) != nullptr;
}

bool ReadModeManager::itemMousePressEvent(QGraphicsItem* item, bool, PageItem* page, QMouseEvent* event)
{
    if (!item)
        return false;
    // The page may be null when a markup item was hit. That does no harm, since
    // pageMousePressEvent does not use its page argument.
    if (dynamic_cast<AnnotCharsItem*>(item->toGraphicsObject()) || page)
        pageMousePressEvent(page, event);
    return false;
}

bool ReadModeManager::itemMouseMoveEvent(QGraphicsItem* item, bool, PageItem*, QMouseEvent* event)
{
    if (!item || !isAnnotItem(item))
        return false;
    trackPointer(event->position());
    return true;
}

bool ReadModeManager::itemMouseReleaseEvent(QGraphicsItem* item, bool, PageItem*, QMouseEvent* event)
{
    if (!item || !isAnnotItem(item))
        return false;
    finishPress(event);
    return true;
}

// Opens the note of the annotation under the pointer, whichever item was hit. Without such an
// annotation the event still counts as handled.
bool ReadModeManager::itemMouseDoubleClickEvent(QGraphicsItem*, bool, PageItem*, QMouseEvent*)
{
    const auto record = hoveredAnnotData();
    if (!record)
        return true;
    GaDealer::instance()->sendEvent(QStringLiteral("Comment"), QStringLiteral("PopUpComment"),
                                    QStringLiteral("FromDoubleClick"));
    if (PageItem* item = pageItemAt(record->pageIndex))
        item->openNotePopup(record);
    return true;
}

bool ReadModeManager::contextMenuEvent(QGraphicsItem*, QContextMenuEvent* event)
{
    if (event && event->reason() == QContextMenuEvent::Keyboard) {
        // The keys ask for the selection's pop-up; the annotation under the pointer is not theirs.
        const bool selected =
            !m_selection.isEmpty() && m_controller && m_controller->modes().currentModeType() == ModeType::Read;
        if (selected)
            showSelectionBarForKeys();
        // Without a selection in reading mode the key's event is left unaccepted.
        event->setAccepted(selected);
        return true;
    }
    const auto record = hoveredAnnotData();
    const auto view = documentView();
    auto* comment = view ? qobject_cast<AnnotModeManager*>(view->modeObject(ModeType::Comment)) : nullptr;
    // In comment mode an annotation of another kind than the armed tool gets no menu.
    if (m_controller && m_controller->modes().currentModeType() == ModeType::Comment && record && comment &&
        record->kind != comment->armedAnnotType())
        return true;
    if (record && comment) {
        comment->setSelectedAnnotData(record);
        comment->showContextMenu(record->kind);
        if (event)
            event->accept();
    } else if (event) {
        // An ignored context menu event is passed on by Qt to the parent widget.
        event->setAccepted(false);
    }
    return true;
}

// ---- keys and copy -------------------------------------------------------------------------------

void ReadModeManager::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy) && !m_selection.isEmpty())
        copySelectedText();
}

// Loads the page's text on first use and gives null if loading left no entry. Callers hold the
// engine lock around it and around their use of the result.
ITextPage* ReadModeManager::textPageOf(int page) const
{
    if (!m_controller)
        return nullptr;
    if (!m_controller->text().textPages().contains(page))
        m_controller->text().loadTextPage(page);
    return m_controller->text().textPages().value(page);
}

// Takes the first and last character inclusive and turns them into caret positions: 4 and 9 become
// 4 and 10. A negative first or a reversed pair gives false and changes nothing.
bool ReadModeManager::selectCharacters(int page, int first, int last)
{
    return first >= 0 && last >= first && selectBetween(page, first, last + 1);
}

bool ReadModeManager::selectedRange(int& page, int& anchor, int& caret) const
{
    // The second test matters after the keys have shrunk the selection to nothing: m_keyPage is
    // still set then, but there is no range to report. The outputs are left untouched on false.
    if (m_keyPage < 0 || !m_selection.contains(m_keyPage))
        return false;
    page = m_keyPage;
    anchor = m_keyAnchor;
    caret = m_keyCaret;
    return true;
}

// Selects the characters between two caret positions, at once and under the engine lock, not
// through a request. Equal positions give an empty selection and still return true; false means
// that the page or its text is not available, and the old selection then stays.
bool ReadModeManager::selectBetween(int page, int anchor, int caret)
{
    const auto view = documentView();
    PageItem* item = pageItemAt(page);
    if (!view || !item || !m_controller)
        return false;
    EngineLock engine;
    ITextPage* text = textPageOf(page);
    IPage* enginePage = m_controller->enginePage(page);
    if (!text || !enginePage || !text->isLoaded())
        return false;
    const int count = text->charCount();
    // A page of n characters has caret positions 0 to n, so count itself is a valid end.
    anchor = std::clamp(anchor, 0, count);
    caret = std::clamp(caret, 0, count);
    // Must come before the key fields are set, because it puts m_keyPage back to -1.
    clearSelectionOnPages();
    m_keyPage = page;
    m_keyAnchor = anchor;
    m_keyCaret = caret;
    m_currentPage = page;
    const QRectF pageRect = item->boundingRect();
    m_committedPages = {{page, enginePage}};
    m_committedRects = {{page, pageRect}};
    // The smaller position names the first character, the larger one stands after the last: anchor
    // 10 and caret 4 give characters 4 to 9. With both at 4, last becomes 3, and the loop below
    // asks for no rectangles.
    const int first = std::min(anchor, caret);
    const int last = std::max(anchor, caret) - 1;
    QList<QRectF> rects;
    for (int i = 0, n = first <= last ? text->countRects(first, last) : 0; i < n; ++i) {
        // PDF's y axis points up and the item's down, so the converted rectangle is normalized to
        // keep its height positive.
        PDSDK_FloatBox box;
        if (text->rect(i, box))
            rects.append(pdfRectToView(enginePage, {box.left, box.bottom, box.right, box.top}, pageRect).normalized());
    }
    item->setSelectionRects(rects);
    item->update();
    // The anchor and caret stay stored, so the next arrow key with Shift can open the selection
    // again from the same place.
    if (rects.isEmpty())
        return true;
    m_selection.insert(page, rects);
    m_selectedPages = {page};
    m_selectedText.insert(page, QString::fromStdString(text->text(first, last)));
    // The moving end stays in sight.
    view->ensureVisible(item->mapRectToScene(caret > anchor ? rects.last() : rects.first()), 40, 40);
    return true;
}

namespace {

bool isLineBreak(char16_t c)
{
    return c == u'\r' || c == u'\n';
}

// The caret one character on; the engine's "\r\n" between two lines is one step.
int characterStep(const ITextPage* text, int caret, bool forward)
{
    // In "ab\r\ncd" a step forward from 2 gives 4, and a step back from 4 gives 2. At either end
    // of the text the caret stays where it is.
    const int count = text->charCount();
    if (forward) {
        if (caret >= count)
            return count;
        return text->charAt(caret) == u'\r' && caret + 1 < count && text->charAt(caret + 1) == u'\n' ? caret + 2
                                                                                                     : caret + 1;
    }
    if (caret <= 0)
        return 0;
    return text->charAt(caret - 1) == u'\n' && caret >= 2 && text->charAt(caret - 2) == u'\r' ? caret - 2 : caret - 1;
}

// The caret at the end of the next word, or at the start of the previous one (Unicode word
// boundaries, as the desktop's text fields move).
int wordStep(const ITextPage* text, int caret, bool forward)
{
    const int count = text->charCount();
    // Copied one to one, so a position in the string is also a caret position in the engine's
    // text.
    QString chars(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        chars[i] = QChar(text->charAt(i));
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, chars);
    words.setPosition(caret);
    // In "one two" steps forward from 0 stop at 3 and 7, and a step back from 7 stops at 4.
    // Boundaries without the wanted reason, such as the start of "two" on the way forward, are
    // passed over.
    const auto wanted = forward ? QTextBoundaryFinder::EndOfItem : QTextBoundaryFinder::StartOfItem;
    for (qsizetype at = forward ? words.toNextBoundary() : words.toPreviousBoundary(); at >= 0;
         at = forward ? words.toNextBoundary() : words.toPreviousBoundary()) {
        if (words.boundaryReasons() & wanted)
            return int(at);
    }
    // The finder returns -1 when no boundary is left, and the caret then goes to the end or the
    // start of the page.
    return forward ? count : 0;
}

// Where a caret position lies along its line, in PDF units.
double caretX(ITextPage* text, int caret, int lineStart, int lineEnd)
{
    PDSDK_FloatBox box;
    // rect takes just an index, so countRects has to name the character first. A caret inside the
    // line stands at the left edge of the character after it; at the line's end it stands at the
    // right edge of the one before. On an empty line it counts as 0.
    if (caret < lineEnd && text->countRects(caret, caret) > 0 && text->rect(0, box))
        return box.left;
    if (caret > lineStart && text->countRects(caret - 1, caret - 1) > 0 && text->rect(0, box))
        return box.right;
    return 0;
}

// The caret on the line above or below, nearest to where it stands on its own line; at the
// page's start or end past the first or last line.
int lineStep(ITextPage* text, int caret, bool forward)
{
    const int count = text->charCount();
    // A line is the run of characters between line breaks. Both helpers stop at the break and do
    // not step over it.
    auto startOf = [text](int at) {
        while (at > 0 && !isLineBreak(text->charAt(at - 1)))
            --at;
        return at;
    };
    auto endOf = [text, count](int at) {
        while (at < count && !isLineBreak(text->charAt(at)))
            ++at;
        return at;
    };
    const int start = startOf(caret);
    const int end = endOf(caret);
    int targetStart = 0;
    int targetEnd = 0;
    if (forward) {
        targetStart = end;
        // Runs of breaks are skipped whole, so empty lines are passed over: in "ab\r\n\r\ncd" a
        // step down from the first line looks for its place from position 6.
        while (targetStart < count && isLineBreak(text->charAt(targetStart)))
            ++targetStart;
        // Either this is the last line, or nothing but line breaks follows it.
        if (end == count || targetStart == count)
            return count;
        targetEnd = endOf(targetStart);
    } else {
        // Walks back over the breaks before this line to the end of the line above, then finds
        // where that one starts.
        targetEnd = start;
        while (targetEnd > 0 && isLineBreak(text->charAt(targetEnd - 1)))
            --targetEnd;
        if (start == 0)
            return 0;
        targetStart = startOf(targetEnd);
    }
    // Measured from the present caret at each step and not remembered, so passing through a short
    // line can shift the steps after it sideways.
    const double x = caretX(text, caret, start, end);
    int best = targetStart;
    double bestDistance = -1;
    // Includes targetEnd, since the caret may stand after the last character. With equal distances
    // the earlier position wins.
    for (int at = targetStart; at <= targetEnd; ++at) {
        const double distance = std::abs(caretX(text, at, targetStart, targetEnd) - x);
        if (bestDistance < 0 || distance < bestDistance) {
            best = at;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

// Extends a selection on one page with Shift and the arrows, or by words with Ctrl, Shift and Left
// or Right. Other keys, or a selection without key positions, give false.
bool ReadModeManager::selectionKeyPressEvent(QKeyEvent* event)
{
    // Arrow keys can arrive with the keypad modifier set, which would spoil the exact comparisons
    // below.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool word = mods == (Qt::ShiftModifier | Qt::ControlModifier);
    const int key = event->key();
    const bool sideways = key == Qt::Key_Left || key == Qt::Key_Right;
    const bool upDown = key == Qt::Key_Up || key == Qt::Key_Down;
    if (m_keyPage < 0 || !m_controller || (mods != Qt::ShiftModifier && !(word && sideways)) || !(sideways || upDown))
        return false;
    // The caret moves and the anchor stays, so turning round shrinks the selection: with anchor 4
    // and caret 10, Shift and Left give caret 9.
    int caret = m_keyCaret;
    {
        // Ends before selectBetween, which takes its own lock and finds the text page again.
        EngineLock engine;
        ITextPage* text = textPageOf(m_keyPage);
        if (!text || !text->isLoaded())
            return false;
        const bool forward = key == Qt::Key_Right || key == Qt::Key_Down;
        if (upDown)
            caret = lineStep(text, caret, forward);
        else if (word)
            caret = wordStep(text, caret, forward);
        else
            caret = characterStep(text, caret, forward);
    }
    if (selectBetween(m_keyPage, m_keyAnchor, caret))
        offerPrimarySelection();
    return true;
}

void ReadModeManager::showSelectionBarForKeys()
{
    const auto view = documentView();
    QList<int> pages = m_selection.keys();
    // A hash has no order, so the keys are sorted to find the last selected page, where the bar is
    // placed.
    std::sort(pages.begin(), pages.end());
    PageItem* item = pages.isEmpty() ? nullptr : pageItemAt(pages.last());
    if (!view || !item)
        return;
    QRectF bounds;
    for (const QRectF& rect : m_selection.value(pages.last()))
        bounds |= rect;
    // The lower left corner of the box around that page's selection, in viewport coordinates.
    const QPoint below = view->mapFromScene(item->mapToScene(bounds.bottomLeft()));
    if (auto* bar = qobject_cast<SelectFloatBar*>(
            view->showSelectedBarAt(view->viewport()->mapToGlobal(below), selectionInViewport())))
        bar->takeKeyboard();
}

// Joins the selection's rectangles on the pages into one box and cuts it to the viewport. The
// result is empty when the selection is scrolled out of sight.
QRect ReadModeManager::selectionInViewport() const
{
    const auto view = documentView();
    if (!view)
        return {};
    QRect shown;
    for (auto it = m_selection.cbegin(); it != m_selection.cend(); ++it) {
        const PageItem* item = pageItemAt(it.key());
        if (!item)
            continue;
        for (const QRectF& rect : it.value())
            shown |= view->mapFromScene(item->mapToScene(rect)).boundingRect();
    }
    return shown & view->viewport()->rect();
}

// Puts the pages in order and takes the text stored with the selection, or reads it by rectangles
// where none is stored. Pages without text add no blank line.
QString ReadModeManager::selectedText() const
{
    QList<int> pages = m_selection.keys();
    std::sort(pages.begin(), pages.end());
    QStringList parts;
    for (int page : std::as_const(pages)) {
        const QString text = m_selectedText.contains(page) ? m_selectedText.value(page)
                                                           : selectedText(page, m_selection.value(page));
        if (!text.isEmpty())
            parts << text;
    }
    // The engine ends lines with "\r\n"; the clipboard gets plain line breaks.
    return parts.join(QLatin1Char('\n')).replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

void ReadModeManager::offerPrimarySelection()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A selection asks for no password: a document that restricts copying keeps its text.
    if (!m_controller || !clipboard->supportsSelection() || !m_controller->permissions().checkPermission(PermissionOperation::CopyText, {}))
        return;
    // An empty result leaves the clipboard's present contents in place.
    const QString text = selectedText();
    if (!text.isEmpty())
        clipboard->setText(text, QClipboard::Selection);
}

// The callback runs the whole method again, so the text is read when the copy goes ahead and not
// when permission was asked.
void ReadModeManager::copySelectedText()
{
    if (!m_controller || !m_controller->permissions().permissionGranted(PermissionOperation::CopyText, this,
                                                                        [this] { copySelectedText(); }))
        return;
    const QString text = selectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

QString ReadModeManager::selectedText(int page, const QList<QRectF>& rects) const
{
    if (!m_controller)
        return {};
    EngineLock locker;
    ITextPage* text = m_controller->text().textPages().value(page);
    IPage* engine = m_controller->enginePage(page);
    PageItem* item = pageItemAt(page);
    if (!text || !engine || !item)
        return {};
    // The rectangles were made for this page size, so they must be converted with the same one.
    // The item's present rectangle serves when no size was committed.
    const QRectF pageRect = m_committedRects.value(page, item->boundingRect());
    QString result;
    for (const QRectF& rect : rects) {
        const auto pdf = viewRectToPdf(engine, rect, pageRect);
        // The y axis is flipped by the conversion, so the corners can come back in reverse order.
        // Taking the smaller and larger values gives the engine an upright box.
        PDSDK_FloatBox box{std::min(pdf[0], pdf[2]), std::min(pdf[1], pdf[3]), std::max(pdf[0], pdf[2]),
                           std::max(pdf[1], pdf[3])};
        result += QString::fromStdString(text->textInRect(box));
    }
    return result;
}

// ---- hover tip -----------------------------------------------------------------------------------

QWidget* ReadModeManager::annotHoverTip() const
{
    // Gives the tip just while it is visible; pageHoverLeft uses that as its test.
    return m_hoverTip && m_hoverTip->isVisible() ? m_hoverTip.data() : nullptr;
}

// Marks the tip stale as well, so the next answer over the same annotation reads the record again
// instead of moving a hidden tip.
void ReadModeManager::hideAnnotHoverTip()
{
    if (m_hoverTip)
        m_hoverTip->hide();
    m_hoverTipStale = true;
}

void ReadModeManager::paintPageOverlay(QPainter* painter, PageItem* page, const QRect&)
{
    painter->setPen(Qt::NoPen);
    // Alpha 76 of 255 is about 30 percent, so the text stays readable through the fill. A page
    // without a selection gives an empty list, and nothing is drawn.
    painter->setBrush(QColor(47, 139, 247, 76));
    for (const QRectF& rect : selectedCharRects().value(page->pageIndex()))
        painter->drawRect(rect);
}

void ReadModeManager::pageHoverLeft(PageItem*)
{
    if (annotHoverTip())
        hideAnnotHoverTip();
}
