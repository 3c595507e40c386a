// Minimal form until the printing subsystem is built: the print thread object.
#pragma once

#include <QObject>
#include <QSharedPointer>

class PrintRequest;

// Runs print jobs on its own thread, one page at a time.
class PrinterManger final : public QObject {
    Q_OBJECT
public:
    explicit PrinterManger(QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(PrinterManger)

    // Queues the job; nothing prints until the printing subsystem exists.
    void print(const QSharedPointer<PrintRequest>& request);
};
