#pragma once

#include <QObject>

// Gives every icon-only button its tool tip as accessible name, so that a screen reader names it
// as the tip does; a name set by the code stays. Watches the whole application. GUI thread.
class AccessibleNames final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccessibleNames)

public:
    // Installs the watcher once.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AccessibleNames() = default;
};
