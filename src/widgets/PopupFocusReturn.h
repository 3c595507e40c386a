#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class QWidget;

// When a menu or pop-up closes (Escape, a choice, a click outside), the keyboard focus goes back
// to the widget that had it before, in its window, and assistive technology is told so: Qt hands
// the focus back without saying it moved. Watches the whole application; GUI thread.
class PopupFocusReturn final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PopupFocusReturn)

public:
    // Installs the watcher once.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PopupFocusReturn() = default;
    void giveBack(QPointer<QWidget> widget);

    QHash<QObject*, QPointer<QWidget>> m_before;
};
