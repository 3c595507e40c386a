#pragma once

#include <QDialog>
#include <QSharedPointer>
#include <QTimer>

class PrinterManger;
class PrintRequest;
class QLabel;
class QProgressBar;
class QPushButton;

// The window of a running print job: its pages while the job file is made, then the job in the
// printer's queue as CUPS reports it, until CUPS has printed it. A job that CUPS stops, cancels or
// aborts is reported with CUPS's reason. Cancel (or the window's close) stops the job file before
// its next sheet, or cancels the CUPS job. Shown once the job has run for a moment; it closes
// itself when the job's road has ended.
class PrintProgress final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PrintProgress)

public:
    PrintProgress(const QSharedPointer<PrinterManger>& manager, const QSharedPointer<PrintRequest>& job,
                  const QString& documentName, QWidget* parent = nullptr);
    ~PrintProgress() override;

signals:
    // The job's road ended here: printed, cancelled, or reported to the user.
    void ended();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void onProgress(int done, int total);
    void onSubmitted();
    void onJobChanged(int state, const QString& reason, int sheets);
    void onCancel();
    void onCancelAnswered(bool cancelled, const QString& error);
    // Ends the window, after telling the user `failure` when there is one.
    void finish(const QString& failure = QString());
    QString printerName() const;

    QSharedPointer<PrinterManger> m_manager;
    QSharedPointer<PrintRequest> m_job;
    QString m_documentName;
    QLabel* m_label = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
    QTimer m_showTimer;
    int m_cupsJob = 0;
    bool m_cancelling = false;
    bool m_ended = false;
};
