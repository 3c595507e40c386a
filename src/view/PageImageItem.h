#pragma once

#include <QGraphicsObject>
#include <QPair>
#include <QPointF>

// What the page item and the edit mode ask of an image item, a child item of its page item; the
// edit feature makes the items (ViewPartFactories::editParts).
class PageImageItem : public QGraphicsObject {
    Q_OBJECT
public:
    using QGraphicsObject::QGraphicsObject;
    ~PageImageItem() override = default;

    // The key the page files the item under.
    virtual int objectIndex() const = 0;
    virtual void setObjectIndex(int key) = 0;
    // Both points in page-item coordinates.
    virtual void setItemRect(const QPointF& topLeft, const QPointF& bottomRight) = 0;
    virtual void setEditable(bool editable) = 0;
    virtual bool isChecked() const = 0;
    virtual void setChecked(bool checked) = 0;
    virtual void setRotatable(bool rotatable) = 0;
    virtual void setMenuEnabled(bool enabled) = 0;
    virtual void hideItem() = 0;
    virtual void replaceImage() = 0;
    virtual void requestDelete() = 0;
    // Minus the latest angle, then the latest angle.
    virtual QPair<float, float> rotationStep() const = 0;
};
