#pragma once

#include <QGraphicsPixmapItem>

// The preview of a picture about to be placed, clipped to its parent (the page).
class EditImagePixmap final : public QGraphicsPixmapItem {
public:
    explicit EditImagePixmap(QGraphicsItem* parent = nullptr) : QGraphicsPixmapItem(parent) {}

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};
