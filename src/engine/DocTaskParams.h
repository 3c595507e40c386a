#pragma once

#include "app/DocumentInfo.h"
#include "app/SaveRspAction.h"
#include "dunmoor/RenderResultParam.h"
#include "dunmoor/RenderTaskParam.h"
#include "engine/DocumentRegistry.h"
#include "engine/PrintPageRecord.h"
#include "engine/TaskParam.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QMutexLocker>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSharedPointer>
#include <QString>

#include <functional>

class IAnnot;
class IPage;
class PrintRequest;
class ITextPage;
class ISliceSearcher;
class PDFDocument;

namespace ovd {
struct AnnotData;
}

// Requests and responses of the document tasks. Responses travel by value through queued
// signals, so every field is a copyable value or a pointer the document owns.

// Which render the view will ask first for a document it has not got yet: made on the GUI thread
// from values copied there, run on the worker once the document is open.
using FirstPagePlan = std::function<bool(const PDFDocument& document, RenderTaskParam& task)>;

// The render of the page an opening document shows first, started on the worker straight after
// the open instead of after the GUI's round trip; the view's own request for it joins it.
struct FirstPageAhead {
    FirstPagePlan plan;
    // Written by the open before its answer goes out, read-only afterwards.
    RenderTaskParam task;
    bool planned = false;
    // The opened document. Set by the open, cleared by the GUI thread before it frees a document it
    // does not keep; both under the engine mutex, as the render reads it.
    PDFDocument* document = nullptr;

    // The render's answer, kept as it goes out (worker) so that the GUI thread can take it while
    // the queued copy still waits behind other events.
    void keepAnswer(TaskId taskId, const RenderResultParam& answer)
    {
        QMutexLocker locker(&m_answerLock);
        m_answerTaskId = taskId;
        m_answer = answer;
    }
    bool takeAnswer(TaskId taskId, RenderResultParam& answer)
    {
        QMutexLocker locker(&m_answerLock);
        if (m_answerTaskId != taskId || taskId <= 0)
            return false;
        answer = m_answer;
        return true;
    }

private:
    QMutex m_answerLock;
    TaskId m_answerTaskId = 0;
    RenderResultParam m_answer;
};

struct DocOpenReqParam : ovd::TaskReqParam {
    // Filled with the opened document, unless it names one already.
    DocumentToken token = 0;
    QString path;
    QString password;
    QSharedPointer<FirstPageAhead> ahead;
};

struct DocOpenRspParam : ovd::TaskRspParam {
    DocOpenReqParam request;
    // 0 loaded, -1 no document wrapper, otherwise the engine's load result.
    int result = 0;
    PDFDocument* document = nullptr;
    // How long the engine took to load the file; -1 when it was not asked to.
    qint64 elapsedMs = -1;
};

// Reads the real sizes of pages that stand at an assumed one, a time slice at a time.
struct DocScannedReqParam : ovd::TaskReqParam {
    PDFDocument* document = nullptr;
};

struct DocScannedRspParam : ovd::TaskRspParam {
    bool scanned = false;
};

struct PageSizeReqParam : ovd::TaskReqParam {
    PDFDocument* document = nullptr;
    int from = 0;
};

struct PageSizeRspParam : ovd::TaskRspParam {
    PDFDocument* document = nullptr;
    int from = 0;
    // First page not read yet; the document's page count when every page is.
    int next = 0;
    // False while the page tree is read, before the sizes (next is from then).
    bool treeRead = true;
};

struct DocSaveReqParam : ovd::TaskReqParam {
    PDFDocument* document = nullptr;
    QString targetPath;
    SaveAsFollowUp rspAction = SaveAsFollowUp::None;
    SaveRspAction saveAction = SaveOnly;
    // Auto-save copy: written like a save as, changes no state.
    bool autoSave = false;
    // A save puts its working copy in place of the document's file at once; not for a file the
    // cloud drive is uploading, which keeps its content until the tab closes.
    bool publish = true;
    // The user chose to overwrite a file another program changed.
    bool overwriteChanged = false;
};

struct DocSaveRspParam : ovd::TaskRspParam {
    TaskId taskId = 0;
    int result = 0; // 1 success
    int fileError = 0;
    QString errorText;
    QString path;
    SaveAsFollowUp rspAction = SaveAsFollowUp::None;
    SaveRspAction saveAction = SaveOnly;
    bool autoSave = false;
    // The working copy was written but the document's file was changed by another program.
    bool fileChanged = false;
    qint64 elapsedMs = 0;
};

// The document's token, not the document: the task refuses when it was closed meanwhile.
struct DocExtractReqParam : ovd::TaskReqParam {
    DocumentToken document = 0;
    QList<int> pageIndexes;
    bool separateFiles = false;
    bool deleteAfter = false;
    QString folder;
};

// outputPath is empty when nothing was written; in separate mode it is the last file written.
struct DocExtractRspParam : ovd::TaskRspParam {
    QList<int> pageIndexes;
    bool separateFiles = false;
    bool deleteAfter = false;
    QString folder;
    QString outputPath;
};

struct GetPermissionReqParam : ovd::TaskReqParam {
    PDFDocument* document = nullptr;
    QString password;
};

struct GetPermissionRspParam : ovd::TaskRspParam {
    int result = 0;
    TaskId taskId = 0;
};

struct SetProPertiesReqParam : ovd::TaskReqParam {
    PDFDocument* document = nullptr;
    DocumentInfo info;
};

struct SetProPertiesRsqParam : ovd::TaskRspParam {
    int result = 0;
};

struct PageRenderReqParam : ovd::TaskReqParam {
    RenderTaskParam renderTask;
    int renderKind = 0; // 0 page view, 2 thumbnails: progressive; other kinds in one go
    // The tab's document; a render that finds it gone draws nothing.
    DocumentToken document = 0;
    // Set for the render that follows an open: its task and document come from there.
    QSharedPointer<FirstPageAhead> ahead;
};

struct PageRenderRspParam : ovd::TaskRspParam {
    RenderResultParam result;
    // How long a sampled render took; -1 when this one was not timed.
    qint64 elapsedMs = -1;
};

struct PagePrintReqParam : ovd::TaskReqParam {
    QSharedPointer<PrintRequest> printRequest;
    // The print thread queues these, and the tab may close meanwhile: the page is looked up
    // through the document's token when the task runs.
    DocumentToken document = 0;
};

struct PagePrintRspParam : ovd::TaskRspParam {
    // The request's document, for the preview to tell whose page this is.
    DocumentToken document = 0;
    // Only when the page was drawn into a bitmap.
    QSharedPointer<PrintPageRecord> printPage;
    bool done = false; // the page was drawn to the end
};

// A text selection drag (or a hover when startPage is -1), in view coordinates.
struct SelectionParam {
    QPointF startPoint;
    QPointF endPoint;
    int startPage = -1;
    int endPage = -1;
    int flags = 0; // 1 word bounds, 2 whole word
};

// Text pages a selection task loaded. The last copy of the task's answer releases those the
// controller did not take, so an answer that never arrives (its tab closed first) leaks nothing.
class LoadedTextPages final {
public:
    LoadedTextPages() = default;
    ~LoadedTextPages();
    Q_DISABLE_COPY_MOVE(LoadedTextPages)
    void add(ITextPage* page) { m_pages.append(page); }
    // The caller owns `page` from now on.
    void take(ITextPage* page) { m_pages.removeAll(page); }

private:
    QList<ITextPage*> m_pages;
};

struct DocSelectReqParam : ovd::TaskReqParam {
    PDFDocument* document = nullptr;
    QMap<int, ITextPage*> textPages;
    QHash<int, IPage*> pageHash;
    QHash<int, QRectF> itemViewHash;
    SelectionParam selection;
    int nflag = 0;
    // The document's page generation and the controller's text-page generation when the map
    // was copied; a task that finds either changed must not touch the map's pages.
    int generation = -1;
    int textGeneration = -1;
    QSharedPointer<const std::atomic<int>> liveTextGeneration;
};

struct DocSelectRspParam : ovd::TaskRspParam {
    TaskId taskId = -1;
    QMap<int, QList<QRectF>> rects;
    QList<int> pages;
    int endChar = -1;
    // The press's character on the start page (its word's first for a word request); -1 none.
    int startChar = -1;
    QMap<int, ITextPage*> textPages;
    QHash<int, IPage*> pageHash;
    QHash<int, QRectF> itemViewHash;
    SelectionParam selection;
    QPointF endPoint; // PDF coordinates
    QMap<int, QString> text;
    IAnnot* hoveredAnnot = nullptr;
    int generation = -1;
    int textGeneration = -1;
    // Indexes whose text pages this task loaded (not in the request's map), and their owner.
    QList<int> loadedTextPages;
    QSharedPointer<LoadedTextPages> loadedOwner;
};

struct DocFindAnnotationReqParam : ovd::TaskReqParam {
    IPage* page = nullptr;
    int pageIndex = -1;
    QRectF pageRect;
    QPointF point;
};

struct DocFindAnnotationRspParam : ovd::TaskRspParam {
    QSharedPointer<ovd::AnnotData> annot;
};

struct DocSearchReqParam : ovd::TaskReqParam {
    // Shared with the panel, so a queued search never outlives its searcher.
    QSharedPointer<ISliceSearcher> searcher;
    QString text;
    int options = 0;
    // The searcher's generation when the search was asked for; a newer one ends this search.
    int generation = 0;
    // The page items' rectangles by page, taken on the GUI thread when the search was asked for.
    QList<QRectF> pageRects;
};

struct DocSearchRspParam : ovd::TaskRspParam {
    int found = 0;
};

Q_DECLARE_METATYPE(DocOpenRspParam)
Q_DECLARE_METATYPE(PageSizeRspParam)
Q_DECLARE_METATYPE(DocSaveRspParam)
Q_DECLARE_METATYPE(DocExtractRspParam)
Q_DECLARE_METATYPE(GetPermissionRspParam)
Q_DECLARE_METATYPE(SetProPertiesRsqParam)
Q_DECLARE_METATYPE(DocSelectRspParam)
Q_DECLARE_METATYPE(DocFindAnnotationRspParam)
Q_DECLARE_METATYPE(DocSearchRspParam)
Q_DECLARE_METATYPE(QSharedPointer<PagePrintRspParam>)
