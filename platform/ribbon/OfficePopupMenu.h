#pragma once

#include <QMenu>

class QWidgetAction;

namespace Qtitan {

// A drop-down menu that can hold whole widgets (galleries) next to its actions.
class OfficePopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit OfficePopupMenu(QWidget* parent = nullptr);

    // Adds the widget as a menu entry; the menu takes ownership.
    QWidgetAction* addWidget(QWidget* widget);
};

} // namespace Qtitan
