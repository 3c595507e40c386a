#pragma once

// Minimal form of the picture placement preview until page content editing is built.

#include <QGraphicsPixmapItem>

class EditImagePixmap final : public QGraphicsPixmapItem {
public:
    explicit EditImagePixmap(QGraphicsItem* parent = nullptr) : QGraphicsPixmapItem(parent) {}
};
