/*
 * Declares a Qt item delegate whose work splits in two: the view calls sizeHint and paint to show
 * a row, and the editor overrides to edit one. Presses take another way out, through
 * signalOptionClicked. The display and editor overrides are const, so they can read the stored
 * position and option state but not assign them; that is left to the non-const members, such as
 * eventFilter.
 */
#pragma once

#include <QPoint>
#include <QStyledItemDelegate>

class CommentList;
class QPushButton;
class QTextDocument;

// Draws the comment list's group and comment rows, gives their heights, reports presses on a
// comment's option button and edits a comment's text in place.
class CommentListDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommentListDelegate)

public:
    explicit CommentListDelegate(CommentList* list);
    ~CommentListDelegate() override;

    bool eventFilter(QObject* object, QEvent* event) override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    int optionState() const { return m_optionState; }

signals:
    // The index is a plain QModelIndex, not a persistent one, so a receiver must use it before
    // rows are added, removed or reset.
    void signalOptionClicked(QModelIndex index, QPoint point);

private slots:
    void commitAndCloseEditor();

private:
    void paintGroup(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintComment(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void colourMatches(QTextDocument& document) const;
    void drawDocument(QPainter* painter, QTextDocument& document, const QRect& rect) const;
    bool handlePress(const QPoint& position);

    CommentList* m_list;
    QPoint m_lastPosition;
    QPushButton* m_optionButton;
    int m_optionState = 0;
};
