#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGHUP (log-out, system shut-down) into a signal on the GUI thread, so the
// program can close its documents the normal way instead of being killed with them open. A second
// signal, or a close that takes longer than the grace time, ends the process at once. One per
// process; the handlers stay installed for the rest of it.
class QuitSignals final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuitSignals)

public:
    explicit QuitSignals(int graceSeconds, QObject* parent = nullptr);
    ~QuitSignals() override;

signals:
    void quitRequested(int signalNumber);

private:
    void onReadable();

    QSocketNotifier* m_notifier = nullptr;
};
