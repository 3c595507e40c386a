/*
 * Turns C++ and Qt values into fragments of PDF syntax as byte arrays. The functions keep no
 * state, so they can be called in any order and their results joined; rgb() builds on number() and
 * textString() on literal().
 */
#include "PdfSyntax.h"

#include <QHash>
#include <algorithm>
#include <cmath>

QByteArray PdfSyntax::number(double value)
{
    // PDF has no form for NaN or infinity.
    if (!std::isfinite(value)) {
        return "0";
    }
    // Below 1e15 a whole number fits a qint64 exactly, so the cast loses nothing.
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        return QByteArray::number(static_cast<qint64>(value));
    }
    QByteArray text = QByteArray::number(value, 'f', 4);
    // Stops at the point, so zeros of the whole part survive: 100.00001 gives "100.0000", then
    // "100." and at last "100".
    while (text.endsWith('0')) {
        text.chop(1);
    }
    if (text.endsWith('.')) {
        text.chop(1);
    }
    return text;
}

QByteArray PdfSyntax::rgb(const QColor& colour)
{
    return number(colour.redF()) + ' ' + number(colour.greenF()) + ' ' + number(colour.blueF());
}

QByteArray PdfSyntax::literal(const QByteArray& bytes)
{
    QByteArray out = "(";
    for (const char c : bytes) {
        switch (c) {
        case '(':
        case ')':
        case '\\':
            out += '\\';
            out += c;
            break;
        // A raw carriage return in a literal string would be read back as a line feed, so it is
        // escaped.
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out + ')';
}

QByteArray PdfSyntax::textString(const QString& text)
{
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
    if (ascii) {
        return literal(text.toLatin1());
    }
    // QChar is already a UTF-16 unit, so surrogate pairs need no special care: "é" becomes
    // <FEFF00E9>.
    QByteArray utf16 = "\xFE\xFF";
    for (const QChar c : text) {
        utf16 += static_cast<char>(c.unicode() >> 8);
        utf16 += static_cast<char>(c.unicode() & 0xff);
    }
    return '<' + utf16.toHex().toUpper() + '>';
}

QByteArray PdfSyntax::winAnsi(const QString& text)
{
    // The code points WinAnsiEncoding places in 0x80..0x9F; the rest of Latin-1 maps to itself.
    static const QHash<char16_t, char> extra = {
        {u'€', '\x80'}, {u'‚', '\x82'}, {u'ƒ', '\x83'}, {u'„', '\x84'}, {u'…', '\x85'}, {u'†', '\x86'}, {u'‡', '\x87'},
        {u'ˆ', '\x88'}, {u'‰', '\x89'}, {u'Š', '\x8A'}, {u'‹', '\x8B'}, {u'Œ', '\x8C'}, {u'Ž', '\x8E'}, {u'‘', '\x91'},
        {u'’', '\x92'}, {u'“', '\x93'}, {u'”', '\x94'}, {u'•', '\x95'}, {u'–', '\x96'}, {u'—', '\x97'}, {u'˜', '\x98'},
        {u'™', '\x99'}, {u'š', '\x9A'}, {u'›', '\x9B'}, {u'œ', '\x9C'}, {u'ž', '\x9E'}, {u'Ÿ', '\x9F'},
    };
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x20 && u < 0x7f) || (u >= 0xA0 && u <= 0xFF)) {
            out += static_cast<char>(u);
        } else {
            // Control characters, line breaks included, end here too; a character outside the BMP
            // gives two question marks, one for each surrogate.
            out += extra.value(u, '?');
        }
    }
    return out;
}

QByteArray PdfSyntax::stream(const QByteArray& dictEntries, const QByteArray& data)
{
    QByteArray dict = "<< ";
    if (!dictEntries.isEmpty()) {
        dict += dictEntries + ' ';
    }
    // Length counts the data alone, not the line break before endstream.
    return dict + "/Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

QByteArray PdfSyntax::ref(int objectNumber)
{
    return QByteArray::number(objectNumber) + " 0 R";
}
