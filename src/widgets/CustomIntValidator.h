#pragma once

#include <QIntValidator>

// An integer validator that rejects out-of-range numbers outright (QIntValidator calls some of
// them Intermediate) and lifts a number below the range to its bottom on fixup.
class CustomIntValidator final : public QIntValidator {
    Q_OBJECT
public:
    using QIntValidator::QIntValidator;

    State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
};
