#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class QFocusFrame;
class QWidget;

// Draws a frame around the widget that has the keyboard focus while the user works with the
// keyboard (Tab, the arrows, a mnemonic), and none after a click: the frame shows where the next
// key goes. Widgets that paint their own focus (the ribbon's) are left alone. Watches the whole
// application; GUI thread.
class KeyboardFocusFrame final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeyboardFocusFrame)

public:
    // Installs the watcher once.
    static void install();
    // The widget the frame surrounds now; null when no frame shows.
    static QWidget* framedWidget();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyboardFocusFrame() = default;
    void frame(QWidget* widget);

    // One frame a window: a frame never moves from one window to another.
    QHash<QObject*, QPointer<QFocusFrame>> m_frames;
    QPointer<QFocusFrame> m_shown;
    bool m_keyboard = false;
};
