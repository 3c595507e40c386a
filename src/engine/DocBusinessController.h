#pragma once

#include "app/SaveRspAction.h"
#include "cloud/CloudFilePropInfo.h"
#include "engine/AbstractTask.h"
#include "engine/DocTaskParams.h"

#include <QEventLoop>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QTimer>

class CheckPermissionWidget;
class DocTabPage;
class DocumentView;
class RenderManager;
class ITextPage;
class IPage;
class MessageCenter;
class PDFDocument;
class PDFPage;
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

    PDFDocument* document() const { return m_document; }
    DocumentInfo documentInfo() const;
    QSharedPointer<SignalCenter> signalCenter() const { return m_signalCenter; }
    QSharedPointer<MessageCenter> messageCenter() const { return m_messageCenter; }
    QSharedPointer<QUndoStack> undoStack() const { return m_undoStack; }
    PDFPage* page(int index) const;
    IPage* enginePage(int index) const;
    bool isScannedDocument() const;
    bool isModified() const;
    void setModified(bool modified);
    int cursorType() const { return m_cursorType; }
    void setCursorType(int type) { m_cursorType = type; }
    bool isTemporaryDocument() const;
    bool isCloudBound() const { return m_cloudBound; }
    QString cloudFileId() const { return m_cloudFileId; }

    int addTask(const QSharedPointer<AbstractTask>& task);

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

    // Text pages already loaded, by page index; the controller owns them.
    QMap<int, ITextPage*> textPages() const { return m_textPages; }
    void removeParsedPage(int pageIndex);
    void refreshParsedPages(const QList<int>& pageIndexes);

    void closeDocument();

public slots:
    void onOpenFile(QString filePath, QString pwd);
    void onSaveFile(SaveRspAction saveAction = SaveOnly);
    void onSaveAsFile(QString originalFilePath, QString saveAsFilePath, int rspAction = 1);
    void onSaveFileFinished(DocSaveRspParam param);
    void onBindTabFile(CloudFilePropInfo cloudFileInfo);
    void onUnbindTabFile(CloudFilePropInfo cloudFileInfo);
    void onNeedParsePages(QList<int> pageIndexs);
    void onUndoStackIndexChanged(int idx);
    void onUpdatePreferParam();
    void onAutoSave();

signals:
    void waitTaskFinish();
    void openFileFinish(DocOpenRspParam param);
    void openFileLayoutFinish(DocOpenRspParam param);
    void saveFileFinish(DocSaveRspParam param);
    void openNewFile(QString filepath);
    void openNewFileWithFlag(QString filepath, int tabTag);
    // A pending task left the queue without running (cancelled before it started).
    void taskDropped(int taskId);

private:
    void onOpenFinished(const DocOpenRspParam& param);
    void recordOpenedFile(const QString& path);
    void onSaveTaskFinished(const DocSaveRspParam& param);
    void onSaveAsTaskFinished(const DocSaveRspParam& param);
    void submitSaveAs(const QString& target, int rspAction, bool autoSave);
    QString chooseSaveAsTarget(const QString& originalFilePath) const;
    void reloadAllPages();
    bool testPermissionPassword(const QString& password);
    bool operationAllowed(int operation, const DocumentInfo& info) const;
    void replaceWithWorkingCopy(const QString& path, const QString& workingCopy);
    void loadTextPage(int pageIndex);
    void releaseTextPages();

    DocTabPage* m_tabPage = nullptr;
    PDFDocument* m_document = nullptr;
    QString m_cloudFileId;
    QMap<int, ITextPage*> m_textPages;
    QSharedPointer<RenderManager> m_renderManager;
    QSharedPointer<SignalCenter> m_signalCenter;
    QSharedPointer<MessageCenter> m_messageCenter;
    mutable QMutex m_taskIdsLock;
    QList<int> m_pendingTaskIds;
    QSharedPointer<QUndoStack> m_undoStack;
    int m_waitedTaskId = -1;
    QSharedPointer<CheckPermissionWidget> m_permissionDialog;
    QEventLoop m_permissionLoop;
    int m_cursorType = 0;
    QTimer m_autoSaveTimer;
    bool m_modifiedWithoutUndo = false;
    bool m_cloudBound = false;
};
