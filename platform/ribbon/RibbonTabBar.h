#pragma once

#include <QTabBar>

namespace Qtitan {

// The row of page tabs. It paints the tabs in the ribbon's look and leaves the mouse wheel to the
// ribbon bar, which decides what turning it means.
class RibbonTabBar final : public QTabBar {
    Q_OBJECT
public:
    explicit RibbonTabBar(QWidget* parent = nullptr);

signals:
    void tabDoubleClicked(int index);

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int m_hovered = -1;
};

} // namespace Qtitan
