#include "WordsKept.h"

#include <QHash>
#include <QRegularExpression>

QStringList wordsOf(const QString& text)
{
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

double bagKept(const QStringList& source, const QStringList& copy)
{
    QHash<QString, int> left;
    for (const QString& word : copy)
        ++left[word];
    int kept = 0;
    for (const QString& word : source) {
        if (left.value(word) > 0) {
            --left[word];
            ++kept;
        }
    }
    return source.isEmpty() ? 0 : double(kept) / double(source.size());
}

double orderKept(const QStringList& source, const QStringList& copy)
{
    QHash<QString, int> pairs;
    for (qsizetype i = 1; i < copy.size(); ++i)
        ++pairs[copy.at(i - 1) + QLatin1Char(' ') + copy.at(i)];
    int kept = 0;
    for (qsizetype i = 1; i < source.size(); ++i) {
        const QString pair = source.at(i - 1) + QLatin1Char(' ') + source.at(i);
        if (pairs.value(pair) > 0) {
            --pairs[pair];
            ++kept;
        }
    }
    return source.size() < 2 ? 0 : double(kept) / double(source.size() - 1);
}
