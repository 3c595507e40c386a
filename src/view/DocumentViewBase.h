#pragma once

#include "dunmoor/IDocumentView.h"

// Gives the page view Qt's mouse-move handler under its own name: the view's input interface has
// an operation of the same name and argument with another result type, so the page view cannot
// override Qt's handler directly.
class DocumentViewBase : public IDocumentView {
    Q_OBJECT
public:
    explicit DocumentViewBase(QWidget* parent = nullptr) : IDocumentView(parent) {}

protected:
    void mouseMoveEvent(QMouseEvent* event) final { viewMouseMove(event); }
    virtual void viewMouseMove(QMouseEvent* event) { IDocumentView::mouseMoveEvent(event); }
};
