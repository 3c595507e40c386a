#pragma once

#include "widgets/AbsDialogWidget.h"

class QCheckBox;
class QLabel;

// The question whether this program should open PDF files by default, with a
// "Don't Show me again" box in the frame's bottom row. Closes on any button.
class DefaultProgramDialog final : public AbsDialogWidget {
    Q_OBJECT
public:
    explicit DefaultProgramDialog(QWidget* parent = nullptr);

    QWidget* bottomWidget() override;
    bool isDontShowAgainChecked() const;

private:
    QCheckBox* m_checkBox;
    QLabel* m_iconLabel;
    QLabel* m_textLabel;
};
