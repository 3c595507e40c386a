#include "engine/DocBusinessController.h"

#include "app/CoreHelpers.h"
#include "app/FileReplace.h"
#include "app/Framework.h"
#include "app/GaDealer.h"
#include "app/HistoryConfig.h"
#include "app/MessageCenter.h"
#include "app/NotifyMsg.h"
#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/StartupTrace.h"
#include "app/TempCopyRegistry.h"
#include "app/ToolUtil.h"
#include "app/ViewState.h"
#include "app/appConfig.h"
#include "dunmoor/IDocumentView.h"
#include "dunmoor/RenderManager.h"
#include "dunmoor/RenderUtil.h"
#include "engine/DocControllerServices.h"
#include "engine/DocFindAnnotationTask.h"
#include "engine/DocOpenTask.h"
#include "engine/DocSaveAsTask.h"
#include "engine/DocSaveTask.h"
#include "engine/DocScannedTask.h"
#include "engine/DocSelectTask.h"
#include "engine/DocTraits.h"
#include "engine/EngineLock.h"
#include "engine/GetPermissionTask.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "engine/PagePrintTask.h"
#include "engine/PageRenderTask.h"
#include "engine/PageSizeTask.h"
#include "engine/PrintService.h"
#include "engine/TaskManager.h"
#include "ravelith/Ravelith.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUndoStack>

#include <algorithm>
#include <cstdlib>

void DocBusinessController::setRenderState(quint64 pageHandle, int kind, const RenderState& state)
{
    if (m_document)
        m_document->setRenderState(pageHandle, kind, state);
}

bool DocBusinessController::keepRenderState(quint64 pageHandle, int kind, const RenderState& state,
                                            const ovd::TaskReqParam& request)
{
    return m_document && m_document->keepRenderState(pageHandle, kind, state, request);
}

bool DocBusinessController::renderState(quint64 pageHandle, int kind, RenderState& state) const
{
    return m_document && m_document->renderState(pageHandle, kind, state);
}

void DocBusinessController::removeRenderState(quint64 pageHandle, int kind)
{
    if (m_document)
        m_document->removeRenderState(pageHandle, kind);
}

void DocBusinessController::removePageRenderStates(quint64 pageHandle)
{
    if (m_document)
        m_document->removePageRenderStates(pageHandle);
}

void DocBusinessController::clearRenderStates()
{
    if (m_document)
        m_document->clearRenderStates();
}

int DocBusinessController::renderStateCount() const
{
    return m_document ? m_document->renderStateCount() : 0;
}

void DocBusinessController::onAddRenderTask(RenderTaskParam param)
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
    request->document = m_token;
    const int id = submitRender(request, &DocBusinessController::onRenderTaskFinished);
    emit addTaskFinish(id, param);
}

int DocBusinessController::submitRender(const QSharedPointer<PageRenderReqParam>& request,
                                        void (DocBusinessController::*slot)(int, const RenderResultParam&))
{
    auto task = AbstractTask::wrap(new PageRenderTask(request));
    auto* render = static_cast<PageRenderTask*>(task.data());
    connect(render, &PageRenderTask::finishTask, this, [this, slot](int taskId, const RenderResultParam& result) {
        if (m_closeState == CloseState::Open)
            (this->*slot)(taskId, result);
    });
    // The usage event goes out from here, not from the worker.
    connect(render, &PageRenderTask::renderTimed, this, [](qint64 elapsedMs) {
        GaDealer::instance()->sendEvent(QStringLiteral("Performance"), QStringLiteral("RenderingTime"),
                                        QString::number(elapsedMs));
    });
    return addTask(task);
}

void DocBusinessController::onRenderTaskFinished(int taskId, const RenderResultParam& result)
{
    emit renderFinished(taskId, result);
    // A page rendered before the size reading reached it shows its real size at once.
    if (const PDFPage* wrapper = page(result.task.pageIndex); wrapper && !wrapper->sizeKnown())
        emit pageSizesRead(result.task.pageIndex, result.task.pageIndex + 1);
    // Trimming takes the engine lock on this thread: before the size reading holds it for a slice.
    // An area render draws a page that is parsed already: nothing new to trim, and the walk over
    // every page would only hold up the repaint of the edit.
    if (result.task.trim && !result.task.editArea)
        trimParsedPages(result);
    if (m_pageSizesWaiting)
        readPageSizes();
}

void DocBusinessController::onCancelTask(int taskId, RenderTaskParam param)
{
    if (taskId > 0 && taskId == m_aheadTaskId)
        dropAhead();
    else if (taskId > 0)
        cancelTask(taskId, false);
    PDFPage* wrapper = page(param.pageIndex);
    if (IPage* engine = wrapper ? wrapper->loadedEnginePage() : nullptr)
        removeRenderState(engine->handle(), param.renderKind);
}

QList<int> DocBusinessController::planTrim(QList<int> parsed, QPair<int, int> visible, int centre, int renderedPage,
                                           int pageCount, qint64 excess, const std::function<qint64(int)>& costOf)
{
    QList<int> plan;
    std::sort(parsed.begin(), parsed.end());
    for (int pass = 0; pass < MaxPagesTrimmed && excess > 0 && !parsed.isEmpty(); ++pass) {
        const bool takeFirst = std::abs(parsed.last() - centre) < std::abs(parsed.first() - centre);
        const int candidate = takeFirst ? parsed.first() : parsed.last();
        if ((candidate >= visible.first && candidate <= visible.second) || candidate == renderedPage)
            break;
        parsed.removeOne(candidate);
        if (candidate >= pageCount)
            break;
        plan.append(candidate);
        excess -= costOf ? costOf(candidate) : 0;
    }
    return plan;
}

bool DocBusinessController::trimWindow(int kind, QPair<int, int>& visible, int& centre) const
{
    const auto view = documentView();
    IDocumentView* base = view ? DocControllerServices::instance().viewBase(view.data()) : nullptr;
    if (!base)
        return false;
    if (kind == 0) {
        visible = base->visiblePageRange();
        centre = base->currentPage();
        return true;
    }
    // The thumbnail strip is not built yet: a strip that is not there counts as hidden.
    return false;
}

void DocBusinessController::trimParsedPages(const RenderResultParam& result)
{
    const int kind = result.task.renderKind;
    QPair<int, int> visible;
    int centre = 0;
    if (!m_document || !trimWindow(kind, visible, centre))
        return;
    const int pageCount = DocControllerServices::instance().viewBase(documentView().data())->pageCount();
    // A task may hold the engine for a page or more (a parse, a page of a search, a slice of the
    // size reading): this thread does not wait behind it but trims in the worker's next pause.
    EngineLock locker(EngineLock::TryOnly);
    if (!locker.ownsLock()) {
        queueTrim(result, false);
        return;
    }
    const QList<int> parsed = m_document->parsedPageIndexes();
    const qint64 excess = parsed.size() - (kind == 0 ? ReaderPagesBudget : ThumbnailPagesBudget);
    if (excess <= 0)
        return;
    const QList<int> plan =
        planTrim(parsed, visible, centre, result.task.pageIndex, pageCount, excess, [](int) { return qint64(1); });
    // Still held: each unload takes it again without a wait.
    for (int index : plan)
        unloadPage(index, kind);
    // Renders that came while the engine was busy left more than one trim's worth.
    if (plan.size() >= MaxPagesTrimmed && excess > plan.size())
        queueTrim(result, true);
}

void DocBusinessController::queueTrim(const RenderResultParam& result, bool soon)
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

void DocBusinessController::unloadPage(int pageIndex, int kind)
{
    if (m_renderManager) {
        if (kind == 2)
            m_renderManager->clearThumbnailCache(pageIndex);
        else
            m_renderManager->clearReaderCache(pageIndex);
    }
    PDFPage* wrapper = page(pageIndex);
    if (!wrapper)
        return;
    EngineLock locker;
    if (IPage* engine = wrapper->loadedEnginePage())
        removePageRenderStates(engine->handle());
    reloadViewPage(pageIndex);
}

void DocBusinessController::reloadViewPage(int pageIndex)
{
    // The page items hold the page's pointers: only the view may replace it.
    if (const auto view = documentView())
        DocControllerServices::instance().reloadViewPage(*view, pageIndex, true);
}
