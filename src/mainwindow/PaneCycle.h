#pragma once

#include <QList>
#include <QObject>

#include <functional>

class QWidget;

// F6 and Shift+F6 move the keyboard from one part of a window to the next or the one before,
// as desktop programs do: title bar, ribbon, navigation pane, page view, right panel, status bar
// of a document window. Each part is the list of its Tab stops, the one to land on first; a part
// without a stop that takes the keys now is passed over. GUI thread.
class PaneCycle final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PaneCycle)
public:
    using Parts = std::function<QList<QList<QWidget*>>()>;

    // Installs the two keys on `window`, which owns the cycle.
    PaneCycle(QWidget* window, Parts parts);

    // Moves the keyboard to the next part (or the one before); false when no part takes it.
    bool move(bool forward);

private:
    QWidget* m_window;
    Parts m_parts;
};
