#pragma once

#include "app/ModeType.h"
#include "app/SaveRspAction.h"
#include "engine/AbstractTask.h"
#include "engine/AnalyseEditImageTask.h"
#include "engine/CloudFilePropInfo.h"
#include "engine/DocTaskParams.h"
#include "engine/DocumentRegistry.h"
#include "engine/PagePrepareTask.h"
#include "engine/ParseParagraphTask.h"
#include "engine/RenderState.h"
#include "engine/TaskManager.h"
#include "ravelith/IPage.h"

#include <QEventLoop>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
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
// tasks of the document, from opening to closing. GUI thread.
class DocBusinessController final : public QObject {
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

    PDFDocument* document() const { return m_document; }
    // Names this controller's document to tasks (DocumentRegistry) while it is open.
    DocumentToken documentToken() const { return m_token; }
    DocumentInfo documentInfo() const;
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
    bool isTemporaryDocument() const;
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
    // run it) and queues it; returns the task id.
    template <typename Task, typename Request, typename Slot>
    int submitTask(const QSharedPointer<Request>& request, Slot slot)
    {
        auto task = AbstractTask::wrap(new Task(request));
        connect(static_cast<Task*>(task.data()), &Task::finishTask, this, slot);
        return addTask(task);
    }

public:
    void cancelTask(int id, bool wait);
    QList<int> pendingTaskIds() const;

    bool checkPermission(int operation, const QString& password);
    bool requestPermission(int operation, const QString& password, bool pageWording = false);
    bool requestAllPermissions();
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
    bool checkModePermission(ModeType mode);
    QSharedPointer<PDFModeBase> currentMode() const { return m_currentModeManager; }
    ModeType currentModeType() const { return m_currentMode; }
    int currentOperateType() const;

    void closeDocument();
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

private:
    void queuePagePreparations();
    void onOpenFinished(const DocOpenRspParam& param);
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
    bool testPermissionPassword(const QString& password);
    bool operationAllowed(int operation, const DocumentInfo& info) const;
    void replaceWithWorkingCopy(const QString& path, const QString& workingCopy, bool changedOnDisk);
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
    int m_waitedTaskId = -1;
    QSharedPointer<CheckPermissionWidget> m_permissionDialog;
    QEventLoop m_permissionLoop;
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
