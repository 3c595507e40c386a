#include "app/Announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QWidget>

namespace {

// Nothing to see: it exists to be read.
class AnnouncementWidget final : public QWidget {
    Q_OBJECT
public:
    explicit AnnouncementWidget(QWidget* window) : QWidget(window)
    {
        setObjectName(QStringLiteral("orvAnnouncement"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(0, 0, 1, 1);
    }
    QString message;

protected:
    void paintEvent(QPaintEvent*) override {}
};

class AnnouncementAccessible final : public QAccessibleWidget {
public:
    explicit AnnouncementAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Notification) {}
    QString text(QAccessible::Text type) const override
    {
        return type == QAccessible::Name ? static_cast<AnnouncementWidget*>(widget())->message : QString();
    }
};

QAccessibleInterface* announcementFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("AnnouncementWidget") && object && object->isWidgetType())
        return new AnnouncementAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

void Announcer::announce(const QString& text, QWidget* context)
{
    if (text.isEmpty() || !QAccessible::isActive())
        return;
    static const bool installed = [] {
        QAccessible::installFactory(announcementFactory);
        return true;
    }();
    Q_UNUSED(installed)
    QWidget* window = context ? context->window() : QApplication::activeWindow();
    if (!window)
        return;
    auto* widget = window->findChild<AnnouncementWidget*>(QStringLiteral("orvAnnouncement"), Qt::FindDirectChildrenOnly);
    if (!widget)
        widget = new AnnouncementWidget(window);
    widget->message = text;
    widget->raise();
    // Shown again, it is read again: screen readers speak a notification as it shows.
    widget->hide();
    widget->show();
}

#include "Announcer.moc"
