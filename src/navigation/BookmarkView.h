/*
 * Declares the widget that shows a document's bookmarks: a tree view with its model and item
 * delegate, a stacked widget that switches to an empty page, a context menu and a row of buttons.
 * Commands come in through the slots, and the signals describe bookmark changes by title,
 * destination and model index. A rename spans several calls, so the index and the old title are
 * kept as state between them.
 */
#pragma once

#include "app/NotifyMessage.h"
#include "navigation/BookmarkData.h"

#include <QAbstractItemDelegate>
#include <QModelIndex>
#include <QSharedPointer>
#include <QWidget>

#include <functional>

// Forward declarations are enough because this header only holds pointers to these types. That
// includes QSharedPointer, which binds its deleter when the pointer is created, not where it is
// destroyed.
class BookmarkBusinessController;
class BookmarkItemDelegate;
class BookmarkModel;
class BookmarkRequestQueue;
class BookmarkTreeView;
class DocBusinessController;
class IDocument;
class QAction;
class QMenu;
class QPushButton;
class QStackedWidget;

// The bookmarks page of the navigation pane: the outline as a tree with its commands.
class BookmarkView final : public QWidget, public NotifyMessage {
    Q_OBJECT

public:
    explicit BookmarkView(const QSharedPointer<DocBusinessController>& controller, QWidget* parent = nullptr);
    ~BookmarkView() override;

    QSharedPointer<DocBusinessController> docController() const { return m_controller; }
    // Gives a plain pointer, which does not keep the document alive; docController() returns a
    // shared pointer, which keeps the controller alive while the caller holds it.
    IDocument* engineDocument() const;
    BookmarkTreeView* treeView() const { return m_treeView; }
    BookmarkModel* bookmarkModel() const { return m_model; }
    BookmarkRequestQueue* requestQueue() const { return m_requests; }
    BookmarkItemDelegate* delegate() const { return m_delegate; }
    BookmarkData* rootItem() const;
    QSharedPointer<BookmarkBusinessController> bookmarkController() const { return m_bookmarkController; }
    QMenu* contextMenu() const { return m_menu; }
    QStackedWidget* stackedWidget() const { return m_stacked; }

    // Remembers the bookmark and its title, then opens the title editor on it.
    void editIndex(const QModelIndex& index);
    // The tree when there are bookmarks, else the empty page.
    void updateEmptyPage();
    void updateActions();
    void setWrapLongBookmarks(bool wrap);

    // The shared pointer comes by reference, so code that needs the message after the call must
    // keep its own copy.
    void notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg) override;

signals:
    void toHideNaviView();
    // Here and in the signals below, a QModelIndex is good only until the model's structure
    // changes. A receiver should use it at once or keep a QPersistentModelIndex.
    void signalAddBtnClicked(QString title, PDSDK_Dest dest, int position, QModelIndex index);
    void signalDeleteBtnClicked(QModelIndexList index);
    void signalChangeTitle(QString oldTitle, QString newTitle, QModelIndex index);
    void signalChangePageNumber(PDSDK_Dest dest, QModelIndex index);
    void signalMoveBookmark(QModelIndex sourceParent, int sourceStart, QModelIndex destinationParent,
                            int destinationRow);

public slots:
    void slotAddBtnClicked();
    void slotAddChild();
    void slotRename();
    void slotDelete();
    void slotSetdestination();
    void slotProperties();
    void slotPrintPage();
    void slotExpandAllBookmarks();
    void slotCollapseAllBookmarks();
    void slotEnlargeTextSize();
    void slotShrinkTextSize();
    void slotItemClicked(const QModelIndex& index);
    void slotCustomContextMenu(const QPoint& pos);
    // Takes the same arguments as QAbstractItemDelegate::closeEditor, so it can be connected to
    // that signal directly.
    void slotCloseEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setupUi();
    void initMenu();
    void sendUsage(const QString& label) const;
    // True when bookmarks may change now; otherwise the prompt goes on and `retry` follows the right
    // password.
    bool editAllowed(std::function<void()> retry = {}) const;
    PDSDK_Dest currentDestination() const;
    QModelIndexList selectedRows() const;

    bool m_loaded = false;
    QSharedPointer<DocBusinessController> m_controller;
    QSharedPointer<BookmarkBusinessController> m_bookmarkController;
    QMenu* m_menu = nullptr;
    QAction* m_expandAction = nullptr;
    QAction* m_collapseAction = nullptr;
    QAction* m_deleteAction = nullptr;
    QAction* m_propertiesAction = nullptr;
    QAction* m_destinationAction = nullptr;
    // This is not a persistent index: the model does not adjust it when rows are inserted, removed
    // or moved, so it holds only while the tree keeps its shape during the edit.
    QModelIndex m_renameIndex;
    QString m_oldTitle;
    QPushButton* m_closeBtn = nullptr;
    QPushButton* m_moreBtn = nullptr;
    QPushButton* m_addBtn = nullptr;
    QPushButton* m_renameBtn = nullptr;
    QPushButton* m_deleteBtn = nullptr;
    QPushButton* m_shrinkBtn = nullptr;
    QPushButton* m_enlargeBtn = nullptr;
    QStackedWidget* m_stacked = nullptr;
    BookmarkTreeView* m_treeView = nullptr;
    BookmarkModel* m_model = nullptr;
    BookmarkItemDelegate* m_delegate = nullptr;
    BookmarkRequestQueue* m_requests = nullptr;
};
