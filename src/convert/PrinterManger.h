#pragma once

#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QThread>

#include <atomic>
#include <memory>

class CupsJobWatch;
class DocBusinessController;
class PrintRequest;
class WindowsPrint;

// The one print thread of the process. Jobs of every document queue here and run one after
// another: the next starts only when the current one has returned, even though a running job
// waits for its pages in a local event loop where further jobs arrive.
class PrinterManger final : public QThread {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PrinterManger)

public:
    PrinterManger();
    ~PrinterManger() override;

    // Queues the job (any thread). A job without a document takes the bound one now; a job whose
    // document is gone when its turn comes is refused.
    void print(const QSharedPointer<PrintRequest>& job);
    // GUI thread.
    void bindDocument(const QPointer<DocBusinessController>& document);
    QPointer<DocBusinessController> document() const { return m_document; }
    // Ends a page wait, stops the thread and waits a while for it (the application is ending).
    void shutdown();
    // Follows the CUPS jobs this thread has handed to the scheduler.
    CupsJobWatch* jobWatch() const { return m_jobWatch.get(); }

signals:
    // A job left the queue: done (true), or failed, refused or skipped (false). Print thread.
    void jobFinished(QSharedPointer<PrintRequest> job, bool ok);
    // A print job's pages placed so far, of `total`; then its file goes to the queue. Print thread.
    void jobProgress(QSharedPointer<PrintRequest> job, int done, int total);
    void jobSpooling(QSharedPointer<PrintRequest> job);
    // The scheduler took the job file as CUPS job `job->cupsJobId`, which the job watch now
    // follows. Print thread, before the job's jobFinished.
    void jobSubmitted(QSharedPointer<PrintRequest> job);

public slots:
    void OnInit();
    void OnPrint(QSharedPointer<PrintRequest> printReq);

private:
    // A preview that a newer preview of the same document, queued behind it, makes pointless.
    bool superseded(const PrintRequest& job) const;
    void stop();

    QPointer<DocBusinessController> m_document;
    // Not a child: it keeps to its own thread.
    std::unique_ptr<CupsJobWatch> m_jobWatch;
    std::atomic<WindowsPrint*> m_windowsPrint{nullptr};
    QList<QSharedPointer<PrintRequest>> m_queue;
    bool m_running = false;
};
