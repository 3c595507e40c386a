#pragma once

#include <QByteArray>

// A document that looks like a report: a heading and several paragraphs of text on every page,
// a rule and now and then an image, a highlight or a note, one bookmark per chapter.
class BenchDocument final {
public:
    BenchDocument() = delete;
    static QByteArray generate(int pages);
};
