#pragma once

#include "view/PageImageItem.h"

#include <QGraphicsObject>
#include <QLineF>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QTimer>

#include <array>

class EditImageEvent;
class EditImageItem;
class IImageObject;
class IPageObject;
class PageItem;

// Entries of an image's floating menu; Crop has no button.
enum e_EditSubType { Crop = 0, RotateLeft = 1, RotateRight = 2, Replace = 3, Extract = 4, SendBackward = 5, BringForward = 6 };

// The round handle above a selected image: dragging it turns the image about its centre.
class EditRotateItem final : public QGraphicsObject {
    Q_OBJECT
public:
    explicit EditRotateItem(QGraphicsItem* parent);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    void setSize(double width, double height);
    bool isRotating() const { return m_rotating; }
    void setRotating(bool rotating) { m_rotating = rotating; }
    void setCentreAndPoint(const QPointF& centre, const QPointF& point);
    float angle() const { return m_angle; }

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    double m_width = 20;
    double m_height = 20;
    bool m_rotating = false;
    EditImageItem* m_owner;
    float m_angle = 0.f;
    QPixmap m_icon;
    QPointF m_centre;
    QPointF m_point;
};

// The floating column of buttons beside a selected image. Ignores view transformations, so its
// units are screen pixels at any zoom.
class EditMenuItem final : public QGraphicsObject {
    Q_OBJECT
public:
    explicit EditMenuItem(EditImageItem* owner, QGraphicsItem* parent = nullptr);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    QRectF cellRect(e_EditSubType type) const { return m_cells.value(type); }
    QString entryText(e_EditSubType type) const { return m_entries.value(type).text; }
    int entryCount() const { return int(m_entries.size()); }
    // The column of buttons, in pixels (the hover label beside it is not counted).
    QSizeF columnSize() const { return {m_width, m_height}; }

signals:
    void signal_MenuSub(e_EditSubType type);

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    struct Entry {
        e_EditSubType type;
        QString text;
        QPixmap icon;
    };
    int entryAt(const QPointF& point) const;

    QMap<e_EditSubType, Entry> m_entries;
    QMap<e_EditSubType, QRectF> m_cells;
    EditImageItem* m_owner;
    double m_width = 36;
    double m_height = 0;
    int m_hovered = -1;
    int m_pressed = -1;
};

// One image object of a page, a child item of its page item, keyed by a number unique within the
// page that is also stored in the engine object. In edit mode it is selected, moved, resized by
// eight handles and turned by its rotate handle; every gesture goes to the page item as an
// EditImageEvent, which previews it on all selected images and, on commit, applies it and pushes
// the undo command. The item never pushes a command itself.
class EditImageItem final : public PageImageItem {
    Q_OBJECT
public:
    // `owned`: the item releases `object` when done with it (an object the page handed out). A
    // copy from IPageObject::clone belongs to the engine and goes with the document.
    EditImageItem(IPageObject* object, bool owned, PageItem* pageItem, QGraphicsItem* parent = nullptr);
    ~EditImageItem() override;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    IPageObject* pageObject() const { return m_object; }
    // Ignored when null; the item then stands for that object and gives it its key. The one it
    // had is released when it was owned.
    void setPageObject(IPageObject* object, bool owned);
    PageItem* pageItem() const { return m_pageItem; }
    QRectF itemRect() const { return QRectF(m_topLeft, m_bottomRight).normalized(); }
    // Both points in page-item coordinates; moves the engine image with the item.
    void setItemRect(const QPointF& topLeft, const QPointF& bottomRight) override;
    // The item over its engine object's box again, after the engine placed the picture itself.
    void fitToObject();
    QPair<QPointF, QPointF> corners() const { return {m_topLeft, m_bottomRight}; }
    QPair<QPointF, QPointF> previousCorners() const { return {m_prevTopLeft, m_prevBottomRight}; }
    double itemWidth() const { return m_width; }
    double itemHeight() const { return m_height; }
    // Minus the latest angle, then the latest angle.
    QPair<float, float> rotationStep() const override { return {-m_angle, m_angle}; }
    // Turns the engine object and fits the item to its new box.
    void rotateBy(float degrees);

    int objectIndex() const override { return m_key; }
    // Stores the key here and in the engine object, so a later analysis of the page finds it.
    void setObjectIndex(int key) override;
    void setImagePath(const QString& path) { m_imagePath = path; }
    QString imagePath() const { return m_imagePath; }

    bool isEditable() const { return m_editable; }
    void setEditable(bool editable) override;
    bool isChecked() const override { return m_checked; }
    void setChecked(bool checked) override;
    // Marks the image selected without showing handles (the reading mode's selection).
    void setCheckedFlag(bool checked) { m_checked = checked; update(); }
    bool isActive() const { return m_active; }
    void setActiveFlag(bool active) { m_active = active; update(); }
    bool isRotatable() const { return m_rotatable; }
    void setRotatable(bool rotatable) override;
    void setMenuEnabled(bool enabled) override;
    bool isPreviewing() const { return m_previewing; }
    void hideItem() override;

    void previewEditEvent(int key, EditImageEvent* event);
    void applyEditEvent(EditImageEvent* event);
    // Sends a committed event with this item to the page item.
    void sendToPage(int code, int phase, float angle = 0.f, const QPointF& offset = {}, const QPointF& point = {});
    void sendOrderEvent(int code);

    EditRotateItem* rotateItem() const { return m_rotate; }
    EditMenuItem* menuItem() const { return m_menu; }
    void createMenuItem();
    void showMenu();
    // Handle squares in item coordinates: top-left, top-right, bottom-left, bottom-right, top, left,
    // right, bottom.
    const std::array<QRectF, 8>& handleRects() const { return m_handles; }
    QRectF rotateZone() const { return m_rotateZone; }

    // Image operations that ask for permission, files or a task.
    void extractImage();
    void replaceImage() override;
    void requestDelete() override;
    // The name proposed for an extracted picture: the document's name, page and "_image".
    static QString proposedExtractName(const QString& documentPath, int pageIndex);
    // Where the extract dialog starts: the last save folder, else the document's own folder.
    static QString proposedExtractFolder(const QString& lastSaveDir, const QString& documentPath);

signals:
    void signalDocumentModify(bool flag);

public slots:
    void slotChangeScale();

protected:
    void contextMenuEvent(QGraphicsSceneContextMenuEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    // The item's rectangle and handles only, the engine left as it is.
    void placeRect(const QPointF& topLeft, const QPointF& bottomRight);
    void onMenu(e_EditSubType type);
    double zoom() const;
    void requestRender(const QRectF& area) const;
    void revealStep(const QString& path);

    IPageObject* m_object;
    bool m_ownsObject;
    IImageObject* m_image = nullptr;
    PageItem* m_pageItem;
    EditRotateItem* m_rotate = nullptr;
    QPointer<EditMenuItem> m_menu;
    float m_angle = 0.f;
    QPointF m_topLeft, m_bottomRight;
    QPointF m_prevTopLeft, m_prevBottomRight;
    QPointF m_previewTopLeft, m_previewBottomRight;
    double m_width = 0;
    double m_height = 0;
    double m_dpiScale = 1;
    QString m_imagePath;
    std::array<QRectF, 8> m_handles;
    QRectF m_rotateZone;
    QLineF m_stem;
    QRegion m_border;
    int m_code = 1001;
    QPointF m_pressPos;
    QPointF m_pressTopLeft, m_pressBottomRight;
    QPointF m_offset;
    int m_key = 0;
    bool m_editable = false;
    bool m_active = false;
    bool m_previewing = false;
    bool m_hover = false;
    bool m_checked = false;
    bool m_rotatable = true;
    bool m_menuEnabled = true;
    QTimer m_revealTimer;
    int m_revealCount = 0;
    QString m_revealPath;
};
