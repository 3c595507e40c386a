#pragma once

#include <QList>
#include <QMap>
#include <QToolButton>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QMenu;
class QVBoxLayout;

namespace Qtitan {

class RibbonButton;
class RibbonGroup;
class RibbonControl;
class RibbonPage;

// How a control shows in one size of its group: the image size and whether a big button may
// break its text onto two lines.
class RibbonControlSizeDefinition final {
public:
    enum GroupSize { GroupLarge = 1, GroupMedium = 2, GroupSmall = 4 };
    enum ControlImageSize { ImageNone = 0, ImageLarge = 1, ImageSmall = 2 };

    explicit RibbonControlSizeDefinition(RibbonControl* control) : m_control(control) {}
    Q_DISABLE_COPY_MOVE(RibbonControlSizeDefinition)

    void setImageSize(ControlImageSize size);
    ControlImageSize imageSize() const { return m_imageSize; }
    void setWordWrap(bool wrap);
    bool wordWrap() const { return m_wordWrap; }

private:
    RibbonControl* m_control;
    ControlImageSize m_imageSize = ImageLarge;
    bool m_wordWrap = true;
};

// One action's control in a group with its size definitions. This kit keeps every group at its
// full size, so the large definition is the one shown; the others are kept for callers that set
// them all alike.
class RibbonControl final {
public:
    RibbonControl(QAction* action, RibbonButton* button);
    ~RibbonControl();
    Q_DISABLE_COPY_MOVE(RibbonControl)

    QAction* defaultAction() const { return m_action; }
    // The group makes its buttons when it first shows (or when one is asked for).
    RibbonButton* button() const;
    // Null for a size other than GroupLarge, GroupMedium and GroupSmall.
    RibbonControlSizeDefinition* sizeDefinition(RibbonControlSizeDefinition::GroupSize size) const;
    // Shows the large definition on the button.
    void apply();

private:
    friend class RibbonGroup;

    QAction* m_action;
    RibbonButton* m_button;
    RibbonGroup* m_group = nullptr;
    QMap<int, RibbonControlSizeDefinition*> m_definitions;
};

// A group of controls on a ribbon page: big buttons side by side, small buttons and widgets
// stacked three to a column, a separator line after the group unless it is the page's last. The
// buttons of a group on a page not shown yet are made when it first shows: the actions are
// there at once, the widgets only when someone may see them.
class RibbonGroup final : public QWidget {
    Q_OBJECT
public:
    RibbonGroup(RibbonPage* page, const QString& title);
    ~RibbonGroup() override;

    QString title() const { return m_title; }
    void setTitle(const QString& title);
    RibbonPage* ribbonPage() const { return m_page; }

    // Adds a control for the action. TextUnderIcon makes a big button; with a menu, the mode
    // chooses a split button (MenuButtonPopup) or a button that only opens the menu
    // (InstantPopup). Returns the action. The group does not take the action or the menu.
    QAction* addAction(QAction* action, Qt::ToolButtonStyle style, QMenu* menu = nullptr,
                       QToolButton::ToolButtonPopupMode mode = QToolButton::MenuButtonPopup);
    // The same for a new action owned by the group.
    QAction* addAction(const QIcon& icon, const QString& text, Qt::ToolButtonStyle style, QMenu* menu = nullptr,
                       QToolButton::ToolButtonPopupMode mode = QToolButton::MenuButtonPopup);
    // Stacks the widget with the small controls; the group takes it.
    void addWidget(QWidget* widget);
    void addSeparator();

    // Space between the controls, in pixels.
    void setSpacing(int spacing);
    int spacing() const;
    // The last group of a page draws no separator after it.
    void setLastGroup(bool last);
    bool isLastGroup() const { return m_lastGroup; }

    RibbonControl* controlByAction(QAction* action) const;
    // The button that shows the action in this group, null when it is not here.
    RibbonButton* buttonByAction(QAction* action) const;
    QList<QAction*> controlActions() const;
    // Makes the buttons and lays out what is pending (a group does so itself when first shown);
    // once made, what is added goes in at once.
    void build();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class RibbonControl;

    // What was added before the group was made, in order.
    struct Pending {
        RibbonControl* control = nullptr; // a button for it, else
        QWidget* widget = nullptr;        // this widget, else a separator
        Qt::ToolButtonStyle style = Qt::ToolButtonIconOnly;
        QMenu* menu = nullptr;
        QToolButton::ToolButtonPopupMode mode = QToolButton::MenuButtonPopup;
    };
    void place(const Pending& item);
    // Tells the bar its controls changed (its Tab order follows them).
    void controlsChanged();
    void addToSmallColumn(QWidget* widget);
    void updateMargins();

    bool m_built = false;
    QList<Pending> m_pending;

    RibbonPage* m_page;
    QString m_title;
    QLabel* m_titleLabel = nullptr;
    QHBoxLayout* m_columns = nullptr;
    QVBoxLayout* m_smallColumn = nullptr;
    QList<RibbonControl*> m_controls;
    bool m_lastGroup = false;
};

} // namespace Qtitan
