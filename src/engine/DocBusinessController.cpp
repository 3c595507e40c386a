#include "engine/DocBusinessController.h"

#include "app/CoreHelpers.h"
#include "app/Framework.h"
#include "app/GaDealer.h"
#include "app/HistoryConfig.h"
#include "app/MessageCenter.h"
#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/TempCopyRegistry.h"
#include "app/ToolUtil.h"
#include "app/appConfig.h"
#include "cloud/CloudManager.h"
#include "doctab/DocTabPage.h"
#include "dunmoor/RenderManager.h"
#include "engine/DocOpenTask.h"
#include "engine/DocSaveAsTask.h"
#include "engine/DocSaveTask.h"
#include "engine/GetPermissionTask.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "engine/TaskManager.h"
#include "mainwindow/MainWindow.h"
#include "ravelith/Ravelith.h"
#include "widgets/CheckPermissionWidget.h"
#include "view/DocumentView.h"
#include "widgets/DialogMgr.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUndoStack>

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
    onUpdatePreferParam();
}

DocBusinessController::~DocBusinessController()
{
    if (m_document)
        closeDocument();
}

void DocBusinessController::setTabPage(DocTabPage* tabPage)
{
    m_tabPage = tabPage;
    const auto view = documentView();
    m_renderManager = view ? QSharedPointer<RenderManager>::create(view.data()) : QSharedPointer<RenderManager>();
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
    QMutexLocker locker(&Framework::instance()->engineMutex());
    return m_document->isScannedDocument();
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

int DocBusinessController::addTask(const QSharedPointer<AbstractTask>& task)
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
    QMutexLocker locker(&m_taskIdsLock);
    const int id = TaskManager::instance()->addTask(task);
    m_pendingTaskIds.append(id);
    return id;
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
    TaskManager::instance()->cancelTask(id, running);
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
    if (TaskManager::instance()->isRunning(id))
        loop.exec();
}

// ---- opening --------------------------------------------------------------------------------

void DocBusinessController::onOpenFile(QString filePath, QString pwd)
{
    auto request = QSharedPointer<DocOpenReqParam>::create();
    request->path = filePath;
    request->password = pwd;
    submitTask<DocOpenTask>(request, &DocBusinessController::onOpenFinished);
}

void DocBusinessController::onOpenFinished(const DocOpenRspParam& param)
{
    if (param.result != 0 || !param.document) {
        emit openFileFinish(param);
        return;
    }
    if (m_document) {
        // A second open on the same controller: keep the first document, free the new one.
        QMutexLocker locker(&Framework::instance()->engineMutex());
        param.document->close();
        delete param.document;
        return;
    }
    m_document = param.document;
    recordOpenedFile(documentInfo().path());
    emit openFileFinish(param);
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
    HistoryConfig* history = PDFClientConfig::instance()->history;
    if (!history)
        return;
    const bool known = history->contains(path);
    PdfConfigPtr record = known ? history->updateHistory(path, 32) : PdfConfigPtr::create();
    *record->docInfo = documentInfo();
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Md5).toHex();
    record->coverImagePath = HistoryConfig::coverImagePath(QString::fromLatin1(hash));
    record->openTime = QDateTime::currentDateTime();
    record->writeMask = known ? (record->writeMask | 0x51) : 0x51;
    record->fileFlags = known ? (record->fileFlags | 1) : 1;
    if (record->docInfo->lockState().isNull())
        record->docInfo->setLockState(QStringLiteral("UNLOCKED"));
    history->addHistory(record);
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

void DocBusinessController::onSaveFile(SaveRspAction saveAction)
{
    if (!m_document || (!isModified() && !isTemporaryDocument()))
        return;
    auto request = QSharedPointer<DocSaveReqParam>::create();
    request->document = m_document;
    request->saveAction = saveAction;
    submitTask<DocSaveTask>(request, &DocBusinessController::onSaveTaskFinished);
}

void DocBusinessController::onSaveTaskFinished(const DocSaveRspParam& param)
{
    if (param.result == 1)
        reloadAllPages();
    onSaveFileFinished(param);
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

void DocBusinessController::onSaveAsFile(QString originalFilePath, QString saveAsFilePath, int rspAction)
{
    if (!m_document)
        return;
    QString target = saveAsFilePath;
    if (target.isEmpty())
        target = chooseSaveAsTarget(originalFilePath);
    if (target.isEmpty())
        return;
    submitSaveAs(target, rspAction, false);
}

void DocBusinessController::submitSaveAs(const QString& target, int rspAction, bool autoSave)
{
    auto request = QSharedPointer<DocSaveReqParam>::create();
    request->document = m_document;
    request->targetPath = target;
    request->rspAction = rspAction;
    request->autoSave = autoSave;
    submitTask<DocSaveAsTask>(request, &DocBusinessController::onSaveAsTaskFinished);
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
    if (MainWindow* window = Framework::instance()->activeMainWindow())
        window->closeProcessing();
    if (param.result == 1) {
        setModified(false);
        if (m_undoStack)
            m_undoStack->clear();
        emit saveFileFinish(param);
        return;
    }
    qWarning().noquote() << "File save error:" << param.errorText;
    DialogMgr::execMessage(tr("Tips"), tr("Cannot save file. It may be read-only or occupied by other programs"),
                           DialogMgr::IconWarning, DialogMgr::FlagsCloseOk);
}

void DocBusinessController::reloadAllPages()
{
    if (!m_document)
        return;
    QMutexLocker locker(&Framework::instance()->engineMutex());
    for (int index = m_document->pageCount() - 1; index >= 0; --index) {
        // A reloaded page's text page refers to the old page: drop it with the page.
        if (ITextPage* textPage = m_textPages.take(index))
            textPage->release();
        m_document->reloadPage(index);
    }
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

void DocBusinessController::loadTextPage(int pageIndex)
{
    IPage* engine = enginePage(pageIndex);
    if (!engine)
        return;
    QMutexLocker locker(&Framework::instance()->engineMutex());
    if (!engine->isParsed())
        engine->parse();
    ITextPage* textPage = engine->textPage();
    if (!textPage)
        return;
    textPage->load();
    // Replacing an entry must not leak the old text page.
    if (ITextPage* old = m_textPages.value(pageIndex); old && old != textPage)
        old->release();
    m_textPages.insert(pageIndex, textPage);
}

void DocBusinessController::removeParsedPage(int pageIndex)
{
    // The page is being replaced; its text page must never be used again.
    if (ITextPage* textPage = m_textPages.take(pageIndex))
        textPage->release();
}

void DocBusinessController::refreshParsedPages(const QList<int>& pageIndexes)
{
    for (int index : pageIndexes) {
        ITextPage* textPage = m_textPages.take(index);
        if (!textPage)
            continue;
        textPage->release();
        loadTextPage(index);
    }
}

void DocBusinessController::onNeedParsePages(QList<int> pageIndexs)
{
    refreshParsedPages(pageIndexs);
}

void DocBusinessController::releaseTextPages()
{
    for (ITextPage* textPage : std::as_const(m_textPages)) {
        if (textPage)
            textPage->release();
    }
    m_textPages.clear();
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
            // Shown again so the wrong password is answered by a fresh prompt, not a dead one.
            DialogMgr::closeWidget(m_permissionDialog);
            m_permissionDialog->showPasswordError();
            DialogMgr::show(m_permissionDialog, DialogMgr::FlagsCloseOkCancel);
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

void DocBusinessController::replaceWithWorkingCopy(const QString& path, const QString& workingCopy)
{
    // The copy is written beside the file and renamed over it in one step (QSaveFile), so the
    // document's file is never missing, a failure leaves it whole, and a working copy on
    // another file system works too.
    QFile source(workingCopy);
    QSaveFile target(path);
    bool copied = source.open(QIODevice::ReadOnly) && target.open(QIODevice::WriteOnly);
    while (copied && !source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        copied = !chunk.isEmpty() && target.write(chunk) == chunk.size();
    }
    if (copied && target.commit()) {
        source.close();
        QFile::remove(workingCopy);
        qInfo().noquote() << "use temp file:" << workingCopy << "cover file:" << path;
        return;
    }
    target.cancelWriting();
    qWarning().noquote() << "Cannot save file:" << path << target.errorString();
    DialogMgr::execMessage(tr("Tips"), tr("Cannot save file %1. Your changes are kept in %2.").arg(path, workingCopy),
                           DialogMgr::IconWarning, DialogMgr::FlagsCloseOk);
}

void DocBusinessController::closeDocument()
{
    const QString path = documentInfo().path();
    qInfo().noquote() << "close file:" << path;
    if (m_undoStack)
        m_undoStack->clear();
    if (m_permissionDialog)
        m_permissionLoop.exit(DialogMgr::BtnCancel);
    for (int id : pendingTaskIds())
        cancelTask(id, true);
    if (m_document) {
        const bool ownCopy = m_document->workingCopyWritten();
        const QString workingCopy = tempCopyPath(path, WorkingCopyPrefix);
        {
            // Task bodies hold this lock: a task that outlived its cancel finishes first.
            QMutexLocker locker(&Framework::instance()->engineMutex());
            releaseTextPages();
            m_document->close();
            delete m_document;
            m_document = nullptr;
        }
        if (QFile::exists(workingCopy)) {
            if (m_cloudBound)
                QFile::remove(workingCopy);
            else if (ownCopy)
                replaceWithWorkingCopy(path, workingCopy);
            // A copy this run did not write (an earlier crash) waits for the user's recovery choice.
        }
        QFile::remove(tempCopyPath(path, AutoSaveCopyPrefix));
        bool isCopy = false;
        resolveTempCopyPath(path, &isCopy);
        if (isCopy)
            qInfo().noquote() << "remove temp file:" << path << QFile::remove(path);
    }
    m_autoSaveTimer.stop();
    m_signalCenter.reset();
    m_messageCenter.reset();
    m_undoStack.reset();
}
