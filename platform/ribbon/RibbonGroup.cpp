/*
 * Lays out one group of ribbon commands and makes their buttons late. Actions, widgets and
 * separators are queued until build() runs: when the group is polished on a page that is not
 * hidden, when it is shown, or when a control is asked for its button. place() then turns each
 * entry into part of a row of columns, and anything added later is placed at once. A control links
 * an action to its button, and changes to its size definitions reach the button through apply().
 */
#include "RibbonGroup.h"

#include "OvdPdfStyle.h"
#include "RibbonBar.h"
#include "RibbonButton.h"
#include "RibbonPage.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace Qtitan {

namespace {
constexpr int kDefaultSpacing = 4;
constexpr int kSmallRows = 3;
constexpr int kSeparatorSpace = 9;

int imagePixels(RibbonControlSizeDefinition::ControlImageSize size)
{
    // Any size other than ImageSmall counts as large.
    return size == RibbonControlSizeDefinition::ImageSmall ? 16 : 32;
}
} // namespace

void RibbonControlSizeDefinition::setImageSize(ControlImageSize size)
{
    m_imageSize = size;
    // Does nothing while the button is not made yet; place() calls apply() again once it is, so
    // settings made early are kept.
    m_control->apply();
}

void RibbonControlSizeDefinition::setWordWrap(bool wrap)
{
    m_wordWrap = wrap;
    m_control->apply();
}

RibbonButton* RibbonControl::button() const
{
    // Asking for one button makes those of the whole group, so code that only needs the action
    // should use defaultAction() and leave the group unbuilt.
    if (!m_button && m_group)
        m_group->build();
    return m_button;
}

RibbonControl::RibbonControl(QAction* action, RibbonButton* button) : m_action(action), m_button(button)
{
    for (const auto size : {RibbonControlSizeDefinition::GroupLarge, RibbonControlSizeDefinition::GroupMedium,
                            RibbonControlSizeDefinition::GroupSmall})
        m_definitions.insert(size, new RibbonControlSizeDefinition(this));
}

RibbonControl::~RibbonControl()
{
    qDeleteAll(m_definitions);
}

RibbonControlSizeDefinition* RibbonControl::sizeDefinition(RibbonControlSizeDefinition::GroupSize size) const
{
    return m_definitions.value(size, nullptr);
}

void RibbonControl::apply()
{
    if (!m_button)
        return;
    // The button follows the definition for the large group size, whichever definition was just
    // changed.
    const RibbonControlSizeDefinition* large = m_definitions.value(RibbonControlSizeDefinition::GroupLarge);
    m_button->setLargeIconSize(imagePixels(large->imageSize()));
    m_button->setWordWrap(large->wordWrap());
}

RibbonGroup::RibbonGroup(RibbonPage* page, const QString& title) : QWidget(page), m_page(page), m_title(title)
{
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    m_columns = new QHBoxLayout;
    m_columns->setSpacing(kDefaultSpacing);
    m_columns->setContentsMargins(0, 0, 0, 0);
    // The columns take all spare height, which keeps the title, added below them later, at the
    // bottom edge.
    outer->addLayout(m_columns, 1);
    // Both calls below use layout(), so they must come after the outer layout is set.
    setTitle(title);
    updateMargins();
}

RibbonGroup::~RibbonGroup()
{
    // Only the controls need deleting here; their buttons are child widgets and go with the group.
    qDeleteAll(m_controls);
}

void RibbonGroup::setTitle(const QString& title)
{
    m_title = title;
    // Made with the first title: a ribbon's groups mostly have none, and every widget made before
    // the first page is polished before it paints.
    if (!m_titleLabel && title.isEmpty())
        return;
    if (!m_titleLabel) {
        m_titleLabel = new QLabel(this);
        m_titleLabel->setAlignment(Qt::AlignCenter);
        QPalette palette = m_titleLabel->palette();
        palette.setColor(QPalette::WindowText, OvdPdfStyle::disabledTextColor().darker(130));
        m_titleLabel->setPalette(palette);
        layout()->addWidget(m_titleLabel);
    }
    m_titleLabel->setText(title);
    // An emptied title hides the label but keeps it for the next title.
    m_titleLabel->setVisible(!title.isEmpty());
}

QAction* RibbonGroup::addAction(QAction* action, Qt::ToolButtonStyle style, QMenu* menu,
                                QToolButton::ToolButtonPopupMode mode)
{
    // The control exists from the start, so controlByAction() and controlActions() work before the
    // group is built; only the button waits.
    auto* control = new RibbonControl(action, nullptr);
    control->m_group = this;
    m_controls.append(control);
    Pending item;
    item.control = control;
    item.style = style;
    item.menu = menu;
    item.mode = mode;
    if (m_built) {
        place(item);
        controlsChanged();
    } else {
        m_pending.append(item);
    }
    // Adding the action to the widget itself lets its shortcut work through the group even before
    // there is a button. The class name is needed because the overloads here hide the base method.
    QWidget::addAction(action);
    return action;
}

QAction* RibbonGroup::addAction(const QIcon& icon, const QString& text, Qt::ToolButtonStyle style, QMenu* menu,
                                QToolButton::ToolButtonPopupMode mode)
{
    // The group is the action's parent, so the action lives no longer than the group.
    auto* action = new QAction(icon, text, this);
    return addAction(action, style, menu, mode);
}

void RibbonGroup::addWidget(QWidget* widget)
{
    // The group owns the widget from now on, even while it waits in the queue.
    widget->setParent(this);
    Pending item;
    item.widget = widget;
    if (m_built) {
        place(item);
        controlsChanged();
    } else {
        m_pending.append(item);
    }
}

void RibbonGroup::addSeparator()
{
    // An entry with neither control nor widget is what place() takes for a separator.
    if (m_built)
        place(Pending());
    else
        m_pending.append(Pending());
}

bool RibbonGroup::event(QEvent* event)
{
    // Polished with the page it is on when that is the page shown, before the layout; or shown
    // later, with a page turned to, which lays itself out again then.
    if ((event->type() == QEvent::Polish && (!m_page || !m_page->isHidden())) || event->type() == QEvent::Show)
        build();
    return QWidget::event(event);
}

void RibbonGroup::build()
{
    if (m_built)
        return;
    // Set before anything is placed, so a call that comes back here meanwhile returns at once, and
    // additions go straight to place() instead of a queue nobody would read again.
    m_built = true;
    // The loop runs over its own list, in the order the entries were added, which is their order
    // on screen.
    const QList<Pending> pending = std::exchange(m_pending, {});
    for (const Pending& item : pending)
        place(item);
    // Buttons made now join the bar's walk with Tab.
    if (!pending.isEmpty())
        controlsChanged();
}

void RibbonGroup::controlsChanged()
{
    // A group may have no page, and a page no bar; then there is nobody to tell.
    if (m_page)
        if (RibbonBar* bar = m_page->ribbonBar())
            bar->controlsChanged();
}

void RibbonGroup::place(const Pending& item)
{
    QWidget* widget = item.widget;
    if (RibbonControl* control = item.control) {
        auto* button = new RibbonButton(this);
        button->setToolButtonStyle(item.style);
        button->setDefaultAction(control->defaultAction());
        if (item.menu) {
            button->setMenu(item.menu);
            button->setPopupMode(item.mode);
        }
        // Must be set before apply(), which returns early without a button.
        control->m_button = button;
        control->apply();
        if (item.style == Qt::ToolButtonTextUnderIcon) {
            // A big button fills a column of its own. Ending the small column makes the next small
            // button start a new one to its right, so the order of adding is kept.
            m_smallColumn = nullptr;
            m_columns->addWidget(button, 0, Qt::AlignTop);
        } else {
            addToSmallColumn(button);
        }
        widget = button;
    } else if (widget) {
        addToSmallColumn(widget);
    } else {
        auto* line = new QFrame(this);
        line->setFixedWidth(1);
        line->setAutoFillBackground(true);
        QPalette palette = line->palette();
        palette.setColor(QPalette::Window, OvdPdfStyle::lineColor());
        line->setPalette(palette);
        // As with a big button, what follows the line must start a new column after it.
        m_smallColumn = nullptr;
        m_columns->addWidget(line);
        widget = line;
    }
    // Made into a group on screen, it shows with it at once.
    if (isVisible() && !(widget->testAttribute(Qt::WA_WState_ExplicitShowHide) && widget->isHidden()))
        widget->show();
}

void RibbonGroup::addToSmallColumn(QWidget* widget)
{
    // The count includes the stretch, hence the 1 added: a column with three widgets counts 4 and
    // is full. Seven small buttons in a row make columns of 3, 3 and 1.
    if (!m_smallColumn || m_smallColumn->count() >= kSmallRows + 1) {
        m_smallColumn = new QVBoxLayout;
        m_smallColumn->setSpacing(2);
        m_smallColumn->setContentsMargins(0, 2, 0, 0);
        m_smallColumn->addStretch(1);
        m_columns->addLayout(m_smallColumn);
    }
    // Rows fill from the top; the stretch stays last.
    m_smallColumn->insertWidget(m_smallColumn->count() - 1, widget, 0, Qt::AlignLeft);
}

void RibbonGroup::setSpacing(int spacing)
{
    m_columns->setSpacing(spacing);
}

int RibbonGroup::spacing() const
{
    return m_columns->spacing();
}

void RibbonGroup::setLastGroup(bool last)
{
    m_lastGroup = last;
    updateMargins();
    update();
}

void RibbonGroup::updateMargins()
{
    // The right margin leaves room for the line that paintEvent() draws: 15 pixels, or 6 for the
    // last group, which has no line.
    layout()->setContentsMargins(6, 4, m_lastGroup ? 6 : 6 + kSeparatorSpace, 3);
}

RibbonControl* RibbonGroup::controlByAction(QAction* action) const
{
    for (RibbonControl* control : m_controls) {
        // If an action was added twice, the first control is found.
        if (control->defaultAction() == action)
            return control;
    }
    return nullptr;
}

RibbonButton* RibbonGroup::buttonByAction(QAction* action) const
{
    RibbonControl* control = controlByAction(action);
    // This may build the group, since button() does.
    return control ? control->button() : nullptr;
}

QList<QAction*> RibbonGroup::controlActions() const
{
    QList<QAction*> actions;
    for (RibbonControl* control : m_controls)
        actions.append(control->defaultAction());
    return actions;
}

void RibbonGroup::paintEvent(QPaintEvent*)
{
    if (m_lastGroup)
        return;
    QPainter painter(this);
    painter.setPen(OvdPdfStyle::lineColor());
    // The line runs down the middle of the 9 pixels kept for it: in a group 100 wide they are 91
    // to 99, and x is 95.
    const int x = width() - (kSeparatorSpace + 1) / 2;
    painter.drawLine(x, 10, x, height() - 10);
}

} // namespace Qtitan
