#pragma once

#include "app/ModeType.h"
#include "app/SaveRspAction.h"
#include "engine/AbstractTask.h"
#include "engine/AnalyseEditImageTask.h"
#include "engine/CloudFilePropInfo.h"
#include "engine/DocTaskParams.h"
#include "engine/DocumentPropertiesAccess.h"
#include "engine/DocumentRegistry.h"
#include "engine/PagePrepareTask.h"
#include "engine/ParseParagraphTask.h"
#include "engine/RenderState.h"
#include "engine/TaskManager.h"
#include "ravelith/IPage.h"

#include <QEnableSharedFromThis>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QTimer>

#include <atomic>
#include <functional>

class CheckPermissionWidget;
class DocTabPage;
struct ViewState;
class PDFModeBase;
class DocumentView;
class RenderManager;
class ITextPage;
class MessageCenter;
class PDFDocument;
class PDFPage;
class PrintRequest;
class QUndoStack;
class SignalCenter;

// Owns one open document for its tab: the engine document, undo stack, hubs and the engine
// tasks of the document, from opening to closing. GUI thread. Nothing here waits in an event
// loop: a permission prompt answers through a callback, and a close that finds a task of the
// document running lets the engine document go once the worker reports that task's end.
class DocBusinessController final : public QObject,
                                    public QEnableSharedFromThis<DocBusinessController>,
                                    public DocumentPropertiesAccess {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocBusinessController)

public:
    explicit DocBusinessController(QObject* parent = nullptr);
    ~DocBusinessController() override;

    // Binds the controller to its tab once the tab's page view exists; makes the render manager.
    void setTabPage(DocTabPage* tabPage);
    DocTabPage* tabPage() const { return m_tabPage; }
    QSharedPointer<DocumentView> documentView() const;
    QSharedPointer<RenderManager> renderManager() const { return m_renderManager; }
    // Takes the render manager that asks this controller for page renders (setTabPage makes one).
    void bindRenderManager(const QSharedPointer<RenderManager>& manager);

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
    bool isModified() const;
    void setModified(bool modified);
    int cursorType() const { return m_cursorType; }
    void setCursorType(int type) { m_cursorType = type; }
    bool isTemporaryDocument() const override;
    bool hasOpenDocument() const override { return document() != nullptr; }
    QSizeF currentPageSize() const override;
    void changeProperties(const DocumentInfo& before, const DocumentInfo& after) override;
    bool setPendingSecurity(const QString& openPassword, const QString& permissionPassword, int permission) override;
    bool isCloudBound() const { return m_cloudBound; }
    QString cloudFileId() const { return m_cloudFileId; }

    int addTask(const QSharedPointer<AbstractTask>& task, TaskManager::Priority priority = TaskManager::Priority::Normal);
    // After an edit of the page's content: the worker writes the content back and reads it for
    // drawing at idle priority, so that the area render asked a little later only draws. Edits
    // made before that task starts share it.
    void prepareEditedPage(int pageIndex);
    // Drops the preparations that have not started (edit mode left, document closing).
    void cancelPagePreparations();
    // Preparations asked for and not started yet.
    int waitingPagePreparations() const;
    // Keeps where the reader stands (view type, fit, page, zoom, visible area) in the opened
    // file's history record, after the record of the opening itself. Nothing without a document.
    void saveReadingPosition(const ViewState& state);

private:
    // Makes the task for a request, routes its result to `slot` (connected before the queue can
    // run it) and queues it; returns the task id. A result that comes once the close has begun
    // reaches no slot.
    template <typename Task, typename Request, typename Slot>
    int submitTask(const QSharedPointer<Request>& request, Slot slot)
    {
        auto task = AbstractTask::wrap(new Task(request));
        connect(static_cast<Task*>(task.data()), &Task::finishTask, this, [this, slot](const auto&... answer) {
            if (m_closeState == CloseState::Open)
                (this->*slot)(answer...);
        });
        return addTask(task);
    }

public:
    // Drops a task that has not started, or asks the running one to stop (its result still comes).
    // With `wait`, the close waits for a running task's end, as the worker reports it, before it
    // lets the engine document go; nothing waits here.
    void cancelTask(int id, bool wait);
    QList<int> pendingTaskIds() const;

    // Allowed or not, from the document's permissions, its owner access, or the engine's test of
    // `password` (on this thread, under the engine mutex). Shows nothing.
    bool checkPermission(int operation, const QString& password);
    // The answer to a permission request; runs once, on the GUI thread.
    using PermissionAnswer = std::function<void(bool allowed)>;
    // checkPermission with an empty password and, while refused, the permission-password prompt.
    // `answer` runs at once when the document settles it, else after the engine's test or the
    // user's answer; never once `context` (when given) is gone or the document is closing.
    // Requests wait for one another: one prompt at a time.
    void requestPermission(int operation, bool pageWording, const QObject* context, PermissionAnswer answer) override;
    // The form of a command: true when `operation` is allowed now; otherwise false, and the
    // request goes on: once the user gives the right password, `retry` runs (the command again).
    bool permissionGranted(int operation, const QObject* context, std::function<void()> retry = {});
    // Operations 0 to 7 in order, with the page wording, up to the first refusal.
    void requestAllPermissions(const QObject* context, PermissionAnswer answer);
    static QString permissionPrompt(int operation, bool pageWording);

    // Forgets the answers of selection tasks already submitted.
    void clearMarkedIndexes() { m_selectionTaskIds.clear(); }

    // Text pages already loaded, by page index; the controller owns them.
    QMap<int, ITextPage*> textPages() const { return m_textPages; }
    void loadTextPage(int pageIndex);
    void reloadParsedPages(const QList<int>& pageIndexes);
    void removeParsedPage(int pageIndex);
    void refreshParsedPages(const QList<int>& pageIndexes);

    // The document's paused progressive renders (PDFDocument keeps them); any thread.
    void setRenderState(quint64 pageHandle, int kind, const RenderState& state);
    bool keepRenderState(quint64 pageHandle, int kind, const RenderState& state, const ovd::TaskReqParam& request);
    bool renderState(quint64 pageHandle, int kind, RenderState& state) const;
    void removeRenderState(quint64 pageHandle, int kind);
    void removePageRenderStates(quint64 pageHandle);
    void clearRenderStates();
    int renderStateCount() const;

    // Unloads parsed pages far from the viewer once more pages than the kind's budget are parsed.
    // The budget counts pages: a parsed page holds its page objects and display list, whose size
    // the process's memory growth cannot tell apart from caches and freed-but-kept heap.
    void trimParsedPages(const RenderResultParam& result);
    static constexpr int ReaderPagesBudget = 16;
    static constexpr int ThumbnailPagesBudget = 64;
    static constexpr int MaxPagesTrimmed = 6;
    // Pages to unload, in order: the end of the parsed list farther from `centre` first, never a
    // page in `visible` or the page just rendered, while `excess` stays positive.
    static QList<int> planTrim(QList<int> parsed, QPair<int, int> visible, int centre, int renderedPage, int pageCount,
                               qint64 excess, const std::function<qint64(int)>& costOf);

    // The mode object of a mode, made on first use; empty for None.
    QSharedPointer<PDFModeBase> modeManager(ModeType mode);
    void switchMode(ModeType mode, int operateType);
    void changeMode(ModeType mode, int operateType);
    void resetMode() { switchMode(ModeType::Read, 0); }
    // The permission of the mode (comment 5, edit 4), asked as requestPermission asks.
    void checkModePermission(ModeType mode, const QObject* context, PermissionAnswer answer);
    QSharedPointer<PDFModeBase> currentMode() const { return m_currentModeManager; }
    ModeType currentModeType() const { return m_currentMode; }
    int currentOperateType() const;

    // Ends every engine activity of the document, releases the document's objects and puts the
    // working copy in place of the file. The user-facing part goes at once; when a task of the
    // document still runs, the engine document goes when the worker reports its end (or, at the
    // latest, when the program quits or the controller is destroyed), then documentClosed.
    void closeDocument();
    bool isClosing() const { return m_closeState == CloseState::Closing; }
    // For a modified document: writes its auto-save copy now and keeps that copy through the
    // close, for the next start to offer (a quit by signal). The task id; 0 when unmodified.
    int saveRecoveryCopy();

    // The next onOpenFile also renders the page this plan names, on the worker straight after the
    // open; the view's first request for that render joins it.
    void setFirstPagePlan(FirstPagePlan plan) { m_firstPagePlan = std::move(plan); }

public slots:
    void onOpenFile(QString filePath, QString pwd);
    // Both return the save task's id, 0 when nothing was submitted (no change to save, no
    // document, the dialog cancelled); saveFileFinish then carries that id.
    int onSaveFile(SaveRspAction saveAction = SaveOnly);
    int onSaveAsFile(QString originalFilePath, QString saveAsFilePath, int rspAction = 1);
    void onSaveFileFinished(DocSaveRspParam param);
    void onAddRenderTask(RenderTaskParam param);
    void onCancelTask(int taskId, RenderTaskParam param);
    void onBindTabFile(CloudFilePropInfo cloudFileInfo);
    void onUnbindTabFile(CloudFilePropInfo cloudFileInfo);
    int onAddPrintTask(QSharedPointer<PrintRequest> printReq);
    // Print commands: the print permission, then the print dialog, whose job goes to the print
    // thread. printCurrentPage presets the view's current page (the argument is not used);
    // printPages presets those pages (0-based).
    void print();
    void printCurrentPage(int page = 0);
    void printPages(const QList<int>& pages);
    void slotAnalyseImage(int pageIndex);
    void slotAnalyseImageFinished(AnalyseEditImageResponseParam param);
    void onParseParagraph(int pageIndex);
    void onAddSelectTask(QHash<int, IPage*> pageHash, QHash<int, QRectF> itemViewHash, SelectionParam param, int nflag);
    void onFindAnnotationTask(QPointF point, int pageIndex, QRectF itemRect);
    void onParseParagraphFinished(ParseParagraphRspParam param);
    void onNeedParsePages(QList<int> pageIndexs);
    void onUndoStackIndexChanged(int idx);
    void onUpdatePreferParam();
    void onAutoSave();

signals:
    void scannedChecked(bool scanned);
    void waitTaskFinish();
    void openFileFinish(DocOpenRspParam param);
    void openFileLayoutFinish(DocOpenRspParam param);
    // The open is fully handled: the document taken and the answers that came meanwhile with it.
    void openHandled();
    // Pages first to last - 1 now have their engine pages and real sizes to show.
    void pageSizesRead(int first, int last);
    // After every save and save as that is not an auto-save, failures included (result not 1).
    void saveFileFinish(DocSaveRspParam param);
    void openNewFile(QString filepath);
    // The document's tab is asked to close.
    void toClose();
    void openNewFileWithFlag(QString filepath, int tabTag);
    void addTaskFinish(int taskId, RenderTaskParam param);
    void renderFinished(int taskId, RenderResultParam param);
    void ToSelectFinishedToRead(DocSelectRspParam param);
    void ToShowCharsItemHover(DocSelectRspParam param);
    void ToSelectFinishedToAnnot(DocSelectRspParam param);
    void ToFindAnnotationFinished(DocFindAnnotationRspParam param);
    void printFinished(int taskId, QSharedPointer<PagePrintRspParam> param);
    // A pending task left the queue without running (cancelled before it started).
    void taskDropped(int taskId);
    // The close has let the engine document go and put the working copy in place.
    void documentClosed();

private:
    void queuePagePreparations();
    void onOpenFinished(const DocOpenRspParam& param);
    // Frees a document an open made that this controller does not take.
    void discardOpenedDocument(const DocOpenRspParam& param);
    void readPageSizes();
    void onPageSizesRead(const PageSizeRspParam& answer);
    void recordOpenedFile(const QString& path);
    void writeHistoryRecord();
    int submitSave(SaveRspAction saveAction, bool overwriteChanged);
    void onSaveTaskFinished(const DocSaveRspParam& param);
    void onFileChangedAtSave(DocSaveRspParam param);
    void onSaveAsTaskFinished(const DocSaveRspParam& param);
    int submitSaveAs(const QString& target, int rspAction, bool autoSave);
    QString chooseSaveAsTarget(const QString& originalFilePath) const;
    void reloadAllPages();
    bool operationAllowed(int operation, const DocumentInfo& info) const;
    bool allowedWithoutPassword(int operation) const;
    void requestPermissionsFrom(int operation, const QObject* context, PermissionAnswer answer);
    void startPermissionRequest();
    void testPermissionPassword(const QString& password);
    void onPermissionTested(const GetPermissionRspParam& answer);
    void onPermissionPromptAnswered(int button);
    void finishPermissionRequest(bool allowed);
    void closePermissionPrompt();
    void dropPermissionRequests();
    void onTaskEnded(int id);
    void finishClose();
    // The close's end now: waits (without an event loop, bounded) for the running tasks.
    void finishCloseNow();
    void takeEarlyAheadAnswer();
    static void replaceWithWorkingCopy(const QString& path, const QString& workingCopy, bool changedOnDisk);
    // An empty `cause` puts the copy in place; otherwise, or when that fails, the user hears why.
    static void putWorkingCopyInPlace(const QString& path, const QString& workingCopy, QString cause);
    void releaseTextPages();
    void releaseTextPage(ITextPage* textPage);
    void onRenderTaskFinished(int taskId, const RenderResultParam& result);
    int submitRender(const QSharedPointer<PageRenderReqParam>& request,
                     void (DocBusinessController::*slot)(int, const RenderResultParam&));
    void onAheadRendered(int taskId, const RenderResultParam& result);
    // Cancels the render ahead; forgetAhead only lets go of it and gives its task id.
    void dropAhead();
    int forgetAhead();
    void onSelectTaskFinished(const DocSelectRspParam& answer);
    bool selectAnswerWanted(const DocSelectRspParam& answer);
    void takeTextPages(const DocSelectRspParam& answer);
    bool trimWindow(int kind, QPair<int, int>& visible, int& centre) const;
    void unloadPage(int pageIndex, int kind);
    void reloadViewPage(int pageIndex);
    QSharedPointer<PDFModeBase> makeModeManager(ModeType mode);
    void dropModes();

    // Time the first page of a just-opened document gets before the history file is written.
    static constexpr int kHistoryDelayMs = 200;
    // How long a close that cannot wait for the worker's report (a quit, the destructor) waits for
    // a cancelled task to end.
    static constexpr int kCloseWaitMs = 5000;
    // The real page sizes are read after the first render, or after this long without one.
    static constexpr int kPageSizeDelayMs = 300;
    bool m_pageSizesWaiting = false;
    // A trim that found the engine busy runs again at the task worker's next step, with the
    // last render's page.
    void queueTrim(const RenderResultParam& result, bool soon);
    bool m_trimRetryQueued = false;
    RenderResultParam m_trimRetry;
    FirstPagePlan m_firstPagePlan;
    // The first page's render started with the open, until its answer or its drop; joined by the
    // render manager's request m_aheadJoin.
    QSharedPointer<FirstPageAhead> m_ahead;
    int m_aheadTaskId = 0;
    // The render ahead whose answer was taken from its record before its queued answer came.
    int m_aheadTakenEarly = 0;
    bool m_aheadJoined = false;
    RenderTaskParam m_aheadJoin;
    QString m_historyPath;
    DocTabPage* m_tabPage = nullptr;
    PDFDocument* m_document = nullptr;
    const DocumentToken m_token = DocumentRegistry::newToken();
    QString m_cloudFileId;
    QMap<int, ITextPage*> m_textPages;
    QSharedPointer<RenderManager> m_renderManager;
    QSharedPointer<SignalCenter> m_signalCenter;
    QSharedPointer<MessageCenter> m_messageCenter;
    mutable QMutex m_taskIdsLock;
    QList<int> m_pendingTaskIds;
    // Page preparations by task id, until they finish; GUI thread.
    QHash<int, QSharedPointer<PagePrepareReqParam>> m_pagePreparations;
    // Pages edited during the current event, queued for preparation right after it.
    QList<int> m_pagesToPrepare;
    QSharedPointer<QUndoStack> m_undoStack;
    enum class CloseState { Open, Closing, Closed };
    CloseState m_closeState = CloseState::Open;
    // Running tasks the close waits for; the document's path and the controller itself meanwhile.
    QList<int> m_closeWaits;
    QString m_closingPath;
    QSharedPointer<DocBusinessController> m_selfWhileClosing;
    struct PermissionRequest {
        int operation = 0;
        bool pageWording = false;
        QPointer<const QObject> context;
        bool hasContext = false;
        PermissionAnswer answer;
    };
    // The first is being answered: the empty password tested, the prompt open, an entry tested.
    enum class PermissionStep { Idle, TestingEmpty, Prompting, TestingEntered };
    QList<PermissionRequest> m_permissionRequests;
    PermissionStep m_permissionStep = PermissionStep::Idle;
    int m_permissionTaskId = 0;
    QSharedPointer<CheckPermissionWidget> m_permissionDialog;
    ModeType m_currentMode = ModeType::None;
    int m_cursorType = 0;
    QSharedPointer<PDFModeBase> m_currentModeManager;
    QMap<ModeType, QSharedPointer<PDFModeBase>> m_modeManagers;
    QTimer m_autoSaveTimer;
    QList<int> m_selectionTaskIds;
    // Grows whenever a text page of the map is released (under the engine mutex), so a selection
    // task can tell its copy of the map is stale.
    QSharedPointer<std::atomic<int>> m_textGeneration = QSharedPointer<std::atomic<int>>::create(0);
    bool m_modifiedWithoutUndo = false;
    bool m_cloudBound = false;
    bool m_keepAutoSaveCopy = false;
    // An auto-save copy an earlier run left waits for the recovery question: only our own goes.
    bool m_autoSaveCopyWritten = false;
};
