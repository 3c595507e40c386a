#pragma once

#include "engine/AbstractTask.h"
#include "navigation/BookmarkData.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QSharedPointer>

class IBookmark;
class IBookmarkManager;
class IDocument;

// One read or change of a document's outline. The sender resolves every node to its engine
// bookmark on the GUI thread; the worker only touches those handles, never the model's nodes.
struct BookmarkReqParam : ovd::TaskReqParam {
    enum Operation {
        Parse = 0,
        Create = 1,
        Insert = 2,
        MoveBack = 3,
        Move = 4,
        Delete = 5,
        SetTitle = 6,
        SetDest = 7,
        SetColor = 8,
        SetFont = 9,
    };
    struct Placement {
        IBookmark* bookmark = nullptr;
        IBookmark* parent = nullptr; // null: the top level
        IBookmark* after = nullptr;  // null: first among the parent's children
    };

    IDocument* document = nullptr;
    int operation = -1;
    QList<IBookmark*> items;           // delete
    QList<Placement> insertItems;      // insert
    QString title;                     // create
    IBookmark* parent = nullptr;       // create
    IBookmark* after = nullptr;        // create
    PDSDK_Dest dest;                   // create
    Placement move;                    // move, move back
    QString newTitle;                  // set title
    PDSDK_Dest newDest;                // set destination
    IBookmark* editItem = nullptr;     // set title, set destination
};

struct BookmarkColorReq : BookmarkReqParam {
    QList<QPair<IBookmark*, QColor>> colors;
};

struct BookmarkFontReq : BookmarkReqParam {
    QList<QPair<IBookmark*, QFont>> fonts;
};

struct BookmarkRspResult : ovd::TaskRspParam {
    int operation = -1;
    IBookmark* bookmark = nullptr; // made by create; the receiver takes it
    QString title;
    PDSDK_Dest dest;
    bool success = false;
};

// The outline read by a parse: top-level nodes with their subtrees, not attached to a model.
struct BookmarkParaseTreeRsp : BookmarkRspResult {
    QList<BookmarkData*> items;
    ~BookmarkParaseTreeRsp() override;
    // The receiver takes the nodes; a response nobody took frees them.
    QList<BookmarkData*> takeItems();
};

class BookmarkHandleTask final : public AbstractTask {
    Q_OBJECT

public:
    explicit BookmarkHandleTask(const QSharedPointer<BookmarkReqParam>& request);

    bool run(QSharedPointer<ovd::TaskRspParam>& response) override;
    void callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> rsp) override;

    // Engine style bits: 1 italic, 2 bold.
    static int styleOf(const QFont& font);
    static QFont fontOf(int style);

signals:
    void finishTask(QSharedPointer<BookmarkRspResult> result);

private:
    void parseBookmarkTree(BookmarkParaseTreeRsp& response);
    void buildChildren(BookmarkData* node, IBookmark* bookmark);
    BookmarkData* makeNode(IBookmark* bookmark, BookmarkData* parent);

    QSharedPointer<BookmarkReqParam> m_bookmarkRequest;
    IBookmarkManager* m_manager = nullptr;
};

Q_DECLARE_METATYPE(QSharedPointer<BookmarkRspResult>)
