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

DocBusinessController::DocBusinessController(QObject* parent) : QObject(parent)
{
    m_signalCenter.reset(new SignalCenter());
    m_messageCenter.reset(new MessageCenter());
    // The stack is a child of the controller; the shared pointer must not delete it twice.
    m_undoStack = QSharedPointer<QUndoStack>(new QUndoStack(this), [](QUndoStack* stack) { stack->deleteLater(); });
    connect(m_undoStack.data(), &QUndoStack::canUndoChanged, m_signalCenter.data(), &SignalCenter::docModify);
    connect(m_undoStack.data(), &QUndoStack::indexChanged, this, &DocBusinessController::onUndoStackIndexChanged);
    connect(m_signalCenter.data(), &SignalCenter::needParsePages, this, &DocBusinessController::onNeedParsePages,
            Qt::QueuedConnection);
    if (appConfig* preferences = PDFClientConfig::instance()->preferences)
        connect(preferences, &appConfig::ToUpdatePreferParam, this, &DocBusinessController::onUpdatePreferParam);
    connect(&m_autoSaveTimer, &QTimer::timeout, this, &DocBusinessController::onAutoSave);
    // The cloud drive's tab bindings and the read and comment modes connect here.
    DocControllerServices::instance().controllerMade(*this);
    onUpdatePreferParam();
}

DocBusinessController::~DocBusinessController()
{
    // Queued tasks point at this controller: none may outlive it.
    if (m_closeState == CloseState::Open && (m_document || !pendingTaskIds().isEmpty() || m_renderManager))
        closeDocument();
    if (m_closeState == CloseState::Closing)
        finishCloseNow();
}

void DocBusinessController::setTabPage(DocTabPage* tabPage)
{
    m_tabPage = tabPage;
    const auto view = documentView();
    bindRenderManager(
        view ? QSharedPointer<RenderManager>::create(DocControllerServices::instance().viewBase(view.data()))
             : QSharedPointer<RenderManager>());
}

void DocBusinessController::bindRenderManager(const QSharedPointer<RenderManager>& manager)
{
    if (m_renderManager)
        m_renderManager->quit();
    m_renderManager = manager;
    if (!manager)
        return;
    connect(manager.data(), &RenderManager::addRenderTask, this, &DocBusinessController::onAddRenderTask);
    connect(manager.data(), &RenderManager::cancelTask, this, &DocBusinessController::onCancelTask);
    connect(this, &DocBusinessController::addTaskFinish, manager.data(), &RenderManager::onAddTaskId);
    connect(this, &DocBusinessController::renderFinished, manager.data(), &RenderManager::onRenderFinished);
}

QSharedPointer<DocumentView> DocBusinessController::documentView() const
{
    return DocControllerServices::instance().documentView(m_tabPage);
}

DocumentInfo DocBusinessController::documentInfo() const
{
    return document() ? m_document->documentInfo() : DocumentInfo();
}

PDFPage* DocBusinessController::page(int index) const
{
    return document() ? m_document->page(index) : nullptr;
}

IPage* DocBusinessController::enginePage(int index) const
{
    PDFPage* wrapper = page(index);
    return wrapper ? wrapper->enginePage() : nullptr;
}

bool DocBusinessController::isScannedDocument() const
{
    if (!document())
        return false;
    EngineLock locker;
    return m_document->isScannedDocument();
}

bool DocBusinessController::isBlankDocument() const
{
    DocTraits traits(const_cast<DocBusinessController*>(this));
    traits.setDocument(document());
    return traits.isBlank();
}

void DocBusinessController::checkScanned()
{
    if (!document())
        return;
    auto request = QSharedPointer<DocScannedReqParam>::create();
    request->document = m_document;
    submitTask<DocScannedTask>(request, &DocBusinessController::scannedChecked);
}

bool DocBusinessController::isModified() const
{
    return (m_undoStack && m_undoStack->canUndo()) || m_modifiedWithoutUndo;
}

void DocBusinessController::setModified(bool modified)
{
    m_modifiedWithoutUndo = modified;
    if (m_signalCenter)
        emit m_signalCenter->docNoUndoModify(modified);
}

bool DocBusinessController::isTemporaryDocument() const
{
    const QString path = documentInfo().path();
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return path.contains(appData + QStringLiteral("/ocrTemp/")) || path.contains(appData + QStringLiteral("/temp/"));
}

// ---- tasks ----------------------------------------------------------------------------------

int DocBusinessController::addTask(const QSharedPointer<AbstractTask>& task, TaskManager::Priority priority)
{
    // Nothing new once the close has begun.
    if (m_closeState != CloseState::Open)
        return -1;
    connect(task.data(), &AbstractTask::finished, this, &DocBusinessController::onTaskEnded);
    const auto tasks = TaskManager::instance();
    if (!tasks)
        return -1; // the queue is gone once the program shuts down
    QMutexLocker locker(&m_taskIdsLock);
    const int id = tasks->addTask(task, priority);
    m_pendingTaskIds.append(id);
    return id;
}

void DocBusinessController::prepareEditedPage(int pageIndex)
{
    // Queued once the edit's own step is over, behind the caret tasks it asked for.
    if (m_pagesToPrepare.isEmpty())
        QMetaObject::invokeMethod(this, &DocBusinessController::queuePagePreparations, Qt::QueuedConnection);
    if (!m_pagesToPrepare.contains(pageIndex))
        m_pagesToPrepare.append(pageIndex);
}

void DocBusinessController::queuePagePreparations()
{
    const QList<int> pages = std::exchange(m_pagesToPrepare, {});
    const QList<int> pending = pendingTaskIds();
    for (int pageIndex : pages) {
        PDFPage* wrapper = page(pageIndex);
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
        request->document = m_token;
        request->pageIndex = pageIndex;
        request->pageHandle = handle;
        auto task = AbstractTask::wrap(new PagePrepareTask(request));
        connect(task.data(), &AbstractTask::finished, this, [this](int id) { m_pagePreparations.remove(id); });
        const int id = addTask(task, TaskManager::Priority::Idle);
        if (id >= 0)
            m_pagePreparations.insert(id, request);
    }
}

int DocBusinessController::waitingPagePreparations() const
{
    const QList<int> pending = pendingTaskIds();
    int waiting = int(m_pagesToPrepare.size());
    for (auto it = m_pagePreparations.cbegin(); it != m_pagePreparations.cend(); ++it)
        waiting += !it.value()->started.load() && pending.contains(it.key()) ? 1 : 0;
    return waiting;
}

void DocBusinessController::cancelPagePreparations()
{
    m_pagesToPrepare.clear();
    const auto preparations = std::exchange(m_pagePreparations, {});
    for (auto it = preparations.cbegin(); it != preparations.cend(); ++it) {
        if (!it.value()->started.load())
            cancelTask(it.key(), false);
    }
}

QList<int> DocBusinessController::pendingTaskIds() const
{
    QMutexLocker locker(&m_taskIdsLock);
    return m_pendingTaskIds;
}

void DocBusinessController::onTaskEnded(int id)
{
    {
        QMutexLocker locker(&m_taskIdsLock);
        m_pendingTaskIds.removeOne(id);
    }
    if (!m_closeWaits.removeOne(id))
        return;
    emit waitTaskFinish();
    if (m_closeWaits.isEmpty() && m_closeState == CloseState::Closing)
        finishClose();
}

void DocBusinessController::cancelTask(int id, bool wait)
{
    {
        QMutexLocker locker(&m_taskIdsLock);
        m_pendingTaskIds.removeOne(id);
    }
    bool running = false;
    if (const auto tasks = TaskManager::instance())
        tasks->cancelTask(id, running);
    if (!running) {
        emit taskDropped(id);
        return;
    }
    if (wait && !m_closeWaits.contains(id))
        m_closeWaits.append(id);
}

// ---- opening --------------------------------------------------------------------------------

void DocBusinessController::onOpenFile(QString filePath, QString pwd)
{
    auto request = QSharedPointer<DocOpenReqParam>::create();
    request->path = filePath;
    request->password = pwd;
    request->token = m_token;
    FirstPagePlan plan = std::exchange(m_firstPagePlan, {});
    if (plan && !m_document) {
        request->ahead = QSharedPointer<FirstPageAhead>::create();
        request->ahead->plan = std::move(plan);
    }
    // Not through submitTask: an answer that comes while the document closes still has its
    // document to free.
    auto task = AbstractTask::wrap(new DocOpenTask(request));
    connect(static_cast<DocOpenTask*>(task.data()), &DocOpenTask::finishTask, this,
            &DocBusinessController::onOpenFinished);
    if (addTask(task) <= 0 || !request->ahead)
        return;
    // Queued right behind the open, so the worker goes on to the page without waiting for this
    // thread to take the document and lay it out.
    dropAhead();
    auto render = QSharedPointer<PageRenderReqParam>::create();
    render->document = m_token;
    render->ahead = request->ahead;
    m_ahead = request->ahead;
    m_aheadTaskId = submitRender(render, &DocBusinessController::onAheadRendered);
}

void DocBusinessController::dropAhead()
{
    const int id = forgetAhead();
    if (id > 0)
        cancelTask(id, false);
}

int DocBusinessController::forgetAhead()
{
    m_ahead.reset();
    m_aheadJoined = false;
    return std::exchange(m_aheadTaskId, 0);
}

void DocBusinessController::onAheadRendered(int taskId, const RenderResultParam& result)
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

void DocBusinessController::onOpenFinished(const DocOpenRspParam& param)
{
    StartupTrace::mark("openHandled");
    if (param.elapsedMs >= 0)
        GaDealer::instance()->sendEvent(QStringLiteral("Performance"), QStringLiteral("OpenTime"),
                                        QString::number(param.elapsedMs));
    if (m_closeState != CloseState::Open) {
        // The tab went while the file was opened: nobody takes it.
        discardOpenedDocument(param);
        return;
    }
    if (param.result != 0 || !param.document) {
        if (param.request.ahead && param.request.ahead == m_ahead)
            dropAhead();
        emit openFileFinish(param);
        return;
    }
    if (m_document) {
        // A second open on the same controller: keep the first document, free the new one.
        if (param.request.ahead && param.request.ahead == m_ahead)
            dropAhead();
        discardOpenedDocument(param);
        return;
    }
    // Not under the engine mutex: tasks find the document through the token the open filled.
    // Waiting for the mutex here would wait for the render ahead.
    m_document = param.document;
    recordOpenedFile(documentInfo().path());
    emit openFileFinish(param);
    // The view asked for another page or zoom than the render ahead, or asked nothing.
    if (m_aheadTaskId > 0 && !m_aheadJoined)
        dropAhead();
    // The first page's render goes first; the sizes follow it.
    m_pageSizesWaiting = m_document && m_document->pageCount() > 1;
    if (m_pageSizesWaiting)
        QTimer::singleShot(kPageSizeDelayMs, this, &DocBusinessController::readPageSizes);
    takeEarlyAheadAnswer();
    emit openHandled();
}

// The page in view was asked for before the layout, and may have come back while the window took
// the document: its answer is taken now from the render's own record, as the window's repaint,
// asked meanwhile, would otherwise be handled ahead of the queued answer and show the page blank
// first. The queued answer is let pass when it comes.
void DocBusinessController::takeEarlyAheadAnswer()
{
    if (!m_ahead || !m_aheadJoined || m_aheadTaskId <= 0)
        return;
    RenderResultParam answer;
    if (!m_ahead->takeAnswer(m_aheadTaskId, answer))
        return;
    const int taskId = m_aheadTaskId;
    onAheadRendered(taskId, answer);
    m_aheadTakenEarly = taskId;
}

void DocBusinessController::discardOpenedDocument(const DocOpenRspParam& param)
{
    if (!param.document)
        return;
    EngineLock locker;
    if (param.request.ahead)
        param.request.ahead->document = nullptr;
    if (DocumentRegistry::document(m_token) == param.document)
        DocumentRegistry::empty(m_token);
    param.document->close();
    delete param.document;
}

void DocBusinessController::readPageSizes()
{
    if (!std::exchange(m_pageSizesWaiting, false) || !m_document)
        return;
    auto request = QSharedPointer<PageSizeReqParam>::create();
    request->document = m_document;
    submitTask<PageSizeTask>(request, &DocBusinessController::onPageSizesRead);
}

void DocBusinessController::onPageSizesRead(const PageSizeRspParam& answer)
{
    if (!m_document || answer.document != m_document)
        return;
    if (answer.treeRead)
        emit pageSizesRead(answer.from, answer.next);
    if ((answer.treeRead && answer.next <= answer.from) || answer.next >= m_document->pageCount())
        return;
    auto request = QSharedPointer<PageSizeReqParam>::create();
    request->document = m_document;
    request->from = answer.next;
    submitTask<PageSizeTask>(request, &DocBusinessController::onPageSizesRead);
}

void DocBusinessController::recordOpenedFile(const QString& path)
{
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (path.contains(appData + QStringLiteral("/ocrTemp/")))
        return;
    const DocControllerServices& services = DocControllerServices::instance();
    if (services.isCloudCachePath(path)) {
        m_cloudFileId = services.cloudFileIdFromPath(path);
        services.cloudFileOpened(m_cloudFileId);
        return;
    }
    // The history file is rewritten on every change: that waits until the first page is on
    // screen, or until the document closes, whichever comes first.
    m_historyPath = path;
    QTimer::singleShot(kHistoryDelayMs, this, [this] { writeHistoryRecord(); });
}

void DocBusinessController::writeHistoryRecord()
{
    const QString path = std::exchange(m_historyPath, QString());
    HistoryConfig* history = PDFClientConfig::instance()->history;
    if (path.isEmpty() || !history || !m_document)
        return;
    const bool known = history->contains(path);
    PdfConfigPtr record = known ? history->updateHistory(path, PdfHistoryConfig::OpenTimeMask) : PdfConfigPtr::create();
    *record->docInfo = documentInfo();
    record->coverImagePath = HistoryConfig::coverImagePath(RenderUtil::hashFilePath(path));
    record->openTime = QDateTime::currentDateTime();
    record->writeMask = known ? (record->writeMask | PdfHistoryConfig::OpenedMask) : PdfHistoryConfig::OpenedMask;
    record->fileFlags = known ? (record->fileFlags | PdfHistoryConfig::Recent) : PdfHistoryConfig::Recent;
    if (record->docInfo->lockState().isNull())
        record->docInfo->setLockState(QStringLiteral("UNLOCKED"));
    history->addHistory(record);
}

void DocBusinessController::saveReadingPosition(const ViewState& state)
{
    HistoryConfig* history = PDFClientConfig::instance()->history;
    if (!m_document || !history)
        return;
    // The opening's own record may still wait for its timer; the view keys go on top of it.
    writeHistoryRecord();
    const PdfConfigPtr record = history->history(documentInfo().path());
    record->viewType = state.viewType;
    record->fitViewType = state.fitType;
    record->pageIndex = state.currentPage;
    record->scale = state.scale;
    record->viewRect = state.viewRect;
    record->writeMask = PdfHistoryConfig::ViewMask | PdfHistoryConfig::NaviViewMask;
    history->saveHistory(record);
}

// ---- saving ---------------------------------------------------------------------------------

void DocBusinessController::onUndoStackIndexChanged(int idx)
{
    OVD_LogPrint("DocBusinessController::onUndoStackIndexChanged", 1102,
                 QStringLiteral("Current stack index:%1").arg(idx).toUtf8().constData());
}

// ---- text pages -----------------------------------------------------------------------------

LoadedTextPages::~LoadedTextPages()
{
    if (m_pages.isEmpty())
        return;
    EngineLock locker;
    for (ITextPage* page : std::as_const(m_pages))
        page->release();
}

// ---- closing --------------------------------------------------------------------------------

void DocBusinessController::closeDocument()
{
    if (m_closeState != CloseState::Open)
        return;
    const QString path = documentInfo().path();
    qInfo().noquote() << "close file:" << path;
    writeHistoryRecord();
    // No new renders: the manager cancels what it has out (onCancelTask) and stops asking.
    if (m_renderManager)
        m_renderManager->quit();
    if (m_undoStack)
        m_undoStack->clear();
    dropPermissionRequests();
    m_selectionTaskIds.clear();
    m_pagesToPrepare.clear();
    m_pagePreparations.clear();
    m_autoSaveTimer.stop();
    // From here on no task is added, no result reaches a slot and the document is nobody's.
    m_closeState = CloseState::Closing;
    m_closingPath = path;
    for (int id : pendingTaskIds())
        cancelTask(id, true);
    if (m_renderManager) {
        m_renderManager->clearCache();
        m_renderManager.reset();
    }
    dropModes();
    m_tabPage = nullptr;
    m_signalCenter.reset();
    m_messageCenter.reset();
    m_undoStack.reset();
    if (m_closeWaits.isEmpty()) {
        finishClose();
        return;
    }
    // The engine document goes once the worker reports the end of the tasks still running; the
    // controller stays for that (when shared), and a quit does not wait for the next event.
    m_selfWhileClosing = sharedFromThis();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &DocBusinessController::finishCloseNow);
}

void DocBusinessController::finishCloseNow()
{
    if (m_closeState != CloseState::Closing)
        return;
    if (const auto tasks = TaskManager::instance()) {
        for (int id : std::as_const(m_closeWaits))
            tasks->waitUntilEnded(id, kCloseWaitMs);
    }
    m_closeWaits.clear();
    finishClose();
}

void DocBusinessController::finishClose()
{
    if (m_closeState != CloseState::Closing)
        return;
    m_closeState = CloseState::Closed;
    const QString path = std::exchange(m_closingPath, QString());
    if (m_document) {
        const bool ownCopy = m_document->workingCopyWritten();
        const bool changedOnDisk = !m_document->fileUnchangedOnDisk();
        const QString workingCopy = tempCopyPath(path, WorkingCopyPrefix);
        {
            // Task bodies hold this lock: a task that outlived its cancel finishes first. Paused
            // renders and text pages hold engine pages, so they go before the document.
            EngineLock locker;
            DocumentRegistry::empty(m_token);
            m_document->clearRenderStates();
            releaseTextPages();
            if (m_ahead)
                m_ahead->document = nullptr;
            m_document->close();
            delete m_document;
            m_document = nullptr;
        }
        if (QFile::exists(workingCopy)) {
            if (m_cloudBound)
                QFile::remove(workingCopy);
            else if (ownCopy)
                replaceWithWorkingCopy(path, workingCopy, changedOnDisk);
            // A copy this run did not write (an earlier crash) waits for the user's recovery choice.
        }
        if (m_autoSaveCopyWritten && !m_keepAutoSaveCopy)
            QFile::remove(tempCopyPath(path, AutoSaveCopyPrefix));
        bool isCopy = false;
        resolveTempCopyPath(path, &isCopy);
        if (isCopy)
            qInfo().noquote() << "remove temp file:" << path << QFile::remove(path);
    }
    // An open whose answer never came may have filled it.
    DocumentRegistry::empty(m_token);
    forgetAhead();
    emit documentClosed();
    // Let go of itself once this call is over.
    if (auto self = std::move(m_selfWhileClosing))
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self] {}, Qt::QueuedConnection);
}
