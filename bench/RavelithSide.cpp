/*
 * Wraps one engine document and exposes the operations a benchmark times: opening, page loading,
 * drawing, printing, text extraction, searching and saving. A successful open must come before any
 * page or save call, since those use the document pointer unchecked, while closing and counting
 * pages also work without one. Page methods fetch the page anew by index and release it before
 * returning, so no page is carried from one call to the next. On-screen drawing goes to a fresh
 * bitmap, whereas printing goes through a QPainter to a kept image or to a device that discards
 * the output.
 */
#include "RavelithSide.h"

#include "engine/PDFDocument.h"

#include <QFileInfo>
#include <QPaintEngine>
#include <QPainter>
#include <ravelith/Ravelith.h>

#include <algorithm>

RavelithSide::RavelithSide()
{
    OVD_Init();
}

RavelithSide::~RavelithSide()
{
    close();
}

bool RavelithSide::open(const QString& path)
{
    // Drops the document of an earlier open first, otherwise the assignment below would lose the
    // only pointer to it.
    close();
    m_document = OVD_CreateDocument();
    if (m_document && m_document->load(path.toStdU16String().c_str()) == OVD_LOAD_SUCCESS) {
        return true;
    }
    // A document that was created but failed to load still has to be released; this also resets
    // the pointer, so pageCount gives 0 afterwards.
    close();
    return false;
}

void RavelithSide::close()
{
    // The check and the reset to null make repeated calls harmless: open, its failure path and the
    // destructor all come through here.
    if (m_document) {
        m_document->close();
        OVD_ReleaseDocument(m_document);
        m_document = nullptr;
    }
}

int RavelithSide::pageCount() const
{
    return m_document ? m_document->pageCount() : 0;
}

bool RavelithSide::renderPage(int index)
{
    IPage* page = m_document->page(index);
    if (!page)
        return false;
    const bool ok = draw(page);
    page->release();
    return ok;
}

bool RavelithSide::renderScaled(int index, float scale, bool banded)
{
    IPage* page = m_document->page(index);
    if (!page)
        return false;
    const bool ok = draw(page, scale, banded);
    page->release();
    return ok;
}

namespace {
// Passing a pause object at all is what selects banded drawing; answering false each time keeps
// startRendering from stopping part way.
struct NeverPause final : IPDF_Pause {
    bool needPauseNow() override { return false; }
};

// A paint device of a page's size whose engine takes every image and draws nothing.
class DroppingEngine final : public QPaintEngine {
public:
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    Type type() const override { return User; }
};

class DroppingDevice final : public QPaintDevice {
public:
    DroppingDevice(int width, int height) : m_width(width), m_height(height) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_width;
        case PdmHeight:
            return m_height;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 72;
        case PdmDepth:
            return 24;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt passes this ratio as an integer multiplied by a fixed scale and divides it out
            // again, so a ratio of 1 is the scale itself.
            return int(devicePixelRatioFScale());
        default:
            return 1;
        }
    }

private:
    int m_width;
    int m_height;
    // Mutable because paintEngine is const yet must hand out a non-const pointer.
    mutable DroppingEngine m_engine;
};
} // namespace

bool RavelithSide::draw(IPage* page, float scale, bool banded)
{
    // The cast cuts off the fraction: a width of 595 at scale 1.5 is 892.5 and gives 892 pixels.
    const int width = static_cast<int>(page->width() * scale);
    const int height = static_cast<int>(page->height() * scale);
    IMatrix* matrix = OVD_CreateMatrix(1, 0, 0, 1, 0, 0);
    page->displayMatrix(matrix, 0, 0, width, height, 0);
    IRenderContext* context = OVD_CreateRenderContext();
    context->addPage(page, matrix);
    IDIBitmap* bitmap = OVD_CreateDIBitmap(2, width, height);
    bitmap->fillRect(0, 0, width, height, 0xFFFFFFFF);
    IFGERDevice* device = OVD_CreateFGERDevice();
    device->attach(bitmap);
    IProgressiveRenderer* renderer = OVD_CreateProgressiveRenderer();
    // No pause: the first call renders to the end.
    NeverPause never;
    const int status =
        renderer->startRendering(context, device, OVD_COLOR_NORMAL, 0xFF000000, 0, banded ? &never : nullptr);
    IAnnotManager* annots = page->annotManager();
    // Drawn after the page with the same matrix, so annotations lie on top and line up with it.
    // Their outcome does not affect the result, which reflects the page's rendering alone.
    if (annots && annots->count() > 0) {
        annots->drawAnnots(device, matrix);
    }
    // Released in reverse order of creation, users before what they use. The page stays with the
    // caller, who releases it.
    renderer->release();
    device->release();
    bitmap->release();
    context->release();
    matrix->release();
    return status == OVD_RENDER_DONE;
}

bool RavelithSide::printScaled(int index, float scale, bool dropPixels)
{
    IPage* page = m_document->page(index);
    if (!page)
        return false;
    const int width = static_cast<int>(page->width() * scale);
    const int height = static_cast<int>(page->height() * scale);
    // Declared before the painter so that it is destroyed after it; a paint device must outlive
    // the painter working on it.
    DroppingDevice dropping(width, height);
    if (!dropPixels) {
        // The image is allocated again only when the size changes, but is whitened on each call
        // because it still holds the previous print.
        if (m_paper.width() != width || m_paper.height() != height)
            m_paper = QImage(width, height, QImage::Format_RGB888);
        m_paper.fill(Qt::white);
    }
    QPainter painter(dropPixels ? static_cast<QPaintDevice*>(&dropping) : &m_paper);
    IMatrix* matrix = OVD_CreateMatrix(1, 0, 0, 1, 0, 0);
    page->displayMatrix(matrix, 0, 0, width, height, 0);
    IRenderContext* context = OVD_CreateRenderContext();
    context->addPage(page, matrix);
    // As the program's print task adds them.
    if (IAnnotManager* annots = page->annotManager()) {
        for (IAnnot* annot : annots->annots()) {
            if (annot->subtype() != OVD_ANNOT_POPUP)
                context->addAnnot(annot, matrix);
        }
    }
    IWindowsDevice* device = OVD_CreateWindowsDevice();
    IProgressiveRenderer* renderer = OVD_CreateProgressiveRenderer();
    // Rendering starts only if the device attached to the painter; the releases below run either
    // way.
    const bool ok =
        device->attach(&painter, 0, 0, 2) &&
        renderer->startRendering(context, device, OVD_COLOR_NORMAL, 0xFF000000, 0, nullptr) == OVD_RENDER_DONE;
    renderer->release();
    device->release();
    context->release();
    matrix->release();
    page->release();
    return ok;
}

// Gives the length of the extracted string, not the engine's character count, and 0 when the page
// or its text is unavailable.
qint64 RavelithSide::pageText(int index)
{
    qint64 size = 0;
    IPage* page = m_document->page(index);
    ITextPage* text = page ? page->textPage() : nullptr;
    // The count is tested before extraction because an empty page would make the end argument -1.
    if (text && text->load() && text->charCount() > 0) {
        size = static_cast<qint64>(text->text(0, text->charCount() - 1).size());
    }
    if (text) {
        text->release();
    }
    if (page) {
        page->release();
    }
    return size;
}

bool RavelithSide::loadPage(int index)
{
    IPage* page = m_document->page(index);
    const bool loaded = page && page->parse();
    if (page)
        page->release();
    return loaded;
}

qint64 RavelithSide::pageHits(int index, const QString& word)
{
    const std::u16string keyword = word.toStdU16String();
    qint64 hits = 0;
    IPage* page = m_document->page(index);
    ITextPage* text = page ? page->textPage() : nullptr;
    // findStart only sets the search up; each findNext moves to the next match.
    if (text && text->load() && text->findStart(keyword.c_str(), 0, 0)) {
        while (text->findNext()) {
            ++hits;
        }
    }
    if (text) {
        text->release();
    }
    if (page) {
        page->release();
    }
    return hits;
}

qint64 RavelithSide::save(const QString& path)
{
    IDocumentSave* saver = OVD_CreateDocumentSave();
    // MuPDF writes no object streams, so ours are left out too: the same output on both sides.
    // Packing them back (the program's full save of a file that had them) costs about 2x more.
    const uint32_t flags = uint32_t(PDFDocument::SaveFlags) | OVD_SAVE_NO_OBJECT_STREAMS;
    // Saving is attempted only after a successful bind, and only a return of exactly 1 counts as
    // success.
    const bool ok = saver->bind(m_document, flags) &&
                    saver->save(path.toStdU16String().c_str(), nullptr, nullptr) == 1;
    saver->release();
    // The size is read from disk once the saver is gone; 0 stands for failure.
    return ok ? QFileInfo(path).size() : 0;
}
