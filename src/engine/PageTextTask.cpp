#include "engine/PageTextTask.h"

#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "engine/PageMapping.h"
#include "ravelith/IDocument.h"
#include "ravelith/IPage.h"
#include "ravelith/ITextPage.h"

#include <cmath>

namespace {

struct PageTextRspParam : ovd::TaskRspParam {
    int pageIndex = -1;
    int generation = -1;
    PageTextPtr text;
};

QRectF charBox(IPage* page, ITextPage* text, int index, const QRectF& pageRect)
{
    PDSDK_FloatBox box;
    if (text->countRects(index, index) <= 0 || !text->rect(0, box))
        return {};
    return pdfRectToView(page, {box.left, box.bottom, box.right, box.top}, pageRect).normalized();
}

// The characters whose centres lie in a link's area.
void spanOfLink(const PageText& page, PageTextLink& link)
{
    for (int i = 0; i < page.size(); ++i) {
        const QRectF& box = page.boxes.at(i);
        if (box.isEmpty() || !link.area.contains(box.center()))
            continue;
        if (link.start < 0)
            link.start = i;
        link.end = i + 1;
    }
}

// The extent of one of the engine's lines and which way its characters run.
struct LineSpan {
    QRectF box;
    bool known = false;    // it has characters with boxes
    bool vertical = false; // they run down the page item (a turned page)
    bool directed = false; // two characters or more give the direction
};

LineSpan spanOf(const PageText& page, int start, int end)
{
    LineSpan span;
    QPointF first, last;
    for (int i = start; i < end; ++i) {
        const QRectF& box = page.boxes.at(i);
        if (box.isEmpty())
            continue;
        if (!span.known)
            first = box.center();
        last = box.center();
        span.box = span.known ? span.box.united(box) : box;
        span.known = true;
    }
    const QPointF run = last - first;
    span.directed = !run.isNull();
    span.vertical = span.directed && std::abs(run.y()) > std::abs(run.x());
    return span;
}

// Two of the engine's lines in a row that stand side by side on one line of the page (a contents
// entry's number, title with its dot leaders, and page; a table's cells): across the line they
// share most of their height, and along it they do not overlap.
bool oneLine(const LineSpan& a, const LineSpan& b)
{
    if (!a.known || !b.known)
        return false;
    const bool vertical = a.directed ? a.vertical : b.vertical;
    if (a.directed && b.directed && a.vertical != b.vertical)
        return false;
    const auto across = [vertical](const QRectF& r) {
        return vertical ? std::pair(r.left(), r.right()) : std::pair(r.top(), r.bottom());
    };
    const auto along = [vertical](const QRectF& r) {
        return vertical ? std::pair(r.top(), r.bottom()) : std::pair(r.left(), r.right());
    };
    const auto [aLow, aHigh] = across(a.box);
    const auto [bLow, bHigh] = across(b.box);
    const double thinner = std::min(aHigh - aLow, bHigh - bLow);
    const double shared = std::min(aHigh, bHigh) - std::max(aLow, bLow);
    if (thinner <= 0 || shared < 0.5 * thinner)
        return false;
    const auto [aStart, aEnd] = along(a.box);
    const auto [bStart, bEnd] = along(b.box);
    const double slack = 0.25 * thinner;
    return bStart >= aEnd - slack || bEnd <= aStart + slack;
}

// A screen reader reads a page by its lines: the engine's line breaks between runs of one line
// become spaces (offsets and engine indexes stay as they are).
void joinRunsOfOneLine(PageText& page)
{
    int start = 0;
    LineSpan previous;
    bool havePrevious = false;
    for (int at = 0; at <= page.size(); ++at) {
        if (at < page.size() && page.text.at(at) != QLatin1Char('\n'))
            continue;
        const LineSpan line = spanOf(page, start, at);
        // The break before this line is the one at start - 1.
        if (havePrevious && start > 0 && oneLine(previous, line))
            page.text[start - 1] = QLatin1Char(' ');
        previous = line;
        havePrevious = true;
        start = at + 1;
    }
}

// Dot leaders (". . . . ." from a contents entry's title to its page) read as one "…": a screen
// reader would say every dot. The engine indexes of the dots left out lie under the "…".
void collapseLeaders(PageText& page)
{
    constexpr int kFewestDots = 4;
    const int n = page.size();
    QChar* text = page.text.data();
    QRectF* boxes = page.boxes.data();
    int* index = page.engineIndex.data();
    // Compacted in place: `kept` characters are written, never past the one read.
    int kept = 0;
    for (int i = 0; i < n; ++i, ++kept) {
        int last = i, dots = 0;
        if (text[i] == QLatin1Char('.')) {
            for (int j = i; j < n; ++j) {
                if (text[j] == QLatin1Char('.')) {
                    ++dots;
                    last = j;
                } else if (text[j] != QLatin1Char(' ') || j + 1 >= n || text[j + 1] != QLatin1Char('.')) {
                    break;
                }
            }
        }
        if (dots < kFewestDots) {
            if (kept != i) {
                text[kept] = text[i];
                boxes[kept] = boxes[i];
                index[kept] = index[i];
            }
            continue;
        }
        QRectF box;
        for (int j = i; j <= last; ++j) {
            if (!boxes[j].isEmpty())
                box = box.isEmpty() ? boxes[j] : box.united(boxes[j]);
        }
        text[kept] = QChar(0x2026);
        boxes[kept] = box;
        index[kept] = index[i];
        i = last;
    }
    if (kept == n)
        return;
    index[kept] = index[n];
    page.text.truncate(kept);
    page.boxes.resize(kept);
    page.engineIndex.resize(kept + 1);
}

} // namespace

PageTextTask::PageTextTask(QSharedPointer<PageTextReqParam> request, QObject* parent) : AbstractTask(request, parent)
{
}

PageTextTask::~PageTextTask() = default;

PageText PageTextTask::readPage(IPage* page, ITextPage* text, const QRectF& pageRect)
{
    PageText out;
    out.pageRect = pageRect;
    const int count = text->charCount();
    out.text.reserve(count);
    out.boxes.reserve(count);
    out.engineIndex.reserve(count + 1);
    for (int i = 0; i < count; ++i) {
        const char16_t c = text->charAt(i);
        out.engineIndex.append(i);
        if (c == u'\r' && i + 1 < count && text->charAt(i + 1) == u'\n') {
            out.text.append(QLatin1Char('\n'));
            out.boxes.append(QRectF());
            ++i;
            continue;
        }
        out.text.append(QChar(c));
        out.boxes.append(c == u'\n' ? QRectF() : charBox(page, text, i, pageRect));
    }
    out.engineIndex.append(count);
    joinRunsOfOneLine(out);
    collapseLeaders(out);
    for (const PageLink& link : page->links()) {
        PageTextLink entry;
        entry.area = pdfRectToView(page, {link.area.left, link.area.bottom, link.area.right, link.area.top}, pageRect)
                         .normalized();
        entry.uri = QString::fromStdString(link.uri);
        entry.targetPage = link.targetPage;
        spanOfLink(out, entry);
        out.links.append(entry);
    }
    return out;
}

bool PageTextTask::run(QSharedPointer<ovd::TaskRspParam>& response)
{
    auto rsp = QSharedPointer<PageTextRspParam>::create();
    response = rsp;
    const auto request = m_request.staticCast<PageTextReqParam>();
    rsp->pageIndex = request->pageIndex;
    rsp->generation = request->generation;
    PDFDocument* document = DocumentRegistry::document(request->token);
    if (!document || isCancelled() || document->pageGeneration() != request->generation)
        return false;
    PDFPage* wrapper = document->page(request->pageIndex);
    IPage* page = wrapper ? wrapper->enginePage() : nullptr;
    if (!page)
        return false;
    ITextPage* text = page->textPage();
    if (!text)
        return false;
    if (text->load()) {
        auto read = QSharedPointer<PageText>::create(readPage(page, text, request->pageRect));
        read->pageIndex = request->pageIndex;
        read->generation = request->generation;
        read->label = QString::fromStdU16String(document->engineDocument()->pageLabel(request->pageIndex));
        rsp->text = read;
    }
    text->release();
    return bool(rsp->text);
}

void PageTextTask::callback(TaskId, QSharedPointer<ovd::TaskRspParam> response)
{
    const auto rsp = response.staticCast<PageTextRspParam>();
    if (!isCancelled())
        emit finishTask(rsp->pageIndex, rsp->generation, rsp->text);
}
