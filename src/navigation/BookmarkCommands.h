#pragma once

#include "app/UndoCommand.h"
#include "navigation/BookmarkData.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QSharedPointer>

#include <functional>

class BookmarkView;
struct BookmarkReqParam;
struct BookmarkRspResult;

// Shared part of the bookmark commands: each redo and undo sends one engine request through the
// document's task queue, and the model follows when the answer comes back. Commands name nodes by
// id (BookmarkModel::node), and answers are applied by node, never by a row remembered earlier, so
// a later command cannot be misplaced by one that is still on its way.
class BookmarkCommand : public UndoCommand {
    Q_OBJECT

public:
    ~BookmarkCommand() override;

protected:
    explicit BookmarkCommand(BookmarkView* view, QUndoCommand* parent);
    // The request is made when it goes out, after the answers of the requests before it.
    void send(std::function<QSharedPointer<BookmarkReqParam>()> make);
    virtual void handleFinished(QSharedPointer<BookmarkRspResult> result) = 0;
    QModelIndex indexOf(BookmarkData::Id id) const;
    // Null when the id is 0, the node is gone or the view is.
    BookmarkData* nodeOf(BookmarkData::Id id) const;
    BookmarkData::Id idOf(const QModelIndex& index) const;

    QPointer<BookmarkView> m_view;
};

class BookmarkCreateCommand final : public BookmarkCommand {
    Q_OBJECT

public:
    BookmarkCreateCommand(const QString& title, const PDSDK_Dest& dest, int position, const QModelIndex& parentIndex,
                          BookmarkView* view, QUndoCommand* parent = nullptr);
    ~BookmarkCreateCommand() override;
    BookmarkData* item() const { return nodeOf(m_item); }

protected:
    void onRedo() override;
    void onUndo() override;
    void handleFinished(QSharedPointer<BookmarkRspResult> result) override;

private:
    BookmarkData::Id m_parentItem;
    BookmarkData::Id m_after; // the sibling the new bookmark follows; 0: first
    int m_position;
    PDSDK_Dest m_dest;
    BookmarkData::Id m_item;
    bool m_firstRedo = true;
    bool m_inTree = false;
};

class BookmarkDeleteCommand final : public BookmarkCommand {
    Q_OBJECT

public:
    BookmarkDeleteCommand(const QModelIndexList& indexes, BookmarkView* view, QUndoCommand* parent = nullptr);
    ~BookmarkDeleteCommand() override;

protected:
    void onRedo() override;
    void onUndo() override;
    void handleFinished(QSharedPointer<BookmarkRspResult> result) override;

private:
    struct Entry {
        BookmarkData::Id item;
        BookmarkData::Id parent;
        BookmarkData::Id after; // preceding sibling when taken out; 0: it was first
    };
    QList<Entry> m_items;
    bool m_firstRedo = true;
    bool m_outOfTree = true;
};

class BookmarkMoveCommand final : public BookmarkCommand {
    Q_OBJECT

public:
    // Made after the drop moved the row in the model.
    BookmarkMoveCommand(const QModelIndex& sourceParent, int sourceStart, const QModelIndex& destinationParent,
                        int destinationRow, BookmarkView* view, QUndoCommand* parent = nullptr);

protected:
    void onRedo() override;
    void onUndo() override;
    void handleFinished(QSharedPointer<BookmarkRspResult> result) override;

private:
    BookmarkData::Id m_movedItem;
    BookmarkData::Id m_destAfter;
    BookmarkData::Id m_destParentItem;
    BookmarkData::Id m_sourceParentItem;
    BookmarkData::Id m_sourceAfter;
    bool m_firstRedo = true;
};

class BookmarkTitleChangeCommand final : public BookmarkCommand {
    Q_OBJECT

public:
    BookmarkTitleChangeCommand(const QString& oldTitle, const QString& newTitle, const QModelIndex& index,
                               BookmarkView* view, QUndoCommand* parent = nullptr);

protected:
    void onRedo() override;
    void onUndo() override;
    void handleFinished(QSharedPointer<BookmarkRspResult> result) override;

private:
    void sendTitle(const QString& title);
    BookmarkData::Id m_item;
    QString m_newTitle;
    QString m_oldTitle;
};

class BookmarkPageChangeCommand final : public BookmarkCommand {
    Q_OBJECT

public:
    BookmarkPageChangeCommand(const PDSDK_Dest& dest, const QModelIndex& index, BookmarkView* view,
                              QUndoCommand* parent = nullptr);

protected:
    void onRedo() override;
    void onUndo() override;
    void handleFinished(QSharedPointer<BookmarkRspResult> result) override;

private:
    void sendDest(const PDSDK_Dest& dest);
    BookmarkData::Id m_item;
    PDSDK_Dest m_dest;
    PDSDK_Dest m_oldDest;
};

class BookmarkColorCommand final : public BookmarkCommand {
    Q_OBJECT

public:
    BookmarkColorCommand(const QColor& color, const QModelIndexList& indexes, BookmarkView* view,
                         QUndoCommand* parent = nullptr);

protected:
    void onRedo() override;
    void onUndo() override;
    void handleFinished(QSharedPointer<BookmarkRspResult> result) override;

private:
    QColor m_color;
    QList<QPair<BookmarkData::Id, QColor>> m_oldColors;
    bool m_redone = true;
};

class BookmarkChangeFontCommand final : public BookmarkCommand {
    Q_OBJECT

public:
    BookmarkChangeFontCommand(const QFont& font, const QModelIndexList& indexes, BookmarkView* view,
                              QUndoCommand* parent = nullptr);

protected:
    void onRedo() override;
    void onUndo() override;
    void handleFinished(QSharedPointer<BookmarkRspResult> result) override;

private:
    QFont m_font;
    QList<QPair<BookmarkData::Id, QFont>> m_oldFonts;
    bool m_redone = true;
};
