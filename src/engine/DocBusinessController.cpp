#include "engine/DocBusinessController.h"

#include "annot/AnnotModeManager.h"
#include "annot/ReadModeManager.h"
#include "app/CoreHelpers.h"
#include "app/FileReplace.h"
#include "app/EngineMutexLocker.h"
#include "app/Framework.h"
#include "app/GaDealer.h"
#include "app/HistoryConfig.h"
#include "app/MessageCenter.h"
#include "app/NotifyMsg.h"
#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/TempCopyRegistry.h"
#include "app/ToolUtil.h"
#include "app/ViewState.h"
#include "app/appConfig.h"
#include "cloud/CloudManager.h"
#include "doctab/DocTabPage.h"
#include "doctab/RightStackedView.h"
#include "dunmoor/RenderManager.h"
#include "dunmoor/RenderUtil.h"
#include "engine/DocFindAnnotationTask.h"
#include "engine/DocOpenTask.h"
#include "engine/DocSaveAsTask.h"
#include "engine/DocSaveTask.h"
#include "engine/DocScannedTask.h"
#include "engine/DocSelectTask.h"
#include "engine/DocTraits.h"
#include "engine/GetPermissionTask.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "engine/PagePrintTask.h"
#include "engine/PageRenderTask.h"
#include "engine/PageSizeTask.h"
#include "engine/PrintService.h"
#include "engine/TaskManager.h"
#include "pages/CropModeManager.h"
#include "pages/SearchModeManager.h"
#include "ravelith/Ravelith.h"
#include "view/DocumentView.h"
#include "view/EditModeManager.h"
#include "view/PageItem.h"
#include "widgets/CheckPermissionWidget.h"
#include "widgets/DialogMgr.h"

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
    auto cloud = CloudManager::instance();
    connect(cloud.get(), &CloudManager::bindTabFile, this, &DocBusinessController::onBindTabFile);
    connect(cloud.get(), &CloudManager::unbindTabFile, this, &DocBusinessController::onUnbindTabFile);
    connect(m_signalCenter.data(), &SignalCenter::needParsePages, this, &DocBusinessController::onNeedParsePages,
            Qt::QueuedConnection);
    if (appConfig* preferences = PDFClientConfig::instance()->preferences)
        connect(preferences, &appConfig::ToUpdatePreferParam, this, &DocBusinessController::onUpdatePreferParam);
    connect(&m_autoSaveTimer, &QTimer::timeout, this, &DocBusinessController::onAutoSave);
    connectModes();
    onUpdatePreferParam();
}

void DocBusinessController::connectModes()
{
    auto read = modeManager(0).staticCast<ReadModeManager>();
    auto comment = modeManager(1).staticCast<ReadModeManager>();
    connect(read.data(), &ReadModeManager::toSynchronizeData, comment.data(), &ReadModeManager::onSynchronizeData);
    connect(this, &DocBusinessController::ToSelectFinishedToRead, read.data(), &ReadModeManager::onSelectFinished);
    connect(this, &DocBusinessController::ToShowCharsItemHover, read.data(), &ReadModeManager::onShowCharsHover);
    connect(this, &DocBusinessController::ToSelectFinishedToAnnot, comment.data(), &ReadModeManager::onSelectFinished);
}

DocBusinessController::~DocBusinessController()
{
    // Queued tasks point at this controller: none may outlive it.
    if (m_document || !pendingTaskIds().isEmpty() || m_renderManager)
        closeDocument();
}

void DocBusinessController::setTabPage(DocTabPage* tabPage)
{
    m_tabPage = tabPage;
    const auto view = documentView();
    bindRenderManager(view ? QSharedPointer<RenderManager>::create(view.data()) : QSharedPointer<RenderManager>());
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
    return m_tabPage ? m_tabPage->documentView() : QSharedPointer<DocumentView>();
}

DocumentInfo DocBusinessController::documentInfo() const
{
    return m_document ? m_document->documentInfo() : DocumentInfo();
}

PDFPage* DocBusinessController::page(int index) const
{
    return m_document ? m_document->page(index) : nullptr;
}

IPage* DocBusinessController::enginePage(int index) const
{
    PDFPage* wrapper = page(index);
    return wrapper ? wrapper->enginePage() : nullptr;
}

bool DocBusinessController::isScannedDocument() const
{
    if (!m_document)
        return false;
    EngineMutexLocker locker;
    return m_document->isScannedDocument();
}

bool DocBusinessController::isBlankDocument() const
{
    DocTraits traits(const_cast<DocBusinessController*>(this));
    traits.setDocument(m_document);
    return traits.isBlank();
}

void DocBusinessController::checkScanned()
{
    if (!m_document)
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
    connect(task.data(), &AbstractTask::finished, this, [this](int id) {
        {
            QMutexLocker locker(&m_taskIdsLock);
            m_pendingTaskIds.removeOne(id);
        }
        if (id == m_waitedTaskId) {
            m_waitedTaskId = -1;
            emit waitTaskFinish();
        }
    });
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
        request->controller = this;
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
    if (!wait)
        return;
    m_waitedTaskId = id;
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(this, &DocBusinessController::waitTaskFinish, &loop, &QEventLoop::quit);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(5000);
    if (const auto tasks = TaskManager::instance(); tasks && tasks->isRunning(id))
        loop.exec();
}

// ---- opening --------------------------------------------------------------------------------

void DocBusinessController::onOpenFile(QString filePath, QString pwd)
{
    auto request = QSharedPointer<DocOpenReqParam>::create();
    request->path = filePath;
    request->password = pwd;
    FirstPagePlan plan = std::exchange(m_firstPagePlan, {});
    if (plan && !m_document) {
        request->ahead = QSharedPointer<FirstPageAhead>::create();
        request->ahead->plan = std::move(plan);
    }
    submitTask<DocOpenTask>(request, &DocBusinessController::onOpenFinished);
    if (!request->ahead)
        return;
    // Queued right behind the open, so the worker goes on to the page without waiting for this
    // thread to take the document and lay it out.
    dropAhead();
    auto render = QSharedPointer<PageRenderReqParam>::create();
    render->controller = this;
    render->ahead = request->ahead;
    m_ahead = request->ahead;
    m_aheadTaskId = submitTask<PageRenderTask>(render, &DocBusinessController::onAheadRendered);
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
        EngineMutexLocker locker;
        if (param.request.ahead)
            param.request.ahead->document = nullptr;
        param.document->close();
        delete param.document;
        return;
    }
    // Not under the engine mutex: no task reads this before it is set (the one rendering ahead
    // has the document from the open), and the tasks queued from now on see it through the
    // queue's lock. Waiting for the mutex here would wait for that render.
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
    // The page in view was asked for before the layout, and may have come back while the window
    // took the document: its answer is taken now, as the window's repaint, asked meanwhile, would
    // otherwise be handled ahead of it and show the page blank first.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    emit openHandled();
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
    emit pageSizesRead(answer.from, answer.next);
    if (answer.next <= answer.from || answer.next >= m_document->pageCount())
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
    if (isCloudCachePath(path)) {
        m_cloudFileId = cloudFileIdFromPath(path);
        CloudFilePropInfo record;
        if (CloudManager::instance()->findTabBinding(m_cloudFileId, record)) {
            record.openedTime = QDateTime::currentDateTime();
            emit CloudManager::instance()->toAddCloudItem(record);
        }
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
    PdfConfigPtr record = known ? history->updateHistory(path, 32) : PdfConfigPtr::create();
    *record->docInfo = documentInfo();
    record->coverImagePath = HistoryConfig::coverImagePath(RenderUtil::hashFilePath(path));
    record->openTime = QDateTime::currentDateTime();
    record->writeMask = known ? (record->writeMask | 0x51) : 0x51;
    record->fileFlags = known ? (record->fileFlags | 1) : 1;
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

void DocBusinessController::onBindTabFile(CloudFilePropInfo cloudFileInfo)
{
    if (!m_cloudFileId.isEmpty())
        return;
    if (m_document && cloudFileInfo.localPath == documentInfo().path()) {
        m_cloudBound = true;
        m_cloudFileId = cloudFileInfo.fileId;
    }
}

void DocBusinessController::onUnbindTabFile(CloudFilePropInfo cloudFileInfo)
{
    if (m_document && cloudFileInfo.localPath == documentInfo().path()) {
        m_cloudBound = false;
        m_cloudFileId.clear();
    }
}

// ---- saving ---------------------------------------------------------------------------------

int DocBusinessController::onSaveFile(SaveRspAction saveAction)
{
    if (!m_document || (!isModified() && !isTemporaryDocument()))
        return 0;
    return submitSave(saveAction, false);
}

int DocBusinessController::submitSave(SaveRspAction saveAction, bool overwriteChanged)
{
    auto request = QSharedPointer<DocSaveReqParam>::create();
    request->document = m_document;
    request->saveAction = saveAction;
    request->publish = !m_cloudBound;
    request->overwriteChanged = overwriteChanged;
    return std::max(0, submitTask<DocSaveTask>(request, &DocBusinessController::onSaveTaskFinished));
}

void DocBusinessController::onSaveTaskFinished(const DocSaveRspParam& param)
{
    if (param.result == 1)
        reloadAllPages();
    if (param.fileChanged && m_document) {
        onFileChangedAtSave(param);
        return;
    }
    onSaveFileFinished(param);
}

// Another program replaced or changed the file since it was opened: the user decides.
void DocBusinessController::onFileChangedAtSave(DocSaveRspParam param)
{
    Framework::instance()->closeProcessing();
    const QString path = documentInfo().path();
    const int answer = DialogMgr::execMessage(
        tr("Tips"),
        tr("\"%1\" was changed by another program after it was opened. Overwrite it with your document, save "
           "your document as another file, or cancel?")
            .arg(QFileInfo(path).fileName()),
        DialogMgr::IconWarning, DialogMgr::FlagsCloseCancel, {tr("Overwrite"), tr("Save As")});
    if (answer == 0 && submitSave(param.saveAction, true) > 0)
        return;
    if (answer == 1 && onSaveAsFile(path, QString(), 1) > 0)
        return;
    // Nothing was written over the file; whoever waits for this save learns it did not happen.
    param.errorText = tr("The file was changed by another program.");
    emit saveFileFinish(param);
}

QString DocBusinessController::chooseSaveAsTarget(const QString& originalFilePath) const
{
    QString proposal = originalFilePath;
    if (isCloudCachePath(proposal))
        proposal = ToolUtil::desktopFilePath(proposal);
    if (QFile::exists(proposal) || proposal == documentInfo().path())
        proposal = ToolUtil::appendToBaseName(proposal, QStringLiteral("_copy"));
    return selectSaveFile(nullptr, tr("Save as PDF"), tr("PDF Files (*.pdf)"), proposal);
}

int DocBusinessController::onSaveAsFile(QString originalFilePath, QString saveAsFilePath, int rspAction)
{
    if (!m_document)
        return 0;
    QString target = saveAsFilePath;
    if (target.isEmpty())
        target = chooseSaveAsTarget(originalFilePath);
    if (target.isEmpty())
        return 0;
    return submitSaveAs(target, rspAction, false);
}

int DocBusinessController::submitSaveAs(const QString& target, int rspAction, bool autoSave)
{
    auto request = QSharedPointer<DocSaveReqParam>::create();
    request->document = m_document;
    request->targetPath = target;
    request->rspAction = rspAction;
    request->autoSave = autoSave;
    return std::max(0, submitTask<DocSaveAsTask>(request, &DocBusinessController::onSaveAsTaskFinished));
}

void DocBusinessController::onSaveAsTaskFinished(const DocSaveRspParam& param)
{
    if (param.autoSave)
        return;
    if (param.result == 1) {
        auto ga = GaDealer::instance();
        QStringList context = ga->openContext();
        while (context.size() < 5)
            context.append(QString());
        context[0] = QStringLiteral("FromSaveAs");
        ga->setOpenContext(context);
        if (param.rspAction != 3 && param.rspAction != 4)
            reloadAllPages();
    }
    onSaveFileFinished(param);
}

void DocBusinessController::onSaveFileFinished(DocSaveRspParam param)
{
    Framework::instance()->closeProcessing();
    if (param.result == 1) {
        clearRenderStates();
        setModified(false);
        if (m_undoStack)
            m_undoStack->clear();
        emit saveFileFinish(param);
        return;
    }
    qWarning().noquote() << "File save error:" << param.errorText;
    QString text = tr("Cannot save file. It may be read-only or occupied by other programs");
    if (!param.errorText.isEmpty())
        text += QLatin1Char('\n') + param.errorText;
    DialogMgr::execMessage(tr("Tips"), text, DialogMgr::IconWarning, DialogMgr::FlagsCloseOk);
    // Whoever waits for this save (a close, a follow-up) learns that it failed and why.
    emit saveFileFinish(param);
}

void DocBusinessController::reloadAllPages()
{
    if (!m_document)
        return;
    const auto view = documentView();
    QList<int> pages;
    {
        EngineMutexLocker locker;
        // Paused renders draw the pages as they were before the save.
        clearRenderStates();
        for (int index = m_document->pageCount() - 1; index >= 0; --index) {
            // The view drops the page's cached images and text page with it; without a view the
            // text page still refers to the old page and goes here.
            if (view) {
                view->reloadPage(index, false);
            } else {
                releaseTextPage(m_textPages.take(index));
                m_document->reloadPage(index);
            }
            pages.append(index);
        }
    }
    // One message for the whole document, so listeners redraw from the saved file's pages.
    if (view && !pages.isEmpty())
        view->sendNotify(pages, ovd::PageReloaded, false, ovd::NotifyMsg::After);
}

void DocBusinessController::onAutoSave()
{
    const QString path = documentInfo().path();
    qInfo().noquote() << "On time to try save:" << path;
    if (!m_document || !m_undoStack)
        return;
    if (!m_undoStack->isClean() || m_modifiedWithoutUndo) {
        QDir().mkpath(tempCopyFolder());
        submitSaveAs(tempCopyPath(path, AutoSaveCopyPrefix), 0, true);
    }
}

int DocBusinessController::saveRecoveryCopy()
{
    if (!m_document || !isModified())
        return 0;
    m_keepAutoSaveCopy = true;
    QDir().mkpath(tempCopyFolder());
    return submitSaveAs(tempCopyPath(documentInfo().path(), AutoSaveCopyPrefix), 0, true);
}

void DocBusinessController::onUpdatePreferParam()
{
    appConfig* preferences = PDFClientConfig::instance()->preferences;
    if (!preferences)
        return;
    const PreferParam param = preferences->preferParam();
    if (param.AutoSave && param.SaveInterval > 0) {
        m_autoSaveTimer.start(param.SaveInterval * 60000);
        return;
    }
    m_autoSaveTimer.stop();
    if (m_document)
        QFile::remove(tempCopyPath(documentInfo().path(), AutoSaveCopyPrefix));
}

void DocBusinessController::onUndoStackIndexChanged(int idx)
{
    OVD_LogPrint("DocBusinessController::onUndoStackIndexChanged", 1102,
                 QStringLiteral("Current stack index:%1").arg(idx).toUtf8().constData());
}

// ---- text pages -----------------------------------------------------------------------------

void DocBusinessController::releaseTextPage(ITextPage* textPage)
{
    if (!textPage)
        return;
    // A selection task may hold a copy of the map: it must see that the map changed, and it
    // runs under the same lock.
    EngineMutexLocker locker;
    m_textGeneration->fetch_add(1);
    textPage->release();
}

void DocBusinessController::loadTextPage(int pageIndex)
{
    // The page as the view shows it; without a view (no tab), the document's own.
    const auto view = documentView();
    PageItem* item = view ? view->pageItemAt(pageIndex) : nullptr;
    PDFPage* wrapper = item ? item->pdfPage() : page(pageIndex);
    IPage* engine = wrapper ? wrapper->enginePage() : nullptr;
    if (!engine)
        return;
    EngineMutexLocker locker;
    if (!engine->isParsed())
        engine->parse();
    ITextPage* textPage = engine->textPage();
    if (!textPage)
        return;
    textPage->load();
    // Replacing an entry must not leak the old text page.
    if (ITextPage* old = m_textPages.value(pageIndex); old && old != textPage)
        releaseTextPage(old);
    m_textPages.insert(pageIndex, textPage);
}

// Only text pages already read are stale after a change of the page structure; the rest are
// read when first needed. Reading every listed page held the window for seconds on a long
// document (a rotation of all pages lists them all) and kept a text page per page.
void DocBusinessController::reloadParsedPages(const QList<int>& pageIndexes)
{
    for (int index : pageIndexes) {
        if (m_textPages.contains(index))
            loadTextPage(index);
    }
}

void DocBusinessController::removeParsedPage(int pageIndex)
{
    // The page is being replaced; its text page must never be used again.
    releaseTextPage(m_textPages.take(pageIndex));
}

void DocBusinessController::refreshParsedPages(const QList<int>& pageIndexes)
{
    for (int index : pageIndexes) {
        ITextPage* textPage = m_textPages.take(index);
        if (!textPage)
            continue;
        releaseTextPage(textPage);
        loadTextPage(index);
    }
}

void DocBusinessController::onNeedParsePages(QList<int> pageIndexs)
{
    if (m_currentModeManager && m_currentModeManager == modeManager(2)) {
        m_currentModeManager.staticCast<EditModeManager>()->addPagesToReparse(pageIndexs);
        return;
    }
    refreshParsedPages(pageIndexs);
}

void DocBusinessController::releaseTextPages()
{
    const QMap<int, ITextPage*> pages = std::exchange(m_textPages, {});
    for (ITextPage* textPage : pages)
        releaseTextPage(textPage);
}

// ---- paused renders -------------------------------------------------------------------------

void DocBusinessController::setRenderState(quint64 pageHandle, int kind, const RenderState& state)
{
    QMutexLocker locker(&m_renderStateLock);
    m_renderStates[pageHandle].insert(kind, state);
}

bool DocBusinessController::keepRenderState(quint64 pageHandle, int kind, const RenderState& state,
                                            const ovd::TaskReqParam& request)
{
    QMutexLocker locker(&m_renderStateLock);
    if (request.isCancelled())
        return false;
    m_renderStates[pageHandle].insert(kind, state);
    return true;
}

bool DocBusinessController::renderState(quint64 pageHandle, int kind, RenderState& state) const
{
    QMutexLocker locker(&m_renderStateLock);
    const auto page = m_renderStates.constFind(pageHandle);
    if (page == m_renderStates.cend() || !page->contains(kind))
        return false;
    state = page->value(kind);
    return true;
}

void DocBusinessController::removeRenderState(quint64 pageHandle, int kind)
{
    RenderState dropped; // released after the lock is let go
    QMutexLocker locker(&m_renderStateLock);
    auto page = m_renderStates.find(pageHandle);
    if (page == m_renderStates.end())
        return;
    dropped = page->take(kind);
    if (page->isEmpty())
        m_renderStates.erase(page);
}

void DocBusinessController::removePageRenderStates(quint64 pageHandle)
{
    QMap<int, RenderState> dropped;
    QMutexLocker locker(&m_renderStateLock);
    dropped = m_renderStates.take(pageHandle);
}

void DocBusinessController::clearRenderStates()
{
    QMap<quint64, QMap<int, RenderState>> dropped;
    QMutexLocker locker(&m_renderStateLock);
    dropped.swap(m_renderStates);
}

int DocBusinessController::renderStateCount() const
{
    QMutexLocker locker(&m_renderStateLock);
    int count = 0;
    for (const auto& page : m_renderStates)
        count += int(page.size());
    return count;
}

// ---- render requests ------------------------------------------------------------------------

void DocBusinessController::onAddRenderTask(RenderTaskParam param)
{
    if (m_aheadTaskId > 0 && !m_aheadJoined && m_ahead && m_ahead->planned &&
        RenderManager::sameRender(param, m_ahead->task)) {
        m_aheadJoined = true;
        m_aheadJoin = param;
        emit addTaskFinish(m_aheadTaskId, param);
        return;
    }
    auto request = QSharedPointer<PageRenderReqParam>::create();
    request->renderTask = param;
    request->renderKind = param.renderKind;
    request->controller = this;
    const int id = submitTask<PageRenderTask>(request, &DocBusinessController::onRenderTaskFinished);
    emit addTaskFinish(id, param);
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

int DocBusinessController::onAddPrintTask(QSharedPointer<PrintRequest> printReq)
{
    auto request = QSharedPointer<PagePrintReqParam>::create();
    request->printRequest = printReq;
    request->controller = this;
    auto task = AbstractTask::wrap(new PagePrintTask(request));
    // The print thread has this run on the controller's thread, where the answer comes out too.
    connect(static_cast<PagePrintTask*>(task.data()), &PagePrintTask::finishTask, this,
            &DocBusinessController::printFinished);
    return addTask(task);
}

void DocBusinessController::print()
{
    if (!requestPermission(0, QString()))
        return;
    if (PrintService* service = PrintService::instance())
        service->runPrintDialog(this, PrintService::Range::Default, {});
}

void DocBusinessController::printCurrentPage(int)
{
    if (!requestPermission(0, QString()))
        return;
    if (PrintService* service = PrintService::instance())
        service->runPrintDialog(this, PrintService::Range::CurrentPage, {});
}

void DocBusinessController::printPages(const QList<int>& pages)
{
    if (!requestPermission(0, QString()))
        return;
    if (PrintService* service = PrintService::instance())
        service->runPrintDialog(this, PrintService::Range::Pages, pages);
}

// ---- page unloading -------------------------------------------------------------------------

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
    if (!view)
        return false;
    if (kind == 0) {
        visible = view->visiblePageRange();
        centre = view->currentPage();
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
    const int pageCount = documentView()->pageCount();
    QList<int> plan;
    {
        EngineMutexLocker locker;
        const QList<int> parsed = m_document->parsedPageIndexes();
        const qint64 excess = parsed.size() - (kind == 0 ? ReaderPagesBudget : ThumbnailPagesBudget);
        if (excess <= 0)
            return;
        plan = planTrim(parsed, visible, centre, result.task.pageIndex, pageCount, excess,
                        [](int) { return qint64(1); });
    }
    for (int index : plan)
        unloadPage(index, kind);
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
    EngineMutexLocker locker;
    if (IPage* engine = wrapper->loadedEnginePage())
        removePageRenderStates(engine->handle());
    reloadViewPage(pageIndex);
}

void DocBusinessController::reloadViewPage(int pageIndex)
{
    // The page items hold the page's pointers: only the view may replace it.
    if (const auto view = documentView())
        view->reloadPage(pageIndex, true);
}

// ---- selection, annotations, edit-mode analysis ---------------------------------------------

LoadedTextPages::~LoadedTextPages()
{
    if (m_pages.isEmpty())
        return;
    EngineMutexLocker locker;
    for (ITextPage* page : std::as_const(m_pages))
        page->release();
}

void DocBusinessController::onAddSelectTask(QHash<int, IPage*> pageHash, QHash<int, QRectF> itemViewHash,
                                            SelectionParam param, int nflag)
{
    auto request = QSharedPointer<DocSelectReqParam>::create();
    request->document = m_document;
    request->textPages = m_textPages;
    request->pageHash = pageHash;
    request->itemViewHash = itemViewHash;
    request->selection = param;
    request->nflag = nflag;
    request->generation = m_document ? m_document->pageGeneration() : -1;
    request->textGeneration = m_textGeneration->load();
    request->liveTextGeneration = m_textGeneration;
    m_selectionTaskIds.append(submitTask<DocSelectTask>(request, &DocBusinessController::onSelectTaskFinished));
}

bool DocBusinessController::selectAnswerWanted(const DocSelectRspParam& answer)
{
    if (!m_selectionTaskIds.removeOne(answer.taskId) || answer.pageHash.isEmpty() || !m_document)
        return false;
    // Text pages released since the task ran, or pages replaced: nothing of the answer is safe.
    if (answer.generation != m_document->pageGeneration() || answer.textGeneration != m_textGeneration->load())
        return false;
    const int first = answer.pageHash.cbegin().key();
    return answer.pageHash.cbegin().value() == enginePage(first);
}

void DocBusinessController::takeTextPages(const DocSelectRspParam& answer)
{
    for (int index : answer.loadedTextPages) {
        ITextPage* loaded = answer.textPages.value(index);
        // Loaded here meanwhile too: ours stay, the task's go with its answer.
        if (!loaded || !answer.loadedOwner || (m_textPages.value(index) && m_textPages.value(index) != loaded))
            continue;
        answer.loadedOwner->take(loaded);
        m_textPages.insert(index, loaded);
    }
}

void DocBusinessController::onSelectTaskFinished(const DocSelectRspParam& answer)
{
    // An unwanted answer's text pages go with its last copy.
    if (!selectAnswerWanted(answer))
        return;
    takeTextPages(answer);
    if (m_currentMode == 0) {
        emit ToSelectFinishedToRead(answer);
        emit ToShowCharsItemHover(answer);
    } else if (m_currentMode == 1) {
        emit ToSelectFinishedToAnnot(answer);
    }
}

void DocBusinessController::onFindAnnotationTask(QPointF point, int pageIndex, QRectF itemRect)
{
    IPage* engine = enginePage(pageIndex);
    if (!engine)
        return;
    auto request = QSharedPointer<DocFindAnnotationReqParam>::create();
    request->page = engine;
    request->pageIndex = pageIndex;
    request->pageRect = itemRect;
    request->point = point;
    submitTask<DocFindAnnotationTask>(request, &DocBusinessController::ToFindAnnotationFinished);
}

void DocBusinessController::onParseParagraph(int pageIndex)
{
    auto request = QSharedPointer<ParseParagraphReqParam>::create();
    request->document = m_document;
    request->pageIndex = pageIndex;
    submitTask<ParseParagraphTask>(request, &DocBusinessController::onParseParagraphFinished);
}

void DocBusinessController::onParseParagraphFinished(ParseParagraphRspParam param)
{
    if (auto edit = modeManager(2).staticCast<EditModeManager>())
        edit->createCellItems(param.pageIndex);
}

void DocBusinessController::slotAnalyseImage(int pageIndex)
{
    auto request = QSharedPointer<AnalyseEditImageRequestParam>::create();
    request->document = m_document;
    request->pageIndex = pageIndex;
    submitTask<AnalyseEditImageTask>(request, &DocBusinessController::slotAnalyseImageFinished);
}

void DocBusinessController::slotAnalyseImageFinished(AnalyseEditImageResponseParam param)
{
    if (auto edit = modeManager(2).staticCast<EditModeManager>())
        edit->createImageItems(param.pageIndex, param.images);
}

// ---- modes ----------------------------------------------------------------------------------

QSharedPointer<PDFModeBase> DocBusinessController::makeModeManager(int mode)
{
    switch (mode) {
    case 0:
        return QSharedPointer<ReadModeManager>::create(this, nullptr);
    case 1:
        return QSharedPointer<AnnotModeManager>::create(this, nullptr);
    case 2: {
        auto edit = QSharedPointer<EditModeManager>::create(this, nullptr);
        connect(edit.data(), &EditModeManager::parseParagraph, this, &DocBusinessController::onParseParagraph);
        connect(edit.data(), &EditModeManager::signalAnalyseImage, this, &DocBusinessController::slotAnalyseImage);
        // Shown after the mouse event that asked for the edit has been handled.
        connect(
            edit.data(), &EditModeManager::editRefused, this,
            [](const QString& text) {
                DialogMgr::execMessage(tr("Tips"), text, DialogMgr::IconWarning, DialogMgr::FlagsCloseOk);
            },
            Qt::QueuedConnection);
        if (m_signalCenter)
            connect(m_signalCenter.data(), &SignalCenter::modeChanged, edit.data(), &EditModeManager::slotImageHide);
        return edit;
    }
    case 3:
        return QSharedPointer<CropModeManager>::create(this, nullptr);
    case 6:
        return QSharedPointer<SearchModeManager>::create(this, nullptr);
    default:
        return {};
    }
}

QSharedPointer<PDFModeBase> DocBusinessController::modeManager(int mode)
{
    if (const auto found = m_modeManagers.constFind(mode); found != m_modeManagers.cend())
        return found.value();
    QSharedPointer<PDFModeBase> made = makeModeManager(mode);
    if (made)
        m_modeManagers.insert(mode, made);
    return made;
}

void DocBusinessController::switchMode(int mode, int operateType)
{
    const QSharedPointer<PDFModeBase> target = modeManager(mode);
    if (!target)
        return;
    if (mode != m_currentMode) {
        if (m_currentModeManager)
            m_currentModeManager->leaveMode();
        m_currentModeManager = target;
        if (RightStackedView* panel = m_tabPage ? m_tabPage->rightStackedView() : nullptr) {
            if (mode == 0 || mode == 1)
                panel->selectView(-1);
            else if (mode == 2)
                panel->selectView(0);
        }
        m_currentMode = mode;
        m_currentModeManager->enterMode();
    }
    m_currentModeManager->setOperateType(operateType);
    if (m_signalCenter)
        emit m_signalCenter->modeChanged(mode, operateType);
}

bool DocBusinessController::checkModePermission(int mode)
{
    if (mode == 1)
        return requestPermission(5, QString());
    if (mode == 2)
        return requestPermission(4, QString());
    return true;
}

void DocBusinessController::changeMode(int mode, int operateType)
{
    if (!checkModePermission(mode)) {
        mode = 0;
        operateType = 0;
    }
    switchMode(mode, operateType);
}

int DocBusinessController::currentOperateType() const
{
    return m_currentModeManager ? m_currentModeManager->operateType() : 0;
}

// The document is going: the modes are dropped without leaving, so none starts new work.
void DocBusinessController::dropModes()
{
    m_currentModeManager.reset();
    m_currentMode = -1;
    const auto modes = std::exchange(m_modeManagers, {});
    for (const auto& mode : modes)
        mode->disconnect(this);
}

// ---- permissions ----------------------------------------------------------------------------

QString DocBusinessController::permissionPrompt(int operation, bool pageWording)
{
    if (pageWording)
        return QStringLiteral("Please enter a password to edit the file page.");
    switch (operation) {
    case 0:
    case 1:
        return QStringLiteral("Please enter a password to print the file.");
    case 2:
        return QStringLiteral("Please enter a password to manage the files page.");
    case 3:
        return QStringLiteral("Please enter a password to copy the file text content.");
    case 4:
        return QStringLiteral("Please enter a password to edit on the file.");
    case 5:
        return QStringLiteral("Please enter a password to comment on the file.");
    case 6:
        return QStringLiteral("Please enter a password to fill out the file form.");
    case 7:
        return QStringLiteral("Please enter a password to extract the file page.");
    default:
        return QStringLiteral("Please enter a password to edit the file page.");
    }
}

bool DocBusinessController::operationAllowed(int operation, const DocumentInfo& info) const
{
    switch (operation) {
    case 0:
        return info.isPrintPermission();
    case 1:
        return info.isHighQualityPrintPermission();
    case 2:
        return info.isPageManagePermission();
    case 3:
        return info.isCopyTextPermission();
    case 4:
        return info.isEditPermission();
    case 5:
        return info.isCommentPermission();
    case 6:
        return info.isFillFormPermission();
    case 7:
        return info.isExtractPermission();
    default:
        return true;
    }
}

bool DocBusinessController::testPermissionPassword(const QString& password)
{
    auto request = QSharedPointer<GetPermissionReqParam>::create();
    request->document = m_document;
    request->password = password;
    auto task = AbstractTask::wrap(new GetPermissionTask(request));
    QEventLoop loop;
    connect(static_cast<GetPermissionTask*>(task.data()), &GetPermissionTask::finishTask, &loop,
            [&loop] { loop.quit(); });
    const int id = addTask(task);
    // A task dropped by a close never answers: the wait ends with it.
    connect(this, &DocBusinessController::taskDropped, &loop, [&loop, id](int dropped) {
        if (dropped == id)
            loop.quit();
    });
    loop.exec();
    return documentInfo().ownerAccess();
}

bool DocBusinessController::checkPermission(int operation, const QString& password)
{
    if (!m_document)
        return false;
    const DocumentInfo info = documentInfo();
    if (info.ownerAccess() || operation < 0 || operation > 7 || operationAllowed(operation, info))
        return true;
    const bool granted = testPermissionPassword(password);
    if (granted && m_signalCenter)
        emit m_signalCenter->passEditPermission();
    return granted;
}

bool DocBusinessController::requestPermission(int operation, const QString& password, bool pageWording)
{
    bool allowed = checkPermission(operation, password);
    while (!allowed && m_document) {
        if (!m_permissionDialog) {
            const QString fileName = QFileInfo(documentInfo().path()).fileName();
            m_permissionDialog.reset(new CheckPermissionWidget(fileName, permissionPrompt(operation, pageWording)));
            connect(m_permissionDialog.data(), &AbsDialogWidget::SigButtonClicked, &m_permissionLoop,
                    &QEventLoop::exit);
            DialogMgr::show(m_permissionDialog, DialogMgr::FlagsCloseOkCancel);
        } else {
            // A wrong password: the same prompt says so and waits for the next try.
            m_permissionDialog->showPasswordError();
        }
        if (m_permissionLoop.exec() != DialogMgr::BtnOk || !m_permissionDialog)
            break;
        allowed = checkPermission(operation, m_permissionDialog->password());
    }
    if (m_permissionDialog) {
        DialogMgr::closeWidget(m_permissionDialog);
        m_permissionDialog.reset();
    }
    return allowed;
}

bool DocBusinessController::requestAllPermissions()
{
    for (int operation = 0; operation <= 7; ++operation) {
        if (!requestPermission(operation, QString(), true))
            return false;
    }
    return true;
}

// ---- closing --------------------------------------------------------------------------------

void DocBusinessController::replaceWithWorkingCopy(const QString& path, const QString& workingCopy, bool changedOnDisk)
{
    QString cause;
    if (changedOnDisk) {
        const int answer = DialogMgr::execMessage(
            tr("Tips"),
            tr("\"%1\" was changed by another program after it was opened. Overwrite it with your document?")
                .arg(QFileInfo(path).fileName()),
            DialogMgr::IconWarning, DialogMgr::FlagsCloseCancel, {tr("Overwrite")});
        if (answer != 0)
            cause = tr("The file was changed by another program.");
    }
    if (cause.isEmpty() && FileReplace::replaceWithCopy(path, workingCopy, &cause)) {
        QFile::remove(workingCopy);
        qInfo().noquote() << "use temp file:" << workingCopy << "cover file:" << path;
        return;
    }
    qWarning().noquote() << "Cannot save file:" << path << cause;
    DialogMgr::execMessage(tr("Tips"),
                           tr("Cannot save file %1. Your changes are kept in %2.").arg(path, workingCopy) +
                               QLatin1Char('\n') + cause,
                           DialogMgr::IconWarning, DialogMgr::FlagsCloseOk);
}

void DocBusinessController::closeDocument()
{
    const QString path = documentInfo().path();
    qInfo().noquote() << "close file:" << path;
    writeHistoryRecord();
    // No new renders: the manager cancels what it has out (onCancelTask) and stops asking.
    if (m_renderManager)
        m_renderManager->quit();
    if (m_undoStack)
        m_undoStack->clear();
    if (m_permissionDialog)
        m_permissionLoop.exit(DialogMgr::BtnCancel);
    m_selectionTaskIds.clear();
    m_pagesToPrepare.clear();
    m_pagePreparations.clear();
    for (int id : pendingTaskIds())
        cancelTask(id, true);
    if (m_document) {
        const bool ownCopy = m_document->workingCopyWritten();
        const bool changedOnDisk = !m_document->fileUnchangedOnDisk();
        const QString workingCopy = tempCopyPath(path, WorkingCopyPrefix);
        {
            // Task bodies hold this lock: a task that outlived its cancel finishes first. Paused
            // renders and text pages hold engine pages, so they go before the document.
            EngineMutexLocker locker;
            clearRenderStates();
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
        if (!m_keepAutoSaveCopy)
            QFile::remove(tempCopyPath(path, AutoSaveCopyPrefix));
        bool isCopy = false;
        resolveTempCopyPath(path, &isCopy);
        if (isCopy)
            qInfo().noquote() << "remove temp file:" << path << QFile::remove(path);
    }
    clearRenderStates();
    forgetAhead();
    m_autoSaveTimer.stop();
    dropModes();
    m_renderManager.reset();
    m_signalCenter.reset();
    m_messageCenter.reset();
    m_undoStack.reset();
}
