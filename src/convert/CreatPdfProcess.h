// The progress dialog of one Create PDF run: follows the conversion controller's progress, and
// at success has the new PDF opened in a tab.
#pragma once

#include "widgets/AbsDialogWidget.h"

class QLabel;
class QProgressBar;
namespace Convert {
struct Status;
}

class CreatPdfProcess final : public AbsDialogWidget {
    Q_OBJECT
public:
    explicit CreatPdfProcess(const QString& outputPath, QWidget* parent = nullptr);

    QString outputPath() const { return m_outputPath; }
    // True once the run has ended (done or failed), so that closing is no cancel.
    bool finished() const { return m_finished; }
    int bottomBarHeight() override { return -1; }

private slots:
    void OnCreateProcessUpdate(const Convert::Status& status);
    void OnButtonClicked(int btnid);

private:
    QString m_outputPath;
    QLabel* m_value = nullptr;
    QProgressBar* m_bar = nullptr;
    bool m_finished = false;
};
