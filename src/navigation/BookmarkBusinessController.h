/*
 * Declares a QObject that sits beside the bookmark view: its slots take titles, destinations and
 * model indexes by value, and one further slot receives a task's answer as a shared result.
 */
#pragma once

#include "navigation/BookmarkData.h"

#include <QModelIndex>
#include <QObject>
#include <QSharedPointer>

class BookmarkView;
class IDocument;
struct BookmarkRspResult;

// Turns the bookmark panel's requests into undo commands and reads the outline once.
class BookmarkBusinessController final : public QObject {
    Q_OBJECT

public:
    explicit BookmarkBusinessController(BookmarkView* view);

    void parseBookmarks(IDocument* document);

public slots:
    void handleFinished(QSharedPointer<BookmarkRspResult> result);
    void slotAddBookmark(QString title, PDSDK_Dest dest, int position, QModelIndex parentIndex);
    void slotMoveBookmark(QModelIndex sourceParent, int sourceStart, QModelIndex destinationParent, int destinationRow);
    void slotDeleteBookmark(QModelIndexList index);
    void slotChangeTitle(QString oldTitle, QString newTitle, QModelIndex index);
    void slotChangePageNumber(PDSDK_Dest dest, QModelIndex index);

private:
    // Plain pointer, not cleared when the view is destroyed, unlike the QPointer the commands
    // keep.
    BookmarkView* m_view;
};
