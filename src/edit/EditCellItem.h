// Minimal form of the editable text block until page content editing is built.
#pragma once

#include <QGraphicsObject>
#include <QPointF>

class IParagraph;
class PageItem;

// One editable text block over an engine paragraph, a child item of its page item. It keeps the
// block state the page item and the edit mode read; typing and layout come with text editing.
class EditCellItem final : public QGraphicsObject {
    Q_OBJECT
public:
    static constexpr int kMoveZone = 17;

    EditCellItem(IParagraph* paragraph, PageItem* pageItem, QGraphicsItem* parent = nullptr);
    ~EditCellItem() override;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    IParagraph* paragraph() const { return m_paragraph; }
    PageItem* pageItem() const { return m_pageItem; }

    // 0 none, a handle number, or kMoveZone.
    int blockState() const { return m_blockState; }
    void setBlockState(int state) { m_blockState = state; }
    bool isCellSelected() const { return m_selected; }
    bool isTextEditing() const { return m_textEditing; }
    QPointF dragStart() const { return m_dragStart; }
    QPointF dragPos() const { return m_dragPos; }

    // Margin of the selection frame and handles, in item units (5 screen pixels).
    double handleMargin() const;
    // Height of the rotate zone above the block (24 screen pixels).
    double rotateZoneHeight() const;
    // Item size = content + twice the handle margin + the rotate zone; transform origin the centre.
    void setContentSize(double width, double height);
    void setCellSelected(bool selected);
    void setTextEditing(bool editing);
    // Shows the block for the current zoom, or hides it; blocks on rotated pages stay hidden.
    void setCellVisible(bool visible);

signals:
    void showItem(bool visible);

private:
    double viewZoom() const;

    IParagraph* m_paragraph;
    PageItem* m_pageItem;
    QSizeF m_contentSize;
    int m_blockState = 0;
    bool m_selected = false;
    bool m_textEditing = false;
    QPointF m_dragStart;
    QPointF m_dragPos;
};
