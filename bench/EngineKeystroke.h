#pragma once

// The engine-only keystroke of paragraph editing, shared by the benches that put a figure beside
// it: one character inserted, the page's content written back and the paragraph's area drawn at
// 100 %, with nothing of the view involved.

#include <ravelith/Ravelith.h>

#include <QString>

#include <memory>
#include <vector>

namespace enginekeys {

struct DocumentDeleter {
    void operator()(IDocument* d) const
    {
        d->close();
        OVD_ReleaseDocument(d);
    }
};
using DocumentPtr = std::unique_ptr<IDocument, DocumentDeleter>;
template <typename T> struct Releaser {
    void operator()(T* p) const { p->release(); }
};
template <typename T> using Held = std::unique_ptr<T, Releaser<T>>;

DocumentPtr openDocument(const QString& path);
double percentile(std::vector<double> v, double p);
// Draws the page area (PDF space box) at 100 % into a bitmap of its size.
bool drawArea(IPage* page, const PDSDK_FloatQuad& quad);
// The paragraph of the page with the most characters.
IParagraph* longestParagraph(ILayout* layout);
// The page with the most characters among the first `limit` pages; -1 when the file won't open.
int pageWithMostCharacters(const QString& path, int limit, int* characters = nullptr);
// `count` single-character inserts in the middle of the page's longest paragraph, each timed in
// ms; empty when the page has no paragraph.
// `phases`, when given, gets each keystroke's insert, write-back and draw times (ms).
// `savedTo`, when not empty, gets the document as it stands after the last keystroke.
struct KeyPhases {
    std::vector<double> insert, write, draw;
    QString savedTo;
};
std::vector<double> keystrokes(const QString& path, int pageIndex, int count, int* paragraphCharacters = nullptr,
                               KeyPhases* phases = nullptr);

} // namespace enginekeys
