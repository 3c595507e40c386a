/*
 * Hands the graphics parent to QGraphicsObject and sets up nothing else.
 */
#include "dunmoor/AbstractPageItem.h"

AbstractPageItem::AbstractPageItem(QGraphicsItem* parent) : QGraphicsObject(parent) {}

AbstractPageItem::~AbstractPageItem() = default;
