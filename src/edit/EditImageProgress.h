#pragma once

#include "widgets/AbsDialogWidget.h"

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QTimer;
class QVBoxLayout;

// The small progress dialog shown while a picture is prepared for adding or replacing. The bar
// creeps by one every 400 ms and halts at 82 until the caller sets it.
class EditImageProgress final : public AbsDialogWidget {
    Q_OBJECT
public:
    explicit EditImageProgress(QWidget* parent = nullptr);
    ~EditImageProgress() override;

    // Once per dialog: each call adds a connection to the step.
    void start();
    // Ignores values outside 0..100.
    void setValue(int value);
    int value() const;

private:
    void step();

    QLabel* m_text;
    QProgressBar* m_bar;
    QVBoxLayout* m_layout;
    QHBoxLayout* m_textRow;
    QHBoxLayout* m_barRow;
    QTimer* m_timer;
};
