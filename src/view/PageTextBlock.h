#pragma once

#include "dunmoor/LifeCheck.h"

#include <QGraphicsObject>
#include <QPointF>
#include <QRectF>

class PageItem;

// What the page item and the edit mode ask of a text block, a child item of its page item; the
// edit feature makes the blocks (ViewPartFactories::editParts). Lengths are page-item units.
class PageTextBlock : public QGraphicsObject, public LifeCheck {
    Q_OBJECT
public:
    // The block state of a block moved as a whole.
    static constexpr int kMoveZone = 17;

    using QGraphicsObject::QGraphicsObject;
    ~PageTextBlock() override = default;

    virtual PageItem* pageItem() const = 0;
    virtual double handleMargin() const = 0;
    virtual double rotateZoneHeight() const = 0;
    virtual void setContentSize(double width, double height) = 0;
    // The paragraph's area inside the block, block coordinates.
    virtual QRectF contentRect() const = 0;

    // Block state: 0, a handle key, 16 rotate knob or 17 move.
    virtual int blockState() const = 0;
    virtual void setBlockState(int state) = 0;
    virtual bool isCellSelected() const = 0;
    virtual void setCellSelected(bool on) = 0;
    virtual bool isTextEditing() const = 0;
    virtual void setTextEditing(bool on) = 0;
    // Shows the block for the current zoom, or hides it.
    virtual void setCellVisible(bool show) = 0;

    virtual QPointF dragStart() const = 0;
    virtual QPointF dragPos() const = 0;
    virtual void setDragPos(const QPointF& pos) = 0;
    virtual QPointF caretTop() const = 0;
    virtual QPointF caretBottom() const = 0;
    virtual void selectToPoint(const QPointF& pagePoint) = 0;
    virtual void setCaretAtPoint(const QPointF& pagePoint, bool edit) = 0;
    virtual void paste() = 0;
};
