#pragma once

#include <QModelIndex>
#include <QObject>

#include <functional>

class QAbstractItemView;

// The keys of a list of things the user works on (bookmarks, comments), for its focused row:
// Return or Enter opens it, F2 renames (edits) it, Delete deletes it, Shift+F10 or the Menu key
// opens its menu. The view takes them before the window's shortcuts while it has the keyboard and
// is not editing a row. Owned by the view; GUI thread.
class RowKeys final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RowKeys)
public:
    struct Actions {
        std::function<void(const QModelIndex&)> open;
        std::function<void(const QModelIndex&)> rename;
        std::function<void(const QModelIndex&)> remove;
        // Called with the row's centre in the viewport's coordinates.
        std::function<void(const QModelIndex&, const QPoint&)> menu;
    };

    static RowKeys* install(QAbstractItemView* view, Actions actions);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    RowKeys(QAbstractItemView* view, Actions actions);
    // The action of the key, if the view has one for it.
    std::function<void()> actionFor(const QKeyEvent* event) const;

    QAbstractItemView* m_view;
    Actions m_actions;
};
