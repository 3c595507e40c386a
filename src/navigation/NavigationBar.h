// Minimal form until the navigation pane is built: the pane's button column, one checkable
// button per navigation page (1 thumbnails, 2 bookmarks, 3 comments).
#pragma once

#include <QFrame>

class QButtonGroup;
class QAbstractButton;

class NavigationBar final : public QFrame {
    Q_OBJECT
public:
    explicit NavigationBar(QWidget* parent = nullptr);

    // The button of a navigation page; null for a page without one (0 among them).
    QAbstractButton* button(int naviPage) const;

signals:
    // A button was pressed: its page, or 0 when the press unchecked the page shown.
    void naviPageRequested(int naviPage);

private:
    QButtonGroup* m_group;
};
