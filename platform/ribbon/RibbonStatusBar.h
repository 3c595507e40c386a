#pragma once

#include <QStatusBar>

namespace Qtitan {

// The status bar that goes with the ribbon: white, a thin top line, and actions shown as flat
// buttons, either with the messages on the left or permanently on the right.
class RibbonStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit RibbonStatusBar(QWidget* parent = nullptr);

    // Returns the button made for the action (owned by the bar).
    QWidget* addAction(QAction* action);
    QWidget* addPermanentAction(QAction* action);
    void addSeparator();
    void addPermanentSeparator();

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Qtitan
