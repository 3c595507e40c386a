/*
 * Follows one print job from the making of its pages to the end of its CUPS job, and shows each
 * stage in a small window. Signals of the print thread are matched by the request's pointer; once
 * the scheduler has taken the file, signals of the job watch are matched by the CUPS job id.
 * Printed, failed and cancelled jobs end in finish(), which acts a single time. A cancel takes one
 * of two routes, depending on whether a CUPS id is known yet.
 */
#include "convert/PrintProgress.h"

#include "app/Announcer.h"
#include "app/PrintRequest.h"
#include "convert/CupsJobWatch.h"
#include "convert/CupsPrint.h"
#include "convert/PrinterManger.h"
#include "widgets/DialogMgr.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A quick job ends before its window would show.
constexpr int kShowAfterMs = 500;

} // namespace

PrintProgress::PrintProgress(const QSharedPointer<PrinterManger>& manager, const QSharedPointer<PrintRequest>& job,
                             const QString& documentName, QWidget* parent)
    : QDialog(parent), m_manager(manager), m_job(job), m_documentName(documentName)
{
    setObjectName(QStringLiteral("PrintProgress"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Print"));
    setWindowModality(Qt::NonModal);
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    m_label = new QLabel(tr("Preparing \"%1\" for printing...").arg(documentName), this);
    m_label->setObjectName(QStringLiteral("PrintProgressText"));
    m_label->setWordWrap(true);
    m_bar = new QProgressBar(this);
    // The request holds its pages once per copy, so two copies of 5 pages give a maximum of 10.
    // The total that comes with jobProgress replaces this value.
    m_bar->setRange(0, int(job->pages.size()));
    m_bar->setValue(0);
    auto* buttons = new QDialogButtonBox(this);
    m_cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    m_cancel->setObjectName(QStringLiteral("PrintProgressCancel"));
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    layout->addWidget(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &PrintProgress::onCancel);

    m_showTimer.setSingleShot(true);
    connect(&m_showTimer, &QTimer::timeout, this, [this] {
        if (!m_ended)
            show();
    });
    m_showTimer.start(kShowAfterMs);

    // Used to compare addresses and never followed. m_job keeps the request alive, so no later
    // request can turn up at the same address.
    const PrintRequest* watched = job.data();
    PrinterManger* printThread = manager.data();
    // These signals are emitted on the print thread and this window lives on another, so they
    // arrive queued and in the order they were sent.
    connect(printThread, &PrinterManger::jobProgress, this,
            [this, watched](QSharedPointer<PrintRequest> running, int done, int total) {
                if (running.data() == watched)
                    onProgress(done, total);
            });
    connect(printThread, &PrinterManger::jobSpooling, this, [this, watched](QSharedPointer<PrintRequest> running) {
        if (running.data() != watched || m_cancelling)
            return;
        m_label->setText(tr("Sending \"%1\" to the printer \"%2\"...").arg(m_documentName, printerName()));
        // A range of 0 to 0 turns the bar into a busy indicator, since sending has no count to
        // show.
        m_bar->setRange(0, 0);
    });
    connect(printThread, &PrinterManger::jobSubmitted, this, [this, watched](QSharedPointer<PrintRequest> running) {
        if (running.data() == watched)
            onSubmitted();
    });
    // Without a CUPS job (a file, a failure, a cancel before the file was sent) the job's road
    // ends when the print thread lets it go; a failure has been told by then.
    connect(printThread, &PrinterManger::jobFinished, this, [this, watched](QSharedPointer<PrintRequest> ended) {
        // jobSubmitted comes before jobFinished, so a job that reached the scheduler already has
        // its id here and stays open until the watch reports its end.
        if (ended.data() == watched && m_cupsJob == 0)
            finish();
    });
    CupsJobWatch* watch = printThread->jobWatch();
    connect(watch, &CupsJobWatch::jobChanged, this, [this](int jobId, int state, const QString& reason, int sheets) {
        // Zero stands for no CUPS job yet, and the second test keeps a report with id 0 from
        // matching it.
        if (jobId == m_cupsJob && m_cupsJob != 0)
            onJobChanged(state, reason, sheets);
    });
    connect(watch, &CupsJobWatch::cancelAnswered, this, [this](int jobId, bool cancelled, const QString& error) {
        if (jobId == m_cupsJob && m_cupsJob != 0)
            onCancelAnswered(cancelled, error);
    });
}

PrintProgress::~PrintProgress() = default;

QString PrintProgress::printerName() const
{
    return m_job->printer ? m_job->printer->printerName() : QString();
}

void PrintProgress::onProgress(int done, int total)
{
    if (m_cancelling)
        return;
    m_bar->setMaximum(total);
    m_bar->setValue(done);
    m_label->setText(tr("Preparing \"%1\" for printing: page %2 of %3").arg(m_documentName).arg(done).arg(total));
}

void PrintProgress::onSubmitted()
{
    // From here on, onCancel() goes to the scheduler and jobFinished no longer closes the window.
    m_cupsJob = m_job->cupsJobId;
    // Cancelled while the file was on its way: the scheduler has it now.
    if (m_cancelling) {
        m_manager->jobWatch()->cancel(m_cupsJob, printerName());
        return;
    }
    m_label->setText(tr("Waiting for the printer \"%1\" to print \"%2\"...").arg(printerName(), m_documentName));
    m_bar->setRange(0, 0);
}

// Turns a CUPS state into a label text or into the end of the window. Waiting, held and processing
// states leave the label alone while a cancel is under way, so "Cancelling" stays readable; the
// final states end the window either way.
void PrintProgress::onJobChanged(int state, const QString& reason, int sheets)
{
    const QString printer = printerName();
    const QString why = reason.isEmpty() ? tr("no reason was given") : reason;
    switch (state) {
    case CupsJobStatus::Pending:
        if (!m_cancelling)
            m_label->setText(tr("Waiting for the printer \"%1\" to print \"%2\"...").arg(printer, m_documentName));
        return;
    case CupsJobStatus::Held:
        if (!m_cancelling)
            m_label->setText(
                tr("The print job of \"%1\" is held on the printer \"%2\": %3").arg(m_documentName, printer, why));
        return;
    case CupsJobStatus::Processing:
        if (!m_cancelling)
            m_label->setText(
                sheets > 0
                    ? tr("The printer \"%1\" is printing \"%2\": sheet %3").arg(printer, m_documentName).arg(sheets)
                    : tr("The printer \"%1\" is printing \"%2\"...").arg(printer, m_documentName));
        return;
    case CupsJobStatus::Completed:
    case CupsJobWatch::Gone:
        // Gone is handled like Completed: without a failure text, finish() announces the document
        // as printed unless the user was cancelling.
        finish();
        return;
    case CupsJobStatus::Cancelled:
        // A cancel asked for in this window ends it quietly; one made elsewhere is news to the
        // user and is told with its reason.
        if (m_cancelling)
            finish();
        else
            finish(tr("The print job of \"%1\" was cancelled on the printer \"%2\": %3")
                       .arg(m_documentName, printer, why));
        return;
    case CupsJobStatus::Stopped:
        finish(tr("The printer \"%1\" stopped the print job of \"%2\": %3").arg(printer, m_documentName, why));
        return;
    case CupsJobStatus::Aborted:
        finish(tr("The printer \"%1\" aborted the print job of \"%2\": %3").arg(printer, m_documentName, why));
        return;
    case CupsJobWatch::Lost:
        finish(tr("The print system stopped answering about the print job of \"%1\" on \"%2\": %3")
                   .arg(m_documentName, printer, why));
        return;
    default:
        return;
    }
}

void PrintProgress::onCancel()
{
    if (m_ended || m_cancelling)
        return;
    // Set before anything else, so that progress already queued cannot overwrite the label and a
    // second click does nothing.
    m_cancelling = true;
    m_label->setText(tr("Cancelling the print job..."));
    m_cancel->setEnabled(false);
    show();
    if (m_cupsJob != 0) {
        m_manager->jobWatch()->cancel(m_cupsJob, printerName());
        return;
    }
    // The job stops before its next sheet and nothing reaches the printer; its end closes this.
    *m_job->cancelled = true;
}

void PrintProgress::onCancelAnswered(bool cancelled, const QString& error)
{
    if (cancelled)
        finish();
    else
        finish(tr("The print job of \"%1\" could not be cancelled: %2").arg(m_documentName, error));
}

void PrintProgress::finish(const QString& failure)
{
    if (m_ended)
        return;
    // Set before the message is shown, so that a signal handled in the meantime cannot end the
    // window again.
    m_ended = true;
    m_showTimer.stop();
    if (!failure.isEmpty())
        DialogMgr::showMessage(tr("Print"), failure, DialogMgr::IconError, DialogMgr::BtnClose | DialogMgr::BtnOk);
    else if (!m_cancelling)
        Announcer::announce(tr("\"%1\" printed").arg(m_documentName));
    emit ended();
    hide();
    // finish() runs inside this object's own slots, so the deletion waits for the event loop.
    // Hiding is not closing, so WA_DeleteOnClose would not delete the window here.
    deleteLater();
}

void PrintProgress::closeEvent(QCloseEvent* event)
{
    // The window's close is a Cancel; the window goes once the job has stopped.
    if (!m_ended) {
        event->ignore();
        onCancel();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape arrives here too. The base version would hide the dialog while its job still runs.
void PrintProgress::reject()
{
    onCancel();
}
