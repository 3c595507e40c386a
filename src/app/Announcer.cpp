#include "app/Announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QTimer>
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
        settle.setSingleShot(true);
        settle.setInterval(kSettleMs);
        connect(&settle, &QTimer::timeout, this, [this] {
            raise();
            // Shown again, it is read again: screen readers speak a notification as it shows.
            hide();
            show();
        });
    }
    static constexpr int kSettleMs = 300;
    QString message;
    QTimer settle;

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
    // Said a moment later, the last of a quick run only: page turns while scrolling are one
    // message, and a screen reader that drops events in a burst of the window's own news (a tab
    // that names its ribbon) has its queue free again.
    widget->settle.start();
}

#include "Announcer.moc"
