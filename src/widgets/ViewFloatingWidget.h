#pragma once

#include "widgets/FloatingWidget.h"

class DocumentView;

// Base of the small bars over a page: a tool window that closes as soon as the user does
// something elsewhere (a release outside it, any wheel turn, a press on a window frame).
class ViewFloatingWidget : public FloatingWidget {
    Q_OBJECT
public:
    // The view is not kept; the panel watches the whole application.
    ViewFloatingWidget(DocumentView* view, QWidget* parent = nullptr);

    // Cleared by owners while one of their menus is open: a click in the menu lies outside.
    bool closeOnOutsideRelease = true;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
