#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QPropertyAnimation;
class ProgressWidget;

// Busy overlay over a widget: a mask, a progress ring and a Cancel button.
// Mode 0 spins without text; any other mode fills the ring to the progress.
class ProcessingWithCancel final : public QWidget {
    Q_OBJECT
public:
    explicit ProcessingWithCancel(int mode, QWidget* parent = nullptr);

    // fraction 0..1; the ring shows it as a whole percentage.
    void setProgress(double fraction);
    void hideCancelButton();

    ProgressWidget* ring() const { return m_ring; }
    QPushButton* cancelButton() const { return m_cancelBtn; }

signals:
    void cancelClicked();

private:
    QPushButton* m_cancelBtn = nullptr;
    ProgressWidget* m_ring = nullptr;
    int m_mode = 0;
    QLabel* m_maskLabel = nullptr;
};

// Shows a spinning overlay centred over `parent` in `overlay` while `waiting`, and takes it away
// after. `onCancel` runs when the user presses its Cancel.
void showWaitOverlay(QPointer<ProcessingWithCancel>& overlay, bool waiting, QWidget* parent,
                     const std::function<void()>& onCancel);
