#pragma once

#include <QString>
#include <QtGlobal>

// One way of doing the timed work on a PDF file. Each step returns a count both sides should
// roughly agree on (pages drawn, characters, hits, bytes written), so a side that silently
// skips work shows up in the table.
class BenchSide {
public:
    virtual ~BenchSide() = default;
    virtual QString name() const = 0;
    virtual bool open(const QString& path) = 0;
    virtual void close() = 0;
    virtual int pageCount() const = 0;
    // Renders pages [first, first + count) at 100 %; returns the number drawn without error.
    virtual qint64 render(int first, int count) = 0;
    // Extracts the text of every page; returns the UTF-8 size of it all.
    virtual qint64 extractText() = 0;
    // Searches every page for `word`, ignoring case; returns the number of hits.
    virtual qint64 search(const QString& word) = 0;
    // Writes a full, compressed copy; returns the size of the file written, 0 on failure.
    virtual qint64 save(const QString& path) = 0;
};
