#pragma once

#include "engine/DocTaskParams.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSharedPointer>

#include <functional>

class DocBusinessController;
class RenderManager;
struct PagePrepareReqParam;
struct PageRenderReqParam;

// The render traffic of one document: the view's render manager asks for page renders and
// cancels them here, the first page of an opening document renders ahead of the view's request,
// the real page sizes are read once the first render is painted, parsed pages far from the
// reader are unloaded, and edited pages are prepared for their next area render. The paused progressive
// renders are the document's own (PDFDocument keeps them). GUI thread.
class DocRenderRoute final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocRenderRoute)

public:
    explicit DocRenderRoute(DocBusinessController& controller);
    ~DocRenderRoute() override;

    // Takes the render manager that asks for page renders (the controller's setHost makes one);
    // an earlier one is told to quit.
    void bindRenderManager(const QSharedPointer<RenderManager>& manager);
    QSharedPointer<RenderManager> renderManager() const { return m_renderManager; }
    // The close: the manager cancels what it has out and stops asking; edits are no longer
    // prepared. releaseRenderManager then empties its cache and lets go of it.
    void stopRendering();
    void releaseRenderManager();

    // The render manager's requests.
    void onAddRenderTask(RenderTaskParam param);
    void onCancelTask(TaskId taskId, RenderTaskParam param);

    // The next open also renders the page this plan names, on the worker straight after the open;
    // the view's first request for that render joins it.
    void setFirstPagePlan(FirstPagePlan plan) { m_firstPagePlan = std::move(plan); }
    // The render ahead an open starts with, made from the plan (which it uses up); empty without
    // a plan or when `wanted` is false.
    QSharedPointer<FirstPageAhead> takeAhead(bool wanted);
    // Queues the render ahead right behind its open (an earlier one is dropped).
    void renderAhead(const QSharedPointer<FirstPageAhead>& ahead);
    // The open of `ahead` brought no document to show: its render goes too.
    void dropAheadOf(const QSharedPointer<FirstPageAhead>& ahead);
    // The controller took the opened document: a render ahead the view did not join goes, the
    // page sizes are read once the first render is painted, and an answer that came meanwhile is
    // taken.
    void documentTaken();
    // The engine document goes (under the engine mutex); forgetAhead lets go of the render ahead.
    void aheadDocumentGone();
    void forgetAhead();

    // Unloads parsed pages far from the viewer (the page view's pages for its renders, the
    // thumbnail strip's for the strip's) once the memory the engine holds for parsed pages
    // passes the kind's budget.
    void trimParsedPages(const RenderResultParam& result);
    static constexpr qint64 ReaderMemoryBudget = 524288000;    // 500 MiB
    static constexpr qint64 ThumbnailMemoryBudget = 262144000; // 250 MiB
    static constexpr int MaxPagesTrimmed = 6;
    // The budget in force for a render kind (0 the page view, 2 the thumbnail strip; 0 for
    // others). Tests make them small so that a few pages pass them.
    static qint64 memoryBudget(int kind);
    static void setMemoryBudgets(qint64 reader, qint64 thumbnails);
    // Pages to unload, in order: the end of the parsed list farther from `centre` first, never a
    // page in `visible` or the page just rendered, while `excess` stays positive. A page the other
    // view shows (`shownElsewhere`: the strip's for the page view's trim, the page view's for the
    // strip's) is passed over: unloaded, it would only be read again at once.
    static QList<int> planTrim(QList<int> parsed, QPair<int, int> visible, QPair<int, int> shownElsewhere, int centre,
                               int renderedPage, int pageCount, qint64 excess,
                               const std::function<qint64(int)>& costOf);

    // After an edit of the page's content: the worker writes the content back and reads it for
    // drawing at idle priority, so that the area render asked a little later only draws. Edits
    // made before that task starts share it.
    void prepareEditedPage(int pageIndex);
    // Drops the preparations that have not started (edit mode left, document closing).
    void cancelPagePreparations();
    // Preparations asked for and not started yet.
    int waitingPagePreparations() const;

signals:
    // The id the render manager's request got, and that render's answer.
    void addTaskFinish(TaskId taskId, RenderTaskParam param);
    void renderFinished(TaskId taskId, RenderResultParam param);
    // Pages first to last - 1 now have their engine pages and real sizes to show.
    void pageSizesRead(int first, int last);

private:
    TaskId submitRender(const QSharedPointer<PageRenderReqParam>& request,
                        void (DocRenderRoute::*slot)(TaskId, const RenderResultParam&));
    void onRenderTaskFinished(TaskId taskId, const RenderResultParam& result);
    void onAheadRendered(TaskId taskId, const RenderResultParam& result);
    // Cancels the render ahead; forgetAhead only lets go of it.
    void dropAhead();
    void takeEarlyAheadAnswer();
    void readPageSizes();
    void readPageSizesAfterPaint();
    void onPageSizesRead(const PageSizeRspParam& answer);
    bool trimWindow(int kind, QPair<int, int>& visible, int& centre) const;
    // The pages the view of the other kind shows; (-1, -1) when it shows none.
    QPair<int, int> shownElsewhere(int kind) const;
    // A trim that found the engine busy runs again at the task worker's next step, with the
    // last render's page.
    void queueTrim(const RenderResultParam& result, bool soon);
    void unloadPage(int pageIndex, int kind);
    void queuePagePreparations();

    // The real page sizes are read once the first render is painted, or after this long without
    // a render or without its paint.
    static constexpr int kPageSizeDelayMs = 300;

    DocBusinessController& m_controller;
    QSharedPointer<RenderManager> m_renderManager;
    FirstPagePlan m_firstPagePlan;
    // The first page's render started with the open, until its answer or its drop; joined by the
    // render manager's request m_aheadJoin.
    QSharedPointer<FirstPageAhead> m_ahead;
    TaskId m_aheadTaskId = 0;
    // The render ahead whose answer was taken from its record before its queued answer came.
    int m_aheadTakenEarly = 0;
    bool m_aheadJoined = false;
    RenderTaskParam m_aheadJoin;
    bool m_pageSizesWaiting = false;
    // Until the view's paint after the first render, which the size reading waits for.
    QPointer<QObject> m_waitingForPaint;
    bool m_trimRetryQueued = false;
    RenderResultParam m_trimRetry;
    // Page preparations by task id, until they finish.
    QHash<TaskId, QSharedPointer<PagePrepareReqParam>> m_pagePreparations;
    // Pages edited during the current event, queued for preparation right after it.
    QList<int> m_pagesToPrepare;
};
