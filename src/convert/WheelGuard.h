#pragma once

#include <QObject>

class QScrollArea;

// A wheel turned over a combo box or spin box of a scrolling settings panel scrolls the panel,
// unless that box has the keyboard focus: passing over a box no longer changes its value.
class WheelGuard final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WheelGuard)

public:
    // Guards the boxes that are in the area's widget now; the guard belongs to the area.
    static void install(QScrollArea* area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit WheelGuard(QScrollArea* area);

    QScrollArea* m_area;
};
