#pragma once

#include <QProgressDialog>
#include <QSharedPointer>

class PrinterManger;
class PrintRequest;

// Shows a running print job's pages while the job file is made and sent to the queue, with
// Cancel, which stops the job before its next sheet. Closes itself when the job has ended.
class PrintProgress final : public QProgressDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PrintProgress)

public:
    // Watches `job` on `manager`; shown once the job has run for a moment.
    PrintProgress(const QSharedPointer<PrinterManger>& manager, const QSharedPointer<PrintRequest>& job,
                  const QString& documentName, QWidget* parent = nullptr);
    ~PrintProgress() override;

private:
    void onProgress(int done, int total);
    void onCancel();

    QSharedPointer<PrintRequest> m_job;
    QString m_documentName;
};
