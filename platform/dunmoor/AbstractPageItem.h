#pragma once

#include <QGraphicsObject>

// Base of the page items of a document view: a QObject and a QGraphicsItem in page-item units
// (points x winDpiScale), whose position the document layout sets.
class AbstractPageItem : public QGraphicsObject {
    Q_OBJECT
public:
    explicit AbstractPageItem(QGraphicsItem* parent = nullptr);
    ~AbstractPageItem() override;

    // Part of the item inside the view's visible scene area, in item coordinates; empty when out of view.
    virtual QRectF visibleRect() const = 0;
};
