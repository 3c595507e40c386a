/*
 * Classifies an open document from its first pages and puts the findings into a tag text. The
 * scan, poster and tag tests walk the document given to setDocument() through one sampling loop,
 * while the blank test reads its pages through the controller, so an object built without a
 * controller cannot answer that one. The tests take the engine lock themselves; tagString() holds
 * it across its whole series of tests, calling isScanned() and isPoster() inside, which works
 * because the engine mutex is recursive.
 */
#include "engine/DocTraits.h"

#include "app/Framework.h"
#include "engine/DocBusinessController.h"
#include "engine/EngineLock.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"

#include "ravelith/IDocument.h"
#include "ravelith/IPage.h"

#include <QDebug>
#include <QMutexLocker>

#include <algorithm>

namespace {

// Width first, then height. sizeMatches() does not turn the page, so a turned sheet matches only
// through an entry of its own.
struct SizeMm {
    float width;
    float height;
};

constexpr SizeMm PosterSizes[] = {{540, 390}, {297, 420}, {13, 18}, {19, 25}, {30, 42},
                                  {42, 57},   {50, 70},   {60, 90}, {70, 100}};
constexpr SizeMm BillSizes[] = {{210, 297}, {216, 279}};

bool isImageKind(int kind) { return kind == OVD_OBJ_IMAGE || kind == OVD_OBJ_INLINE_IMAGE; }

} // namespace

DocTraits::DocTraits(DocBusinessController* controller) : m_controller(controller) {}

void DocTraits::pageSizeMm(IPage* page, float& width, float& height)
{
    PDSDK_FloatBox box;
    page->cropBox(box);
    const float unit = page->userUnit();
    // 72 points are 25.4 mm, and the user unit scales the points: a crop box 612 wide and 792 high
    // with unit 1 gives about 215.9 by 279.4 mm. The page must not be null.
    width = float(unit * (box.right - box.left) / 72.f * 25.4);
    height = float(unit * (box.top - box.bottom) / 72.f * 25.4);
}

bool DocTraits::sizeMatches(float width, float height, float w, float h)
{
    return width >= w - 1 && width <= w + 1 && height >= h - 1 && height <= h + 1;
}

// True when `test` holds for every sampled page the engine can give; a page it cannot give is
// skipped.
template <typename Test> bool DocTraits::everySampledPage(Test test) const
{
    // With no pages nothing can fail the test, so the answer is true; a caller that needs real
    // evidence gathers it itself, as isScanned() does with sawObjects.
    const int count = std::min(m_document->pageCount(), SampledPages);
    for (int i = 0; i < count; ++i) {
        const PDFPage* wrapper = m_document->page(i);
        IPage* page = wrapper ? wrapper->enginePage() : nullptr;
        if (page && !test(page))
            return false;
    }
    return true;
}

bool DocTraits::isScanned() const
{
    if (!m_document) {
        qDebug() << "doc is null";
        return false;
    }
    EngineLock locker;
    // Pages without objects pass the image test, so this flag tells scans from empty documents:
    // images on page 1 and nothing on page 2 make a scan, two empty pages do not.
    bool sawObjects = false;
    const bool onlyImages = everySampledPage([&sawObjects](IPage* page) {
        page->parse();
        const int objects = page->objectCount();
        for (int i = 0; i < objects; ++i) {
            IPageObject* object = page->object(i);
            const int kind = object ? object->kind() : 0;
            // Released before its kind is judged, so the early return below leaves no object held.
            if (object)
                object->release();
            if (!isImageKind(kind))
                return false;
        }
        sawObjects = sawObjects || objects > 0;
        return true;
    });
    return onlyImages && sawObjects;
}

bool DocTraits::isBlank() const
{
    if (!m_controller) {
        qDebug() << "doc is null";
        return false;
    }
    const int pages = m_controller->documentInfo().pageCount();
    if (pages == 0)
        return true;
    EngineLock locker;
    for (int i = 0; i < std::min(pages, SampledPages); ++i) {
        IPage* page = m_controller->enginePage(i);
        // A page that cannot be read is not known to be empty.
        if (!page)
            return false;
        page->parse();
        if (page->objectCount() != 0)
            return false;
    }
    return true;
}

bool DocTraits::isPoster() const
{
    if (!m_document) {
        qDebug() << "doc is null";
        return false;
    }
    EngineLock locker;
    return everySampledPage([](IPage* page) {
        float width = 0, height = 0;
        pageSizeMm(page, width, height);
        return std::any_of(std::begin(PosterSizes), std::end(PosterSizes),
                           [&](const SizeMm& size) { return sizeMatches(width, height, size.width, size.height); });
    });
}

QString DocTraits::tagString() const
{
    QString tag;
    if (!m_document) {
        qDebug() << "doc is null";
        return QStringLiteral("_TextFile");
    }
    EngineLock locker;
    IDocument* document = m_document->engineDocument();
    if (document && document->hasOpenPassword())
        tag += QStringLiteral("PasswordFile");
    if (isScanned())
        tag += QStringLiteral("_ScannerFile");
    const bool bill = everySampledPage([](IPage* page) {
        float width = 0, height = 0;
        pageSizeMm(page, width, height);
        return std::any_of(std::begin(BillSizes), std::end(BillSizes),
                           [&](const SizeMm& size) { return sizeMatches(width, height, size.width, size.height); });
    });
    if (bill)
        tag += QStringLiteral("_BillFile");
    if (isPoster())
        tag += QStringLiteral("_PosterFile");
    const bool landscape = everySampledPage([](IPage* page) {
        PDSDK_FloatBox box;
        page->cropBox(box);
        // A square page does not count as landscape. The user unit can be left out because it
        // scales both sides alike.
        return box.right - box.left > box.top - box.bottom;
    });
    if (landscape)
        tag += QStringLiteral("_PPTFile");
    if (IBookmarkManager* outline = document ? document->bookmarkManager() : nullptr) {
        if (IBookmark* first = outline->firstChild(nullptr)) {
            // The entry's existence is all that matters here, so it is given back at once.
            first->release();
            tag += QStringLiteral("_BookFile");
        }
    }
    tag += QStringLiteral("_TextFile");
    return tag;
}
