#pragma once

#include "app/ModeType.h"
#include "app/SaveRspAction.h"
#include "app/TabState.h"
#include "engine/AbstractTask.h"
#include "engine/CloudFilePropInfo.h"
#include "engine/DocFileRecords.h"
#include "engine/DocModeSwitch.h"
#include "engine/DocPageReads.h"
#include "engine/DocPermissionGate.h"
#include "engine/DocPrintRoute.h"
#include "engine/DocRenderRoute.h"
#include "engine/DocSaveRoute.h"
#include "engine/DocTaskParams.h"
#include "engine/DocTextPages.h"
#include "engine/DocumentHost.h"
#include "engine/DocumentPropertiesAccess.h"
#include "engine/DocumentRegistry.h"
#include "engine/TaskManager.h"
#include "ravelith/IPage.h"

#include <QEnableSharedFromThis>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>

#include <functional>
#include <memory>

class IDocumentView;
class MessageCenter;
class PDFDocument;
class PDFPage;
class QUndoStack;
class SignalCenter;

// Owns one open document for its tab: the engine document, undo stack, hubs and the engine
// tasks of the document, from opening to closing, and the parts that do the document's work by
// concern, which callers use directly: saving (DocSaveRoute), render traffic (DocRenderRoute),
// permissions (DocPermissionGate), text pages (DocTextPages), the file's records
// (DocFileRecords), the interaction modes (DocModeSwitch), printing (DocPrintRoute) and the page
// reads of the worker (DocPageReads).
// GUI thread. Nothing here waits in an event loop: a permission prompt answers through a
// callback, and a close that finds a task of the document running lets the engine document go
// once the worker reports that task's end.
class DocBusinessController final : public QObject,
                                    public QEnableSharedFromThis<DocBusinessController>,
                                    public DocumentPropertiesAccess {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocBusinessController)

public:
    explicit DocBusinessController(QObject* parent = nullptr);
    ~DocBusinessController() override;

    // Binds the controller to the tab that shows it once the tab's page view exists; makes the
    // render manager. The host goes when the document closes.
    void setHost(std::unique_ptr<DocumentHost> host);
    DocumentHost* host() const { return m_host.get(); }
    // The host's page view; null without a host or view.
    QSharedPointer<IDocumentView> pageView() const;

    // The open document; null before an open and from the start of the close on.
    PDFDocument* document() const { return m_closeState == CloseState::Open ? m_document : nullptr; }
    // Names this controller's document to tasks (DocumentRegistry) while it is open.
    DocumentToken documentToken() const { return m_token; }
    DocumentInfo documentInfo() const override;
    QSharedPointer<SignalCenter> signalCenter() const { return m_signalCenter; }
    QSharedPointer<MessageCenter> messageCenter() const { return m_messageCenter; }
    QSharedPointer<QUndoStack> undoStack() const { return m_undoStack; }
    PDFPage* page(int index) const;
    IPage* enginePage(int index) const;
    bool isScannedDocument() const;
    // No pages, or no page object on any of the first pages (the test the AI panel asks before
    // it analyses a file).
    bool isBlankDocument() const;
    // Asks on the task worker whether the document is scanned; the answer comes as scannedChecked.
    void checkScanned();
    // Changes in the undo stack, or one it does not hold (saveRoute's setModifiedWithoutUndo).
    bool isModified() const;
    bool isTemporaryDocument() const override;
    bool hasOpenDocument() const override { return document() != nullptr; }
    QSizeF currentPageSize() const override;
    void changeProperties(const DocumentInfo& before, const DocumentInfo& after) override;
    bool setPendingSecurity(const QString& openPassword, const QString& permissionPassword, int permission) override;

    // The parts. The file's history record or cloud id, and its cloud binding.
    DocFileRecords& fileRecords() { return m_fileRecords; }
    // Saving, save as, auto-save and the copies at the close.
    DocSaveRoute& saveRoute() { return m_saveRoute; }
    // Page renders, the render ahead of an open, page unloading, edited pages.
    DocRenderRoute& renderRoute() { return m_renderRoute; }
    // Permission checks and the permission-password prompt.
    DocPermissionGate& permissions() { return m_permissions; }
    // Text pages already loaded, by page index, and the text-selection tasks.
    DocTextPages& text() { return m_textPages; }
    // The mode objects, the current mode and the switch between modes.
    DocModeSwitch& modes() { return m_modes; }
    const DocModeSwitch& modes() const { return m_modes; }
    // The print commands and the page renders of the print thread.
    DocPrintRoute& printRoute() { return m_printRoute; }
    // The annotation under a point, the edit mode's paragraphs and images.
    DocPageReads& pageReads() { return m_pageReads; }

    TaskId addTask(const QSharedPointer<AbstractTask>& task,
                   TaskManager::Priority priority = TaskManager::Priority::Normal);
    // A place in the queue for a task that can only be made once an answer before it is in;
    // tasks added meanwhile (a save) run after it. Every reservation is filled or cancelled.
    TaskId reserveTask();
    bool fillTask(TaskId id, const QSharedPointer<AbstractTask>& task);
    // Makes the task for a request, routes its result to `slot` of `receiver` (connected before
    // the queue can run it) and queues it; returns the task id. A result that comes once the
    // close has begun reaches no slot.
    template <typename Task, typename Request, typename Receiver, typename Slot>
    TaskId submitTask(const QSharedPointer<Request>& request, Receiver* receiver, Slot slot)
    {
        auto task = AbstractTask::wrap(new Task(request));
        connect(static_cast<Task*>(task.data()), &Task::finishTask, receiver,
                [this, receiver, slot](const auto&... answer) {
                    if (takesAnswers())
                        std::invoke(slot, receiver, answer...);
                });
        return addTask(task);
    }
    // Task results are taken from the construction until the close begins.
    bool takesAnswers() const { return m_closeState == CloseState::Open; }
    // Drops a task that has not started, or asks the running one to stop (its result still comes).
    // With `wait`, the close waits for a running task's end, as the worker reports it, before it
    // lets the engine document go; nothing waits here.
    void cancelTask(TaskId id, bool wait);
    QList<TaskId> pendingTaskIds() const;

    // The properties and encryption dialogs' permission request (permissions() tells it).
    using PermissionAnswer = DocPermissionGate::Answer;
    void requestPermission(PermissionOperation operation, bool pageWording, const QObject* context,
                           PermissionAnswer answer) override
    {
        m_permissions.requestPermission(operation, pageWording, context, std::move(answer));
    }

    // Ends every engine activity of the document, releases the document's objects and puts the
    // working copy in place of the file. The user-facing part goes at once; when a task of the
    // document still runs, the engine document goes when the worker reports its end (or, at the
    // latest, when the program quits or the controller is destroyed), then documentClosed.
    void closeDocument();
    bool isClosing() const { return m_closeState == CloseState::Closing; }

    // Said by the tab once it has laid the opened document out (its panels take it from there).
    void announceOpenLayout(const DocOpenRspParam& param) { emit openFileLayoutFinish(param); }
    // A file the work on this document made (extracted pages) opens in a tab of its own.
    void openInNewTab(const QString& path, TabState tag) { emit openNewFileWithFlag(path, tag); }

public slots:
    void onOpenFile(QString filePath, QString pwd);

signals:
    void scannedChecked(bool scanned);
    void waitTaskFinish();
    void openFileFinish(DocOpenRspParam param);
    void openFileLayoutFinish(DocOpenRspParam param);
    // The open is fully handled: the document taken and the answers that came meanwhile with it.
    void openHandled();
    void openNewFileWithFlag(QString filepath, TabState tabTag);
    // A pending task left the queue without running (cancelled before it started).
    void taskDropped(TaskId taskId);
    // The close has let the engine document go and put the working copy in place.
    void documentClosed();

private:
    void onOpenFinished(const DocOpenRspParam& param);
    // Frees a document an open made that this controller does not take.
    void discardOpenedDocument(const DocOpenRspParam& param);
    void onTaskEnded(TaskId id);
    void finishClose();
    // The close's end now: waits (without an event loop, bounded) for the running tasks.
    void finishCloseNow();

    // How long a close that cannot wait for the worker's report (a quit, the destructor) waits for
    // a cancelled task to end.
    static constexpr int kCloseWaitMs = 5000;
    std::unique_ptr<DocumentHost> m_host;
    PDFDocument* m_document = nullptr;
    const DocumentToken m_token = DocumentRegistry::newToken();
    QSharedPointer<SignalCenter> m_signalCenter;
    QSharedPointer<MessageCenter> m_messageCenter;
    mutable QMutex m_taskIdsLock;
    QList<TaskId> m_pendingTaskIds;
    QSharedPointer<QUndoStack> m_undoStack;
    enum class CloseState { Open, Closing, Closed };
    CloseState m_closeState = CloseState::Open;
    // Running tasks the close waits for; the document's path and the controller itself meanwhile.
    QList<TaskId> m_closeWaits;
    QString m_closingPath;
    QSharedPointer<DocBusinessController> m_selfWhileClosing;
    // The parts, made after the members they read and gone before them.
    DocFileRecords m_fileRecords{*this};
    DocPermissionGate m_permissions{*this};
    DocTextPages m_textPages{*this};
    DocRenderRoute m_renderRoute{*this};
    DocSaveRoute m_saveRoute{*this};
    DocModeSwitch m_modes{*this};
    DocPrintRoute m_printRoute{*this};
    DocPageReads m_pageReads{*this};
};
