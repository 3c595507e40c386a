#pragma once

#include <QValidator>

// Whole degrees from bottom to top; a value above top becomes top, a leading zero goes.
class EditAngleValidator final : public QValidator {
    Q_OBJECT
public:
    EditAngleValidator(int bottom, int top, QObject* parent = nullptr);

    State validate(QString& input, int& pos) const override;

private:
    int m_bottom;
    int m_top;
};
