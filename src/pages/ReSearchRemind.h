#pragma once

#include "widgets/AbsDialogWidget.h"

class QCheckBox;

// Asks whether to search again after the document changed since the search.
class ReSearchRemind final : public AbsDialogWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReSearchRemind)

public:
    explicit ReSearchRemind(QWidget* parent = nullptr);

    QWidget* bottomWidget() override;
    // False once "Hide this message" is ticked.
    bool showAgain() const;
    QCheckBox* hideBox() const { return m_hideBox; }

private:
    QCheckBox* m_hideBox;
};
