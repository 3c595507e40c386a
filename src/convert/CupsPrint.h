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

// A CUPS job as the scheduler reports it.
struct CupsJobStatus {
    // The IPP job states; Unknown when the scheduler could not be asked.
    enum State {
        Unknown = 0,
        Pending = 3,
        Held = 4,
        Processing = 5,
        Stopped = 6,
        Cancelled = 7,
        Aborted = 8,
        Completed = 9,
    };
    int state = Unknown;
    // The scheduler answered; it knows the job (a job it has forgotten has left the queue).
    bool answered = false;
    bool found = false;
    // CUPS's own words for why the job is where it is ("Filter failed"), or its reason keywords.
    QString reason;
    // Sheets the printer has reported done.
    int sheets = 0;

    bool ended() const { return state >= Stopped || (answered && !found); }
};

// The print system of this platform: CUPS through libcups. Each thread talks to the scheduler on
// its own connection.
class CupsPrint final {
public:
    // Sends a finished PDF to the queue (a "name/instance" goes to its queue). Returns the CUPS
    // job id, or 0 with `error` set to the scheduler's reason. Blocks while the file is sent.
    static int submit(const QString& pdfFile, const CupsJobSettings& settings, QString* error);
    // The CUPS queues (and instances) known to the scheduler, default first.
    static QStringList queues();
    // The job's state. A job waiting on a printer that is stopped counts as stopped, with the
    // printer's reason. State Unknown and `error` set when the scheduler did not answer.
    static CupsJobStatus jobStatus(int jobId, QString* error);
    // Asks the scheduler to cancel the job; false with the scheduler's reason.
    static bool cancelJob(const QString& printer, int jobId, QString* error);
};
