#pragma once

#include <QSet>
#include <QToolBar>

class QMenu;
class QToolButton;

namespace Qtitan {

// The small tool bar at the left of the page tabs. Its last button, the customise button, offers
// a menu that shows or hides each of the bar's actions; callers may hide it.
class RibbonQuickAccessBar final : public QToolBar {
    Q_OBJECT
public:
    explicit RibbonQuickAccessBar(QWidget* parent = nullptr);

    QAction* actionCustomizeButton() const { return m_customizeAction; }
    // Shows or hides the action's button.
    void setActionVisible(QAction* action, bool visible);
    bool isActionVisible(QAction* action) const;

protected:
    void actionEvent(QActionEvent* event) override;

private:
    void fillCustomizeMenu();

    QAction* m_customizeAction = nullptr;
    QToolButton* m_customizeButton = nullptr;
    QMenu* m_customizeMenu = nullptr;
    bool m_movingCustomize = false;
    QSet<QAction*> m_hidden;
};

} // namespace Qtitan
