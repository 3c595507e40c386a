/*
 * Keeps one page per view type in a stacked widget and decides which one shows, or hides the whole
 * panel. Requests come from the button column's switchView and from the signal centre, and end in
 * showPage, which fetches a kept page, places a prepared one or builds it. m_currentType remembers
 * the last request, m_typeToIndex maps a type to its stack index, and m_prepared holds pages built
 * ahead of use.
 */
#include "doctab/RightStackedView.h"

#include "app/SignalCenter.h"
#include "app/StartupPhase.h"
#include "doctab/AiFrame.h"
#include "doctab/EditPropView.h"
#include "doctab/RightNavigationBar.h"
#include "engine/DocBusinessController.h"
#include "pages/SearchBar.h"
#include "view/DocumentView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

RightStackedView::RightStackedView(const QSharedPointer<DocBusinessController>& controller,
                                   const QSharedPointer<RightNavigationBar>& rightNaviBar, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_rightNaviBar(rightNaviBar.data())
{
    setObjectName(QStringLiteral("RightStackedView"));
    m_viewStack = new QStackedWidget(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_viewStack);
    if (m_rightNaviBar)
        connect(m_rightNaviBar, &RightNavigationBar::switchView, this, &RightStackedView::onSwitchView);
    SignalCenter* hub = m_controller->signalCenter().data();
    connect(hub, &SignalCenter::aiFrameShow, this, &RightStackedView::showAiView);
    connect(hub, &SignalCenter::searchBarShow, this, &RightStackedView::showSearchView);
    connect(hub, &SignalCenter::searchBarHide, this, [this] { onSwitchView(-1); });
}

// A page prepared and not placed yet has no parent to go with.
RightStackedView::~RightStackedView()
{
    // QPointer reads null for a page already destroyed, and deleting null does nothing.
    for (const QPointer<QWidget>& page : std::as_const(m_prepared))
        delete page.data();
}

QWidget* RightStackedView::createView(int type)
{
    QWidget* page = makeView(type);
    return page ? addView(type, page) : nullptr;
}

// The page waits in m_prepared for one turn. If pageOfType needs it sooner it takes it out of the
// map, and the delayed step then finds nothing, so the page is not added twice.
void RightStackedView::prepareView(int type)
{
    if (m_typeToIndex.contains(type) || m_prepared.contains(type))
        return;
    QWidget* page = makeView(type);
    if (!page)
        return;
    m_prepared.insert(type, page);
    StartupPhase::nextTurn(this, [this, type] {
        if (const QPointer<QWidget> prepared = m_prepared.take(type))
            addView(type, prepared);
    });
}

QWidget* RightStackedView::addView(int type, QWidget* page)
{
    // The stack takes ownership, and the index it returns is stored under the type. Stored indices
    // hold only while no page is removed from the stack.
    m_typeToIndex.insert(type, m_viewStack->addWidget(page));
    return page;
}

// Builds and wires a page but does not place it; the callers do that. The close signals go through
// selectView, so the button column is unchecked along with the hiding.
QWidget* RightStackedView::makeView(int type)
{
    QWidget* page = nullptr;
    switch (type) {
    case 0: {
        auto* view = new EditPropView(m_controller);
        connect(view, &EditPropView::closeView, this, [this] { selectView(-1); });
        page = view;
        break;
    }
    case 2: {
        auto* ai = new AiFrame(m_controller, this);
        connect(ai, &AiFrame::closeView, this, [this] { selectView(-1); });
        // The width is set on the whole panel, not just on this page.
        setFixedWidth(ai->width());
        page = ai;
        break;
    }
    case 3:
        page = new SearchBar(m_controller, this);
        break;
    default:
        return nullptr;
    }
    return page;
}

// Looks in the stack first, then among the prepared pages, and builds last, so an existing page
// keeps its state.
QWidget* RightStackedView::pageOfType(int type)
{
    if (const auto found = m_typeToIndex.constFind(type); found != m_typeToIndex.cend())
        return m_viewStack->widget(found.value());
    if (const QPointer<QWidget> prepared = m_prepared.take(type))
        return addView(type, prepared);
    return createView(type);
}

// Being const it builds nothing, and a prepared page does not count. Callers that need a certain
// class must check the result, because the fallback can be another type's page.
QWidget* RightStackedView::widgetOfType(int type) const
{
    if (const auto found = m_typeToIndex.constFind(type); found != m_typeToIndex.cend())
        return m_viewStack->widget(found.value());
    return m_viewStack->widget(0);
}

// A type without a page leaves the panel hidden.
void RightStackedView::showPage(int type)
{
    QWidget* page = pageOfType(type);
    if (!page) {
        hide();
        return;
    }
    m_viewStack->setCurrentWidget(page);
    if (isHidden())
        show();
}

void RightStackedView::onSwitchView(int type)
{
    // m_currentType starts at -2, which equals no request, so even a first -1 gets through and
    // hides the panel.
    if (type == m_currentType)
        return;
    m_currentType = type;
    if (type == -1)
        hide();
    else
        showPage(type);
}

// Unlike onSwitchView it does not compare with the current type, so it can bring back a panel that
// was hidden meanwhile.
void RightStackedView::refreshView(int type)
{
    if (type == -1)
        hide();
    else
        showPage(type);
}

// With a button column the call travels through setCurrentView and its switchView signal back to
// onSwitchView, which keeps buttons and panel in step.
void RightStackedView::selectView(int type)
{
    if (m_rightNaviBar)
        m_rightNaviBar->setCurrentView(type);
    else
        onSwitchView(type);
}

void RightStackedView::showAiView()
{
    if (m_currentType == 2)
        return;
    m_currentType = 2;
    showPage(2);
}

void RightStackedView::keyPressEvent(QKeyEvent* event)
{
    // Escape in the search panel closes it as its close button does; the page takes the keys again.
    if (event->key() == Qt::Key_Escape && !(event->modifiers() & ~Qt::KeypadModifier) && m_currentType == 3) {
        // The button is found by its object name "close"; without one, Escape is handled like
        // other keys.
        if (auto* close = widgetOfType(3)->findChild<QPushButton*>(QStringLiteral("close"))) {
            // The page first: a focused panel that hides hands the focus to the next widget in
            // the chain, which a screen reader would announce on the way.
            if (const auto view = DocumentView::of(m_controller))
                view->setFocus(Qt::OtherFocusReason);
            close->click();
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void RightStackedView::showSearchView()
{
    if (m_currentType != 3) {
        m_currentType = 3;
        showPage(3);
    }
    // The text is typed next: the field takes the keys, its old text selected to be replaced.
    if (auto* bar = qobject_cast<SearchBar*>(widgetOfType(3)); bar && bar->isVisible()) {
        bar->searchEdit()->setFocus(Qt::ShortcutFocusReason);
        bar->searchEdit()->selectAll();
    }
}
