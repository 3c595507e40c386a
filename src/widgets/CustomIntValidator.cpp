#include "widgets/CustomIntValidator.h"

#include <QDebug>

namespace {

// Whether digits typed after `n` (not negative) can still give a number in bottom..top.
bool canGrowInto(qint64 n, qint64 bottom, qint64 top)
{
    if (n == 0)
        return false; // no number in the range starts with a 0
    for (qint64 low = n, span = 1; low <= top; low *= 10, span *= 10) {
        if (low + span - 1 >= bottom)
            return true;
    }
    return false;
}

} // namespace

QValidator::State CustomIntValidator::validate(QString& input, int& pos) const
{
    if (input.isEmpty())
        return Intermediate;
    bool number = false;
    const qint64 n = input.toLongLong(&number);
    if (n > top())
        return Invalid;
    // A first digit below the range is where typing 12 into 10..50 starts: it is checked when the
    // field is left (fixup), not refused as it is typed.
    if (number && n < bottom())
        return bottom() > 0 && n >= 0 && canGrowInto(n, bottom(), top()) ? Intermediate : Invalid;
    return QIntValidator::validate(input, pos);
}

void CustomIntValidator::fixup(QString& input) const
{
    qDebug() << "fixup============input==============" << input;
    if (input.toInt() < bottom())
        input = QString::number(bottom());
}
