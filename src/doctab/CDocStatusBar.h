#pragma once

#include "ribbon/RibbonStatusBar.h"

#include <QPoint>

// A ribbon status bar the user can drag with the left button, unless the stored settings say
// the bar is pinned ("BottomBarPin", read by the most recent constructor for all instances).
class CDocStatusBar final : public Qtitan::RibbonStatusBar {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CDocStatusBar)

public:
    explicit CDocStatusBar(QWidget* parent = nullptr);

    static bool pinned();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPoint m_pressPos;
};
