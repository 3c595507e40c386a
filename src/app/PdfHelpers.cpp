/*
 * Converts between PDF date strings and QDateTime and between page-range text and zero-based
 * indexes, and blends and compares colours. Both date readers go through readPdfDate, which moves
 * a DateReader over the text and fills PdfDateFields, and then toDateTime. parsePageRanges depends
 * on its order of steps: normalise the text, check the numbers against the page count, turn
 * reversed ranges round, then expand each part.
 */
#include "app/PdfHelpers.h"

#include <QDebug>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

struct PdfDateFields {
    QDate date;
    QTime time;
    bool hasZone = false;
    // Seconds east of UTC, negative for a '-' zone; read only when hasZone is set.
    int offsetSeconds = 0;
};

class DateReader final {
public:
    explicit DateReader(QByteArrayView text) : m_text(text) {}

    // The end of the text reads as a zero byte, so callers can compare without a bounds check.
    char peek() const { return m_pos >= m_text.size() ? '\0' : m_text.at(m_pos); }
    void skip(char c)
    {
        if (peek() == c)
            ++m_pos;
    }
    // Reads exactly `digits` digits; false (and nothing consumed) when they are not there.
    bool number(int digits, int& value)
    {
        if (m_pos + digits > m_text.size())
            return false;
        int result = 0;
        for (int i = 0; i < digits; ++i) {
            const char c = m_text.at(m_pos + i);
            if (c < '0' || c > '9')
                return false;
            // The result is built in a local, so a non-digit halfway leaves both the position and
            // the caller's value as they were.
            result = result * 10 + (c - '0');
        }
        m_pos += digits;
        value = result;
        return true;
    }
    // Trailing blanks or a terminating zero count as the end.
    bool restIsBlank() const
    {
        for (qsizetype i = m_pos; i < m_text.size(); ++i) {
            if (m_text.at(i) != ' ' && m_text.at(i) != '\0')
                return false;
        }
        return true;
    }
    void skipPrefix()
    {
        if (m_text.startsWith("D:"))
            m_pos = 2;
    }

private:
    QByteArrayView m_text;
    qsizetype m_pos = 0;
};

bool readZone(DateReader& reader, PdfDateFields& fields)
{
    const char sign = reader.peek();
    if (sign != 'Z' && sign != '+' && sign != '-')
        return reader.restIsBlank(); // no zone: local time, but nothing else may follow the fields
    reader.skip(sign);
    int hours = 0;
    int minutes = 0;
    // Missing digits leave zeros, so a bare "Z" is offset 0 and "-08" is -(8 * 60 + 0) * 60 =
    // -28800 seconds. The apostrophes are optional because skip does nothing when another
    // character is there.
    if (reader.number(2, hours)) {
        reader.skip('\'');
        if (reader.number(2, minutes))
            reader.skip('\'');
    }
    if (hours > 23 || minutes > 59)
        return false;
    fields.hasZone = true;
    fields.offsetSeconds = (sign == '-' ? -1 : 1) * (hours * 60 + minutes) * 60;
    return true;
}

// The PDF date grammar: D:YYYYMMDDHHmmSSOHH'mm', everything after the year optional.
bool readPdfDate(QByteArrayView text, PdfDateFields& fields)
{
    DateReader reader(text);
    reader.skipPrefix();
    int year = 0;
    if (!reader.number(4, year))
        return false;
    // The first field that is missing ends the loop and the rest keep these defaults: "D:2023"
    // becomes 1 January 2023, 00:00:00. Whatever stopped the loop is left for readZone to judge.
    int parts[5] = {1, 1, 0, 0, 0}; // month, day, hour, minute, second
    for (int& part : parts) {
        if (!reader.number(2, part))
            break;
    }
    // Some writers put a leap second here; the moment is the same to the user.
    const int second = std::min(parts[4], 59);
    fields.date = QDate(year, parts[0], parts[1]);
    fields.time = QTime(parts[2], parts[3], second);
    // Digits alone do not make a date: month 13 or hour 24 gives an invalid QDate or QTime, and
    // the whole text is refused.
    if (!fields.date.isValid() || !fields.time.isValid())
        return false;
    return readZone(reader, fields);
}

QDateTime toDateTime(const PdfDateFields& fields)
{
    if (!fields.hasZone)
        return QDateTime(fields.date, fields.time, Qt::LocalTime);
    return QDateTime(fields.date, fields.time, Qt::OffsetFromUTC, fields.offsetSeconds);
}

} // namespace

QDateTime parsePdfDate(const char* data, int length)
{
    // Null data counts as empty text, which then fails on the four-digit year and gives an invalid
    // result.
    const qsizetype size = !data ? 0 : (length < 0 ? qsizetype(std::strlen(data)) : length);
    PdfDateFields fields;
    if (!readPdfDate(QByteArrayView(data, size), fields)) {
        qWarning() << "cannot parse date time error, date len:" << size;
        return {};
    }
    return toDateTime(fields).toLocalTime();
}

QByteArray toPdfDateString(const QDateTime& dateTime)
{
    QByteArray text = "D:" + dateTime.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
    const int offset = dateTime.offsetFromUtc();
    text += offset > 0 ? '+' : (offset < 0 ? '-' : 'Z');
    // The sign is already written, so hours and minutes come from the magnitude; a negative
    // remainder would put a second minus in the text. Offset -12600 gives 12600 / 3600 = 3 and
    // 1800 / 60 = 30, hence "-03'30'".
    const int magnitude = std::abs(offset);
    text += QByteArray::number(magnitude / 3600).rightJustified(2, '0') + '\'';
    text += QByteArray::number((magnitude % 3600) / 60).rightJustified(2, '0') + '\'';
    return text;
}

QDateTime fromPdfDateString(const QByteArray& text)
{
    PdfDateFields fields;
    if (!readPdfDate(text, fields)) {
        qInfo() << "Date time format error:" << text;
        return {};
    }
    return toDateTime(fields);
}

namespace {

void normalisePageRangeText(QString& text)
{
    text = text.simplified();
    // The rules run from top to bottom, each on the result of the one before, with repeated
    // separators collapsed first. "1--3,,5-" becomes "1-3,,5-", then "1-3,5-", then "1-3,5". The
    // last rule turns a number made only of zeros into 1, so "0-3" reads as "1-3" while "10"
    // stays.
    static const QList<std::pair<QRegularExpression, QString>> rules = {
        {QRegularExpression(QStringLiteral("--+")), QStringLiteral("-")},
        {QRegularExpression(QStringLiteral(",+")), QStringLiteral(",")},
        {QRegularExpression(QStringLiteral("-,")), QStringLiteral("-")},
        {QRegularExpression(QStringLiteral("^[,-]+|[,-]+$")), QString()},
        {QRegularExpression(QStringLiteral(",-+|,-+")), QStringLiteral(",")},
        {QRegularExpression(QStringLiteral("\\b0+\\b")), QStringLiteral("1")},
    };
    for (const auto& [pattern, replacement] : rules)
        text.replace(pattern, replacement);
}

// Must run before the ranges are expanded, since it keeps the loop in appendPart from going past
// pageCount. A number too large for int fails the conversion and is refused like one past the last
// page.
bool numbersWithinCount(const QString& text, int pageCount)
{
    static const QRegularExpression number(QStringLiteral("\\d+"));
    for (const QRegularExpressionMatch& match : number.globalMatch(text)) {
        bool ok = false;
        const int value = match.captured().toInt(&ok);
        if (!ok || value > pageCount)
            return false;
    }
    return true;
}

// Rewrites each reversed range in place, match by match, so "5-2" never touches "15-22".
QString swapReversedRanges(const QString& text)
{
    static const QRegularExpression range(QStringLiteral("(\\d+)-(\\d+)"));
    QString result;
    qsizetype last = 0;
    for (const QRegularExpressionMatch& match : range.globalMatch(text)) {
        // Text between matches is copied unchanged: "5-2,15-22" becomes "2-5", then the comma,
        // then "15-22" as it was.
        result += text.mid(last, match.capturedStart() - last);
        const int first = match.captured(1).toInt();
        const int second = match.captured(2).toInt();
        result += second < first ? match.captured(2) + QLatin1Char('-') + match.captured(1) : match.captured();
        last = match.capturedEnd();
    }
    return result + text.mid(last);
}

void appendIndex(QList<int>& indexes, int index, bool allowRepeats)
{
    // Without repeats the first occurrence keeps its place: "1-3,2" gives 0, 1, 2, and with
    // repeats 0, 1, 2, 1.
    if (index < 0 || (!allowRepeats && indexes.contains(index)))
        return;
    indexes.append(index);
}

void appendPart(QList<int>& indexes, const QString& part, bool allowRepeats)
{
    const QStringList pieces = part.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    QList<int> numbers;
    for (const QString& piece : pieces) {
        bool ok = false;
        const int value = piece.toInt(&ok);
        if (!ok)
            return; // letters or inner blanks: not a page
        numbers.append(value);
    }
    if (numbers.isEmpty())
        return;
    // A single number is both first and last, so the loop runs once. With more than two numbers
    // only the outer ones count: "1-3-6" gives pages 1 to 6, stored as indexes 0 to 5.
    for (int page = numbers.first(); page <= numbers.last(); ++page)
        appendIndex(indexes, page - 1, allowRepeats);
}

} // namespace

QString pageRangesText(QList<int> pageIndexes)
{
    // Runs are found by comparing neighbours, so the list must be sorted; it is the function's own
    // copy, and the caller's order stays. A duplicate breaks a run: {2, 2, 3} gives "3,3-4".
    std::sort(pageIndexes.begin(), pageIndexes.end());
    QStringList runs;
    for (qsizetype i = 0; i < pageIndexes.size();) {
        qsizetype j = i;
        while (j + 1 < pageIndexes.size() && pageIndexes.at(j + 1) == pageIndexes.at(j) + 1)
            ++j;
        const int first = pageIndexes.at(i) + 1;
        const int last = pageIndexes.at(j) + 1;
        runs.append(first == last ? QString::number(first) : QStringLiteral("%1-%2").arg(first).arg(last));
        i = j + 1;
    }
    return runs.join(QLatin1Char(','));
}

QList<int> parsePageRanges(QString& text, int pageCount, bool allowRepeats)
{
    QString normalised = text;
    normalisePageRangeText(normalised);
    if (!numbersWithinCount(normalised, pageCount)) {
        text.clear();
        return {};
    }
    normalised = swapReversedRanges(normalised);
    // The caller gets the normalised text even when no part of it is a page, so an empty list can
    // come with text that is not empty.
    text = normalised;

    QList<int> indexes;
    for (const QString& part : normalised.split(QLatin1Char(',')))
        appendPart(indexes, part, allowRepeats);
    return indexes;
}

QColor blendColors(const QColor& below, const QColor& above)
{
    // Doubles from the 8-bit values: QColor's float accessors lose enough to shift a channel by one.
    const double a1 = below.alpha() / 255.0;
    const double a2 = above.alpha() / 255.0;
    // Black with alpha 128 over opaque white: alpha is 1, and each channel is 1 - 128 / 255, which
    // scales back to 127.
    const double alpha = a2 + a1 - a2 * a1;
    if (alpha <= 0.0)
        return QColor(0, 0, 0, 0); // nothing is visible: fully transparent
    // The weighted sum is divided by the combined alpha to get back to straight colour, which is
    // why zero alpha has to return earlier.
    const auto channel = [&](double c1, double c2) { return (c2 * a2 + c1 * a1 * (1.0 - a2)) / alpha; };
    // The small bias keeps exact values (an opaque colour over anything) from rounding down.
    const auto toInt = [](double value) { return std::clamp(int(value * 255.0 + 1e-6), 0, 255); };
    const auto mix = [&](int c1, int c2) { return toInt(channel(c1 / 255.0, c2 / 255.0)); };
    return QColor(mix(below.red(), above.red()), mix(below.green(), above.green()), mix(below.blue(), above.blue()),
                  toInt(alpha));
}

bool colorsSimilar(const QColor& first, const QColor& second, int tolerance)
{
    // Alpha takes no part, so colours that differ only in transparency count as equal. The sum
    // ranges from 0 to 765.
    const int difference = std::abs(first.red() - second.red()) + std::abs(first.green() - second.green()) +
                           std::abs(first.blue() - second.blue());
    return difference <= tolerance;
}
