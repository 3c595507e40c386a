#include "doctab/DocTabAccessible.h"

#include <QAccessibleWidget>
#include <QApplication>

namespace {

class PageViewAccessible final : public QAccessibleWidget {
public:
    explicit PageViewAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Document) {}

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Name && widget()->accessibleName().isEmpty())
            return QApplication::translate("DocTabPage", "Pages");
        return QAccessibleWidget::text(type);
    }
};

QAccessibleInterface* docTabFactory(const QString& className, QObject* object)
{
    if (object && object->isWidgetType() && className == QLatin1String("DocumentView"))
        return new PageViewAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

void installDocTabAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(docTabFactory);
        return true;
    }();
    Q_UNUSED(installed)
}
