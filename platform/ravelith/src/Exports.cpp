/*
 * Offers the ravelith engine as free functions: factories hand out new objects behind their
 * interface types, and the rest pass settings, page handlers and annotations on to the engine.
 * OVD_Init registers the meta types before it starts the engine, and OVD_UnInit stops it. A
 * document goes back through OVD_ReleaseDocument and a page handler through
 * OVD_DestroyPageHandler. The font mapper is one shared instance, so its caller must not delete
 * it.
 */
#include "AnnotCopy.h"
#include "AnnotImpl.h"
#include "DocumentImpl.h"
#include "Engine.h"
#include "FontMapperImpl.h"
#include "MatrixImpl.h"
#include "PageHandler.h"
#include "RenderImpl.h"
#include "RunGuard.h"
#include "SaveImpl.h"
#include "content/LayoutImpl.h"
#include "content/ParaUndo.h"

#include <ravelith/Ravelith.h>
#include <ravelith/RavelithQt.h>

#include <algorithm>
#include <mutex>
#include <string>

bool OVD_Init()
{
    ravelith::registerMetaTypes();
    return ravelith::engineInit();
}

void OVD_UnInit() { ravelith::engineUnInit(); }

void OVD_SetLogPath(const char* folderUtf8) { ravelith::setLogFolder(folderUtf8); }

// A null text or suffix is logged as empty, since %s needs a real string: "Open", 12 and null give
// "Open:12".
void OVD_LogPrint(const char* text, int line, const char* suffix)
{
    ravelith::logLine("INFO", "%s:%d%s", text ? text : "", line, suffix ? suffix : "");
}

IDocument* OVD_CreateDocument() { return new ravelith::DocumentImpl(); }

// The cast is unchecked, so the pointer has to be a DocumentImpl, as OVD_CreateDocument makes;
// null does nothing.
void OVD_ReleaseDocument(IDocument* document) { delete static_cast<ravelith::DocumentImpl*>(document); }

IDocumentSave* OVD_CreateDocumentSave() { return new ravelith::SaveImpl(); }

ILayout* OVD_CreateLayout() { return new ravelith::content::LayoutImpl(); }

IMatrix* OVD_CreateMatrix(float a, float b, float c, float d, float e, float f)
{
    return new ravelith::MatrixImpl({a, b, c, d, e, f});
}

IParaUndoItem* OVD_CreateParaUndoItem(int kind) { return new ravelith::content::ParaUndoItem(kind); }

IFontMapper* OVD_GetFontMapper() { return &ravelith::FontMapperImpl::instance(); }

IRenderContext* OVD_CreateRenderContext() { return new ravelith::RenderContextImpl(); }

IDIBitmap* OVD_CreateDIBitmap(int format, int width, int height)
{
    // Any format but 2 gives null, so callers must check the result.
    return format == 2 ? ravelith::BitmapImpl::create(width, height) : nullptr;
}

void OVD_SetRunTimeLimit(int milliseconds)
{
    // Zero and negative limits are raised to 1 ms.
    ravelith::setRunTimeLimit(std::chrono::milliseconds(std::max(milliseconds, 1)));
}

void OVD_SetResourceCacheSize(size_t bytes) { ravelith::setResourceCacheSize(bytes); }

IFGERDevice* OVD_CreateFGERDevice() { return new ravelith::RasterDeviceImpl(); }

IWindowsDevice* OVD_CreateWindowsDevice() { return new ravelith::PrinterDeviceImpl(); }

IProgressiveRenderer* OVD_CreateProgressiveRenderer() { return new ravelith::ProgressiveRendererImpl(); }

IPageHandler* OVD_ClonePageHandler(uint64_t pageHandle) { return ravelith::clonePageHandler(pageHandle); }

bool OVD_CopyPageHandler(uint64_t placeholderHandle, IPageHandler* handler)
{
    return ravelith::copyPageHandler(placeholderHandle, handler);
}

bool OVD_CopyPageHandlerAt(IDocument* document, int index, IPageHandler* handler)
{
    auto* target = dynamic_cast<ravelith::DocumentImpl*>(document);
    // The cast yields null for a null or foreign document, and the chain stops before the core is
    // dereferenced.
    return target && target->core() && ravelith::copyPageHandlerAt(*target->core(), index, handler);
}

void OVD_DestroyPageHandler(IPageHandler* handler) { ravelith::destroyPageHandler(handler); }

uint64_t OVD_CopyAnnotBody(IDocument* document, IAnnot* annot)
{
    auto* target = dynamic_cast<ravelith::DocumentImpl*>(document);
    auto* source = dynamic_cast<ravelith::AnnotImpl*>(annot);
    fz_context* ctx = ravelith::threadContext();
    if (!ctx || !target || !source)
        return 0;
    ravelith::DocCore* to = target->core().get();
    ravelith::DocCore* from = source->core();
    // Both mutexes are taken in one step, so two threads copying in opposite directions cannot
    // deadlock. The pdf pointers are read only once both are held.
    std::scoped_lock lock(to->mutex, from->mutex);
    if (!to->pdf || !from->pdf)
        return 0;
    to->settleBeforeChange(ctx);
    const std::string name = ravelith::freshAnnotName();
    const int num = ravelith::copyAnnotBody(ctx, from->pdf, source->objNum(), to->pdf, name.c_str());
    // 0 tells the caller that nothing was copied; a positive value is the object number in the
    // target.
    return static_cast<uint64_t>(num > 0 ? num : 0);
}
