#pragma once

#include "app/UndoCommand.h"
#include "navigation/BookmarkData.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QSharedPointer>

class BookmarkView;
struct BookmarkReqParam;
struct BookmarkRspResult;

// Shared part of the bookmark commands: each redo and undo sends one engine request through the
// document's task queue, and the model follows when the answer comes back. Answers are applied
// by node, never by a row remembered earlier, so a later command cannot be misplaced by one that
// is still on its way.
class BookmarkCommand : public UndoCommand {
    Q_OBJECT

public:
    ~BookmarkCommand() override;

protected:
    explicit BookmarkCommand(BookmarkView* view, QUndoCommand* parent);
    void send(const QSharedPointer<BookmarkReqParam>& request);
    virtual void handleFinished(QSharedPointer<BookmarkRspResult> result) = 0;
    QModelIndex indexOf(BookmarkData* node) const;

    QPointer<BookmarkView> m_view;
};

class BookmarkCreateCommand final : public BookmarkCommand {
    Q_OBJECT

public:
    BookmarkCreateCommand(const QString& title, const PDSDK_Dest& dest, int position, const QModelIndex& parentIndex,
                          BookmarkView* view, QUndoCommand* parent = nullptr);
    ~BookmarkCreateCommand() override;
    BookmarkData* item() const { return m_item; }

protected:
    void onRedo() override;
    void onUndo() override;
    void handleFinished(QSharedPointer<BookmarkRspResult> result) override;

private:
    BookmarkData* m_parentItem;
    BookmarkData* m_after; // the sibling the new bookmark follows; null: first
    int m_position;
    PDSDK_Dest m_dest;
    BookmarkData* m_item;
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
        BookmarkData* item;
        BookmarkData* parent;
        BookmarkData* after; // preceding sibling when taken out; null: it was first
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
    BookmarkData* m_movedItem;
    BookmarkData* m_destAfter;
    BookmarkData* m_destParentItem;
    BookmarkData* m_sourceParentItem;
    BookmarkData* m_sourceAfter;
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
    BookmarkData* m_item;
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
    BookmarkData* m_item;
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
    QList<QPair<BookmarkData*, QColor>> m_oldColors;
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
    QList<QPair<BookmarkData*, QFont>> m_oldFonts;
    bool m_redone = true;
};
