#include "convert/PrintProgress.h"

#include "app/PrintRequest.h"
#include "convert/PrinterManger.h"

#include <QAbstractButton>
#include <QPrinter>

PrintProgress::PrintProgress(const QSharedPointer<PrinterManger>& manager, const QSharedPointer<PrintRequest>& job,
                             const QString& documentName, QWidget* parent)
    : QProgressDialog(parent), m_job(job), m_documentName(documentName)
{
    setObjectName(QStringLiteral("PrintProgress"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("Print"));
    setWindowModality(Qt::NonModal);
    setAutoClose(false);
    setAutoReset(false);
    // A quick job ends before it would show.
    setMinimumDuration(500);
    setMinimumWidth(420);
    setCancelButtonText(tr("Cancel"));
    setRange(0, int(job->pages.size()));
    setValue(0);
    setLabelText(tr("Preparing \"%1\" for printing...").arg(documentName));

    const PrintRequest* watched = job.data();
    connect(manager.data(), &PrinterManger::jobProgress, this,
            [this, watched](QSharedPointer<PrintRequest> running, int done, int total) {
                if (running.data() == watched)
                    onProgress(done, total);
            });
    connect(manager.data(), &PrinterManger::jobSpooling, this, [this, watched](QSharedPointer<PrintRequest> running) {
        if (running.data() != watched)
            return;
        setLabelText(tr("Sending \"%1\" to the printer \"%2\"...")
                         .arg(m_documentName, m_job->printer ? m_job->printer->printerName() : QString()));
        setRange(0, 0);
    });
    connect(manager.data(), &PrinterManger::jobFinished, this, [this, watched](QSharedPointer<PrintRequest> ended) {
        if (ended.data() == watched)
            close();
    });
    connect(this, &QProgressDialog::canceled, this, &PrintProgress::onCancel);
}

PrintProgress::~PrintProgress() = default;

void PrintProgress::onProgress(int done, int total)
{
    if (*m_job->cancelled)
        return;
    setMaximum(total);
    setValue(done);
    setLabelText(tr("Preparing \"%1\" for printing: page %2 of %3").arg(m_documentName).arg(done).arg(total));
}

void PrintProgress::onCancel()
{
    *m_job->cancelled = true;
    // The job stops before its next sheet and nothing reaches the printer; its end closes this.
    setLabelText(tr("Cancelling the print job..."));
    if (QAbstractButton* button = findChild<QAbstractButton*>())
        button->setEnabled(false);
    show();
}
