/*
 * Forwards the parent to QGraphicsView and adds nothing else itself.
 */
#include "dunmoor/IDocumentView.h"

IDocumentView::IDocumentView(QWidget* parent) : QGraphicsView(parent) {}

IDocumentView::~IDocumentView() = default;
