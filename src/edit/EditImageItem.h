// Minimal form of the editable image item until page content editing is built.
#pragma once

#include <QGraphicsObject>
#include <QRectF>

class IPageObject;
class PageItem;

// One image object of a page, a child item of its page item, keyed by a number that is also
// stored in the engine object. Editable in the edit mode; moving and resizing come with image
// editing.
class EditImageItem final : public QGraphicsObject {
    Q_OBJECT
public:
    EditImageItem(IPageObject* object, PageItem* pageItem, QGraphicsItem* parent = nullptr);
    ~EditImageItem() override;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    IPageObject* pageObject() const { return m_object; }
    PageItem* pageItem() const { return m_pageItem; }
    QRectF itemRect() const { return m_rect; }
    // Both points in page-item coordinates.
    void setItemRect(const QPointF& topLeft, const QPointF& bottomRight);

    int objectIndex() const { return m_key; }
    // Stores the key here and in the engine object, so a later analysis of the page finds it.
    void setObjectIndex(int key);

    bool isEditable() const { return m_editable; }
    void setEditable(bool editable);
    bool isChecked() const { return m_checked; }
    void setChecked(bool checked);
    bool isRotatable() const { return m_rotatable; }
    void setRotatable(bool rotatable) { m_rotatable = rotatable; }
    void hideItem();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

private:
    IPageObject* m_object;
    PageItem* m_pageItem;
    QRectF m_rect;
    int m_key = 0;
    bool m_editable = false;
    bool m_checked = false;
    bool m_rotatable = true;
};
