#pragma once

#include <QString>
#include <QtGlobal>

// One way of doing the timed work on a PDF file, one page at a time so that a driver can
// alternate the sides. Each step returns a count both sides should agree on (characters, hits,
// bytes written), so a side that silently skips work shows up in the table.
class BenchSide {
public:
    virtual ~BenchSide() = default;
    virtual QString name() const = 0;
    virtual bool open(const QString& path) = 0;
    virtual void close() = 0;
    virtual int pageCount() const = 0;
    // Renders page `index` at 100 % into a new bitmap cleared to white; false on any error.
    virtual bool renderPage(int index) = 0;
    // Extracts the text of page `index`, its lines joined by "\r\n"; returns its UTF-8 size.
    virtual qint64 pageText(int index) = 0;
    // Searches page `index` for `word`, ignoring case; returns the number of hits.
    virtual qint64 pageHits(int index, const QString& word) = 0;
    // Loads page `index` afresh (its objects, annotations and links) and lets it go; false on error.
    virtual bool loadPage(int index) = 0;
    // Writes a full, compressed copy that is on disk when this returns (written beside the
    // target, synced, renamed over it); returns the size of the file, 0 on failure.
    virtual qint64 save(const QString& path) = 0;
};
