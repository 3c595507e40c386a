#include "engine/DocBusinessController.h"

#include "app/GaDealer.h"
#include "app/MessageCenter.h"
#include "app/SignalCenter.h"
#include "app/StartupTrace.h"
#include "dunmoor/RenderManager.h"
#include "engine/DocControllerServices.h"
#include "engine/DocOpenTask.h"
#include "engine/DocScannedTask.h"
#include "engine/DocTraits.h"
#include "engine/EngineLock.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "ravelith/Ravelith.h"

#include <QDebug>
#include <QStandardPaths>
#include <QUndoStack>

DocBusinessController::DocBusinessController(QObject* parent) : QObject(parent)
{
    m_signalCenter.reset(new SignalCenter());
    m_messageCenter.reset(new MessageCenter());
    // The stack is a child of the controller; the shared pointer must not delete it twice.
    m_undoStack = QSharedPointer<QUndoStack>(new QUndoStack(this), [](QUndoStack* stack) { stack->deleteLater(); });
    connect(m_undoStack.data(), &QUndoStack::canUndoChanged, m_signalCenter.data(), &SignalCenter::docModify);
    connect(m_undoStack.data(), &QUndoStack::indexChanged, this, [](int idx) {
        OVD_LogPrint("DocBusinessController::onUndoStackIndexChanged", 1102,
                     QStringLiteral("Current stack index:%1").arg(idx).toUtf8().constData());
    });
    connect(m_signalCenter.data(), &SignalCenter::needParsePages, &m_textPages, &DocTextPages::onNeedParsePages,
            Qt::QueuedConnection);
    // The cloud drive's tab bindings and the read and comment modes connect here.
    DocControllerServices::instance().controllerMade(*this);
}

DocBusinessController::~DocBusinessController()
{
    // Queued tasks point at this controller: none may outlive it.
    if (m_closeState == CloseState::Open &&
        (m_document || !pendingTaskIds().isEmpty() || m_renderRoute.renderManager()))
        closeDocument();
    if (m_closeState == CloseState::Closing)
        finishCloseNow();
}

void DocBusinessController::setHost(std::unique_ptr<DocumentHost> host)
{
    m_host = std::move(host);
    const auto view = pageView();
    m_renderRoute.bindRenderManager(view ? QSharedPointer<RenderManager>::create(view.data())
                                         : QSharedPointer<RenderManager>());
}

QSharedPointer<IDocumentView> DocBusinessController::pageView() const
{
    return m_host ? m_host->pageView() : QSharedPointer<IDocumentView>();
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
    submitTask<DocScannedTask>(request, this, &DocBusinessController::scannedChecked);
}

bool DocBusinessController::isModified() const
{
    return (m_undoStack && m_undoStack->canUndo()) || m_saveRoute.modifiedWithoutUndo();
}

bool DocBusinessController::isTemporaryDocument() const
{
    const QString path = documentInfo().path();
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return path.contains(appData + QStringLiteral("/ocrTemp/")) || path.contains(appData + QStringLiteral("/temp/"));
}

// ---- tasks ----------------------------------------------------------------------------------

TaskId DocBusinessController::addTask(const QSharedPointer<AbstractTask>& task, TaskManager::Priority priority)
{
    // Nothing new once the close has begun.
    if (m_closeState != CloseState::Open)
        return -1;
    connect(task.data(), &AbstractTask::finished, this, &DocBusinessController::onTaskEnded);
    const auto tasks = TaskManager::instance();
    if (!tasks)
        return -1; // the queue is gone once the program shuts down
    QMutexLocker locker(&m_taskIdsLock);
    const TaskId id = tasks->addTask(task, priority);
    m_pendingTaskIds.append(id);
    return id;
}

TaskId DocBusinessController::reserveTask()
{
    if (m_closeState != CloseState::Open)
        return -1;
    const auto tasks = TaskManager::instance();
    if (!tasks)
        return -1;
    QMutexLocker locker(&m_taskIdsLock);
    const TaskId id = tasks->reserve();
    m_pendingTaskIds.append(id);
    return id;
}

bool DocBusinessController::fillTask(TaskId id, const QSharedPointer<AbstractTask>& task)
{
    const auto tasks = TaskManager::instance();
    if (m_closeState != CloseState::Open || !tasks) {
        cancelTask(id, false);
        return false;
    }
    connect(task.data(), &AbstractTask::finished, this, &DocBusinessController::onTaskEnded);
    if (tasks->fill(id, task))
        return true;
    disconnect(task.data(), &AbstractTask::finished, this, &DocBusinessController::onTaskEnded);
    QMutexLocker locker(&m_taskIdsLock);
    m_pendingTaskIds.removeOne(id);
    return false;
}

QList<TaskId> DocBusinessController::pendingTaskIds() const
{
    QMutexLocker locker(&m_taskIdsLock);
    return m_pendingTaskIds;
}

void DocBusinessController::onTaskEnded(TaskId id)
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

void DocBusinessController::cancelTask(TaskId id, bool wait)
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
    request->ahead = m_renderRoute.takeAhead(!m_document);
    // Not through submitTask: an answer that comes while the document closes still has its
    // document to free.
    auto task = AbstractTask::wrap(new DocOpenTask(request));
    connect(static_cast<DocOpenTask*>(task.data()), &DocOpenTask::finishTask, this,
            &DocBusinessController::onOpenFinished);
    if (addTask(task) > 0 && request->ahead)
        m_renderRoute.renderAhead(request->ahead);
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
        m_renderRoute.dropAheadOf(param.request.ahead);
        emit openFileFinish(param);
        return;
    }
    if (m_document) {
        // A second open on the same controller: keep the first document, free the new one.
        m_renderRoute.dropAheadOf(param.request.ahead);
        discardOpenedDocument(param);
        return;
    }
    // Not under the engine mutex: tasks find the document through the token the open filled.
    // Waiting for the mutex here would wait for the render ahead.
    m_document = param.document;
    m_fileRecords.recordOpening(documentInfo().path());
    emit openFileFinish(param);
    m_renderRoute.documentTaken();
    emit openHandled();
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

// ---- closing --------------------------------------------------------------------------------

void DocBusinessController::closeDocument()
{
    if (m_closeState != CloseState::Open)
        return;
    const QString path = documentInfo().path();
    qInfo().noquote() << "close file:" << path;
    m_fileRecords.writeOpening();
    // No new renders: the manager cancels what it has out (onCancelTask) and stops asking.
    m_renderRoute.stopRendering();
    if (m_undoStack)
        m_undoStack->clear();
    m_permissions.dropRequests();
    m_textPages.forgetSelections();
    m_saveRoute.stopAutoSave();
    // From here on no task is added, no result reaches a slot and the document is nobody's.
    m_closeState = CloseState::Closing;
    m_closingPath = path;
    for (TaskId id : pendingTaskIds())
        cancelTask(id, true);
    m_renderRoute.releaseRenderManager();
    m_modes.dropModes();
    m_host.reset();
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
        for (TaskId id : std::as_const(m_closeWaits))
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
        {
            // Task bodies hold this lock: a task that outlived its cancel finishes first. Paused
            // renders and text pages hold engine pages, so they go before the document.
            EngineLock locker;
            DocumentRegistry::empty(m_token);
            m_document->clearRenderStates();
            m_textPages.releaseAll();
            m_renderRoute.aheadDocumentGone();
            m_document->close();
            delete m_document;
            m_document = nullptr;
        }
        m_saveRoute.putCopiesInPlace(path, ownCopy, changedOnDisk);
    }
    // An open whose answer never came may have filled it.
    DocumentRegistry::empty(m_token);
    m_renderRoute.forgetAhead();
    emit documentClosed();
    // Let go of itself once this call is over.
    if (auto self = std::move(m_selfWhileClosing))
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self] {}, Qt::QueuedConnection);
}
