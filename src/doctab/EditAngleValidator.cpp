/*
 * Checks a typed whole number against a range, correcting the caller's text and cursor in place.
 */
#include "doctab/EditAngleValidator.h"

EditAngleValidator::EditAngleValidator(int bottom, int top, QObject* parent)
    : QValidator(parent), m_bottom(bottom), m_top(top)
{
}

QValidator::State EditAngleValidator::validate(QString& input, int& pos) const
{
    // One zero goes per call: "07" becomes "7", while a lone "0" stays.
    if (input.size() > 1 && input.startsWith(QLatin1Char('0'))) {
        input.remove(0, 1);
        pos = std::max(0, pos - 1);
    }
    if (input.isEmpty())
        return Acceptable;
    if (input.size() > 3)
        return Invalid;
    bool ok = false;
    const int value = input.toInt(&ok);
    if (!ok || value < m_bottom)
        return Invalid;
    if (value <= m_top)
        return Acceptable;
    // The cursor must follow the replaced text.
    input = QString::number(m_top);
    pos = int(input.size());
    return Intermediate;
}
