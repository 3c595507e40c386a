#pragma once

// The graphics items of annotations on a page: the text-markup frame, the movable box (base of the
// sticker and of the text box, TextBoxItem.h), the comment bubble and the hover tip. They are
// overlays: the engine draws the annotation into the page image.

#include "engine/AnnotData.h"

#include <QGraphicsObject>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QPointer>
#include <QSharedPointer>
#include <QTextEdit>

class AnnotModeManager;
class DocumentView;
class PageItem;
class QFrame;
class QUndoStack;

// Ties an item or the note editor to its record, page item and the document's comment mode.
class AnnotBase {
public:
    explicit AnnotBase(PageItem* pageItem);
    virtual ~AnnotBase();

    virtual QSharedPointer<ovd::AnnotData> annotData() = 0;
    virtual void setAnnotData(QSharedPointer<ovd::AnnotData> record) = 0;

    PageItem* pageItem() const { return m_pageItem; }
    QSharedPointer<AnnotModeManager> annotMode() const { return m_mode.toStrongRef(); }
    QSharedPointer<QUndoStack> undoStack() const;
    void pushCreate();
    void pushResize(bool popup);
    void pushContentsChange();

protected:
    PageItem* m_pageItem;
    // Weak: the controller owns the modes and may drop them while items live.
    QWeakPointer<AnnotModeManager> m_mode;
};

// Movable, resizable rectangle with eight handles; the record's rectangle is the content
// rectangle, the item reaches `margin` beyond it on every side.
class AnnotBoxItem : public QGraphicsTextItem, public AnnotBase {
    Q_OBJECT
public:
    explicit AnnotBoxItem(PageItem* parent);
    ~AnnotBoxItem() override;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    QPointF contentTopLeft() const { return pos() + QPointF(m_margin, m_margin); }
    QSizeF contentSize() const { return m_contentSize; }
    void setContentTopLeft(const QPointF& point);
    void setContentSize(double width, double height);
    void setContentSize(const QSizeF& size) { setContentSize(size.width(), size.height()); }
    void setItemSize(const QSizeF& size);
    double margin() const { return m_margin; }
    int dragHandle() const { return m_dragHandle; }
    QRectF handleRect(int handle) const { return m_handles[handle - 1]; }

protected slots:
    void OnTextChanged();
    void OnScaleChanged();

protected:
    virtual void limitSize(QSizeF& size, QPointF& position);
    virtual void contentGeometryChanged(const QPointF& topLeft, const QSizeF& size);
    virtual bool clampToPage(const QSizeF& delta, QSizeF& size, QPointF& position);

    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    // Hands the release to the view's mode, then stores a changed rectangle as one undo step.
    void finishDrag(QGraphicsSceneMouseEvent* event);
    double zoom() const;

    QSizeF m_itemSize;
    QSizeF m_contentSize;
    QRectF m_handles[8];
    QRegion m_frameBand;
    double m_margin;
    double m_dpi;
    double m_halfMargin;
    int m_dragHandle = 0;
};

// A sticker: keeps its picture's aspect ratio while resized.
class StickerItem final : public AnnotBoxItem {
    Q_OBJECT
public:
    explicit StickerItem(PageItem* parent);
    ~StickerItem() override;

    QSharedPointer<ovd::AnnotData> annotData() override;
    void setAnnotData(QSharedPointer<ovd::AnnotData> record) override;
    float aspect() const { return m_aspect; }

    static constexpr float kMinWidth = 15.141593F;

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void apply();
    void onCommentAdd(const QSharedPointer<ovd::AnnotData>& record);
    void applySizeRule(QSizeF& size, QPointF& position);

    QSharedPointer<ovd::StickerData> m_record;
    float m_aspect = 0;
    bool m_mayEdit = false;
    QMetaObject::Connection m_commentAdd;
};

// Dashed frames around a markup's character rectangles; also the reading mode's hover mark.
class AnnotCharsItem final : public QGraphicsObject, public AnnotBase {
    Q_OBJECT
public:
    AnnotCharsItem(PageItem* parent, bool hoverOnly);
    ~AnnotCharsItem() override;

    QSharedPointer<ovd::AnnotData> annotData() override;
    void setAnnotData(QSharedPointer<ovd::AnnotData> record) override;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    bool framesShown() const { return m_framesShown; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_hoverOnly;
    QSharedPointer<ovd::AnnotCharsData> m_record;
    QList<QRectF> m_rects;
    QRectF m_bounds; // the markup's rectangle grown by 6, in page-item coordinates
    QPointer<DocumentView> m_view;
    bool m_framesShown = true;
};

// The 12 x 12 speech bubble above an annotation that carries a comment.
class AnnotBubbleItem final : public QGraphicsObject {
    Q_OBJECT
public:
    AnnotBubbleItem(PageItem* owner, QGraphicsItem* parent);

    void setColor(const QColor& colour);
    QColor color() const { return m_color; }
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QColor m_color{255, 255, 255, 255};
};

class AutoResizeTextEdit final : public QTextEdit {
    Q_OBJECT
public:
    explicit AutoResizeTextEdit(QWidget* parent = nullptr);
};

// The comment under the pointer, cut to five lines.
class AnnotItemHoverWidget final : public QLabel {
    Q_OBJECT
public:
    explicit AnnotItemHoverWidget(QWidget* parent = nullptr);

    void setText(const QString& text);
    void setColor(const QColor& colour);
    QString shownText() const;

private:
    QFrame* m_mainFrame;
    QFrame* m_frame;
    AutoResizeTextEdit* m_textEdit;
};
