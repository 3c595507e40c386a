// Minimal form until the navigation pane is built: the pane that shows one navigation page
// (1 thumbnails, 2 bookmarks, 3 comments) or hides itself.
#pragma once

#include <QSharedPointer>
#include <QWidget>

class DocBusinessController;
class NavigationBar;
class QLabel;

class NavigationView final : public QWidget {
    Q_OBJECT
public:
    NavigationView(const QSharedPointer<DocBusinessController>& controller, NavigationBar* bar,
                   QWidget* parent = nullptr);

    // The navigation page last asked for; 0 when the pane was hidden.
    int currentNaviPage() const { return m_current; }
    // Presses the bar's button of the page; a page without a button (0) hides the pane.
    void selectNaviPage(int naviPage);

public slots:
    // Shows the page and the pane, or hides the pane when no button maps to the page.
    void onSwitchNaviView(int naviPage);

private:
    QSharedPointer<DocBusinessController> m_controller;
    NavigationBar* m_bar;
    QLabel* m_title;
    int m_current = 0;
};
