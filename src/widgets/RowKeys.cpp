/*
 * Maps a key on a view's current row to one of the caller's callbacks. eventFilter consults
 * actionFor at two stages: for ShortcutOverride, where accepting claims the key from the
 * shortcuts, and for the KeyPress that follows, where the action runs. An empty result leaves the
 * key to the view's usual handling.
 */
#include "widgets/RowKeys.h"

#include <QAbstractItemView>
#include <QKeyEvent>

RowKeys::RowKeys(QAbstractItemView* view, Actions actions) : QObject(view), m_view(view), m_actions(std::move(actions))
{
    view->installEventFilter(this);
}

RowKeys* RowKeys::install(QAbstractItemView* view, Actions actions)
{
    return new RowKeys(view, std::move(actions));
}

std::function<void()> RowKeys::actionFor(const QKeyEvent* event) const
{
    const QModelIndex current = m_view->currentIndex();
    // A row being edited has an editor of its own, which gets the keys: the view sees none of them.
    if (!current.isValid())
        return {};
    // Keypad Enter arrives with KeypadModifier set and has to count as unmodified.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    // An unset callback must yield an empty function: wrapped in the lambda it would test as true,
    // and eventFilter would take the key instead of leaving it to the view.
    const auto with = [current](const std::function<void(const QModelIndex&)>& action) -> std::function<void()> {
        return action ? std::function<void()>([action, current] { action(current); }) : std::function<void()>();
    };
    if (mods == Qt::NoModifier && (key == Qt::Key_Return || key == Qt::Key_Enter))
        return with(m_actions.open);
    if (mods == Qt::NoModifier && key == Qt::Key_F2)
        return with(m_actions.rename);
    if (mods == Qt::NoModifier && key == Qt::Key_Delete)
        return with(m_actions.remove);
    if ((mods == Qt::ShiftModifier && key == Qt::Key_F10) || (mods == Qt::NoModifier && key == Qt::Key_Menu)) {
        if (!m_actions.menu)
            return {};
        const QPoint centre = m_view->visualRect(current).center();
        return [this, current, centre] { m_actions.menu(current, centre); };
    }
    return {};
}

bool RowKeys::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == m_view && (type == QEvent::ShortcutOverride || type == QEvent::KeyPress)) {
        if (const std::function<void()> action = actionFor(static_cast<QKeyEvent*>(event))) {
            event->accept();
            if (type == QEvent::KeyPress)
                action();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
