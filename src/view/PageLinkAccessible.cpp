/*
 * Presents one text link of a page to assistive technology through Qt's accessibility interfaces.
 * The sign of targetPage steers it: zero or more is a page of this document, which can be focused
 * and pressed, and a negative value falls back to the URI. Window, place on screen and off-screen
 * state are asked of the page's own interface at each call, and all of that hinges on the guarded
 * page pointer, which turns null when the page item is destroyed.
 */
#include "view/PageLinkAccessible.h"

#include "view/DocumentView.h"
#include "view/DocumentViewMotion.h"
#include "view/PageAccessible.h"
#include "view/PageItem.h"

#include <QCoreApplication>

// simplified() joins words wrapped over several lines with single spaces.
PageLinkAccessible::PageLinkAccessible(PageItem* page, const PageTextLink& link, const QString& words)
    : m_page(page), m_link(link), m_words(words.simplified())
{
}

bool PageLinkAccessible::isValid() const
{
    return m_page && m_page->view();
}

QWindow* PageLinkAccessible::window() const
{
    QAccessibleInterface* page = parent();
    return page ? page->window() : nullptr;
}

QAccessibleInterface* PageLinkAccessible::parent() const
{
    return m_page ? QAccessible::queryAccessibleInterface(m_page.data()) : nullptr;
}

QString PageLinkAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Name)
        return m_words.isEmpty() ? m_link.uri : m_words;
    // targetPage counts from 0, so 11 is read out as "Page 12".
    if (type == QAccessible::Description || type == QAccessible::Help)
        return m_link.targetPage >= 0
                   ? QCoreApplication::translate("DocumentView", "Page %1").arg(m_link.targetPage + 1)
                   : m_link.uri;
    return {};
}

QRect PageLinkAccessible::rect() const
{
    auto* page = static_cast<PageAccessible*>(parent());
    return page && isValid() ? page->toScreen(m_link.area) : QRect();
}

QAccessible::State PageLinkAccessible::state() const
{
    QAccessible::State state;
    state.linked = true;
    state.focusable = m_link.targetPage >= 0;
    if (QAccessibleInterface* page = parent())
        state.offscreen = page->state().offscreen;
    return state;
}

void* PageLinkAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::HyperlinkInterface)
        return static_cast<QAccessibleHyperlinkInterface*>(this);
    if (type == QAccessible::ActionInterface)
        return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
}

QString PageLinkAccessible::anchorTarget() const
{
    return m_link.targetPage >= 0 ? QStringLiteral("#page=%1").arg(m_link.targetPage + 1) : m_link.uri;
}

QStringList PageLinkAccessible::actionNames() const
{
    return m_link.targetPage >= 0 ? QStringList{pressAction()} : QStringList{};
}

void PageLinkAccessible::doAction(const QString& actionName)
{
    if (actionName != pressAction() || m_link.targetPage < 0 || !isValid())
        return;
    DocumentView* view = m_page->view();
    // Queued, so the jump happens after the assistive call has returned; with the view as context
    // it is dropped if the view is destroyed first.
    QMetaObject::invokeMethod(
        view, [view, target = m_link.targetPage] { view->motion()->gotoPage(target); }, Qt::QueuedConnection);
}
