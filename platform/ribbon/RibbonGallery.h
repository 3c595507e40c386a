#pragma once

#include <QPointer>
#include <QRect>
#include <QVector>
#include <QWidget>

namespace Qtitan {

class RibbonGalleryGroup;
class RibbonGalleryItem;

// A grid of gallery items. Separator items take a whole row and show their caption as a
// heading; the other items flow left to right, at most columnCount() per row.
class RibbonGallery final : public QWidget {
    Q_OBJECT
public:
    explicit RibbonGallery(QWidget* parent = nullptr);

    void setGalleryGroup(RibbonGalleryGroup* group);
    RibbonGalleryGroup* galleryGroup() const;
    void setColumnCount(int count);
    int columnCount() const;
    // Item captions under the cells; separator headings always show.
    void setLabelsVisible(bool visible);
    bool isLabelsVisible() const;
    void setScrollBarPolicy(Qt::ScrollBarPolicy policy);
    Qt::ScrollBarPolicy scrollBarPolicy() const;

    void setCheckedItem(RibbonGalleryItem* item);
    RibbonGalleryItem* checkedItem() const;
    RibbonGalleryItem* selectedItem() const;
    RibbonGalleryItem* itemAt(const QPoint& pos) const;
    QRect itemRect(const RibbonGalleryItem* item) const;

    QSize sizeHint() const override;

signals:
    void itemPressed(Qtitan::RibbonGalleryItem* item);
    void itemClicked(Qtitan::RibbonGalleryItem* item);
    void currentItemChanged(Qtitan::RibbonGalleryItem* current, Qtitan::RibbonGalleryItem* previous);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Cell {
        RibbonGalleryItem* item;
        QRect rect;
    };
    void relayout();
    void setSelected(RibbonGalleryItem* item);
    void closeOwningMenus();

    QPointer<RibbonGalleryGroup> m_group;
    QVector<Cell> m_cells;
    int m_columns = 0;
    int m_contentHeight = 0;
    bool m_labelsVisible = true;
    Qt::ScrollBarPolicy m_scrollPolicy = Qt::ScrollBarAsNeeded;
    RibbonGalleryItem* m_selected = nullptr;
    RibbonGalleryItem* m_pressed = nullptr;
    RibbonGalleryItem* m_checked = nullptr;
};

} // namespace Qtitan
