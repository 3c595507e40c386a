#pragma once

#include "app/ModeType.h"
#include "app/SaveRspAction.h"
#include "engine/AbstractTask.h"
#include "engine/AnalyseEditImageTask.h"
#include "engine/CloudFilePropInfo.h"
#include "engine/DocFileRecords.h"
#include "engine/DocPermissionGate.h"
#include "engine/DocRenderRoute.h"
#include "engine/DocSaveRoute.h"
#include "engine/DocTaskParams.h"
#include "engine/DocTextPages.h"
#include "engine/DocumentPropertiesAccess.h"
#include "engine/DocumentRegistry.h"
#include "engine/ParseParagraphTask.h"
#include "engine/TaskManager.h"
#include "ravelith/IPage.h"

#include <QEnableSharedFromThis>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>

#include <functional>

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
// tasks of the document, from opening to closing, and the parts that do the document's work by
// concern: saving (DocSaveRoute), render traffic (DocRenderRoute), permissions
// (DocPermissionGate), text pages (DocTextPages) and the file's records (DocFileRecords).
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

    // Binds the controller to its tab once the tab's page view exists; makes the render manager.
    void setTabPage(DocTabPage* tabPage);
    DocTabPage* tabPage() const { return m_tabPage; }
    QSharedPointer<DocumentView> documentView() const;
    QSharedPointer<RenderManager> renderManager() const { return m_renderRoute.renderManager(); }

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
    void setModified(bool modified) { m_saveRoute.setModifiedWithoutUndo(modified); }
    int cursorType() const { return m_cursorType; }
    void setCursorType(int type) { m_cursorType = type; }
    bool isTemporaryDocument() const override;
    bool hasOpenDocument() const override { return document() != nullptr; }
    QSizeF currentPageSize() const override;
    void changeProperties(const DocumentInfo& before, const DocumentInfo& after) override;
    bool setPendingSecurity(const QString& openPassword, const QString& permissionPassword, int permission) override;
    QString cloudFileId() const { return m_fileRecords.cloudFileId(); }

    // The file's history record or cloud id, and its cloud binding.
    DocFileRecords& fileRecords() { return m_fileRecords; }
    // Saving, save as, auto-save and the copies at the close.
    DocSaveRoute& saveRoute() { return m_saveRoute; }
    // Page renders, the render ahead of an open, page unloading, edited pages.
    DocRenderRoute& renderRoute() { return m_renderRoute; }
    // Drops the edited pages' preparations that have not started (the edit mode left).
    void cancelPagePreparations() { m_renderRoute.cancelPagePreparations(); }

    int addTask(const QSharedPointer<AbstractTask>& task,
                TaskManager::Priority priority = TaskManager::Priority::Normal);
    // Makes the task for a request, routes its result to `slot` of `receiver` (connected before
    // the queue can run it) and queues it; returns the task id. A result that comes once the
    // close has begun reaches no slot.
    template <typename Task, typename Request, typename Receiver, typename Slot>
    int submitTask(const QSharedPointer<Request>& request, Receiver* receiver, Slot slot)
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
    void cancelTask(int id, bool wait);
    QList<int> pendingTaskIds() const;

    // Permissions (DocPermissionGate tells each).
    using PermissionAnswer = DocPermissionGate::Answer;
    bool checkPermission(int operation, const QString& password)
    {
        return m_permissions.checkPermission(operation, password);
    }
    void requestPermission(int operation, bool pageWording, const QObject* context, PermissionAnswer answer) override
    {
        m_permissions.requestPermission(operation, pageWording, context, std::move(answer));
    }
    bool permissionGranted(int operation, const QObject* context, std::function<void()> retry = {})
    {
        return m_permissions.permissionGranted(operation, context, std::move(retry));
    }
    void requestAllPermissions(const QObject* context, PermissionAnswer answer)
    {
        m_permissions.requestAllPermissions(context, std::move(answer));
    }

    // Text pages already loaded, by page index (DocTextPages tells each).
    QMap<int, ITextPage*> textPages() const { return m_textPages.textPages(); }
    void loadTextPage(int pageIndex) { m_textPages.loadTextPage(pageIndex); }
    void reloadParsedPages(const QList<int>& pageIndexes) { m_textPages.reloadParsedPages(pageIndexes); }
    void removeParsedPage(int pageIndex) { m_textPages.removeParsedPage(pageIndex); }
    void refreshParsedPages(const QList<int>& pageIndexes) { m_textPages.refreshParsedPages(pageIndexes); }
    // Forgets the answers of selection tasks already submitted.
    void clearMarkedIndexes() { m_textPages.forgetSelections(); }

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

public slots:
    void onOpenFile(QString filePath, QString pwd);
    // Both return the save task's id, 0 when nothing was submitted (no change to save, no
    // document, the dialog cancelled); saveFileFinish then carries that id.
    int onSaveFile(SaveRspAction saveAction = SaveOnly) { return m_saveRoute.save(saveAction); }
    int onSaveAsFile(QString originalFilePath, QString saveAsFilePath, int rspAction = 1)
    {
        return m_saveRoute.saveAs(originalFilePath, saveAsFilePath, rspAction);
    }
    // The cloud drive's uploads (DocFileRecords).
    void onBindTabFile(CloudFilePropInfo cloudFileInfo) { m_fileRecords.bindTabFile(cloudFileInfo); }
    void onUnbindTabFile(CloudFilePropInfo cloudFileInfo) { m_fileRecords.unbindTabFile(cloudFileInfo); }
    int onAddPrintTask(QSharedPointer<PrintRequest> printReq);
    // Print commands: the print permission, then the print dialog, whose job goes to the print
    // thread. printCurrentPage presets the view's current page (the argument is not used);
    // printPages presets those pages (0-based).
    void print();
    void printCurrentPage(int page = 0);
    void printPages(const QList<int>& pages);
    // The edit mode's page reads: images and paragraphs, handed to the edit mode when read.
    void slotAnalyseImage(int pageIndex);
    void onParseParagraph(int pageIndex);
    void onAddSelectTask(QHash<int, IPage*> pageHash, QHash<int, QRectF> itemViewHash, SelectionParam param, int nflag)
    {
        m_textPages.selectText(pageHash, itemViewHash, param, nflag);
    }
    void onFindAnnotationTask(QPointF point, int pageIndex, QRectF itemRect);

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
    void onOpenFinished(const DocOpenRspParam& param);
    // Frees a document an open made that this controller does not take.
    void discardOpenedDocument(const DocOpenRspParam& param);
    void onTaskEnded(int id);
    void finishClose();
    // The close's end now: waits (without an event loop, bounded) for the running tasks.
    void finishCloseNow();
    // The document is going: the modes are dropped without leaving, so none starts new work.
    void dropModes();

    // How long a close that cannot wait for the worker's report (a quit, the destructor) waits for
    // a cancelled task to end.
    static constexpr int kCloseWaitMs = 5000;
    DocTabPage* m_tabPage = nullptr;
    PDFDocument* m_document = nullptr;
    const DocumentToken m_token = DocumentRegistry::newToken();
    QSharedPointer<SignalCenter> m_signalCenter;
    QSharedPointer<MessageCenter> m_messageCenter;
    mutable QMutex m_taskIdsLock;
    QList<int> m_pendingTaskIds;
    QSharedPointer<QUndoStack> m_undoStack;
    enum class CloseState { Open, Closing, Closed };
    CloseState m_closeState = CloseState::Open;
    // Running tasks the close waits for; the document's path and the controller itself meanwhile.
    QList<int> m_closeWaits;
    QString m_closingPath;
    QSharedPointer<DocBusinessController> m_selfWhileClosing;
    ModeType m_currentMode = ModeType::None;
    int m_cursorType = 0;
    QSharedPointer<PDFModeBase> m_currentModeManager;
    QMap<ModeType, QSharedPointer<PDFModeBase>> m_modeManagers;
    // The parts, made after the members they read and gone before them.
    DocFileRecords m_fileRecords{*this};
    DocPermissionGate m_permissions{*this};
    DocTextPages m_textPages{*this};
    DocRenderRoute m_renderRoute{*this};
    DocSaveRoute m_saveRoute{*this};
};
