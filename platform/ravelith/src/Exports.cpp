#include "DocumentImpl.h"
#include "Engine.h"
#include "FontMapperImpl.h"
#include "MatrixImpl.h"
#include "PageHandler.h"
#include "RenderImpl.h"
#include "RunGuard.h"
#include "SaveImpl.h"

#include <ravelith/Ravelith.h>

#include <algorithm>

bool OVD_Init() { return ravelith::engineInit(); }

void OVD_UnInit() { ravelith::engineUnInit(); }

void OVD_SetLogPath(const char* folderUtf8) { ravelith::setLogFolder(folderUtf8); }

void OVD_LogPrint(const char* text, int line, const char* suffix)
{
    ravelith::logLine("INFO", "%s:%d%s", text ? text : "", line, suffix ? suffix : "");
}

IDocument* OVD_CreateDocument() { return new ravelith::DocumentImpl(); }

void OVD_ReleaseDocument(IDocument* document) { delete static_cast<ravelith::DocumentImpl*>(document); }

IDocumentSave* OVD_CreateDocumentSave() { return new ravelith::SaveImpl(); }

ILayout* OVD_CreateLayout() { return nullptr; }

IMatrix* OVD_CreateMatrix(float a, float b, float c, float d, float e, float f)
{
    return new ravelith::MatrixImpl({a, b, c, d, e, f});
}

IParaUndoItem* OVD_CreateParaUndoItem(int) { return nullptr; }

IFontMapper* OVD_GetFontMapper() { return &ravelith::FontMapperImpl::instance(); }

IRenderContext* OVD_CreateRenderContext() { return new ravelith::RenderContextImpl(); }

IDIBitmap* OVD_CreateDIBitmap(int format, int width, int height)
{
    return format == 2 ? ravelith::BitmapImpl::create(width, height) : nullptr;
}

void OVD_SetRunTimeLimit(int milliseconds)
{
    ravelith::setRunTimeLimit(std::chrono::milliseconds(std::max(milliseconds, 1)));
}

IFGERDevice* OVD_CreateFGERDevice() { return new ravelith::RasterDeviceImpl(); }

IWindowsDevice* OVD_CreateWindowsDevice() { return new ravelith::PrinterDeviceImpl(); }

IProgressiveRenderer* OVD_CreateProgressiveRenderer() { return new ravelith::ProgressiveRendererImpl(); }

IPageHandler* OVD_ClonePageHandler(uint64_t pageHandle) { return ravelith::clonePageHandler(pageHandle); }

bool OVD_CopyPageHandler(uint64_t placeholderHandle, IPageHandler* handler)
{
    return ravelith::copyPageHandler(placeholderHandle, handler);
}

void OVD_DestroyPageHandler(IPageHandler* handler) { ravelith::destroyPageHandler(handler); }

void* OVD_CopyAnnotBody(IAnnot*) { return nullptr; }
