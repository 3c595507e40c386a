#pragma once

#include <QList>
#include <QMetaType>
#include <QRectF>
#include <QSharedPointer>
#include <QString>

// One search hit. Made by the searcher, shared with the panel and the result list, and never
// changed once it has been reported.
struct SearchResultData {
    // Search flags, as the engine's find takes them.
    enum Flag { CaseSensitive = 1, WholeWord = 2 };

    int pageIndex = 0;
    QString keyword;
    QString fileName;
    // Text around the hit, line breaks removed.
    QString contextText;
    // Page-item coordinates, one rectangle per line the match covers.
    QList<QRectF> rects;
    // The match's characters on the page's text layer.
    int firstChar = -1;
    int charCount = 0;
    int flags = 0;
};

Q_DECLARE_METATYPE(QSharedPointer<SearchResultData>)
