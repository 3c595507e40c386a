#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class QWidget;

// Gives every icon-only button its tool tip as accessible name, so that a screen reader names it
// as the tip does, and every field the label beside it (or its placeholder); a name set by the
// code stays. Watches the whole application. GUI thread.
class AccessibleNames final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccessibleNames)

public:
    // Installs the watcher once.
    static void install();
    // Names the children of `root` with those object names (controls that show only a picture).
    // A name missing under `root` is a fault of the caller's table: it is reported in debug output.
    using Names = QList<QPair<const char*, QString>>;
    static void nameChildren(QWidget* root, const Names& names);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AccessibleNames() = default;
};
