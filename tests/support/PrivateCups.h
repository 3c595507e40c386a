#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A CUPS scheduler of a test's (or the benchmark's) own on a private socket, so the machine's
// printers are never touched: its own configuration, spool, logs and printcap in a folder that
// the filters, which run as user lp, can reach. It needs root. This process's libcups and the
// CUPS tools it starts talk to it through CUPS_SERVER, set by start().
class PrivateCups {
public:
    PrivateCups() = default;
    ~PrivateCups();
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    // Starts the scheduler and waits until it answers; false with the reason.
    bool start(QString* error);
    QString root() const { return m_root; }
    // The scheduler's copies of the job files it was given ("d<job>-001"), kept after the jobs.
    QString spoolFolder() const { return m_root + QStringLiteral("/spool"); }

    // A queue of the cups-pdf backend: each job becomes a PDF in cupsPdfFolder().
    bool addCupsPdfQueue(const QString& name, QString* error);
    // A queue whose filter fails every job, as CUPS reports it: "Filter failed".
    bool addFailingQueue(const QString& name, QString* error);
    // A queue whose filter takes a minute over every job before it reaches the printer.
    bool addSlowQueue(const QString& name, QString* error);

    // The scheduler's jobs of `queue` not yet ended, as lpstat lists them.
    QStringList openJobs(const QString& queue) const;

    // Where cups-pdf writes the jobs of this process's user.
    static QString cupsPdfFolder();
    // Runs a program to its end; its output and error together.
    static QString run(const QString& program, const QStringList& arguments, int* exitCode = nullptr);

private:
    bool writeFile(const QString& name, const QByteArray& text) const;
    bool addQueue(const QString& name, const QStringList& arguments, QString* error);
    // A queue whose driver hands every job to `filter`, a program the scheduler accepts.
    bool addFilterQueue(const QString& name, const QString& filter, QString* error);

    QString m_root;
    QProcess m_cupsd;
};
