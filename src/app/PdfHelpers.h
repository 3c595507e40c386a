#pragma once

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

// Helpers shared by the document information, annotation and page-range code. No state.

// Reads a PDF date ("D:" optional, every field after the year optional, time zone "Z", "+hh'mm'",
// "+hh'mm", "-hh" or none). `length` < 0: the data ends with a zero byte. The result is the same
// instant in local time; invalid (with a warning) when the text is no PDF date.
QDateTime parsePdfDate(const char* data, int length);

// "D:yyyyMMddHHmmss" then "Z00'00'" or the signed offset "+hh'mm'": always 23 bytes.
QByteArray toPdfDateString(const QDateTime& dateTime);

// Reads a PDF date keeping its offset from UTC; a date without a zone is local time. Invalid
// when the text is no PDF date.
QDateTime fromPdfDateString(const QByteArray& text);

// Turns a page-range text such as "1-3,5" into zero-based page indexes, in the order of the
// text. The text is normalised in place; a number past `pageCount` clears it and gives an empty
// list. Parts that are not numbers are skipped.
QList<int> parsePageRanges(QString& text, int pageCount, bool allowRepeats);

// The other way: zero-based pages as a range text counted from 1, ascending, each run of
// neighbours as "first-last": {0, 1, 2, 4, 7, 8} gives "1-3,5,8-9".
QString pageRangesText(QList<int> pageIndexes);

// `above` painted over `below` (source-over with straight alpha).
QColor blendColors(const QColor& below, const QColor& above);

// True when the summed red, green and blue differences are at most `tolerance`.
bool colorsSimilar(const QColor& first, const QColor& second, int tolerance);
