#include "engine/DocRenderRoute.h"

#include "app/GaDealer.h"
#include "app/StartupTrace.h"
#include "dunmoor/IDocumentView.h"
#include "dunmoor/RenderManager.h"
#include "engine/DocBusinessController.h"
#include "engine/EngineLock.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "engine/PagePrepareTask.h"
#include "engine/PageRenderTask.h"
#include "engine/PageSizeTask.h"
#include "engine/TaskManager.h"

#include <QDebug>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

DocRenderRoute::DocRenderRoute(DocBusinessController& controller) : m_controller(controller) {}

DocRenderRoute::~DocRenderRoute() = default;

void DocRenderRoute::bindRenderManager(const QSharedPointer<RenderManager>& manager)
{
    if (m_renderManager)
        m_renderManager->quit();
    m_renderManager = manager;
    if (!manager)
        return;
    connect(manager.data(), &RenderManager::addRenderTask, this, &DocRenderRoute::onAddRenderTask);
    connect(manager.data(), &RenderManager::cancelTask, this, &DocRenderRoute::onCancelTask);
    connect(this, &DocRenderRoute::addTaskFinish, manager.data(), &RenderManager::onAddTaskId);
    connect(this, &DocRenderRoute::renderFinished, manager.data(), &RenderManager::onRenderFinished);
}

void DocRenderRoute::stopRendering()
{
    if (m_renderManager)
        m_renderManager->quit();
    m_pagesToPrepare.clear();
    m_pagePreparations.clear();
}

void DocRenderRoute::releaseRenderManager()
{
    if (m_renderManager) {
        m_renderManager->clearCache();
        m_renderManager.reset();
    }
}

// ---- the render manager's requests -----------------------------------------------------------

void DocRenderRoute::onAddRenderTask(RenderTaskParam param)
{
    if (m_aheadTaskId > 0 && !m_aheadJoined && m_ahead && m_ahead->planned &&
        RenderManager::sameRender(param, m_ahead->task)) {
        m_aheadJoined = true;
        m_aheadJoin = param;
        StartupTrace::mark("aheadJoined");
        emit addTaskFinish(m_aheadTaskId, param);
        return;
    }
    StartupTrace::mark("renderAsked");
    auto request = QSharedPointer<PageRenderReqParam>::create();
    request->renderTask = param;
    request->renderKind = param.renderKind;
    request->document = m_controller.documentToken();
    const TaskId id = submitRender(request, &DocRenderRoute::onRenderTaskFinished);
    emit addTaskFinish(id, param);
}

TaskId DocRenderRoute::submitRender(const QSharedPointer<PageRenderReqParam>& request,
                                    void (DocRenderRoute::*slot)(TaskId, const RenderResultParam&))
{
    auto task = AbstractTask::wrap(new PageRenderTask(request));
    auto* render = static_cast<PageRenderTask*>(task.data());
    connect(render, &PageRenderTask::finishTask, this, [this, slot](TaskId taskId, const RenderResultParam& result) {
        if (m_controller.takesAnswers())
            (this->*slot)(taskId, result);
    });
    // The usage event goes out from here, not from the worker.
    connect(render, &PageRenderTask::renderTimed, this, [](qint64 elapsedMs) {
        GaDealer::instance()->sendEvent(QStringLiteral("Performance"), QStringLiteral("RenderingTime"),
                                        QString::number(elapsedMs));
    });
    return m_controller.addTask(task);
}

void DocRenderRoute::onRenderTaskFinished(TaskId taskId, const RenderResultParam& result)
{
    emit renderFinished(taskId, result);
    // A page rendered before the size reading reached it shows its real size at once.
    if (const PDFPage* wrapper = m_controller.page(result.task.pageIndex); wrapper && !wrapper->sizeKnown())
        emit pageSizesRead(result.task.pageIndex, result.task.pageIndex + 1);
    // Trimming takes the engine lock on this thread: before the size reading holds it for a slice.
    // An area render draws a page that is parsed already: nothing new to trim, and the walk over
    // every page would only hold up the repaint of the edit.
    if (result.task.trim && !result.task.editArea)
        trimParsedPages(result);
    if (m_pageSizesWaiting)
        readPageSizesAfterPaint();
}

void DocRenderRoute::onCancelTask(TaskId taskId, RenderTaskParam param)
{
    if (taskId > 0 && taskId == m_aheadTaskId)
        dropAhead();
    else if (taskId > 0)
        m_controller.cancelTask(taskId, false);
    PDFPage* wrapper = m_controller.page(param.pageIndex);
    if (IPage* engine = wrapper ? wrapper->loadedEnginePage() : nullptr)
        m_controller.document()->removeRenderState(engine->handle(), param.renderKind);
}

// ---- the render ahead of an open ------------------------------------------------------------

QSharedPointer<FirstPageAhead> DocRenderRoute::takeAhead(bool wanted)
{
    FirstPagePlan plan = std::exchange(m_firstPagePlan, {});
    if (!plan || !wanted)
        return {};
    auto ahead = QSharedPointer<FirstPageAhead>::create();
    ahead->plan = std::move(plan);
    return ahead;
}

void DocRenderRoute::renderAhead(const QSharedPointer<FirstPageAhead>& ahead)
{
    // Queued right behind the open, so the worker goes on to the page without waiting for this
    // thread to take the document and lay it out.
    dropAhead();
    auto render = QSharedPointer<PageRenderReqParam>::create();
    render->document = m_controller.documentToken();
    render->ahead = ahead;
    m_ahead = ahead;
    m_aheadTaskId = submitRender(render, &DocRenderRoute::onAheadRendered);
}

void DocRenderRoute::dropAheadOf(const QSharedPointer<FirstPageAhead>& ahead)
{
    if (ahead && ahead == m_ahead)
        dropAhead();
}

void DocRenderRoute::dropAhead()
{
    m_ahead.reset();
    m_aheadJoined = false;
    const TaskId id = std::exchange(m_aheadTaskId, 0);
    if (id > 0)
        m_controller.cancelTask(id, false);
}

void DocRenderRoute::forgetAhead()
{
    m_ahead.reset();
    m_aheadJoined = false;
    m_aheadTaskId = 0;
}

void DocRenderRoute::aheadDocumentGone()
{
    if (m_ahead)
        m_ahead->document = nullptr;
}

void DocRenderRoute::onAheadRendered(TaskId taskId, const RenderResultParam& result)
{
    if (taskId > 0 && taskId == m_aheadTakenEarly) {
        m_aheadTakenEarly = 0; // handled when the open was
        return;
    }
    if (taskId != m_aheadTaskId || !m_aheadJoined) {
        // Nobody asked for it: a paused render kept for it is let go.
        if (result.image && result.completeness == 0)
            onCancelTask(-1, result.task);
        if (taskId == m_aheadTaskId)
            dropAhead();
        return;
    }
    RenderResultParam answer = result;
    answer.task.requestId = m_aheadJoin.requestId;
    answer.task.visibleRect = m_aheadJoin.visibleRect;
    answer.task.page = m_aheadJoin.page;
    forgetAhead();
    onRenderTaskFinished(taskId, answer);
}

void DocRenderRoute::documentTaken()
{
    // The view asked for another page or zoom than the render ahead, or asked nothing.
    if (m_aheadTaskId > 0 && !m_aheadJoined)
        dropAhead();
    // The first page's render goes first; the sizes follow it.
    const PDFDocument* document = m_controller.document();
    m_pageSizesWaiting = document && document->pageCount() > 1;
    if (m_pageSizesWaiting) {
        QTimer::singleShot(kPageSizeDelayMs, this, [this] {
            // A render came back: its paint starts the reading.
            if (!m_waitingForPaint)
                readPageSizes();
        });
    }
    takeEarlyAheadAnswer();
}

// The page in view was asked for before the layout, and may have come back while the window took
// the document: its answer is taken now from the render's own record, as the window's repaint,
// asked meanwhile, would otherwise be handled ahead of the queued answer and show the page blank
// first. The queued answer is let pass when it comes.
void DocRenderRoute::takeEarlyAheadAnswer()
{
    if (!m_ahead || !m_aheadJoined || m_aheadTaskId <= 0)
        return;
    RenderResultParam answer;
    if (!m_ahead->takeAnswer(m_aheadTaskId, answer))
        return;
    const TaskId taskId = m_aheadTaskId;
    onAheadRendered(taskId, answer);
    m_aheadTakenEarly = taskId;
}

// ---- page sizes -----------------------------------------------------------------------------

namespace {

// Calls `then` once, on the event loop's turn after the watched widget's next paint, or after
// `longestMs` when no paint comes (the widget hidden meanwhile).
class AfterNextPaint final : public QObject {
public:
    AfterNextPaint(QObject* owner, QWidget* widget, int longestMs, std::function<void()> then)
        : QObject(owner), m_widget(widget), m_then(std::move(then))
    {
        widget->installEventFilter(this);
        QTimer::singleShot(longestMs, this, [this] { fire(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint) {
            m_widget->removeEventFilter(this);
            // The paint itself goes first: this runs once it is done.
            QTimer::singleShot(0, this, [this] { fire(); });
        }
        return false;
    }

private:
    void fire()
    {
        if (!m_then)
            return;
        if (m_widget)
            m_widget->removeEventFilter(this);
        std::exchange(m_then, {})();
        deleteLater();
    }

    QPointer<QWidget> m_widget;
    std::function<void()> m_then;
};

} // namespace

// The size reading holds the engine for slices of 15 ms and takes a core: begun as the first
// render came back, it ran beside the paint that shows that render. It starts once the view has
// painted; a view that does not paint (a tab in the background) has the delayed start of
// documentTaken.
void DocRenderRoute::readPageSizesAfterPaint()
{
    const QSharedPointer<IDocumentView> view = m_controller.pageView();
    QWidget* viewport = view ? view->viewport() : nullptr;
    if (!viewport || !viewport->isVisible()) {
        readPageSizes();
        return;
    }
    if (!m_waitingForPaint)
        m_waitingForPaint = new AfterNextPaint(this, viewport, kPageSizeDelayMs, [this] { readPageSizes(); });
}

void DocRenderRoute::readPageSizes()
{
    PDFDocument* document = m_controller.document();
    if (!std::exchange(m_pageSizesWaiting, false) || !document)
        return;
    auto request = QSharedPointer<PageSizeReqParam>::create();
    request->document = document;
    m_controller.submitTask<PageSizeTask>(request, this, &DocRenderRoute::onPageSizesRead);
}

void DocRenderRoute::onPageSizesRead(const PageSizeRspParam& answer)
{
    PDFDocument* document = m_controller.document();
    if (!document || answer.document != document)
        return;
    if (answer.treeRead)
        emit pageSizesRead(answer.from, answer.next);
    if ((answer.treeRead && answer.next <= answer.from) || answer.next >= document->pageCount())
        return;
    auto request = QSharedPointer<PageSizeReqParam>::create();
    request->document = document;
    request->from = answer.next;
    m_controller.submitTask<PageSizeTask>(request, this, &DocRenderRoute::onPageSizesRead);
}

// ---- page unloading -------------------------------------------------------------------------

QList<int> DocRenderRoute::planTrim(QList<int> parsed, QPair<int, int> visible, QPair<int, int> shownElsewhere,
                                    int centre, int renderedPage, int pageCount, qint64 excess,
                                    const std::function<qint64(int)>& costOf)
{
    QList<int> plan;
    std::sort(parsed.begin(), parsed.end());
    const auto inside = [](int page, QPair<int, int> range) { return page >= range.first && page <= range.second; };
    while (plan.size() < MaxPagesTrimmed && excess > 0 && !parsed.isEmpty()) {
        const bool takeFirst = std::abs(parsed.last() - centre) < std::abs(parsed.first() - centre);
        const int candidate = takeFirst ? parsed.first() : parsed.last();
        if (inside(candidate, visible) || candidate == renderedPage)
            break;
        parsed.removeOne(candidate);
        if (candidate >= pageCount)
            break;
        if (inside(candidate, shownElsewhere))
            continue;
        plan.append(candidate);
        excess -= costOf ? costOf(candidate) : 0;
    }
    return plan;
}

namespace {
qint64 g_readerBudget = DocRenderRoute::ReaderMemoryBudget;
qint64 g_thumbnailBudget = DocRenderRoute::ThumbnailMemoryBudget;
} // namespace

qint64 DocRenderRoute::memoryBudget(int kind)
{
    return kind == 0 ? g_readerBudget : kind == 2 ? g_thumbnailBudget : 0;
}

void DocRenderRoute::setMemoryBudgets(qint64 reader, qint64 thumbnails)
{
    g_readerBudget = reader;
    g_thumbnailBudget = thumbnails;
}

bool DocRenderRoute::trimWindow(int kind, QPair<int, int>& visible, int& centre) const
{
    const auto view = m_controller.pageView();
    IDocumentView* base = view.data();
    if (!base)
        return false;
    if (kind == 0) {
        visible = base->visiblePageRange();
        centre = base->currentPage();
        return true;
    }
    const DocumentHost* host = m_controller.host();
    if (kind != 2 || !host || !host->thumbnailStripRange(visible))
        return false;
    centre = (visible.first + visible.second) / 2;
    return true;
}

QPair<int, int> DocRenderRoute::shownElsewhere(int kind) const
{
    QPair<int, int> shown(-1, -1);
    if (kind == 2) {
        const auto view = m_controller.pageView();
        if (view)
            shown = view->visiblePageRange();
    } else if (const DocumentHost* host = m_controller.host(); !host || !host->thumbnailStripRange(shown)) {
        shown = {-1, -1};
    }
    return shown;
}

void DocRenderRoute::trimParsedPages(const RenderResultParam& result)
{
    const int kind = result.task.renderKind;
    QPair<int, int> visible;
    int centre = 0;
    PDFDocument* document = m_controller.document();
    if (!document || !trimWindow(kind, visible, centre))
        return;
    // Most documents stay under the budget: then no page is asked, and the engine is not taken.
    if (document->engineParsedMemory() <= memoryBudget(kind))
        return;
    const int pageCount = m_controller.pageView()->pageCount();
    // A task may hold the engine for a page or more (a parse, a page of a search, a slice of the
    // size reading): this thread does not wait behind it but trims in the worker's next pause.
    EngineLock locker(EngineLock::TryOnly);
    if (!locker.ownsLock()) {
        queueTrim(result, false);
        return;
    }
    const QList<int> parsed = document->parsedPageIndexes();
    qint64 excess = -memoryBudget(kind);
    for (int index : parsed)
        excess += document->page(index)->memoryCost();
    if (excess <= 0)
        return;
    const auto costOf = [document](int index) { return document->page(index)->memoryCost(); };
    const QList<int> plan = planTrim(parsed, visible, shownElsewhere(kind), centre, result.task.pageIndex, pageCount,
                                     excess, costOf);
    if (!plan.isEmpty()) {
        QStringList pages;
        for (int index : plan)
            pages << QString::number(index + 1);
        qInfo().noquote() << QStringLiteral("unloading pages %1 (%2): parsed pages hold %3 bytes, budget %4")
                                 .arg(pages.join(QLatin1Char(',')), kind == 2 ? QStringLiteral("thumbnails")
                                                                              : QStringLiteral("page view"))
                                 .arg(excess + memoryBudget(kind))
                                 .arg(memoryBudget(kind));
    }
    // Still held: each unload takes it again without a wait.
    for (int index : plan) {
        excess -= costOf(index);
        unloadPage(index, kind);
    }
    // Renders that came while the engine was busy left more than one trim's worth.
    if (plan.size() >= MaxPagesTrimmed && excess > 0)
        queueTrim(result, true);
}

void DocRenderRoute::queueTrim(const RenderResultParam& result, bool soon)
{
    // The request only: the image may wrap engine memory.
    const RenderTaskParam task = result.task;
    m_trimRetry = RenderResultParam();
    m_trimRetry.task = task;
    if (std::exchange(m_trimRetryQueued, true))
        return;
    const auto again = [this] {
        m_trimRetryQueued = false;
        const RenderResultParam last = m_trimRetry;
        trimParsedPages(last);
    };
    // Soon: at once if the engine is free, otherwise it asks for the worker's next pause.
    if (soon)
        QTimer::singleShot(0, this, again);
    else
        EngineLock::askTurn(this, again);
}

void DocRenderRoute::unloadPage(int pageIndex, int kind)
{
    if (m_renderManager) {
        if (kind == 2)
            m_renderManager->clearThumbnailCache(pageIndex);
        else
            m_renderManager->clearReaderCache(pageIndex);
    }
    PDFPage* wrapper = m_controller.page(pageIndex);
    if (!wrapper)
        return;
    EngineLock locker;
    if (IPage* engine = wrapper->loadedEnginePage())
        m_controller.document()->removePageRenderStates(engine->handle());
    // The page items hold the page's pointers: only the view may replace it.
    if (DocumentHost* host = m_controller.host(); host && host->pageView())
        host->reloadPage(pageIndex, true);
}

// ---- edited pages ---------------------------------------------------------------------------

void DocRenderRoute::prepareEditedPage(int pageIndex)
{
    // Queued once the edit's own step is over, behind the caret tasks it asked for.
    if (m_pagesToPrepare.isEmpty())
        QMetaObject::invokeMethod(this, &DocRenderRoute::queuePagePreparations, Qt::QueuedConnection);
    if (!m_pagesToPrepare.contains(pageIndex))
        m_pagesToPrepare.append(pageIndex);
}

void DocRenderRoute::queuePagePreparations()
{
    const QList<int> pages = std::exchange(m_pagesToPrepare, {});
    const QList<TaskId> pending = m_controller.pendingTaskIds();
    for (int pageIndex : pages) {
        PDFPage* wrapper = m_controller.page(pageIndex);
        IPage* engine = wrapper ? wrapper->loadedEnginePage() : nullptr;
        if (!engine)
            continue;
        const quint64 handle = engine->handle();
        bool waiting = false;
        for (auto it = m_pagePreparations.cbegin(); it != m_pagePreparations.cend() && !waiting; ++it)
            waiting = it.value()->pageHandle == handle && !it.value()->started.load() && pending.contains(it.key());
        if (waiting)
            continue; // that one writes back this edit too
        auto request = QSharedPointer<PagePrepareReqParam>::create();
        request->document = m_controller.documentToken();
        request->pageIndex = pageIndex;
        request->pageHandle = handle;
        auto task = AbstractTask::wrap(new PagePrepareTask(request));
        connect(task.data(), &AbstractTask::finished, this, [this](TaskId id) { m_pagePreparations.remove(id); });
        const TaskId id = m_controller.addTask(task, TaskManager::Priority::Idle);
        if (id >= 0)
            m_pagePreparations.insert(id, request);
    }
}

int DocRenderRoute::waitingPagePreparations() const
{
    const QList<TaskId> pending = m_controller.pendingTaskIds();
    int waiting = int(m_pagesToPrepare.size());
    for (auto it = m_pagePreparations.cbegin(); it != m_pagePreparations.cend(); ++it)
        waiting += !it.value()->started.load() && pending.contains(it.key()) ? 1 : 0;
    return waiting;
}

void DocRenderRoute::cancelPagePreparations()
{
    m_pagesToPrepare.clear();
    const auto preparations = std::exchange(m_pagePreparations, {});
    for (auto it = preparations.cbegin(); it != preparations.cend(); ++it) {
        if (!it.value()->started.load())
            m_controller.cancelTask(it.key(), false);
    }
}
