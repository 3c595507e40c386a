#include "RibbonAccessible.h"

#include "RibbonBar.h"
#include "RibbonButton.h"
#include "RibbonGroup.h"
#include "RibbonPage.h"
#include "RibbonTabBar.h"

#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QHash>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QTextDocumentFragment>
#include <QWindow>

namespace Qtitan {

QString withoutMnemonic(const QString& text)
{
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('&')) {
            plain.append(c);
            continue;
        }
        if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) {
            plain.append(c);
            ++i;
        }
    }
    return plain;
}

namespace {

QString plainTip(const QString& tip)
{
    const QString text = Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
    return text.simplified();
}

// A container of the kit with a name of its own unless the code gave it one: the bar (a tool
// bar of rows and pages; as a menu bar, its base class, it would show only its menu items, of
// which it has none, and hide everything inside it), a page (named by its tab's title) and a group.
class NamedAccessible final : public QAccessibleWidget {
public:
    using Namer = QString (*)(const QWidget* widget);
    NamedAccessible(QWidget* widget, QAccessible::Role role, Namer namer)
        : QAccessibleWidget(widget, role), m_namer(namer)
    {
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Name && widget()->accessibleName().isEmpty())
            return m_namer(widget());
        return QAccessibleWidget::text(type);
    }

private:
    Namer m_namer;
};

QString barName(const QWidget*)
{
    return QApplication::translate("Qtitan::RibbonBar", "Ribbon");
}

QString pageName(const QWidget* widget)
{
    return withoutMnemonic(static_cast<const RibbonPage*>(widget)->title());
}

QString groupName(const QWidget* widget)
{
    return static_cast<const RibbonGroup*>(widget)->title();
}

// A command button. Everything is read from the button when asked: the interface is made once
// per button and lives as long as it, while its action's text, check and menu change.
class RibbonButtonAccessible final : public QAccessibleWidget {
public:
    explicit RibbonButtonAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::PushButton) {}

    RibbonButton* button() const { return static_cast<RibbonButton*>(widget()); }

    QAccessible::Role role() const override
    {
        const RibbonButton* b = button();
        if (b->isDecoration())
            return QAccessible::Graphic;
        if (b->menu() && b->popupMode() == QToolButton::InstantPopup)
            return QAccessible::ButtonMenu;
        if (b->menu())
            return QAccessible::ButtonDropDown;
        // A checkable one stays a button: its checkable and checked states make it a toggle.
        return QAccessible::PushButton;
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        const RibbonButton* b = button();
        if (b->isCheckable()) {
            state.checkable = true;
            state.checked = b->isChecked();
            // A toggle button's "on" is its pressed state on AT-SPI.
            state.pressed = b->isChecked();
        }
        if (b->isDown())
            state.pressed = true;
        if (b->menu())
            state.hasPopup = true;
        return state;
    }

    QString text(QAccessible::Text type) const override
    {
        const RibbonButton* b = button();
        if (type == QAccessible::Name)
            return commandName(b);
        if (type == QAccessible::Description) {
            const QString tip = plainTip(b->toolTip());
            return tip == commandName(b) ? QString() : tip;
        }
        if (type == QAccessible::Accelerator && b->defaultAction())
            return b->defaultAction()->shortcut().toString(QKeySequence::NativeText);
        return QAccessibleWidget::text(type);
    }

    int childCount() const override { return button()->menu() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        QMenu* menu = button()->menu();
        return index == 0 && menu ? QAccessible::queryAccessibleInterface(menu) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && button()->menu() && child->object() == button()->menu() ? 0 : -1;
    }

    QStringList actionNames() const override
    {
        const RibbonButton* b = button();
        QStringList names;
        if (b->isDecoration() || !b->isEnabled())
            return names;
        if (!(b->menu() && b->popupMode() == QToolButton::InstantPopup))
            names << (b->isCheckable() ? toggleAction() : pressAction());
        if (b->menu())
            names << showMenuAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override
    {
        RibbonButton* b = button();
        if (!b->isEnabled() || b->isDecoration())
            return;
        // Both run after the call returns: a command may open a modal dialog or a menu, and the
        // assistive technology that asked must get its answer first.
        if (actionName == pressAction() || actionName == toggleAction())
            b->animateClick();
        else if (actionName == showMenuAction() && b->menu())
            QMetaObject::invokeMethod(b, &QToolButton::showMenu, Qt::QueuedConnection);
        else
            QAccessibleWidget::doAction(actionName);
    }

    QStringList keyBindingsForAction(const QString& actionName) const override
    {
        const QAction* action = button()->defaultAction();
        if (actionName == showMenuAction() && button()->menu())
            return {QStringLiteral("Alt+Down")};
        if (!action || action->shortcut().isEmpty() || actionName == setFocusAction())
            return QAccessibleWidget::keyBindingsForAction(actionName);
        return {action->shortcut().toString(QKeySequence::NativeText)};
    }
};

// One page tab: not a widget, so an interface of its own, registered with Qt while its bar lives.
class RibbonTabAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RibbonTabAccessible(RibbonTabBar* bar, int index) : m_bar(bar), m_index(index) {}

    bool isValid() const override { return m_bar && m_index < m_bar->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_bar ? m_bar->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_bar.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::PageTab; }

    QString text(QAccessible::Text type) const override
    {
        if (!isValid())
            return {};
        if (type == QAccessible::Name)
            return withoutMnemonic(m_bar->tabText(m_index));
        if (type == QAccessible::Accelerator) {
            const QKeySequence key = QKeySequence::mnemonic(m_bar->tabText(m_index));
            return key.toString(QKeySequence::NativeText);
        }
        if (type == QAccessible::Description)
            return m_bar->tabToolTip(m_index);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const bool current = m_index == m_bar->currentIndex();
        state.selectable = true;
        state.selected = current;
        state.focusable = m_bar->focusPolicy() != Qt::NoFocus;
        // Only while the row has the keyboard focus, and only the tab the keys are on.
        state.focused = m_index == m_bar->focusIndex() && m_bar->hasFocus();
        state.disabled = !m_bar->isEnabled() || !m_bar->isTabEnabled(m_index);
        const QRect inBar = m_bar->tabRect(m_index);
        state.invisible = !m_bar->isVisible() || !m_bar->isTabVisible(m_index);
        // A tab cut off by the row's end (offered in the More menu) is not on screen.
        state.offscreen = state.invisible || !m_bar->rect().contains(inBar);
        return state;
    }

    QRect rect() const override
    {
        if (!isValid() || !m_bar->isVisible())
            return {};
        const QRect inBar = m_bar->tabRect(m_index).intersected(m_bar->rect());
        return QRect(m_bar->mapToGlobal(inBar.topLeft()), inBar.size());
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override
    {
        return isValid() && state().disabled == false ? QStringList{pressAction(), setFocusAction()} : QStringList{};
    }
    void doAction(const QString& actionName) override
    {
        if (!isValid())
            return;
        if (actionName == pressAction())
            m_bar->setCurrentIndex(m_index);
        else if (actionName == setFocusAction()) {
            m_bar->setCurrentIndex(m_index);
            m_bar->setFocus(Qt::OtherFocusReason);
        }
    }
    QStringList keyBindingsForAction(const QString& actionName) const override
    {
        if (actionName != pressAction() || !isValid())
            return {};
        const QKeySequence key = QKeySequence::mnemonic(m_bar->tabText(m_index));
        return key.isEmpty() ? QStringList{} : QStringList{key.toString(QKeySequence::NativeText)};
    }

private:
    QPointer<RibbonTabBar> m_bar;
    int m_index;
};

// The row of page tabs: a page tab list of page tabs. Qt's own interface for tab bars calls the
// current tab focused whether or not the row has the focus.
class RibbonTabBarAccessible final : public QAccessibleWidget {
public:
    explicit RibbonTabBarAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::PageTabList) {}
    ~RibbonTabBarAccessible() override
    {
        for (const QAccessible::Id id : std::as_const(m_tabs))
            QAccessible::deleteAccessibleInterface(id);
    }

    RibbonTabBar* bar() const { return static_cast<RibbonTabBar*>(widget()); }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Name && widget()->accessibleName().isEmpty())
            return QApplication::translate("Qtitan::RibbonBar", "Ribbon tabs");
        return QAccessibleWidget::text(type);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // The focus is the current tab's.
        state.focused = false;
        return state;
    }
    int childCount() const override { return bar()->count(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= bar()->count())
            return nullptr;
        if (const QAccessible::Id id = m_tabs.value(index))
            return QAccessible::accessibleInterface(id);
        auto* tab = new RibbonTabAccessible(bar(), index);
        const QAccessible::Id id = QAccessible::registerAccessibleInterface(tab);
        m_tabs.insert(index, id);
        return tab;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (auto it = m_tabs.cbegin(); it != m_tabs.cend(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const int index = bar()->tabAt(bar()->mapFromGlobal(QPoint(x, y)));
        return index >= 0 ? child(index) : nullptr;
    }

private:
    mutable QHash<int, QAccessible::Id> m_tabs;
};

QAccessibleInterface* ribbonFactory(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("Qtitan::RibbonBar"))
        return new NamedAccessible(widget, QAccessible::ToolBar, barName);
    if (className == QLatin1String("Qtitan::RibbonPage"))
        return new NamedAccessible(widget, QAccessible::Pane, pageName);
    if (className == QLatin1String("Qtitan::RibbonGroup"))
        return new NamedAccessible(widget, QAccessible::Grouping, groupName);
    if (className == QLatin1String("Qtitan::RibbonButton"))
        return new RibbonButtonAccessible(widget);
    if (className == QLatin1String("Qtitan::RibbonTabBar"))
        return new RibbonTabBarAccessible(widget);
    return nullptr;
}

} // namespace

QString commandName(const RibbonButton* button)
{
    QString name = button->accessibleName();
    // A button that shows no text is named by its tip, one that shows its text by that.
    const bool showsText = button->toolButtonStyle() != Qt::ToolButtonIconOnly;
    if (name.isEmpty() && !showsText)
        name = plainTip(button->toolTip());
    if (name.isEmpty())
        name = withoutMnemonic(button->text());
    if (name.isEmpty())
        name = plainTip(button->toolTip());
    if (name.isEmpty() && button->defaultAction())
        name = withoutMnemonic(button->defaultAction()->iconText());
    return name;
}

void installRibbonAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(ribbonFactory);
        return true;
    }();
    Q_UNUSED(installed)
}

} // namespace Qtitan
