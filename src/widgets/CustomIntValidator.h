#pragma once

#include <QIntValidator>

// An integer validator that rejects numbers above the range outright (QIntValidator calls some of
// them Intermediate), takes a number below it as the start of one in the range while more digits
// can still reach it, and lifts a number below the range to its bottom on fixup.
class CustomIntValidator final : public QIntValidator {
    Q_OBJECT
public:
    using QIntValidator::QIntValidator;

    State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
};
