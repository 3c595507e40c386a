#pragma once

#include <QTabBar>

namespace Qtitan {

// The row of page tabs. It paints the tabs in the ribbon's look and leaves the mouse wheel to the
// ribbon bar, which decides what turning it means. From the keyboard the arrows (and Home, End)
// move the focus along the tabs and Space or Return opens the focused one: opening a page can
// start a mode (the Edit page's), which a key that only looks along the row must not.
class RibbonTabBar final : public QTabBar {
    Q_OBJECT
public:
    explicit RibbonTabBar(QWidget* parent = nullptr);

    // The tab the keyboard is on; the current tab until the arrows move along the row.
    int focusIndex() const { return m_focusIndex >= 0 && m_focusIndex < count() ? m_focusIndex : currentIndex(); }

signals:
    void tabDoubleClicked(int index);

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // The next tab the keys can open from `from`, in `step` direction; -1 for none.
    int usableTab(int from, int step) const;
    void tellFocus();

    int m_hovered = -1;
    int m_focusIndex = -1;
};

} // namespace Qtitan
