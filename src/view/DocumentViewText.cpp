/*
 * Supplies page text to the view's callers from a small store that tasks on the controller fill
 * one page at a time. A caller asks with text(); on a miss request() queues a PageTextTask, and
 * onTextRead() stores a usable answer and announces it with textReady. Entries are checked against
 * the current page generation and the page's rectangle whenever they are read, so an outdated one
 * counts as a miss. Labels are held apart from the texts and outlive both the size limit and
 * edits.
 */
#include "view/DocumentViewText.h"

#include "app/MessageCenter.h"
#include "engine/DocBusinessController.h"
#include "engine/PDFDocument.h"
#include "engine/PageTextTask.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"

#include <QAccessible>
#include <QUndoStack>

DocumentViewText::DocumentViewText(DocumentView& view) : m_view(view)
{
    DocBusinessController* controller = m_view.controllerData();
    if (!controller)
        return;
    if (controller->messageCenter())
        controller->messageCenter()->registerListener(ovd::AllPageMessages, this);
    // An edit may change any page's words.
    if (controller->undoStack())
        connect(controller->undoStack().data(), &QUndoStack::indexChanged, this, &DocumentViewText::forgetAll);
}

DocumentViewText::~DocumentViewText() = default;

int DocumentViewText::generation() const
{
    const DocBusinessController* controller = m_view.controllerData();
    const PDFDocument* document = controller ? controller->document() : nullptr;
    // Without a document this is -1, and request() refuses to ask while the value is negative.
    return document ? document->pageGeneration() : -1;
}

PageTextPtr DocumentViewText::readText(int pageIndex) const
{
    PageTextPtr text = m_texts.value(pageIndex);
    const PageItem* item = m_view.pageItemAt(pageIndex);
    if (!text || !item || text->generation != generation() || text->pageRect != item->boundingRect())
        return {};
    return text;
}

PageTextPtr DocumentViewText::text(int pageIndex)
{
    PageTextPtr text = readText(pageIndex);
    if (!text)
        request(pageIndex);
    return text;
}

void DocumentViewText::request(int pageIndex)
{
    DocBusinessController* controller = m_view.controllerData();
    const PageItem* item = m_view.pageItemAt(pageIndex);
    // One request per page is in flight at most: the page stays in m_asked until its answer
    // arrives or forgetAll() empties the set.
    if (!controller || !item || m_asked.contains(pageIndex) || generation() < 0)
        return;
    auto request = QSharedPointer<PageTextReqParam>::create();
    request->token = controller->documentToken();
    request->pageIndex = pageIndex;
    request->generation = generation();
    request->pageRect = item->boundingRect();
    m_asked.insert(pageIndex);
    // An answer asked for before the texts were last forgotten may tell of words since edited.
    auto task = AbstractTask::wrap(new PageTextTask(request));
    connect(static_cast<PageTextTask*>(task.data()), &PageTextTask::finishTask, this,
            [this, controller, epoch = m_epoch](int page, int readAt, const PageTextPtr& text) {
                // After forgetAll() a page may be asked for again while the old task still runs.
                // Its answer must not reach onTextRead(), where it would clear the mark of the
                // newer request.
                if (epoch == m_epoch && controller->takesAnswers())
                    onTextRead(page, readAt, text);
            });
    controller->addTask(task);
}

void DocumentViewText::onTextRead(int pageIndex, int readAt, const PageTextPtr& text)
{
    // Cleared before the checks, so that a failed or outdated read can be asked for again.
    m_asked.remove(pageIndex);
    if (!text || readAt != generation())
        return;
    m_texts.insert(pageIndex, text);
    const auto known = m_labels.constFind(pageIndex);
    // The generation counts too: the same label read at generation 4 after generation 3 is new.
    const bool newLabel = known == m_labels.cend() || *known != qMakePair(readAt, text->label);
    m_labels.insert(pageIndex, {readAt, text->label});
    // Moves the page to the end of the order. With 48 pages kept, storing a 49th drops the text of
    // the one read longest ago, but not its label.
    m_order.removeAll(pageIndex);
    m_order.append(pageIndex);
    while (m_order.size() > kKeptPages)
        m_texts.remove(m_order.takeFirst());
    emit textReady(pageIndex);
    // The page's name says its label: told to a reader who may have heard it without.
    if (newLabel && !text->label.isEmpty() && QAccessible::isActive()) {
        if (PageItem* item = m_view.pageItemAt(pageIndex)) {
            QAccessibleEvent renamed(item, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&renamed);
        }
    }
}

QString DocumentViewText::label(int pageIndex) const
{
    const auto known = m_labels.constFind(pageIndex);
    return known != m_labels.cend() && known->first == generation() ? known->second : QString();
}

// Labels stay, as the caller here may be a mere edit; notify() clears them itself once the pages
// have changed.
void DocumentViewText::forgetAll()
{
    ++m_epoch;
    m_texts.clear();
    m_order.clear();
    m_asked.clear();
}

void DocumentViewText::notify(ovd::MessageType, QSharedPointer<ovd::NotifyMsg>& msg)
{
    if (msg && msg->status == ovd::NotifyMsg::After) {
        forgetAll();
        m_labels.clear();
    }
}
