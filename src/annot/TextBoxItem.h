/*
 * Declares a page item that edits text in place and describes its caret and selection with two
 * character indices, an anchor and a moving end. The editing operations receive their positions
 * and an IParaUndoItem as arguments, while the AfterEdit queries report where the caret and
 * selection belong once an edit is done. Highlight rectangles are cached apart from the indices,
 * so a change of selection shows in highlighted() only after the cache is refreshed. Slots for
 * text style, border, colour and opacity changes sit beside the mouse, key and input method
 * handlers.
 */
#pragma once

#include "annot/AnnotItems.h"
#include "app/TextProperty.h"

#include <QList>
#include <QRectF>
#include <QTimer>

class IAnnot;
class IParagraph;
class IParaUndoItem;
class QGraphicsProxyWidget;
class TextStyleWidget;

// The page item of a free-text box: a box item that turns into a small rich-text editor on a
// double-click. The text lives in the engine paragraph of the annotation; every change is a
// TextBox command, which calls the paragraph operations below.
class TextBoxItem final : public AnnotBoxItem {
    Q_OBJECT
public:
    explicit TextBoxItem(PageItem* parent);
    ~TextBoxItem() override;

    QSharedPointer<ovd::AnnotData> annotData() override;
    void setAnnotData(QSharedPointer<ovd::AnnotData> record) override;

    // Engine side; callers hold the engine mutex.
    IAnnot* engineAnnot() const;
    IParagraph* paragraph() const;
    bool refreshAppearance();
    int caretAfterEdit() const;
    // Both results come back through the reference arguments, so the caller has to supply two
    // variables.
    void selectionAfterEdit(int& start, int& end) const;
    // The order of the arguments matters: the caret follows movingEnd. With (7, 3) the selection
    // runs backwards and caretPosition() gives 3; with (3, 7) it gives 7.
    void setSelection(int anchor, int movingEnd);
    void insertText(int position, const QString& text, const TextProperty& property, IParaUndoItem* rec);
    void insertReturn(int position, IParaUndoItem* rec);
    void removeText(int start, int end, IParaUndoItem* rec);
    void backspace(int position, IParaUndoItem* rec);
    void setTextColor(int start, int end, uint colour, IParaUndoItem* rec);
    void setTextFont(int start, int end, int fontId, IParaUndoItem* rec);
    void setTextSize(int start, int end, float size, IParaUndoItem* rec);
    // Unlike colour, font and size, the style setters from here to setTextSubScript carry no
    // value, only the range to work on.
    void setTextBold(int start, int end, IParaUndoItem* rec);
    void setTextItalic(int start, int end, IParaUndoItem* rec);
    void setTextUnderline(int start, int end, IParaUndoItem* rec);
    void setTextStrikeout(int start, int end, IParaUndoItem* rec);
    void setTextNoScript(int start, int end, IParaUndoItem* rec);
    void setTextSuperScript(int start, int end, IParaUndoItem* rec);
    void setTextSubScript(int start, int end, IParaUndoItem* rec);
    // Takes one position instead of a range, unlike the character style setters above.
    void setTextAlign(int position, int alignment, IParaUndoItem* rec);

    // Queries for the editing.
    int charIndexAt(const QPointF& pagePoint) const;
    QPair<QPointF, QPointF> caretLine(int index) const;
    QList<QRectF> selectionRects() const;
    TextProperty textPropertyAt(int index) const;
    void moveCaret(int direction);
    void selectAll();

    void copySelection();
    void cutSelection();
    void deleteSelection();
    void paste();
    void connectTextStyle(bool on);

    int anchor() const { return m_anchor; }
    int movingEnd() const { return m_movingEnd; }
    // Falls back to the anchor while the moving end is unset: anchor 4 with moving end -1 gives 4.
    // With both unset the result is -1, so callers must be ready for a negative index.
    int caretPosition() const { return m_movingEnd >= 0 ? m_movingEnd : m_anchor; }
    // Equal indices are a bare caret, not a selection: (5, 5) and (5, -1) both give false, (5, 2)
    // gives true. The ends may be in either order, so code that needs start before end must sort
    // them.
    bool hasSelection() const { return m_anchor >= 0 && m_movingEnd >= 0 && m_anchor != m_movingEnd; }
    bool isEditing() const { return m_editing; }
    // Null until a panel has been assigned, as is styleProxy() for its proxy.
    TextStyleWidget* stylePanel() const { return m_panel; }
    QGraphicsProxyWidget* styleProxy() const { return m_proxy; }
    // Returns the cached rectangles without recomputing them; selectionRects() is the call that
    // works them out.
    QList<QRectF> highlighted() const { return m_selectionRects; }

signals:
    void caretMoved();

private slots:
    void onUpdateCaret();
    void onScaleChanged(double scale);
    void onScrollBarValueChanged();
    void onCaretMoved();
    void onEditFontSizeChange();
    void onEditFontChange();
    void onEditColorChange();
    void onEditTextBoldChange();
    void onEditTextItalicChange();
    void onEditTextUnderlineChange();
    void onEditTextStrikeoutChange();
    void onEditTextSuperScriptChange();
    void onEditTextSubScriptChange();
    void onEditTextAlignChange();
    void onBorderWidthChanged();
    void onBorderStyleChanged();
    void onBorderColorChanged();
    void onBackColorChanged();
    void onOpacityChanged();

protected:
    // Size and position are both passed by reference, so an override can adjust the two together.
    void limitSize(QSizeF& size, QPointF& position) override;
    void contentGeometryChanged(const QPointF& topLeft, const QSizeF& size) override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    void focusOutEvent(QFocusEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;

private:
    void fitToEngine();
    void leaveEditing();
    // Call after the anchor, the moving end or the text layout changes, otherwise highlighted()
    // keeps returning the rectangles of the earlier state.
    void refreshSelectionRects() { m_selectionRects = selectionRects(); }
    // A command range: (anchor, anchor), (moving end, moving end) or the ordered selection.
    QPair<int, int> commandRange() const;
    // Writing "class" in the parameter declares UndoCommand on the spot, so the header needs
    // neither an include nor a separate forward declaration.
    void push(class UndoCommand* command);
    QPointF fromPdf(float x, float y) const;

    QSharedPointer<ovd::TextBoxData> m_record;
    // Held by value, so the timer is destroyed with the item and cannot fire after it.
    QTimer m_caretTimer;
    bool m_caretVisible = false;
    // Here and in m_movingEnd, -1 means no position; 0 is a valid index, which is why the tests
    // above compare with >= 0.
    int m_anchor = -1;
    int m_movingEnd = -1;
    QPointF m_caretTop;
    QPointF m_caretBottom;
    QList<QRectF> m_selectionRects;
    bool m_dragging = false;
    bool m_editing = false;
    TextStyleWidget* m_panel = nullptr;
    QGraphicsProxyWidget* m_proxy = nullptr;
};
