#pragma once

#include <QByteArray>
#include <QString>

// File names are the operating system's bytes, which need not be UTF-8 text: "bad\xff\xfe.pdf" is
// a legal name on Linux. Qt's own conversion (QFile::encodeName / decodeName) turns each such byte
// into U+FFFD and the name no longer opens. Here each byte that is not part of a UTF-8 character
// stands as U+DC80..U+DCFF (a lone low surrogate, which no text holds) in the QString and in the
// UTF-16 the engine's calls take, so that a name goes through the program unchanged; a name that
// is UTF-8 text converts exactly as QFile's functions do.
namespace ravelith {

// The bytes of a file name, as the operating system takes them.
inline QByteArray osFileName(const QString& name)
{
    QByteArray out;
    out.reserve(name.size());
    qsizetype run = 0; // start of the current run of ordinary characters
    auto flush = [&](qsizetype end) {
        if (end > run)
            out += QStringView(name).mid(run, end - run).toUtf8();
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        if (c >= 0xDC80 && c <= 0xDCFF && (i == 0 || !QChar::isHighSurrogate(name.at(i - 1).unicode()))) {
            flush(i);
            out += char(c - 0xDC00);
            run = i + 1;
        }
    }
    flush(name.size());
    return out;
}

// A file name from the operating system's bytes: UTF-8 where they are UTF-8, each other byte
// kept as U+DC80..U+DCFF.
inline QString fileNameFromOs(const QByteArray& bytes)
{
    if (QString text = QString::fromUtf8(bytes); text.toUtf8() == bytes)
        return text;
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        int length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        bool valid = length > 0 && i + length <= n;
        for (int k = 1; valid && k < length; ++k)
            valid = (p[i + k] & 0xC0) == 0x80;
        if (valid && length > 1) {
            // Overlong forms, surrogates and values past U+10FFFF are no characters.
            char32_t code = b & (0xFF >> (length + 1));
            for (int k = 1; k < length; ++k)
                code = (code << 6) | (p[i + k] & 0x3F);
            const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = code >= least[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        }
        if (!valid) {
            out += QChar(char16_t(0xDC00 + b));
            ++i;
            continue;
        }
        out += QString::fromUtf8(bytes.constData() + i, length);
        i += length;
    }
    return out;
}

// The name as the user reads it: each byte that is no character shows as U+FFFD.
inline QString displayFileName(const QString& name)
{
    QString shown = name;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t c = shown.at(i).unicode();
        if (c >= 0xDC80 && c <= 0xDCFF && (i == 0 || !QChar::isHighSurrogate(shown.at(i - 1).unicode())))
            shown[i] = QChar(QChar::ReplacementCharacter);
    }
    return shown;
}

} // namespace ravelith
