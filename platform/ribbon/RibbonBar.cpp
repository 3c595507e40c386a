#include "RibbonBar.h"

#include "OvdPdfStyle.h"
#include "RibbonButton.h"
#include "RibbonPage.h"
#include "RibbonQuickAccessBar.h"
#include "RibbonTabBar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace Qtitan {

namespace {
constexpr int kPageHeight = 84;
constexpr int kRowHeight = 34;
} // namespace

RibbonBar::RibbonBar(QWidget* parent) : QMenuBar(parent)
{
    qRegisterMetaType<Qtitan::RibbonPage*>();
    setNativeMenuBar(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 1);
    layout->setSpacing(0);

    // The row is placed by hand (layoutRow): a box layout squeezed the tabs to nothing under
    // some style sheets.
    m_row = new QWidget(this);
    m_row->setFixedHeight(kRowHeight);
    m_row->installEventFilter(this);
    m_quickAccessBar = new RibbonQuickAccessBar(m_row);
    m_tabs = new RibbonTabBar(m_row);
    layout->addWidget(m_row);

    m_stack = new QStackedWidget(this);
    m_stack->setFixedHeight(kPageHeight);
    layout->addWidget(m_stack);

    connect(m_tabs, &QTabBar::currentChanged, this, &RibbonBar::onTabChanged);
    connect(m_tabs, &RibbonTabBar::tabDoubleClicked, this, [this] {
        if (m_minimizationEnabled)
            setMinimized(!m_minimized);
    });
}

RibbonBar::~RibbonBar() = default;

void RibbonBar::beginUpdate()
{
    if (m_updateDepth++ == 0)
        setUpdatesEnabled(false);
}

void RibbonBar::endUpdate()
{
    if (m_updateDepth == 0 || --m_updateDepth > 0)
        return;
    for (RibbonPage* page : std::as_const(m_pages))
        page->updateLayout();
    setUpdatesEnabled(true);
    updateGeometry();
    update();
}

RibbonPage* RibbonBar::addPage(const QString& title)
{
    auto* page = new RibbonPage(this, title);
    m_pages.append(page);
    m_stack->addWidget(page);
    connect(page, &RibbonPage::titleChanged, this, &RibbonBar::onPageTitleChanged);
    if (m_current < 0) {
        // The first page is current from the start, without a change to announce.
        m_current = 0;
        const QSignalBlocker blocker(m_tabs);
        m_tabs->addTab(title);
        m_stack->setCurrentIndex(0);
    } else {
        m_tabs->addTab(title);
    }
    layoutRow();
    return page;
}

RibbonPage* RibbonBar::page(int index) const
{
    return m_pages.value(index, nullptr);
}

void RibbonBar::setCurrentPageIndex(int index)
{
    if (index < 0 || index >= pageCount() || index == m_current)
        return;
    m_tabs->setCurrentIndex(index);
}

void RibbonBar::onTabChanged(int index)
{
    if (index < 0 || index == m_current)
        return;
    emit pageAboutToBeChanged(index);
    m_current = index;
    m_stack->setCurrentIndex(index);
    emit currentPageChanged(m_pages.at(index));
}

void RibbonBar::onPageTitleChanged()
{
    const int index = int(m_pages.indexOf(qobject_cast<RibbonPage*>(sender())));
    if (index >= 0)
        m_tabs->setTabText(index, m_pages.at(index)->title());
    layoutRow();
}

QAction* RibbonBar::addAction(const QIcon& icon, const QString& text, Qt::ToolButtonStyle style, QMenu* menu,
                              QToolButton::ToolButtonPopupMode mode)
{
    auto* action = new QAction(icon, text, this);
    addAction(action, style);
    if (menu) {
        RibbonButton* button = m_cornerButtons.last();
        button->setMenu(menu);
        button->setPopupMode(mode);
    }
    return action;
}

QAction* RibbonBar::addAction(QAction* action, Qt::ToolButtonStyle style)
{
    auto* button = new RibbonButton(m_row);
    button->setToolButtonStyle(style);
    button->setDefaultAction(action);
    auto follow = [button, action] {
        button->setDecoration(!action->isEnabled());
        // A tool button shows its action even when the action is hidden.
        button->setVisible(action->isVisible());
        button->updateGeometry();
    };
    follow();
    connect(action, &QAction::changed, this, [this, follow] {
        follow();
        layoutRow();
    });
    m_cornerActions.append(action);
    m_cornerButtons.append(button);
    layoutRow();
    return action;
}

RibbonButton* RibbonBar::cornerButton(QAction* action) const
{
    const qsizetype index = m_cornerActions.indexOf(action);
    return index < 0 ? nullptr : m_cornerButtons.at(index);
}

void RibbonBar::setMinimizationEnabled(bool enabled)
{
    m_minimizationEnabled = enabled;
    if (!enabled)
        setMinimized(false);
}

void RibbonBar::setMinimized(bool minimized)
{
    if (minimized == m_minimized || (minimized && !m_minimizationEnabled))
        return;
    m_minimized = minimized;
    m_stack->setVisible(!minimized);
    updateGeometry();
    emit minimizationChanged(minimized);
}

void RibbonBar::setTabElideMode(Qt::TextElideMode mode)
{
    m_tabs->setElideMode(mode);
}

Qt::TextElideMode RibbonBar::tabElideMode() const
{
    return m_tabs->elideMode();
}

QRect RibbonBar::tabRect(int index) const
{
    const QRect rect = m_tabs->tabRect(index);
    return QRect(m_tabs->mapTo(this, rect.topLeft()), rect.size());
}

QSize RibbonBar::sizeHint() const
{
    const int height = kRowHeight + (m_minimized ? 0 : kPageHeight) + 1;
    return {layout()->sizeHint().width(), height};
}

QSize RibbonBar::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

int RibbonBar::heightForWidth(int) const
{
    return sizeHint().height();
}

void RibbonBar::wheelEvent(QWheelEvent* event)
{
    const int steps = event->angleDelta().y();
    if (steps == 0 || pageCount() == 0) {
        event->ignore();
        return;
    }
    const int next = qBound(0, m_current + (steps > 0 ? -1 : 1), pageCount() - 1);
    setCurrentPageIndex(next);
    event->accept();
}

void RibbonBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), OvdPdfStyle::barColor());
    painter.setPen(OvdPdfStyle::lineColor());
    painter.drawLine(0, height() - 1, width(), height() - 1);
    if (!m_minimized) {
        const int y = kRowHeight;
        painter.drawLine(0, y, width(), y);
    }
}

bool RibbonBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_row && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
        layoutRow();
    return QWidget::eventFilter(watched, event);
}

void RibbonBar::layoutRow()
{
    const int height = m_row->height() > 0 ? m_row->height() : kRowHeight;
    const QSize quick = m_quickAccessBar->sizeHint();
    m_quickAccessBar->setGeometry(6, (height - quick.height()) / 2, quick.width(), quick.height());
    const QSize tabs = m_tabs->sizeHint();
    m_tabs->setGeometry(6 + quick.width() + 4, height - tabs.height(), tabs.width(), tabs.height());
    int right = m_row->width() - 8;
    for (qsizetype i = m_cornerButtons.size() - 1; i >= 0; --i) {
        RibbonButton* button = m_cornerButtons.at(i);
        if (button->isHidden())
            continue;
        const QSize size = button->sizeHint();
        right -= size.width();
        button->setGeometry(right, (height - size.height()) / 2, size.width(), size.height());
        right -= 2;
    }
}

// The menu bar's own mouse and key handling works on menu-bar items this bar never has.
void RibbonBar::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
}

void RibbonBar::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
}

void RibbonBar::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
}

void RibbonBar::keyPressEvent(QKeyEvent* event)
{
    QWidget::keyPressEvent(event);
}

void RibbonBar::actionEvent(QActionEvent* event)
{
    QWidget::actionEvent(event);
}

} // namespace Qtitan
