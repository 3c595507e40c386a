#include "widgets/CustomIntValidator.h"

#include <QDebug>

QValidator::State CustomIntValidator::validate(QString& input, int& pos) const
{
    if (input.isEmpty())
        return Intermediate;
    const int n = input.toInt();
    if (n > top() || n < bottom())
        return Invalid;
    return QIntValidator::validate(input, pos);
}

void CustomIntValidator::fixup(QString& input) const
{
    qDebug() << "fixup============input==============" << input;
    if (input.toInt() < bottom())
        input = QString::number(bottom());
}
