/*
 * Presents the page view to Qt's accessibility layer as one numbered list of children: the pages
 * come first, then the view's child widgets, shifted up by the page count. childCount(), child()
 * and indexOfChild() share that numbering and must change together. Qt gets these objects through
 * viewFactory once install() has registered it, and the queries for page items come back through
 * the same factory.
 */
#include "view/DocumentViewAccessible.h"

#include "view/DocumentView.h"
#include "view/DocumentViewCaret.h"
#include "view/PageAccessible.h"
#include "view/PageItem.h"

#include <QCoreApplication>

namespace {

QAccessibleInterface* viewFactory(const QString& className, QObject* object)
{
    if (!object)
        return nullptr;
    if (className == QLatin1String("DocumentView") && object->isWidgetType())
        return new DocumentViewAccessible(static_cast<QWidget*>(object));
    if (className == QLatin1String("PageItem"))
        return new PageAccessible(static_cast<PageItem*>(object));
    // Null lets Qt go on to the object's base class name and other factories.
    return nullptr;
}

} // namespace

DocumentViewAccessible::DocumentViewAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Document) {}

void DocumentViewAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(viewFactory);
        return true;
    }();
    Q_UNUSED(installed)
}

DocumentView* DocumentViewAccessible::view() const
{
    return static_cast<DocumentView*>(widget());
}

QString DocumentViewAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Name && widget()->accessibleName().isEmpty())
        return QCoreApplication::translate("DocTabPage", "Pages");
    return QAccessibleWidget::text(type);
}

int DocumentViewAccessible::childCount() const
{
    return view()->pageCount() + QAccessibleWidget::childCount();
}

QAccessibleInterface* DocumentViewAccessible::child(int index) const
{
    const int pages = view()->pageCount();
    if (index < 0)
        return nullptr;
    if (index < pages) {
        PageItem* item = view()->pageItemAt(index);
        return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    }
    // With 10 pages, index 12 is the base class's child 2.
    return QAccessibleWidget::child(index - pages);
}

int DocumentViewAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    if (!child)
        return -1;
    // A page of another view is no child here, though its index would look valid.
    if (auto* page = qobject_cast<PageItem*>(child->object()))
        return page->view() == view() ? page->pageIndex() : -1;
    // The base's -1 must not be shifted: with 10 pages it would become 9, the last page.
    const int index = QAccessibleWidget::indexOfChild(child);
    return index < 0 ? -1 : index + view()->pageCount();
}

QAccessibleInterface* DocumentViewAccessible::childAt(int x, int y) const
{
    DocumentView* v = view();
    const QPoint inViewport = v->viewport()->mapFromGlobal(QPoint(x, y));
    if (v->viewport()->rect().contains(inViewport)) {
        // items() gives the topmost first; whatever lies over a page is skipped until the page
        // itself is found.
        for (QGraphicsItem* item : v->items(inViewport)) {
            if (auto* page = dynamic_cast<PageItem*>(item))
                return QAccessible::queryAccessibleInterface(page);
        }
    }
    return QAccessibleWidget::childAt(x, y);
}

QAccessibleInterface* DocumentViewAccessible::focusChild() const
{
    DocumentView* v = view();
    if (v->caret()->isOn() && v->hasFocus()) {
        if (PageItem* item = v->pageItemAt(v->caret()->page()))
            return QAccessible::queryAccessibleInterface(item);
    }
    return QAccessibleWidget::focusChild();
}
