/*
 * Works out what a drag selects, or what a hover points at, from maps of pages copied into the
 * request. run() first checks that those copies still match the document, then maps the pointer to
 * PDF coordinates and finds the character and annotation there. A hover ends at that point; a drag
 * goes on to selectPages(), which picks a character range per page and lets addRange() turn it
 * into text and view rectangles. The helpers share the response: textPageOf() looks pages up in
 * its maps and records there what it loads, so the maps must be filled before any helper runs.
 */
#include "engine/DocSelectTask.h"

#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "engine/PageMapping.h"
#include "ravelith/IPage.h"
#include "ravelith/ITextPage.h"

#include <QDebug>

#include <algorithm>

DocSelectTask::DocSelectTask(QSharedPointer<DocSelectReqParam> request, QObject* parent) : AbstractTask(request, parent)
{
}

DocSelectTask::~DocSelectTask() = default;

// Every page pointer of the request must still be the document's, and no text page of the map
// may have been released since it was copied.
bool DocSelectTask::pagesAreCurrent(const DocSelectReqParam& request) const
{
    PDFDocument* document = request.document;
    if (!document || document->pageGeneration() != request.generation)
        return false;
    // The counter is shared with the owner of the text pages, which raises it before each release.
    // A different value means the copied map may hold freed pointers, so they must not be
    // followed.
    if (!request.liveTextGeneration || request.liveTextGeneration->load() != request.textGeneration)
        return false;
    for (auto it = request.pageHash.cbegin(); it != request.pageHash.cend(); ++it) {
        PDFPage* page = document->page(it.key());
        if (!page || page->enginePage() != it.value())
            return false;
    }
    return true;
}

// Returns the page's text, loaded, or null when the page is not in the response or has no text
// page. A text page fetched here is noted three times: in the map for later lookups, in the index
// list for the controller to take over, and with the owner that releases it if nobody does.
ITextPage* DocSelectTask::textPageOf(int pageIndex, DocSelectRspParam& rsp) const
{
    ITextPage* text = rsp.textPages.value(pageIndex);
    if (!text) {
        IPage* page = rsp.pageHash.value(pageIndex);
        text = page ? page->textPage() : nullptr;
        if (!text)
            return nullptr;
        rsp.textPages.insert(pageIndex, text);
        rsp.loadedTextPages.append(pageIndex);
        if (!rsp.loadedOwner)
            rsp.loadedOwner = QSharedPointer<LoadedTextPages>::create();
        rsp.loadedOwner->add(text);
    }
    if (!text->isLoaded())
        text->load();
    return text;
}

// Both ends are inclusive character indexes. A missing character (-1) or an empty page (0 to -1)
// is refused here, so callers pass their results on unchecked.
void DocSelectTask::addRange(int pageIndex, int first, int last, DocSelectRspParam& rsp) const
{
    ITextPage* text = textPageOf(pageIndex, rsp);
    IPage* page = rsp.pageHash.value(pageIndex);
    if (!text || !page || first < 0 || last < first)
        return;
    const QRectF viewRect = rsp.itemViewHash.value(pageIndex);
    // Creates the page's entry even if no rectangle follows.
    QList<QRectF>& rects = rsp.rects[pageIndex];
    for (int i = 0, n = text->countRects(first, last); i < n; ++i) {
        PDSDK_FloatBox box;
        if (text->rect(i, box))
            rects.append(pdfRectToView(page, {box.left, box.bottom, box.right, box.top}, viewRect));
    }
    rsp.text.insert(pageIndex, QString::fromStdString(text->text(first, last)));
}

// Returns the first match in the list's order, so of two overlapping annotations the earlier one
// wins. Only stamps and the kinds from highlight to strikeout count, and the box edges belong to
// the box.
IAnnot* DocSelectTask::hoveredAnnot(IPage* page, const QPointF& pdfPoint)
{
    IAnnotManager* annots = page ? page->annotManager() : nullptr;
    if (!annots)
        return nullptr;
    // One read of the page's list: annot(i) reads it again each time, on every pointer move.
    for (IAnnot* annot : annots->annots()) {
        PDSDK_FloatBox box;
        if (!annot->rect(box))
            continue;
        const int kind = annot->subtype();
        const bool wanted = (kind >= OVD_ANNOT_HIGHLIGHT && kind <= OVD_ANNOT_STRIKEOUT) || kind == OVD_ANNOT_STAMP;
        const bool inside = pdfPoint.x() >= box.left && pdfPoint.x() <= box.right && pdfPoint.y() >= box.bottom &&
                            pdfPoint.y() <= box.top;
        if (wanted && inside)
            return annot;
    }
    return nullptr;
}

namespace {

bool isLineBreak(char16_t c)
{
    return c == u'\r' || c == u'\n';
}

} // namespace

// The line around a character: the engine separates lines with "\r\n".
void DocSelectTask::lineAround(ITextPage* text, int index, int& start, int& end)
{
    // An index out of range or on a line break keeps this one-character result. Otherwise both
    // ends grow until a break or the end of the text: in "ab\r\ncd", index 4 gives 4 to 5.
    start = end = index;
    const int count = text->charCount();
    if (index < 0 || index >= count || isLineBreak(text->charAt(index)))
        return;
    while (start > 0 && !isLineBreak(text->charAt(start - 1)))
        --start;
    while (end + 1 < count && !isLineBreak(text->charAt(end + 1)))
        ++end;
}

QPair<int, int> DocSelectTask::wordAround(ITextPage* text, int index, int flags) const
{
    int start = index;
    int end = index;
    // Bit 2 is tested first, so flags of 3 select the word; bit 1 alone takes the whole line.
    if (flags & 2) {
        std::u16string word;
        if (text->wordAt(index, start, end, word))
            qDebug().noquote() << "selected word:" << QString::fromStdU16String(word);
        else
            start = end = index;
    } else if (flags & 1) {
        lineAround(text, index, start, end);
    }
    return {start, end};
}

bool DocSelectTask::run(QSharedPointer<ovd::TaskRspParam>& response)
{
    auto rsp = QSharedPointer<DocSelectRspParam>::create();
    response = rsp;
    auto request = m_request.dynamicCast<DocSelectReqParam>();
    if (!request || !pagesAreCurrent(*request))
        return false;
    rsp->textPages = request->textPages;
    rsp->pageHash = request->pageHash;
    rsp->itemViewHash = request->itemViewHash;
    rsp->selection = request->selection;
    rsp->generation = request->generation;
    rsp->textGeneration = request->textGeneration;
    rsp->pages = request->pageHash.keys();
    const SelectionParam& selection = request->selection;
    IPage* endPage = request->pageHash.value(selection.endPage);
    const QPointF endPoint =
        mapPagePoint(endPage, selection.endPoint, true, request->itemViewHash.value(selection.endPage));
    rsp->endPoint = endPoint;
    ITextPage* endText = endPage ? textPageOf(selection.endPage, *rsp) : nullptr;
    rsp->hoveredAnnot = hoveredAnnot(endPage, endPoint);
    // A hover must be close to a character to hit it, while a drag may end far out in a margin and
    // still pick one.
    const float tolerance = selection.startPage == -1 ? HoverTolerance : DragTolerance;
    rsp->endChar =
        endText ? endText->charIndexAtPos(float(endPoint.x()), float(endPoint.y()), tolerance, tolerance) : -1;
    // A hover needs no ranges: rects and text stay empty and startChar stays -1.
    if (selection.startPage == -1)
        return true;
    // Hash keys come in no fixed order, and selectPages() takes the first and last entry as the
    // lowest and highest page.
    std::sort(rsp->pages.begin(), rsp->pages.end());
    selectPages(*request, rsp->endChar, *rsp);
    return true;
}

// Handles the end page, then the start page, then those between. Dragging down from page 2 to page
// 5 takes page 2 from the start character on, pages 3 and 4 whole and page 5 up to the end
// character; dragging up mirrors this.
void DocSelectTask::selectPages(const DocSelectReqParam& request, int endChar, DocSelectRspParam& rsp) const
{
    const SelectionParam& selection = request.selection;
    const int startPage = selection.startPage;
    const int endPage = selection.endPage;
    ITextPage* endText = textPageOf(endPage, rsp);
    int wordStart = endChar;
    if (endText && endChar >= 0 && (selection.flags & 3)) {
        const QPair<int, int> word = wordAround(endText, endChar, selection.flags);
        wordStart = word.first;
        endChar = word.second;
    }
    // Replaces the plain hit stored by run(), so the answer names the last character of the
    // widened word or line.
    rsp.endChar = endChar;
    // Equal pages match neither branch, as the start page's code below adds that single range.
    if (endText && endPage < startPage)
        addRange(endPage, endChar, endText->charCount() - 1, rsp);
    else if (endText && endPage > startPage)
        addRange(endPage, 0, endChar, rsp);

    ITextPage* startText = textPageOf(startPage, rsp);
    if (startText) {
        const QPointF start = mapPagePoint(rsp.pageHash.value(startPage), selection.startPoint, true,
                                           request.itemViewHash.value(startPage));
        // With a word or line flag on a single page, the range runs from the first to the last
        // character of the unit under the pointer, and the press point is not used.
        const int startChar = (selection.flags & 3) ? wordStart
                                                    : startText->charIndexAtPos(float(start.x()), float(start.y()),
                                                                                DragTolerance, DragTolerance);
        rsp.startChar = startChar;
        if (startPage < endPage)
            addRange(startPage, startChar, startText->charCount() - 1, rsp);
        else if (startPage > endPage)
            addRange(startPage, 0, startChar, rsp);
        else
            addRange(startPage, std::min(startChar, endChar), std::max(startChar, endChar), rsp);
    }
    if (rsp.pages.isEmpty())
        return;
    // Runs over page numbers, not list entries, so gaps are possible: with pages 2, 3 and 5
    // listed, 3 is added whole and 4 is skipped.
    for (int page = rsp.pages.first() + 1; page < rsp.pages.last(); ++page) {
        if (!rsp.pageHash.contains(page))
            continue;
        if (ITextPage* text = textPageOf(page, rsp))
            addRange(page, 0, text->charCount() - 1, rsp);
    }
}

void DocSelectTask::callback(TaskId taskId, QSharedPointer<ovd::TaskRspParam> response)
{
    auto rsp = response.dynamicCast<DocSelectRspParam>();
    if (!rsp)
        return;
    rsp->taskId = taskId;
    emit finishTask(*rsp);
}
