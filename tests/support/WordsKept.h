#pragma once

#include <QString>
#include <QStringList>

// How much of a text a converted copy keeps, word by word.
QStringList wordsOf(const QString& text);
// Share of the source's words, as a bag, that the copy holds too.
double bagKept(const QStringList& source, const QStringList& copy);
// Share of the source's neighbouring word pairs that the copy has as neighbours too: words
// moved out of their place break their pairs.
double orderKept(const QStringList& source, const QStringList& copy);
