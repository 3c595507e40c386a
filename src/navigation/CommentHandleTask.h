#pragma once

#include "engine/AbstractTask.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSharedPointer>

class CommentTreeItem;
class DocBusinessController;
class IDocument;
class IPage;
class PDFDocument;

// Read the annotations of all pages (mode 0) or of one page (mode 1) into comment nodes.
// pageRects is taken on the GUI thread when the request is built: page index -> the page item's
// rectangle, so the worker never reads the view's items. The documents are not shared: their
// controller ends its queued tasks before it closes them.
struct CommentReqParam : ovd::TaskReqParam {
    IDocument* document = nullptr;
    PDFDocument* pages = nullptr; // the pages as the tab's view has them
    int mode = 0;
    int pageIndex = 0;
    QHash<int, QRectF> pageRects;
};

// Comment nodes page by page, within a page in the engine's order. Owns the nodes until
// takeItems; a result nobody took frees them.
struct CommentRspResult : ovd::TaskRspParam {
    ~CommentRspResult() override;
    QList<CommentTreeItem*> takeItems();

    QList<CommentTreeItem*> items;
    int mode = 0;
    TaskId taskId = -1;
};

class CommentHandleTask final : public AbstractTask {
    Q_OBJECT

public:
    explicit CommentHandleTask(const QSharedPointer<ovd::TaskReqParam>& request);

    // Worker thread, under the engine mutex; never fails.
    bool run(QSharedPointer<ovd::TaskRspParam>& response) override;
    Q_INVOKABLE void callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response) override;
    // The whole-document parse runs a slice of pages at a time, so renders come between.
    bool hasMore() const override { return m_nextPage >= 0; }
    static constexpr int SliceMs = 15;

    QList<CommentTreeItem*> paraseComment();
    QList<CommentTreeItem*> parsePageComments(int pageIndex);

    // The page rectangles of the controller's view as the GUI thread sees them now.
    static QHash<int, QRectF> snapshotPageRects(DocBusinessController* controller);

signals:
    void finishTask(QSharedPointer<CommentRspResult> result);

private:
    // Appends the comments of one page; false when the page or its annotation list is missing.
    bool collectPage(int pageIndex, QList<CommentTreeItem*>& items, bool logMissing);
    // Appends the comments of the pages from m_nextPage on for SliceMs; m_nextPage is -1 when done.
    void parseSlice(QList<CommentTreeItem*>& items);
    QRectF pageRect(int pageIndex, IPage* page) const;

    QSharedPointer<CommentReqParam> m_commentRequest;
    IDocument* m_document = nullptr;
    PDFDocument* m_pages = nullptr;
    int m_nextPage = -1;
};

Q_DECLARE_METATYPE(QSharedPointer<CommentRspResult>)
