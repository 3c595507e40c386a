#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>

// Small formatting helpers for hand-written PDF syntax.
class PdfSyntax final {
public:
    PdfSyntax() = delete;

    // A real number without exponent, trailing zeros dropped ("12", "0.5").
    static QByteArray number(double value);
    // "r g b" with components in 0..1.
    static QByteArray rgb(const QColor& colour);
    // A literal string "(...)" with "(", ")" and "\" escaped; bytes are written as given.
    static QByteArray literal(const QByteArray& bytes);
    // A text string: literal for printable ASCII, otherwise UTF-16BE hex with a byte order mark.
    static QByteArray textString(const QString& text);
    // Bytes in WinAnsiEncoding; characters it cannot show become "?".
    static QByteArray winAnsi(const QString& text);
    // "<< ... /Length n >>\nstream\n" + data + "\nendstream".
    static QByteArray stream(const QByteArray& dictEntries, const QByteArray& data);
    static QByteArray ref(int objectNumber);
};
