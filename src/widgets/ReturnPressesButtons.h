#pragma once

#include <QObject>

// Return and Enter press the focused push or tool button, as Space does (a button that only
// opens a menu opens it). A dialog's own default button and buttons that read the keys
// themselves (the ribbon's, the tab strip's) keep their ways. Watches the whole application;
// GUI thread.
class ReturnPressesButtons final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReturnPressesButtons)

public:
    // Installs the watcher once.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ReturnPressesButtons() = default;
};
