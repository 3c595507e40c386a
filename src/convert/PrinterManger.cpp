/*
 * Runs print and preview jobs one at a time on a thread of its own. The object is moved into the
 * thread it manages, so its queued calls run there, while print() and bindDocument() may be called
 * from outside and only post work. The printing object is made in that thread by OnInit() and
 * published through an atomic pointer, which stop() reads from other threads.
 */
#include "convert/PrinterManger.h"

#include "app/PrintRequest.h"
#include "convert/CupsJobWatch.h"
#include "convert/WindowsPrint.h"
#include "engine/DocBusinessController.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPrinter>

#include <algorithm>

PrinterManger::PrinterManger() : m_jobWatch(std::make_unique<CupsJobWatch>())
{
    start(QThread::InheritPriority);
    moveToThread(this);
    // Posted first, so the printing object exists before any posted OnPrint() runs.
    QMetaObject::invokeMethod(this, &PrinterManger::OnInit, Qt::QueuedConnection);
    // A job waiting for a page must not hold up the end of the program.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &PrinterManger::stop, Qt::DirectConnection);
}

PrinterManger::~PrinterManger()
{
    stop();
    m_jobWatch->stop();
    quit();
    wait();
}

void PrinterManger::shutdown()
{
    stop();
    m_jobWatch->stop();
    quit();
    // A job blocked on the application's thread cannot finish now: do not wait for it forever.
    wait(QDeadlineTimer(3000));
}

void PrinterManger::stop()
{
    // Null until OnInit() has run; then there is no wait to end.
    if (WindowsPrint* windowsPrint = m_windowsPrint)
        windowsPrint->abortWait();
}

void PrinterManger::OnInit()
{
    auto* windowsPrint = new WindowsPrint(this);
    connect(windowsPrint, &WindowsPrint::jobProgress, this, &PrinterManger::jobProgress, Qt::DirectConnection);
    connect(windowsPrint, &WindowsPrint::jobSpooling, this, &PrinterManger::jobSpooling, Qt::DirectConnection);
    connect(
        windowsPrint, &WindowsPrint::jobSubmitted, this,
        [this](QSharedPointer<PrintRequest> job) {
            // Sent before the watch starts, so a progress window has its CUPS id queued ahead of
            // the watch's first report on that job.
            emit jobSubmitted(job);
            m_jobWatch->watch(job->cupsJobId, job->printer->printerName());
        },
        Qt::DirectConnection);
    // Picks up a document bound before this object existed, when the call posted by bindDocument()
    // had nothing to bind.
    windowsPrint->bindDocument(m_document);
    m_windowsPrint = windowsPrint;
}

void PrinterManger::print(const QSharedPointer<PrintRequest>& job)
{
    if (!job)
        return;
    if (!job->document)
        job->document = m_document;
    QMetaObject::invokeMethod(this, "OnPrint", Qt::QueuedConnection, Q_ARG(QSharedPointer<PrintRequest>, job));
}

void PrinterManger::bindDocument(const QPointer<DocBusinessController>& document)
{
    m_document = document;
    QMetaObject::invokeMethod(
        this,
        [this, document] {
            if (WindowsPrint* windowsPrint = m_windowsPrint)
                windowsPrint->bindDocument(document);
        },
        Qt::QueuedConnection);
}

bool PrinterManger::superseded(const PrintRequest& job) const
{
    if (!job.preview)
        return false;
    // The job has already left the queue, so only later ones are compared. With previews A, B and
    // C of one document waiting, A and B are skipped and C runs.
    return std::any_of(m_queue.cbegin(), m_queue.cend(), [&job](const QSharedPointer<PrintRequest>& later) {
        return later->preview && later->document == job.document;
    });
}

void PrinterManger::OnPrint(QSharedPointer<PrintRequest> printReq)
{
    m_queue.append(printReq);
    // Arrived inside a running job's page wait: it runs when that job has returned.
    if (m_running)
        return;
    m_running = true;
    while (!m_queue.isEmpty()) {
        const QSharedPointer<PrintRequest> job = m_queue.takeFirst();
        bool ok = false;
        if (superseded(*job)) {
            qDebug() << "preview skipped: a newer one is queued";
        } else if (!job->document) {
            qWarning() << "print job refused: its document is gone";
        } else {
            ok = m_windowsPrint.load()->print(job);
        }
        // Sent for skipped and refused jobs too, so a listener is told of the end of each job
        // taken from the queue.
        emit jobFinished(job, ok);
    }
    m_running = false;
}
