#pragma once

#include "app/NotifyMessage.h"

#include <QFrame>
#include <QList>
#include <QPersistentModelIndex>
#include <QSharedPointer>

class CommentBusinessController;
class CommentFilter;
class CommentListDelegate;
class CommentModel;
class CommentSortFilterProxyModel;
class CommentTreeItem;
class CommentTreeView;
class DocBusinessController;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
namespace ovd {
struct AnnotData;
}

// The comments page of the navigation pane: the document's annotations grouped, sorted,
// filtered and searched, kept in step with annotation and page changes; a press goes to the
// annotation, Edit and Delete change it through the undoable annotation commands.
class CommentList final : public QFrame, public NotifyMessage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommentList)

public:
    explicit CommentList(const QSharedPointer<DocBusinessController>& controller, QWidget* parent = nullptr);
    ~CommentList() override;

    // Hands parsed nodes to the model (which takes them) and refreshes the tools.
    void setComments(const QList<CommentTreeItem*>& comments);
    void updateToolState();
    void notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg) override;

    QString searchText() const;
    CommentTreeView* treeView() const { return m_tree; }
    CommentSortFilterProxyModel* proxyModel() const { return m_proxy; }
    CommentModel* model() const { return m_model; }
    CommentFilter* commentFilter() const { return m_filter; }
    CommentListDelegate* delegate() const { return m_delegate; }
    QSharedPointer<DocBusinessController> docController() const { return m_docController; }
    CommentBusinessController* businessController() const { return m_businessController.data(); }
    QStackedWidget* stackedWidget() const { return m_stack; }
    QMenu* contextMenu() const { return m_contextMenu; }
    QMenu* sortMenu() const { return m_sortMenu; }
    QPersistentModelIndex currentIndex() const { return m_currentIndex; }
    // The context menu's entries, run as if chosen.
    void editCurrent();
    void deleteCurrent();

signals:
    void toHideNaviView();

public slots:
    void slotOptionClicked(const QModelIndex& index, const QPoint& point);
    void slotAddComment(QSharedPointer<ovd::AnnotData> record);
    void slotDeleteComment(QSharedPointer<ovd::AnnotData> record);
    void slotChangeComment(const QModelIndex& index);
    void slotCommentFilterShow();
    void slotFilterRegExpChanged();
    void slotFilterRegularExpressionChanged(const QString& text);
    void slotItemClicked(const QModelIndex& index);
    void slotTreeMenu(const QPoint& point);
    void slotItemDoubleClicked(const QModelIndex& index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setupUi();
    void setupTools();
    void setupMenus();
    QWidget* buildEmptyPage();
    void sendEvent(const QString& label) const;
    void setGroupMode(int mode, const QString& label);
    // Replies always show under their comment: a comment with replies is kept open.
    void expandThreads(const QModelIndex& parent = {});
    QSharedPointer<ovd::AnnotData> recordOf(const QModelIndex& proxyIndex) const;
    class AnnotActions* annotModeManager() const;

    QSharedPointer<DocBusinessController> m_docController;
    QSharedPointer<CommentBusinessController> m_businessController;
    bool m_shown = false;
    QMenu* m_contextMenu = nullptr;
    QPersistentModelIndex m_currentIndex;
    CommentModel* m_model = nullptr;
    CommentFilter* m_filter = nullptr;
    CommentSortFilterProxyModel* m_proxy = nullptr;

    CommentTreeView* m_tree = nullptr;
    CommentListDelegate* m_delegate = nullptr;
    QStackedWidget* m_stack = nullptr;
    QLineEdit* m_search = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_explainAll = nullptr;
    QPushButton* m_collapseAll = nullptr;
    QPushButton* m_sort = nullptr;
    QPushButton* m_filterButton = nullptr;
    QMenu* m_sortMenu = nullptr;
};
