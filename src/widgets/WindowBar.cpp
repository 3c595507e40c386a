/*
 * Lays out a title bar as six fixed places and keeps the widgets in them in step with a host
 * window. The bar filters the host's events: changes of title, icon and window state are passed to
 * whichever widget holds the matching place. A place without a suitable widget is skipped, so a
 * bar may be filled partly and in any order.
 */
#include "widgets/WindowBar.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QSpacerItem>

namespace QWK {

namespace {
// Must equal the number of values in Place, which serve directly as layout indices.
constexpr int kPlaces = 6;

// An empty place still takes up a layout index, so the places after it keep their numbers.
QSpacerItem* placeholder()
{
    return new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
}
} // namespace

WindowBar::WindowBar(QWidget* parent) : QFrame(parent)
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The direction changes just the side from which items are laid out; their indices stay the
    // same.
    if (QLocale::system().textDirection() == Qt::RightToLeft)
        m_layout->setDirection(QBoxLayout::RightToLeft);
    for (int i = 0; i < kPlaces; ++i)
        m_layout->addSpacerItem(placeholder());
}

WindowBar::~WindowBar()
{
    // The host is held in a QPointer, which is null if the host was destroyed first.
    if (m_host)
        m_host->removeEventFilter(this);
}

QWidget* WindowBar::hostWidget() const
{
    return m_host;
}

void WindowBar::setHostWidget(QWidget* host)
{
    if (m_host)
        m_host->removeEventFilter(this);
    m_host = host;
    // Nothing is copied at this point: title, icon and maximised state arrive with the host's next
    // change events.
    if (host)
        host->installEventFilter(this);
}

bool WindowBar::titleFollowWindow() const
{
    return m_titleFollow;
}

void WindowBar::setTitleFollowWindow(bool follow)
{
    m_titleFollow = follow;
}

bool WindowBar::iconFollowWindow() const
{
    return m_iconFollow;
}

void WindowBar::setIconFollowWindow(bool follow)
{
    m_iconFollow = follow;
}

void WindowBar::setWidgetAt(int place, QWidget* widget)
{
    if (place < 0 || place >= kPlaces)
        return;
    // takeAt moves the later items down by one, so each path below has to insert one item at the
    // same index.
    QLayoutItem* old = m_layout->takeAt(place);
    // The replaced widget is detached, not deleted: without a parent it belongs to the caller.
    // Deleting the layout item leaves the widget alive.
    if (old && old->widget())
        old->widget()->setParent(nullptr);
    delete old;
    if (widget)
        m_layout->insertWidget(place, widget);
    else
        m_layout->insertItem(place, placeholder());
}

QWidget* WindowBar::widgetAt(int place) const
{
    QLayoutItem* item = m_layout->itemAt(place);
    return item ? item->widget() : nullptr;
}

bool WindowBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_host)
        return QFrame::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::WindowTitleChange:
        if (m_titleFollow) {
            if (auto* label = qobject_cast<QLabel*>(widgetAt(TitleLabel))) {
                label->setText(m_host->windowTitle());
                titleChanged(m_host->windowTitle());
            }
        }
        break;
    case QEvent::WindowIconChange:
        if (m_iconFollow) {
            if (auto* button = qobject_cast<QAbstractButton*>(widgetAt(IconButton))) {
                button->setIcon(m_host->windowIcon());
                iconChanged(m_host->windowIcon());
            }
        }
        break;
    case QEvent::WindowStateChange:
        // setChecked emits no clicked signal, so following the state does not trigger the button's
        // action.
        if (auto* button = qobject_cast<QAbstractButton*>(widgetAt(MaximizeButton)))
            button->setChecked(m_host->isMaximized());
        break;
    default: break;
    }
    return QFrame::eventFilter(watched, event);
}

void WindowBar::titleChanged(const QString&) {}

void WindowBar::iconChanged(const QIcon&) {}

} // namespace QWK
