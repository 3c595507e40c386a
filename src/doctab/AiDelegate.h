#pragma once

#include "cloud/AiDataItem.h"

#include <QCache>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QStyledItemDelegate>

#include <memory>

class QAbstractItemView;
class QPushButton;
class QTextDocument;

// Draws the AI panel's chat items as bubbles (questions right and green, answers left and grey,
// a waiting bubble with a spinner), the time, copy and retry buttons under them, and opens a
// read-only selectable editor over a finished item under the mouse. Installed as event filter
// on the view's viewport, which carries "initName" = "aiListView". GUI thread only.
class AiDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AiDelegate)

public:
    explicit AiDelegate(QAbstractItemView* view, QObject* parent = nullptr);
    ~AiDelegate() override;

    bool eventFilter(QObject* object, QEvent* event) override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Invalid for a kind other than waiting, question or answer.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // Geometry in viewport coordinates, from the item rectangle of the option (or `rect`).
    QRect doTextRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    QRect doContentRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    QRect doDateRect(const QRect& rect, const QModelIndex& index) const;
    QRect doCopyRect(const QRect& rect, const QModelIndex& index) const;
    QRect doWaitRect(const QRect& rect) const;
    QRect doRetryRect(const QRect& rect) const;

    // The spinner's angle in degrees at the last paint of a waiting item (1..360; 0 before any).
    static int spinnerAngle();
    // Width of the fixed date sample in the date font.
    static int dateWidth();
    int mouseState() const { return m_mouseState; }
    QString selectedText() const { return m_selectedText; }
    QModelIndex editIndex() const { return m_editIndex; }

signals:
    void signalCopyClicked(QModelIndex index);
    void signalRetryClicked(QModelIndex index);

private:
    void doPaintBubble(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void doPaintText(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void doPaintDate(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void doPaintCopy(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void doPaintWait(QPainter* painter, const QStyleOptionViewItem& option) const;
    void doPaintRetry(QPainter* painter, const QStyleOptionViewItem& option) const;

    bool viewportEvent(QObject* object, QEvent* event);
    bool onHoverMove(QObject* object, QEvent* event);
    bool onMousePress(QObject* object, QEvent* event);
    int viewWidth(const QStyleOptionViewItem& option) const;
    static RoleType roleTypeOf(const QModelIndex& index);
    // The text laid out at a width, coloured for its kind; kept, as painting a list of long
    // answers would lay every visible one out twice per frame.
    QTextDocument& layoutOf(const QString& text, int width, RoleType type, const QRect& content, bool keep) const;

    // Off the list until the mouse comes over it.
    QPoint m_mousePoint{-1, -1};
    QAbstractItemView* m_view = nullptr;
    int m_mouseState = 0;
    std::unique_ptr<QPushButton> m_copyButton;
    std::unique_ptr<QPushButton> m_retryButton;
    QString m_selectedText;
    QPersistentModelIndex m_editIndex;
    mutable QCache<QString, QTextDocument> m_layouts;
    // A text still being written changes at every piece: laid out here, never kept.
    mutable std::unique_ptr<QTextDocument> m_scratch;
    mutable QString m_scratchPlace;
    mutable QString m_scratchText;
};
