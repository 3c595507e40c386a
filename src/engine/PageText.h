#pragma once

#include <QList>
#include <QMetaType>
#include <QRectF>
#include <QSharedPointer>
#include <QString>

// A link of a page as a reader meets it: its area and the characters inside it.
struct PageTextLink {
    QRectF area;         // page-item coordinates
    QString uri;         // as the file gives it; empty for none
    int targetPage = -1; // page index inside the document; -1 for a link that leaves it
    int start = -1;      // text offsets of the characters in the area, end exclusive; -1 for none
    int end = -1;
};

// The text of one page as assistive technology reads it: the engine's characters in reading
// order, each line of the page ended by one "\n" (the engine's "\r\n"; a break between runs of
// one line is a space), dot leaders as one "…", with every character's box and the page's links.
// Built on the task worker, read-only afterwards; offsets are UTF-16 units.
struct PageText {
    int pageIndex = -1;
    // The document's page generation it was read at (PDFDocument::pageGeneration).
    int generation = -1;
    // The page item's rectangle the boxes were made for.
    QRectF pageRect;
    QString text;
    // Per offset, in page-item coordinates; empty for a line break.
    QList<QRectF> boxes;
    // Per offset the engine's character index, and one more entry for the end.
    QList<int> engineIndex;
    QList<PageTextLink> links;
    // The page's label as the document gives it ("iii", "T-1"); empty for none.
    QString label;

    int size() const { return int(text.size()); }
    // The engine's character index of an offset (0..size()); the end of the page past it.
    int toEngine(int offset) const;
    // The offset of an engine character index, the line break's for either of its two characters.
    int fromEngine(int index) const;
};

using PageTextPtr = QSharedPointer<const PageText>;
Q_DECLARE_METATYPE(PageTextPtr)
