#pragma once

#include <QPageSize>
#include <QPrinter>
#include <QString>
#include <QStringList>

// What a CUPS job is told besides its file.
struct CupsJobSettings {
    QString printer;
    QString title;
    QPrinter::DuplexMode duplex = QPrinter::DuplexNone;
    bool greyscale = false;
    QPageSize pageSize;
};

// The print system of this platform: CUPS through libcups.
class CupsPrint final {
public:
    // Sends a finished PDF to the queue (a "name/instance" goes to its queue). Returns the CUPS
    // job id, or 0 with `error` set to the scheduler's reason. Blocks while the file is sent.
    static int submit(const QString& pdfFile, const CupsJobSettings& settings, QString* error);
    // The CUPS queues (and instances) known to the scheduler, default first.
    static QStringList queues();
};
