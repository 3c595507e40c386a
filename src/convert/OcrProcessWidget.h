// The progress of one OCR job from the dialog, run modally while the job goes on.
#pragma once

#include "widgets/AbsDialogWidget.h"

class QLabel;
class QProgressBar;

class OcrProcessWidget final : public AbsDialogWidget {
    Q_OBJECT
public:
    explicit OcrProcessWidget(QWidget* parent = nullptr);
    ~OcrProcessWidget() override;

    int progress() const;
    QString labelText() const;
    // Closes the dialog for the job's sake (finished or failed), not as the user's cancel.
    void closeForJob();
    bool closedForJob() const { return m_closedForJob; }

public slots:
    void onProgressUpdate(int progress);
    // The user stops the job: the engine is asked to stop and the dialog closes.
    virtual void onCancelButtonClicked(int id);
    // The job reached 100 %: the dialog closes, the job is left to finish writing its result.
    void onComplete();

private:
    void dismiss() override;

    QLabel* m_label = nullptr;
    QProgressBar* m_bar = nullptr;
    bool m_closedForJob = false;
};
