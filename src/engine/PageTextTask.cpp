#include "engine/PageTextTask.h"

#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "engine/PageMapping.h"
#include "ravelith/IDocument.h"
#include "ravelith/IPage.h"
#include "ravelith/ITextPage.h"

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
