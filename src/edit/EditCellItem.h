#pragma once

#include "app/TextProperty.h"
#include "dunmoor/LifeCheck.h"
#include "view/PageTextBlock.h"

#include "ravelith/RavelithQt.h"

#include <QEvent>
#include <QGraphicsObject>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSharedPointer>
#include <QTimer>

#include <optional>

class IParagraph;
class IParaUndoItem;
class PageItem;
class PDFPage;
class QTextEdit;
class QUndoStack;
class SignalCenter;



// One editable text block over an engine paragraph, a child item of its page item: a frame over
// the paragraph, handles while selected, a caret and a text selection while editing. Keys,
// input-method text, the clipboard and formatting requests become undo commands; the block
// itself only computes indices and ranges and offers the editing operations those commands run.
// Lengths are page-item units; handle sizes are screen pixels divided by the zoom.
class EditCellItem final : public PageTextBlock {
    Q_OBJECT
public:
    // Handle keys are the edges a handle moves: 1 left, 2 top, 4 right, 8 bottom.
    enum DragMode { NoDrag = 0, RotateKnob = 16, MoveZone = 17 };
    static constexpr int kMoveZone = MoveZone;

    EditCellItem(IParagraph* paragraph, PageItem* pageItem, QGraphicsItem* parent = nullptr);
    ~EditCellItem() override;

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // The paragraph and the ids that find it again: null after a delete until undo binds it anew.
    IParagraph* paragraph() const { return m_paragraph; }
    void setParagraph(IParagraph* paragraph);
    int paragraphId() const { return m_paragraphId; }
    quint64 pageHandle() const { return m_pageHandle; }
    PageItem* pageItem() const override { return m_pageItem; }
    PDFPage* pdfPage() const;
    QSharedPointer<SignalCenter> signalCenter() const;
    QSharedPointer<QUndoStack> undoStack() const;

    double handleMargin() const override;
    double rotateZoneHeight() const override;
    void setContentSize(double width, double height) override;
    void layoutHandles();
    QRectF contentRect() const override { return m_contentRect; }
    // Where a selected block's frame and handles run: one handle margin around the content.
    QRectF frameRect() const
    {
        const double m = handleMargin();
        return m_contentRect.adjusted(-m, -m, m, m);
    }
    QRectF rotateKnobRect() const { return m_rotateKnobRect; }
    QMap<int, QRectF> handleRects() const { return m_handleRects; }
    QList<QRectF> edgeStrips() const { return m_edgeStrips; }
    // What the block covers in page-item units, drag preview included.
    QRectF updateArea() const;
    // Geometry from the engine again, the old and new area rendered again, `area` set to the new
    // one, and the properties at the caret published.
    void relayout(QRectF& area);

    // Block state: 0, a handle key, 16 rotate knob or 17 move.
    int blockState() const override { return m_dragMode; }
    void setBlockState(int state) override { m_dragMode = state; }
    bool isCellSelected() const override { return m_blockSelected; }
    bool isTextEditing() const override { return m_textEditing; }
    bool isPressed() const { return m_pressed; }
    QPointF dragStart() const override { return m_pressPos; }
    QPointF dragPos() const override { return m_dragPos; }
    void setDragPos(const QPointF& pos) override { m_dragPos = pos; }
    QRectF dragRect() const;
    QList<QPointF> rotatedCorners() const;
    QList<QLineF> guideLines() const;

    void setCellSelected(bool on) override;
    void setTextEditing(bool on) override;
    void resetEditState();
    // Shows the block for the current zoom, or hides it; blocks on rotated pages stay hidden.
    void setCellVisible(bool show) override;

    // Caret and selection. Indices are caret positions 0..lastCharIndex; -1 is unset.
    int anchorIndex() const { return m_anchorIndex; }
    int activeIndex() const { return m_activeIndex; }
    int caretIndex() const { return m_activeIndex >= 0 ? m_activeIndex : m_anchorIndex; }
    bool hasSelection() const { return m_anchorIndex >= 0 && m_activeIndex >= 0 && m_anchorIndex != m_activeIndex; }
    // (lower, higher) by the collapsed rule: (i, i) at a caret, (-1, -1) without one.
    QPair<int, int> selectionRange() const;
    // Where the panel reads the format: a selection's first character, else the caret's.
    int propertyIndex() const { return hasSelection() ? selectionRange().first : caretIndex(); }
    int lastCharIndex() const;
    QList<QRectF> selectionRects() const { return m_selectionRects; }
    QPointF caretTop() const override { return m_caretTop; }
    QPointF caretBottom() const override { return m_caretBottom; }
    bool isCaretVisible() const { return m_caretVisible; }
    QTextEdit* inputProxy() const { return m_inputProxy; }
    void selectAll();
    void selectToPoint(const QPointF& pagePoint) override;
    void setCaretAtPoint(const QPointF& pagePoint, bool edit) override;
    void setSelection(int start, int end);
    // While a command changes the paragraph and places the caret, the caret and its format are
    // asked for once, where the command leaves the caret, not also where the re-layout found it.
    void holdCaretQueries(bool hold);
    void updateSelectionRects();
    void hideCaret();
    void requestCaretPos(int index);
    // Scrolls the view so that the caret of the text being edited is in sight.
    void keepCaretInView();
    // Says at the caret that an edit was refused: the page has no room left beneath it.
    void showNoRoomTip();
    Q_INVOKABLE void focusTextEdit();

    // Text properties of the character at `index`, read from the engine (any thread, under the
    // engine lock).
    static TextProperty textPropertyOf(IParagraph* paragraph, int index);
    TextProperty textPropertyAt(int index) const { return textPropertyOf(m_paragraph, index); }

    // After a text command changed the paragraph (engine lock held).
    int caretAfterEdit() const;
    void selectionAfterEdit(int& start, int& end) const;

    // Clipboard and the block's menu actions.
    void copy();
    void cut();
    void paste() override;
    void deleteFromMenu();
    void selectAllFromMenu();
    // The keys this block takes before window shortcuts while it edits text.
    static bool isEditingShortcut(const QKeyEvent* event);

    void connectEditSignals(bool on);

signals:
    void caretMoved();
    void showItem(bool show);
    void checkContent();

public slots:
    void onUpdateCaret();
    void onScaleChanged(double scale);
    void onParagraphEdited(quint64 pageHandle, int paragraphId, QRectF area);
    void onCaretMoved();
    bool onCheckContent();
    void onEditFontSizeChange(float fontsize);
    void onEditFontChange(QString fontFace);
    void onEditColorChange(uint color);
    void onEditTextBoldChange();
    void onEditTextItalicChange();
    void onEditTextUnderlineChange();
    void onEditTextStrikeoutChange();
    void onEditTextSuperScriptChange();
    void onEditTextSubScriptChange();
    void onEditTextAlignChange(int align);
    Q_INVOKABLE void updateUI(PDSDK_FloatQuad box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool sceneEvent(QEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    double viewZoom() const;
    // The view repaints only what changes while this block is typed into.
    void tellViewTyping();
    // The paragraph's frame mapped into page-item units; false without a paragraph.
    bool mappedBounds(PDSDK_FloatQuad& quad) const;
    int charIndexAtItemPoint(const QPointF& blockPoint) const;
    void handlePress(QGraphicsSceneMouseEvent* event);
    void forwardMouse(QGraphicsSceneMouseEvent* event, QEvent::Type type);
    void createInputProxy();
    void deleteInputProxy();
    void typeText(const QString& text);
    void pushCommand(class QUndoCommand* command);
    TextProperty panelProperty() const;
    void moveCaretBy(int step, bool extend);
    void deleteAtCaret();
    void repaintCaret();
    // The dashed frame of an idle block copied pixel by pixel; false where the painter's
    // transform or pixel ratio leaves that to the pen.
    bool paintIdleFrame(QPainter* painter, const QColor& color, double px);
    // The solid frame of a selected or edited block and its handles, the same way.
    bool paintActiveFrame(QPainter* painter, double px);

    IParagraph* m_paragraph;
    int m_paragraphId = -1;
    quint64 m_pageHandle = 0;
    PageItem* m_pageItem;
    double m_width = 0;
    double m_height = 0;
    QTimer m_caretTimer;
    bool m_caretVisible = false;
    bool m_pressed = false;
    QPointF m_pressPos;
    QPointF m_dragPos;
    int m_anchorIndex = -1;
    int m_activeIndex = -1;
    QPointF m_caretTop;
    QPointF m_caretBottom;
    QList<QRectF> m_selectionRects;
    QRectF m_contentRect;
    QRectF m_rotateKnobRect;
    QMap<int, QRectF> m_handleRects;
    QList<QRectF> m_edgeStrips;
    int m_dragMode = 0;
    bool m_blockSelected = false;
    bool m_textEditing = false;
    // The panel's format is this caret's only once its answer for the caret is in.
    quint64 m_caretAsk = 0;
    bool m_panelAnswered = false;
    bool m_caretQueriesHeld = false;
    bool m_caretQueryHeld = false; // a query came while they were held
    QPointer<QTextEdit> m_inputProxy;
    // What the last geometry refresh (`updateUI`) was made from and gave: a block whose paragraph
    // and panel size are as they were, and which still stands where that refresh put it, needs no
    // refresh when a neighbour's edit looks for blocks it pushed.
    struct Refresh {
        PDSDK_FloatQuad box{};
        double panelSize = -1;
        double zoom = 0;
        QPointF pos;
        QSizeF size;
    };
    std::optional<Refresh> m_refresh;
    bool refreshedFrom(const PDSDK_FloatQuad& box, double panelSize) const;
};
